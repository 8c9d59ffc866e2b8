/*
 * Prints a label sheet onto a QPrinter and returns how many labels went out. PrintFrom is
 * PrintJobs with a nextJob that answers true once. PrintJobs refuses re-entry, sets up the page
 * for PDF or a real printer, and derives the printable geometry from the page layout. It then lets
 * the sheet model place each job's pages and paints every page with PaintPage, starting a new page
 * before each page after the first.
 */
#include "label_printer.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <utility>

#include "report_painter.h"

namespace xbqt {

namespace {

// Set while a sheet is being printed: a second request (from an event
// handler that lets window messages through) finds the printer busy.
bool gPrinting = false;

// Points are 1/72 inch and units are 1/96 inch: 18 pt becomes qRound(24.0) = 24.
int PointsToUnits(double points) { return qRound(points * 96.0 / 72.0); }

}  // namespace

int PrintFrom(report::TSpPrintLabel& labels, int aRow, int aCol, int aCopies, bool centered, QPrinter& printer) {
    bool first = true;
    // std::exchange returns true on the first call and false on every later one, so exactly one
    // job runs.
    return PrintJobs(labels, aRow, aCol, aCopies, centered, printer, [&first] { return std::exchange(first, false); });
}

int PrintJobs(report::TSpPrintLabel& labels, int aRow, int aCol, int aCopies, bool centered, QPrinter& printer,
              const std::function<bool()>& nextJob) {
    if (gPrinting || printer.printerState() == QPrinter::Active) return -1;
    gPrinting = true;
    // The guard's destructor clears the busy flag on every return and when an exception passes
    // through.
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

    // The printable area and its offsets from the paper, in 1/96 inch: the
    // printer's unprintable margins. A PDF page is printable to its edges.
    report::LabelPrinterGeometry geometry;
    QPageLayout layout = printer.pageLayout();
    layout.setUnits(QPageLayout::Point);
    const QRectF paper = layout.fullRect(QPageLayout::Point);
    QMarginsF unprintable;
    if (printer.outputFormat() != QPrinter::PdfFormat) unprintable = layout.minimumMargins();
    // For example, a 612 pt wide paper with 18 pt unprintable on each side leaves 576 pt, which
    // gives 768 units.
    geometry.PrintableWidth = PointsToUnits(paper.width() - unprintable.left() - unprintable.right());
    geometry.OffsetLeft = PointsToUnits(unprintable.left());
    geometry.OffsetTop = PointsToUnits(unprintable.top());

    QPainter painter;
    if (!painter.begin(&printer)) return -1;
    bool firstPage = true;
    const QtTextMeasurer measurer;
    int printed = 0;
    try {
        bool failed = false;
        // A failed newPage stops any further jobs.
        while (!failed && nextJob()) {
            const int job = labels.PrintFrom(aRow, aCol, aCopies, centered, geometry, measurer, [&](report::Page&& page) {
                // Returning false stops the current job's pages.
                if (!firstPage && !printer.newPage()) {
                    failed = true;
                    return false;
                }
                firstPage = false;
                PaintPage(painter, page);
                return true;
            });
            printed += job;
            // A job that printed no labels ends the document.
            if (job == 0) break;
        }
    } catch (...) {
        painter.end();
        throw;
    }
    painter.end();
    return printed;
}

}  // namespace xbqt
