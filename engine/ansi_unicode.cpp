/*
 * Converts Windows-1252 bytes to Unicode code points and UTF-8, and converts back. Bytes 0x80 to
 * 0x9F go through a 32-entry table; every other byte keeps its own value. Going back, characters
 * are first checked against the plain ranges and then searched for in the same table. UTF-8 input
 * is decoded strictly, and any character the code page cannot hold makes the whole conversion
 * fail.
 */
#include "ansi_unicode.h"

#include <array>

namespace xb {

namespace {

// Windows-1252 bytes 0x80..0x9F; the rest is ISO 8859-1.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The three-byte branch covers every value passed in here, since all table entries and all plain
// bytes are below 0x10000. For example, byte 0xE9 becomes C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

char32_t AnsiToUnicode(uint8_t byte) {
    // Byte 0x85 reads table entry 5.
    if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
    return byte;
}

int UnicodeToAnsi(char32_t character) {
    // Code points 0x80 to 0x9F are found only by searching the table. U+0081 is entry 1 and comes
    // back as 0x81.
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) return static_cast<int>(character);
    for (std::size_t i = 0; i < kHighControls.size(); ++i)
        if (kHighControls[i] == character) return static_cast<int>(0x80 + i);
    return -1;
}

std::string AnsiToUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) AppendUtf8(out, AnsiToUnicode(static_cast<uint8_t>(c)));
    return out;
}

bool Utf8ToAnsi(const std::string& text, std::string& bytes) {
    bytes.clear();
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<uint8_t>(text[i]);
        char32_t c = 0;
        std::size_t length = 0;
        if (lead < 0x80) {
            c = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            c = lead & 0x1F;
            length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            c = lead & 0x0F;
            length = 3;
        } else if ((lead & 0xF8) == 0xF0) {
            c = lead & 0x07;
            length = 4;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text fails.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms are not UTF-8.
        if ((length == 2 && c < 0x80) || (length == 3 && c < 0x800) || (length == 4 && c < 0x10000)) return false;
        // Four-byte characters decode, but UnicodeToAnsi then rejects them, so such text always
        // fails.
        const int byte = UnicodeToAnsi(c);
        if (byte < 0) return false;
        bytes.push_back(static_cast<char>(byte));
        i += length;
    }
    return true;
}

}  // namespace xb
