/*
 * Lays out a sheet of labels and prints records onto it. LabelSelection counts the columns and
 * rows that fit inside the margins and converts stored lengths to printer units and millimetres.
 * TSpPrintLabel places every label's caption at a cell's position and walks the data source one
 * record at a time. It fills cells left to right, then top to bottom, and hands each full page to
 * the sink.
 */
#include "label_sheet.h"

#include <algorithm>

namespace report {

namespace {

// Whole labels from start, stepping by pitch, while a label's far edge
// stays within limit.
int CountFitting(int start, int size, int pitch, int limit) {
    // Example: start 10, size 50, pitch 60, limit 200 fits labels ending at 60, 120 and 180, but
    // not at 240, so the count is 3.
    if (size <= 0 || pitch <= 0) return 0;
    int count = 0;
    // Settings come from forms a user may edit: bound the count by the
    // paper so a tiny pitch cannot run away.
    while (count < 100000 && start + count * pitch + size <= limit) ++count;
    return count;
}

}  // namespace

int LabelSelection::Columns() const { return CountFitting(Left, Width, HorizontalPitch(), PaperWidth - Right); }

int LabelSelection::Rows() const { return CountFitting(Top, Height, VerticalPitch(), PaperHeight - Bottom); }

int LabelSelection::ToUnits(int stored) const {
    // Units per stored step: 96/254 (tenths of a mm) or 96/100 (hundredths
    // of an inch); rounded half away from zero in whole numbers.
    const long long per = Dimension == 1 ? 100 : 254;
    const long long scaled = static_cast<long long>(stored) * 96;
    // Example with per 254: stored 5 gives scaled 480, and (960+254)/508 = 2 for 1.89 units;
    // stored -5 gives -2.
    const long long rounded = scaled >= 0 ? (2 * scaled + per) / (2 * per) : -((-2 * scaled + per) / (2 * per));
    return static_cast<int>(rounded);
}

double LabelSelection::ToMm(int stored) const { return Dimension == 1 ? stored * 0.254 : stored * 0.1; }

bool LabelSelection::Landscape() const {
    // Each extent is the whole cells used plus the leading margin; the sheet is landscape only
    // when the extent down is strictly smaller than the extent across.
    const int down = Rows() * ToUnits(VerticalPitch()) + ToUnits(Top);
    const int across = Columns() * ToUnits(HorizontalPitch()) + ToUnits(Left);
    return down < across;
}

TSpLabel* TSpPrintLabel::FindLabel(const std::string& name) {
    for (TSpLabel& label : Labels)
        if (label.Name == name) return &label;
    return nullptr;
}

int TSpPrintLabel::LabelX(int column, bool centered, const LabelPrinterGeometry& printer) const {
    const report::LabelSelection& sheet = LabelSelection;
    int x0 = sheet.ToUnits(sheet.Left);
    // Centring adds the printer's left offset plus half of what the printable width exceeds the
    // paper by; columns and rows count from 1.
    if (centered) x0 += printer.OffsetLeft + (printer.PrintableWidth - sheet.ToUnits(sheet.PaperWidth)) / 2;
    return x0 + (column - 1) * sheet.ToUnits(sheet.HorizontalPitch());
}

int TSpPrintLabel::LabelY(int row) const {
    const report::LabelSelection& sheet = LabelSelection;
    return sheet.ToUnits(sheet.Top) + (row - 1) * sheet.ToUnits(sheet.VerticalPitch());
}

double TSpPrintLabel::PageWidthMm() const {
    const report::LabelSelection& sheet = LabelSelection;
    return sheet.ToMm(sheet.Landscape() ? sheet.PaperHeight : sheet.PaperWidth);
}

double TSpPrintLabel::PageHeightMm() const {
    const report::LabelSelection& sheet = LabelSelection;
    return sheet.ToMm(sheet.Landscape() ? sheet.PaperWidth : sheet.PaperHeight);
}

int TSpPrintLabel::PrintFrom(int aRow, int aCol, int aCopies, bool centered, const LabelPrinterGeometry& printer,
                             const TextMeasurer& measurer, const PageSink& sink) {
    const int columns = LabelSelection.Columns();
    const int rows = LabelSelection.Rows();
    if (columns < 1 || rows < 1) return 0;   // no label fits the sheet
    // A start cell outside the grid falls back to the first column or row, and fewer than one copy
    // still prints one.
    int column = aCol >= 1 && aCol <= columns ? aCol : 1;
    int row = aRow >= 1 && aRow <= rows ? aRow : 1;
    const int copies = std::max(1, aCopies);

    auto rowsLeft = [this] { return DataSource != nullptr && DataSource->Active() && !DataSource->Eof(); };
    Page page;
    bool pageOpen = false;
    int placed = 0;
    for (;;) {
        // The handler is offered prContinue only while the source is active and not at Eof, and it
        // may change the result.
        TBeforePrintResult result = rowsLeft() ? TBeforePrintResult::prContinue : TBeforePrintResult::prCancel;
        if (OnBeforePrint) OnBeforePrint(*this, result);
        if (result == TBeforePrintResult::prCancel) break;
        // A handler that keeps going past the last record would never end.
        if (!rowsLeft()) break;
        // Skipped records advance the source without using a cell.
        if (result == TBeforePrintResult::prSkip) {
            DataSource->Next();
            continue;
        }
        for (int copy = 0; copy < copies; ++copy) {
            if (!pageOpen) {
                page = Page{};
                page.width = PageWidthMm();
                page.height = PageHeightMm();
                pageOpen = true;
            }
            const double x = LabelX(column, centered, printer);
            const double y = LabelY(row);
            for (const TSpLabel& label : Labels) {
                TextElementStyle style;
                style.font = label.Font;
                style.alignment = label.Alignment;
                style.transparent = label.Transparent;
                // Any angle other than 90 is drawn as 0.
                style.angle = label.Angle == 90 ? 90 : 0;
                RectMm box{UnitsToMm(x + label.Left), UnitsToMm(y + label.Top), UnitsToMm(label.Width),
                           UnitsToMm(label.Height)};
                PlaceTextElement(box, label.Caption, style, measurer, page.items);
            }
            ++placed;
            // Passing the last column wraps to the next row, and passing the last row completes
            // the page. If the sink returns false, printing stops and the count so far is
            // returned.
            if (++column > columns) {
                column = 1;
                if (++row > rows) {
                    row = 1;
                    pageOpen = false;
                    if (!sink(std::move(page))) return placed;
                }
            }
        }
        DataSource->Next();
    }
    // A partly filled last page is still sent; the result counts every copy placed.
    if (pageOpen) sink(std::move(page));
    return placed;
}

}  // namespace report
