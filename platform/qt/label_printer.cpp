#include "label_printer.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>

#include "report_painter.h"

namespace xbqt {

namespace {

// Set while a sheet is being printed: a second request (from an event
// handler that lets window messages through) finds the printer busy.
bool gPrinting = false;

int ToUnits(double pixels, int dpi) { return dpi > 0 ? qRound(pixels * 96.0 / dpi) : 0; }

}  // namespace

int PrintFrom(report::TSpPrintLabel& labels, int aRow, int aCol, int aCopies, bool centered, QPrinter& printer) {
    if (gPrinting || printer.printerState() == QPrinter::Active) return -1;
    gPrinting = true;
    struct Clear {
        ~Clear() { gPrinting = false; }
    } clear;

    const report::LabelSelection& sheet = labels.LabelSelection;
    printer.setDocName(QStringLiteral("Application"));
    printer.setFullPage(true);
    if (printer.outputFormat() == QPrinter::PdfFormat) {
        printer.setPageSize(QPageSize(QSizeF(sheet.ToMm(sheet.PaperWidth), sheet.ToMm(sheet.PaperHeight)),
                                      QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
        printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    }
    printer.setPageOrientation(sheet.Landscape() ? QPageLayout::Landscape : QPageLayout::Portrait);

    // The printable area and its offsets from the paper, in 1/96 inch. A
    // PDF page is printable to its edges.
    report::LabelPrinterGeometry geometry;
    const int dpi = printer.resolution();
    const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    if (printer.outputFormat() == QPrinter::PdfFormat) {
        geometry.PrintableWidth = ToUnits(paper.width(), dpi);
    } else {
        const QRect printable = printer.pageLayout().paintRectPixels(dpi);
        geometry.PrintableWidth = ToUnits(printable.width(), dpi);
        geometry.OffsetLeft = ToUnits(printable.left(), dpi);
        geometry.OffsetTop = ToUnits(printable.top(), dpi);
    }

    QPainter painter;
    if (!painter.begin(&printer)) return -1;
    bool firstPage = true;
    const QtTextMeasurer measurer;
    int printed = 0;
    try {
        printed = labels.PrintFrom(aRow, aCol, aCopies, centered, geometry, measurer, [&](report::Page&& page) {
            if (!firstPage && !printer.newPage()) return false;
            firstPage = false;
            PaintPage(painter, page);
            return true;
        });
    } catch (...) {
        painter.end();
        throw;
    }
    painter.end();
    return printed;
}

}  // namespace xbqt
