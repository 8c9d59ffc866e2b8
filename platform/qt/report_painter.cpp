#include "report_painter.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPaintEngine>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include "ansi_text.h"
#include "printer_settings.h"

namespace xbqt {

namespace {

constexpr double kMmPerInch = 25.4;
constexpr int kMeasureDpi = kMeasureDotsPerInch;

}  // namespace

namespace {

QString LookUpFontFamily(const std::string& family) {
    struct Mapping {
        const char* named;
        const char* installed;
    };
    static const Mapping kMappings[] = {
        {"arial", "Liberation Sans"},
        {"ms sans serif", "Liberation Sans"},
        {"microsoft sans serif", "Liberation Sans"},
        {"helvetica", "Liberation Sans"},
        {"times new roman", "Liberation Serif"},
        {"courier new", "Liberation Mono"},
    };
    const QString named = AnsiToQString(family);
    for (const Mapping& mapping : kMappings) {
        if (named.compare(QLatin1String(mapping.named), Qt::CaseInsensitive) != 0) continue;
        const QString installed = QLatin1String(mapping.installed);
        if (QFontDatabase::hasFamily(installed)) return installed;
        break;
    }
    return named;
}

}  // namespace

QString MapFontFamily(const std::string& family) {
    // Asking the font system is slow (a fontconfig match each time) and a
    // report asks for every text it places and paints: each family is looked
    // up once.
    static std::map<std::string, QString> mapped;
    auto found = mapped.find(family);
    if (found == mapped.end()) found = mapped.emplace(family, LookUpFontFamily(family)).first;
    return found->second;
}

QFont ToQFont(const report::Font& font) {
    QFont qfont(MapFontFamily(font.family));
    qfont.setPointSizeF(font.points > 0 ? font.points : 10);
    qfont.setBold(font.bold);
    qfont.setItalic(font.italic);
    qfont.setHintingPreference(QFont::PreferNoHinting);
    qfont.setKerning(false);
    return qfont;
}

QtTextMeasurer::QtTextMeasurer() : FDevice(std::make_unique<QImage>(1, 1, QImage::Format_RGB32)) {
    const int dotsPerMetre = qRound(kMeasureDpi / 0.0254);
    FDevice->setDotsPerMeterX(dotsPerMetre);
    FDevice->setDotsPerMeterY(dotsPerMetre);
}

QtTextMeasurer::~QtTextMeasurer() = default;

// The measures of one font that stay true for the whole run: the line
// height, and the advance of each ANSI character when the font's widths
// simply add up (no ligatures, kerning off), which the probe below checks
// once. Kept for the process, so that a preview opened again, or the next
// one, measures nothing before its first page.
struct QtTextMeasurer::FontMeasures {
    report::Font font;
    std::array<double, 256> advances{};   // mm; -1: measure the whole text
    bool additive = false;
    double lineHeight = 0;                // mm
};

const QtTextMeasurer::FontMeasures& QtTextMeasurer::Measures(const report::Font& font) const {
    // Plain numbers only, and never freed: nothing of Qt outlives its
    // application object here. A run uses a font or two, found by comparing.
    static auto* known = new std::vector<std::unique_ptr<FontMeasures>>();
    for (const auto& measures : *known)
        if (measures->font == font) return *measures;
    auto measures = std::make_unique<FontMeasures>();
    measures->font = font;
    const QFontMetricsF& metrics = Metrics(font);
    constexpr double kMmPerDot = kMmPerInch / kMeasureDpi;
    for (int byte = 0; byte < 256; ++byte) {
        const QString character = AnsiToQString(std::string(1, static_cast<char>(byte)));
        measures->advances[static_cast<size_t>(byte)] =
            byte >= 0x20 && character.size() == 1 ? metrics.horizontalAdvance(character.at(0)) * kMmPerDot : -1;
    }
    static const char kProbe[] = "Office affluent fjord AVATAR To Wa Ty LT P. r, y. ff fi fl ffi ffl Th Été";
    double sum = 0;
    for (const char* c = kProbe; *c != 0; ++c) sum += measures->advances[static_cast<unsigned char>(*c)];
    const double whole = metrics.horizontalAdvance(AnsiToQString(kProbe)) * kMmPerDot;
    measures->additive = std::abs(sum - whole) < 1e-3;
    measures->lineHeight = metrics.height() * kMmPerDot;
    known->push_back(std::move(measures));
    return *known->back();
}

const QFontMetricsF& QtTextMeasurer::Metrics(const report::Font& font) const {
    for (const auto& [measured, metrics] : FMetrics)
        if (measured == font) return *metrics;
    FMetrics.emplace_back(font, std::make_unique<QFontMetricsF>(ToQFont(font), FDevice.get()));
    return *FMetrics.back().second;
}

double QtTextMeasurer::TextWidth(const std::string& text, const report::Font& font) const {
    const FontMeasures& measures = Measures(font);
    // Shaping every text that a long report places costs as much as drawing
    // it; the advances add up to the same width.
    if (measures.additive) {
        double width = 0;
        bool known = true;
        for (const char c : text) {
            const double advance = measures.advances[static_cast<unsigned char>(c)];
            if (advance < 0) {
                known = false;
                break;
            }
            width += advance;
        }
        if (known) return width;
    }
    return Metrics(font).horizontalAdvance(AnsiToQString(text)) * kMmPerInch / kMeasureDpi;
}

double QtTextMeasurer::LineHeight(const report::Font& font) const { return Measures(font).lineHeight; }

namespace {

// The glyph and the advance of each ANSI character in one font at one
// resolution, for drawing a text as a run of glyphs without shaping it
// again: shaping is a quarter of drawing a short line, and a report's
// texts in a font whose advances simply add up (kerning off, no
// ligatures) shape to nothing but these. A probe shaped once checks that
// for each font; where it fails, or a character has no glyph of its own
// in the font (a fallback font would draw it), the text is drawn as text.
struct GlyphTable {
    report::Font font;
    int dpiX = 0;
    int dpiY = 0;
    QString family;                       // the font the system chose
    std::array<quint32, 256> glyphs{};
    std::array<double, 256> advances{};   // device pixels, in Qt's 1/64 steps
    std::array<bool, 256> known{};
    bool usable = false;
};

// Every printable ANSI character, and the pairs that a font's ligatures and
// kerning would join.
QString GlyphProbe(const GlyphTable& table) {
    QString probe;
    for (int byte = 0x20; byte < 256; ++byte)
        if (table.known[static_cast<size_t>(byte)]) probe += AnsiToQString(std::string(1, static_cast<char>(byte)));
    return probe + AnsiToQString("Office affluent fjord AVATAR To Wa Ty LT P. r, y. ff fi fl ffi ffl Th \xC9t\xE9");
}

// True when Qt's own shaping of the probe gives the table's glyphs at the
// places the table's advances add up to.
bool ShapesAsTable(const GlyphTable& table, const QFont& font, QPaintDevice* device) {
    const QString probe = GlyphProbe(table);
    QTextLayout layout(probe, font, device);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) return false;
    layout.endLayout();
    std::vector<std::pair<double, quint32>> shaped;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i) shaped.emplace_back(positions[i].x(), glyphs[i]);
    }
    if (shaped.size() != static_cast<size_t>(probe.size())) return false;
    std::stable_sort(shaped.begin(), shaped.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::string bytes = QStringToAnsi(probe);
    double x = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (!table.known[byte] || shaped[i].second != table.glyphs[byte] || shaped[i].first != x) return false;
        x += table.advances[byte];
    }
    return true;
}

// The table of the painter's font on the painter's device; kept for the
// process (plain numbers only), so a page painted again shapes nothing.
const GlyphTable& GlyphsOf(const report::Font& font, QPainter& painter, const QRawFont& raw) {
    static auto* tables = new std::vector<std::unique_ptr<GlyphTable>>();
    QPaintDevice* device = painter.device();
    const QString family = raw.familyName();
    for (const auto& table : *tables)
        if (table->font == font && table->dpiX == device->logicalDpiX() && table->dpiY == device->logicalDpiY() &&
            table->family == family)
            return *table;
    auto table = std::make_unique<GlyphTable>();
    table->font = font;
    table->dpiX = device->logicalDpiX();
    table->dpiY = device->logicalDpiY();
    table->family = family;
    if (raw.isValid()) {
        for (int byte = 0x20; byte < 256; ++byte) {
            const QString character = AnsiToQString(std::string(1, static_cast<char>(byte)));
            // The soft hyphen is drawn only where a line breaks.
            if (character.size() != 1 || byte == 0xAD) continue;
            quint32 glyph = 0;
            int count = 1;
            if (!raw.glyphIndexesForChars(character.constData(), 1, &glyph, &count) || count != 1 || glyph == 0)
                continue;
            QPointF advance;
            if (!raw.advancesForGlyphIndexes(&glyph, &advance, 1)) continue;
            const auto i = static_cast<size_t>(byte);
            table->glyphs[i] = glyph;
            table->advances[i] = advance.x();
            table->known[i] = true;
        }
        table->usable = ShapesAsTable(*table, painter.font(), device);
    }
    tables->push_back(std::move(table));
    return *tables->back();
}

// Draws `text` with its baseline's left end at `origin`, glyph by glyph
// from the table, at the places Qt's own drawing of the text gives: the
// start cut down to Qt's 1/64 pixel grid (as Qt cuts it, towards zero), the
// advances added up from there. False, drawing nothing, when a character
// is not in the table. `glyphs` and `positions` are room kept from one text
// to the next.
bool DrawFromTable(QPainter& painter, const GlyphTable& table, const QRawFont& raw, const std::string& text,
                   QPointF origin, std::vector<quint32>& glyphs, std::vector<QPointF>& positions) {
    if (!table.usable) return false;
    glyphs.clear();
    positions.clear();
    double x = std::trunc(origin.x() * 64) / 64;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (!table.known[byte]) return false;
        glyphs.push_back(table.glyphs[byte]);
        positions.emplace_back(x, origin.y());
        x += table.advances[byte];
    }
    if (glyphs.empty()) return true;
    QGlyphRun run;
    run.setRawFont(raw);
    run.setRawData(glyphs.data(), positions.data(), static_cast<int>(glyphs.size()));
    painter.drawGlyphRun(QPointF(0, 0), run);
    return true;
}

}  // namespace

void PaintPage(QPainter& painter, const report::Page& page) {
    QPaintDevice* device = painter.device();
    const double perMmX = device->logicalDpiX() / kMmPerInch;
    const double perMmY = device->logicalDpiY() / kMmPerInch;
    auto toDevice = [&](const report::RectMm& r) {
        return QRectF(r.left * perMmX, r.top * perMmY, r.width * perMmX, r.height * perMmY);
    };
    painter.save();
    // Setting a font costs a font match: only when it changes.
    std::optional<report::Font> currentFont;
    double ascent = 0;
    // Into an image, texts are drawn as glyph runs from the font's table; a
    // printer or a PDF gets them as text (a PDF keeps them searchable).
    const bool rasterDevice =
        painter.paintEngine() != nullptr && painter.paintEngine()->type() == QPaintEngine::Raster;
    QRawFont rawFont;
    const GlyphTable* glyphTable = nullptr;
    std::vector<quint32> glyphs;
    std::vector<QPointF> positions;
    bool textPen = true;
    painter.setPen(Qt::black);
    // What has been drawn on the page so far: a white background over white
    // paper changes nothing, so an element's fill is painted only where it
    // covers something drawn before it (it makes a long report's PDF much
    // smaller and faster to write). A page is laid out from the top down:
    // looking back from the latest box, once every box before lies above the
    // fill (the greatest bottom so far is kept with each box), none of them
    // can meet it.
    struct Drawn {
        report::RectMm box;
        double bottomSoFar;
    };
    std::vector<Drawn> drawn;
    auto addDrawn = [&drawn](const report::RectMm& box) {
        drawn.push_back({box, drawn.empty() ? box.bottom() : std::max(drawn.back().bottomSoFar, box.bottom())});
    };
    auto covers = [&drawn](const report::RectMm& box) {
        for (auto d = drawn.rbegin(); d != drawn.rend() && box.top < d->bottomSoFar; ++d) {
            const report::RectMm& r = d->box;
            if (r.left < box.right() && box.left < r.right() && r.top < box.bottom() && box.top < r.bottom())
                return true;
        }
        return false;
    };
    for (const report::PlacedItem& item : page.items) {
        switch (item.kind) {
        case report::PlacedItem::Kind::Fill:
            if (covers(item.box)) painter.fillRect(toDevice(item.box), Qt::white);
            break;
        case report::PlacedItem::Kind::Frame:
        case report::PlacedItem::Kind::Line: {
            const double half = std::max(item.lineWidth, 1.0 / perMmX) / 2;
            const double left = std::min(item.box.left, item.box.right());
            const double top = std::min(item.box.top, item.box.bottom());
            addDrawn({left - half, top - half, std::abs(item.box.width) + 2 * half,
                      std::abs(item.box.height) + 2 * half});
            textPen = false;
            QPen pen(Qt::black);
            pen.setWidthF(std::max(item.lineWidth * perMmX, 1.0));
            pen.setCapStyle(Qt::SquareCap);
            painter.setPen(pen);
            const QRectF r = toDevice(item.box);
            if (item.kind == report::PlacedItem::Kind::Line) {
                painter.drawLine(r.topLeft(), r.bottomRight());
                break;
            }
            if (item.sides & report::FrameLeft) painter.drawLine(r.topLeft(), r.bottomLeft());
            if (item.sides & report::FrameTop) painter.drawLine(r.topLeft(), r.topRight());
            if (item.sides & report::FrameRight) painter.drawLine(r.topRight(), r.bottomRight());
            if (item.sides & report::FrameBottom) painter.drawLine(r.bottomLeft(), r.bottomRight());
            break;
        }
        case report::PlacedItem::Kind::Text: {
            if (!currentFont || !(*currentFont == item.font)) {
                painter.setFont(ToQFont(item.font));
                currentFont = item.font;
                ascent = QFontMetricsF(painter.font(), device).ascent();
                if (rasterDevice) {
                    rawFont = QRawFont::fromFont(painter.font());
                    glyphTable = &GlyphsOf(item.font, painter, rawFont);
                }
            }
            if (!textPen) {
                painter.setPen(Qt::black);
                textPen = true;
            }
            addDrawn(item.clip);
            // A line that lies inside its element needs no clipping (most
            // do); clipping every text would make a long report's PDF
            // several times slower to write.
            const double along = item.angle == 90 ? item.box.height : item.box.width;
            const bool inside = item.textWidth <= along + 1e-6 && item.box.left >= item.clip.left - 1e-6 &&
                                item.box.top >= item.clip.top - 1e-6 &&
                                item.box.right() <= item.clip.right() + 1e-6 &&
                                item.box.bottom() <= item.clip.bottom() + 1e-6;
            const bool ownState = !inside || item.angle == 90;
            if (ownState) painter.save();
            if (!inside) painter.setClipRect(toDevice(item.clip));
            int flags = Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
            switch (item.alignment) {
            case report::Alignment::Left: flags |= Qt::AlignLeft; break;
            case report::Alignment::Center: flags |= Qt::AlignHCenter; break;
            case report::Alignment::Right: flags |= Qt::AlignRight; break;
            }
            const QRectF box = toDevice(item.box);
            if (item.angle == 90) {
                // Reading from bottom to top: the line runs up the box,
                // the tops of the letters towards its left side.
                painter.translate(box.left(), box.bottom());
                painter.rotate(-90);
                painter.drawText(QRectF(0, 0, box.height(), box.width()), flags, AnsiToQString(item.text));
            } else {
                // On the baseline, placed by the measured width: the same
                // place as an aligned box gives, without laying the text out
                // in a box.
                double x = box.left();
                if (item.alignment != report::Alignment::Left) {
                    const double free = (item.box.width - item.textWidth) * perMmX;
                    x += item.alignment == report::Alignment::Center ? free / 2 : free;
                }
                const QPointF origin(x, box.top() + ascent);
                if (glyphTable == nullptr ||
                    !DrawFromTable(painter, *glyphTable, rawFont, item.text, origin, glyphs, positions))
                    painter.drawText(origin, AnsiToQString(item.text));
            }
            if (ownState) painter.restore();
            break;
        }
        }
    }
    painter.restore();
}

QPageLayout ReportPageLayout(const report::TQuickRep& report) {
    return QPageLayout(QPageSize(QSizeF(report.Page.PaperWidth, report.Page.PaperLength), QPageSize::Millimeter),
                       report.Page.Orientation == report::Orientation::Landscape ? QPageLayout::Landscape
                                                                                 : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

void ConfigurePrinter(QPrinter& printer, const report::TQuickRep& report) {
    const report::TPrinterSettings& settings = report.PrinterSettings;
    const bool native = printer.outputFormat() == QPrinter::NativeFormat;
    if (native) {
        const QString name = PrinterNameAt(settings.PrinterIndex);
        if (!name.isEmpty()) printer.setPrinterName(name);
    }
    QPageSize size(QSizeF(report.Page.PaperWidth, report.Page.PaperLength), QPageSize::Millimeter);
    if (native && settings.UseCustomPaperCode) {
        const QPageSize coded(QPageSize::id(settings.CustomPaperCode));
        if (coded.isValid() && coded.id() != QPageSize::Custom) size = coded;
    }
    printer.setFullPage(true);
    printer.setPageSize(size);
    printer.setPageOrientation(report.Page.Orientation == report::Orientation::Landscape ? QPageLayout::Landscape
                                                                                         : QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    if (native && settings.UseCustomBinCode) printer.setPaperSource(BinCodeToPaperSource(settings.CustomBinCode));
    printer.setCopyCount(std::max(1, settings.Copies));
    printer.setDuplex(settings.Duplex ? QPrinter::DuplexAuto : QPrinter::DuplexNone);
}

bool PrintReport(report::TQuickRep& report, QPagedPaintDevice& printer) {
    const QtTextMeasurer measurer;
    const report::TPrinterSettings& settings = report.PrinterSettings;
    QPainter painter;
    bool started = false;
    bool failed = false;
    int number = 0;
    auto sink = [&](report::Page&& page) {
        ++number;
        if (settings.FirstPage > 0 && number < settings.FirstPage) return true;
        if (settings.LastPage > 0 && number > settings.LastPage) return false;
        if (!started) {
            if (!painter.begin(&printer)) {
                failed = true;
                return false;
            }
            started = true;
        } else if (!printer.newPage()) {
            failed = true;
            return false;
        }
        PaintPage(painter, page);
        return true;
    };
    report::PrepareResult result;
    try {
        result = report.Prepare(measurer, sink);
    } catch (...) {
        if (started) painter.end();
        throw;
    }
    if (started) painter.end();
    // Pages past LastPage stop the build on purpose.
    const bool stoppedAtLast = settings.LastPage > 0 && number > settings.LastPage;
    return started && !failed && (result == report::PrepareResult::Done || stoppedAtLast);
}

}  // namespace xbqt
