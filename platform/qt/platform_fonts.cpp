// Font names of the windows mapped to installed metric-compatible families.
#include "platform_fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace xbqt {

namespace {

struct Replacement {
    const char* family;           // as the windows name it (any case)
    const char* candidates[2];    // installed families to use, best first
    QFont::StyleHint hint;        // what fontconfig falls back on
};

// Liberation's families have the widths of the common desktop fonts;
// DejaVu is wider; it stands in when Liberation is not installed.
constexpr Replacement kReplacements[] = {
    {"MS Sans Serif", {"Liberation Sans", "DejaVu Sans"}, QFont::SansSerif},
    {"Microsoft Sans Serif", {"Liberation Sans", "DejaVu Sans"}, QFont::SansSerif},
    {"Arial", {"Liberation Sans", "DejaVu Sans"}, QFont::SansSerif},
    {"Helvetica", {"Liberation Sans", "DejaVu Sans"}, QFont::SansSerif},
    {"Times New Roman", {"Liberation Serif", "DejaVu Serif"}, QFont::Serif},
    {"MS Serif", {"Liberation Serif", "DejaVu Serif"}, QFont::Serif},
    {"Times", {"Liberation Serif", "DejaVu Serif"}, QFont::Serif},
    {"Courier New", {"Liberation Mono", "DejaVu Sans Mono"}, QFont::TypeWriter},
    {"Courier", {"Liberation Mono", "DejaVu Sans Mono"}, QFont::TypeWriter},
};

bool Installed(const QString& family) {
    static const QStringList families = QFontDatabase::families();
    return families.contains(family, Qt::CaseInsensitive);
}

const Replacement* Find(const QString& family) {
    for (const Replacement& r : kReplacements)
        if (family.compare(QLatin1String(r.family), Qt::CaseInsensitive) == 0) return &r;
    return nullptr;
}

}  // namespace

QString PlatformFamily(const QString& family) {
    if (const Replacement* r = Find(family)) {
        for (const char* candidate : r->candidates) {
            const QString name = QLatin1String(candidate);
            if (Installed(name)) return name;
        }
    }
    return family;
}

QFont PlatformFont(const QString& family, int pixelHeight, bool bold) {
    QFont font(PlatformFamily(family));
    font.setPixelSize(pixelHeight > 0 ? pixelHeight : 11);
    font.setBold(bold);
    if (const Replacement* r = Find(family)) font.setStyleHint(r->hint);
    return font;
}

}  // namespace xbqt
