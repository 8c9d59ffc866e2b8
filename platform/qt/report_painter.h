// Painting the report layer's pages with QPainter: onto a printer (paper or
// PDF) or into a preview image, every placed item at its millimetre place
// measured from the paper's top-left corner.
//
// Fonts are mapped in one place (MapFontFamily): the families the reports
// name become metric-compatible families that ship with the system, so a
// text measured for the layout is as wide when it is drawn.
#pragma once

#include <QFont>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

#include "placed.h"
#include "report.h"

class QFontMetricsF;
class QImage;
class QPageLayout;
class QPagedPaintDevice;
class QPainter;
class QPrinter;

namespace xbqt {

// "Arial" and "MS Sans Serif" -> "Liberation Sans", "Times New Roman" ->
// "Liberation Serif", "Courier New" -> "Liberation Mono" when installed;
// otherwise the family as named (the font system picks a substitute).
QString MapFontFamily(const std::string& family);
// The report font as a Qt font, in points, unhinted so widths scale.
QFont ToQFont(const report::Font& font);

// The resolution texts are measured at: that of the PDF output, and fine
// enough for any printer.
inline constexpr int kMeasureDotsPerInch = 1200;

// Measures with Qt's metrics at kMeasureDotsPerInch.
class QtTextMeasurer : public report::TextMeasurer {
public:
    QtTextMeasurer();
    ~QtTextMeasurer() override;
    double TextWidth(const std::string& text, const report::Font& font) const override;
    double LineHeight(const report::Font& font) const override;

private:
    struct FontMeasures;
    const FontMeasures& Measures(const report::Font& font) const;
    // Qt's metrics of a font, made when a text needs shaping.
    const QFontMetricsF& Metrics(const report::Font& font) const;

    std::unique_ptr<QImage> FDevice;
    mutable std::vector<std::pair<report::Font, std::unique_ptr<QFontMetricsF>>> FMetrics;
};

// Paints one page. The painter's device must have its origin at the
// paper's corner (a printer with full page on, an image of the page);
// millimetres become device pixels through the device's logical resolution.
void PaintPage(QPainter& painter, const report::Page& page);

// The report's paper as it lies, with no margins: the whole paper is the page.
QPageLayout ReportPageLayout(const report::TQuickRep& report);

// Sets up a printer for a report: paper size and orientation of its page
// setup, the whole paper as the page, and its printer settings (printer,
// copies, paper code and paper source for a real printer).
void ConfigurePrinter(QPrinter& printer, const report::TQuickRep& report);

// Builds the report page by page and paints each onto the device (a
// configured printer or a PDF writer), keeping only the page being painted.
// Pages outside the printer settings' FirstPage..LastPage (0: no limit) are
// skipped. The document is ended also when building fails; the error passes
// on. Returns false when the report was cancelled or the device could not
// start.
bool PrintReport(report::TQuickRep& report, QPagedPaintDevice& device);

}  // namespace xbqt
