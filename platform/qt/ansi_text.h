// Text at the widget boundary.
//
// Everything below the windows keeps text as bytes in the ANSI code page
// (Windows-1252); Qt keeps Unicode. These two functions are the only place
// where one becomes the other.
#pragma once

#include <QString>
#include <string>

namespace xbqt {

// Every byte maps to one character; the five bytes that Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control characters of
// the same number, so nothing is lost on the way back.
QString AnsiToQString(const std::string& bytes);

// Characters outside Windows-1252 become "?".
std::string QStringToAnsi(const QString& text);

}  // namespace xbqt
