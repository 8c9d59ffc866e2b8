// The one place where the windows' font names become fonts of this system.
//
// The windows and templates name the fonts of the desktop they were drawn
// on ("MS Sans Serif", "Arial", "Times New Roman", "Courier New"). They are
// replaced here by metric-compatible families installed with the program
// (Liberation Sans, Serif and Mono; DejaVu when Liberation is missing), at the
// same pixel height, so that texts keep the widths the layouts were made for.
#pragma once

#include <QFont>
#include <QString>

namespace xbqt {

// The family that stands in for `family` on this system: the first of its
// replacements that is installed, else `family` itself.
QString PlatformFamily(const QString& family);

// A font of that family whose characters are `pixelHeight` pixels high (the
// em height, as the windows give it).
QFont PlatformFont(const QString& family, int pixelHeight, bool bold = false);

}  // namespace xbqt
