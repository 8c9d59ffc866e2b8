#include "report_painter.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include "ansi_text.h"
#include "printer_settings.h"

namespace xbqt {

namespace {

constexpr double kMmPerInch = 25.4;
constexpr int kMeasureDpi = 1200;

}  // namespace

QString MapFontFamily(const std::string& family) {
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

double QtTextMeasurer::TextWidth(const std::string& text, const report::Font& font) const {
    QFontMetricsF metrics(ToQFont(font), FDevice.get());
    return metrics.horizontalAdvance(AnsiToQString(text)) * kMmPerInch / kMeasureDpi;
}

double QtTextMeasurer::LineHeight(const report::Font& font) const {
    QFontMetricsF metrics(ToQFont(font), FDevice.get());
    return metrics.height() * kMmPerInch / kMeasureDpi;
}

void PaintPage(QPainter& painter, const report::Page& page) {
    QPaintDevice* device = painter.device();
    const double perMmX = device->logicalDpiX() / kMmPerInch;
    const double perMmY = device->logicalDpiY() / kMmPerInch;
    auto toDevice = [&](const report::RectMm& r) {
        return QRectF(r.left * perMmX, r.top * perMmY, r.width * perMmX, r.height * perMmY);
    };
    painter.save();
    for (const report::PlacedItem& item : page.items) {
        switch (item.kind) {
        case report::PlacedItem::Kind::Fill:
            painter.fillRect(toDevice(item.box), Qt::white);
            break;
        case report::PlacedItem::Kind::Frame:
        case report::PlacedItem::Kind::Line: {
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
            painter.save();
            painter.setClipRect(toDevice(item.clip));
            painter.setFont(ToQFont(item.font));
            painter.setPen(Qt::black);
            int flags = Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
            switch (item.alignment) {
            case report::Alignment::Left: flags |= Qt::AlignLeft; break;
            case report::Alignment::Center: flags |= Qt::AlignHCenter; break;
            case report::Alignment::Right: flags |= Qt::AlignRight; break;
            }
            const QRectF box = toDevice(item.box);
            const QString text = AnsiToQString(item.text);
            if (item.angle == 90) {
                // Reading from bottom to top: the line runs up the box,
                // the tops of the letters towards its left side.
                painter.translate(box.left(), box.bottom());
                painter.rotate(-90);
                painter.drawText(QRectF(0, 0, box.height(), box.width()), flags, text);
            } else {
                painter.drawText(box, flags, text);
            }
            painter.restore();
            break;
        }
        }
    }
    painter.restore();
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

bool PrintReport(report::TQuickRep& report, QPrinter& printer) {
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
