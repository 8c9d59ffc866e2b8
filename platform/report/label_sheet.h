// The label sheet as a model: a sheet of equal labels in rows and columns,
// filled from a row source one record at a time, the application choosing
// each label's text in the before-print event.
//
// Settings are stored in tenths of a millimetre (or hundredths of an inch).
// Columns and rows are counted on the stored values; drawing uses a logical
// unit of 1/96 inch, every stored value converted and rounded to the nearest
// whole unit on its own, so positions step by the rounded pitch exactly as
// a printer mapped to 96 units an inch draws them:
//
//   column c (from 1) at x0 + (c - 1) * pitch, row r at y0 + (r - 1) * pitch
//   centred:   x0 = (printable width - paper width) / 2 (whole units,
//              rounded down) + left margin, from the printable area's left
//   not:       x0 = left margin, from the paper's left edge
//   y0 = top margin, from the paper's top edge
//
// Placed items come out in millimetres from the paper's top-left corner.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "placed.h"
#include "report.h"

namespace report {

struct LabelSelection {
    int FormType = 0;      // 0: custom form
    int Dimension = 0;     // 0: tenths of a millimetre, 1: hundredths of an inch
    int PaperType = 0;     // 0: custom paper size
    int PaperWidth = 2100;
    int PaperHeight = 2970;
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width = 0;         // one label
    int Height = 0;
    int Horizontal = 0;    // gap between labels side by side
    int Vertical = 0;      // gap between rows

    int HorizontalPitch() const { return Width + Horizontal; }
    int VerticalPitch() const { return Height + Vertical; }
    // Labels whose far edge stays within the paper less the far margin.
    int Columns() const;
    int Rows() const;
    int LabelsPerSheet() const { return Columns() * Rows(); }
    // A stored value in 1/96 inch, rounded to the nearest unit.
    int ToUnits(int stored) const;
    double ToMm(int stored) const;
    // Landscape only when the rows reach less far down than the columns
    // reach across (both in 1/96 inch, margins included).
    bool Landscape() const;
};

// One text element of the label layout. Place and size in 1/96 inch from
// the label's top-left corner.
struct TSpLabel {
    std::string Name;
    std::string Caption;
    int Left = 0, Top = 0, Width = 0, Height = 0;
    int Angle = 0;                   // 0, or 90: reading from bottom to top
    report::Alignment Alignment = report::Alignment::Left;
    report::Font Font;
    bool Transparent = false;        // false: white behind the text
    int ShadowDepthX = 0;
    int ShadowDepthY = 0;
};

enum class TBeforePrintResult { prContinue, prSkip, prCancel };

// What the painter tells the model about the printer, in 1/96 inch.
struct LabelPrinterGeometry {
    int PrintableWidth = 0;          // width of the printable area
    int OffsetLeft = 0;              // unprintable left edge
    int OffsetTop = 0;               // unprintable top edge
};

class TSpPrintLabel {
public:
    report::LabelSelection LabelSelection;
    // Rows printed from; their current record is the first label.
    RowSource* DataSource = nullptr;
    std::vector<TSpLabel> Labels;    // the layout of one label
    // Raised before every label with the preset result (prContinue while
    // the rows are open and not at their end, else prCancel).
    std::function<void(TSpPrintLabel& sender, TBeforePrintResult& result)> OnBeforePrint;

    TSpLabel* FindLabel(const std::string& name);

    // Walks the rows from the current record, starting at row aRow and
    // column aCol, aCopies of each label, centred across the printable
    // width when centered. Each finished page goes to sink (false stops);
    // a job without any label hands no page. Returns the labels placed.
    // The rows end the walk as well: a record past the end is never printed.
    int PrintFrom(int aRow, int aCol, int aCopies, bool centered, const LabelPrinterGeometry& printer,
                  const TextMeasurer& measurer, const PageSink& sink);

    // The top-left corner of the label at row and column (from 1), in
    // 1/96 inch from the paper's top-left corner.
    int LabelX(int column, bool centered, const LabelPrinterGeometry& printer) const;
    int LabelY(int row) const;
    // Page size in mm as the sheet lies (landscape swaps).
    double PageWidthMm() const;
    double PageHeightMm() const;
};

// 1/96 inch in mm.
inline double UnitsToMm(double units) { return units * 25.4 / 96.0; }

}  // namespace report
