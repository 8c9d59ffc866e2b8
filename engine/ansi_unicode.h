// The ANSI code page (Windows-1252) against Unicode: the one table that the
// windows (Qt strings) and the command-line companion (UTF-8) convert with.
#pragma once

#include <cstdint>
#include <string>

namespace xb {

// Every byte maps to one character; the five bytes that Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control characters of
// the same number, so nothing is lost on the way back.
char32_t AnsiToUnicode(uint8_t byte);
// The byte for a character, or -1 when Windows-1252 cannot hold it.
int UnicodeToAnsi(char32_t character);

std::string AnsiToUtf8(const std::string& bytes);
// False when the text is not valid UTF-8 or holds a character that
// Windows-1252 cannot hold; `bytes` is then unspecified.
bool Utf8ToAnsi(const std::string& text, std::string& bytes);

}  // namespace xb
