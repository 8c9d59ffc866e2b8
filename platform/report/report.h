// The banded report as a model.
//
// A report (TQuickRep) has a page setup, a default font, printer settings
// and bands (TQRBand); a band holds text elements (TQRLabel with a fixed
// caption, TQRDBText with a field of the bound dataset). Prepare lays the
// report out into pages of placed items (placed.h):
//
//   - every page (and every column of a page) starts with the column-heading
//     bands;
//   - then one detail band per record, the dataset walked from its first
//     record to its end, while the next detail still fits above the bottom
//     margin; a report without a dataset prints its detail bands once;
//   - an empty dataset still gives one page with the headings.
//
// Positions of bands and elements are in millimetres; an element's place is
// relative to its band's top-left corner, which lies at the left margin (of
// the column). Pages are handed to a sink one at a time, so a long report
// needs no more memory than the page being built when the sink paints it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "placed.h"

namespace dataset {
class TDataSet;
}

namespace report {

// The rows a report or a label sheet walks. The dataset adapter below is the
// usual one; tests may give their own.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual bool Active() const = 0;
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual bool Eof() const = 0;
    // The field's text as the dataset gives it; an unknown field raises.
    virtual std::string FieldText(const std::string& field) const = 0;
};

// A dataset as rows: the field's display text without trailing blanks.
class DataSetRows : public RowSource {
public:
    explicit DataSetRows(dataset::TDataSet& dataSet) : FDataSet(dataSet) {}
    bool Active() const override;
    void First() override;
    void Next() override;
    bool Eof() const override;
    std::string FieldText(const std::string& field) const override;

private:
    dataset::TDataSet& FDataSet;
};

enum class Orientation { Portrait, Landscape };

struct TPageSetup {
    // Paper as it comes out of the printer, portrait way up.
    double PaperWidth = 215.9;
    double PaperLength = 279.4;
    report::Orientation Orientation = report::Orientation::Portrait;
    double TopMargin = 12.7;
    double BottomMargin = 12.7;
    double LeftMargin = 12.7;
    double RightMargin = 12.7;
    int Columns = 1;
    double ColumnSpace = 0;     // between two columns

    // The page as it lies: landscape swaps width and length.
    double PageWidth() const { return Orientation == report::Orientation::Landscape ? PaperLength : PaperWidth; }
    double PageHeight() const { return Orientation == report::Orientation::Landscape ? PaperWidth : PaperLength; }
    double ColumnWidth() const;
};

// How the report reaches the printer. The painter honours these: the
// custom codes are the printer driver's paper size and paper source numbers
// (the Windows codes). FirstPage and LastPage 0 mean all pages.
struct TPrinterSettings {
    int PrinterIndex = -1;          // -1: the default printer
    int Copies = 1;
    bool UseCustomBinCode = false;
    int CustomBinCode = 0;
    bool UseCustomPaperCode = false;
    int CustomPaperCode = 0;
    int FirstPage = 0;
    int LastPage = 0;
    bool Duplex = false;
    int OutputBin = 0;              // 0: automatic
};

class TQRBand;

class TQRTextElement {
public:
    virtual ~TQRTextElement() = default;
    std::string Name;
    double Left = 0, Top = 0, Width = 0, Height = 0;   // mm, in the band
    report::Alignment Alignment = report::Alignment::Left;
    bool ParentFont = true;         // use the report's font
    report::Font Font;              // when ParentFont is false
    bool Transparent = false;       // false: opaque white background
    bool WordWrap = true;
    unsigned FrameSides = FrameNone;
    double FrameWidth = 0.26;       // mm (one printer pen)
    bool Enabled = true;
    // The text printed for the current row.
    virtual std::string PrintText(const RowSource* rows) const = 0;
};

class TQRLabel : public TQRTextElement {
public:
    std::string Caption;
    std::string PrintText(const RowSource*) const override { return Caption; }
};

class TQRDBText : public TQRTextElement {
public:
    std::string DataField;
    // Empty without rows or when the rows are at their end.
    std::string PrintText(const RowSource* rows) const override;
};

enum class BandType { ColumnHeader, Detail };

class TQRBand {
public:
    TQRBand(report::BandType type, double height) : BandType(type), Height(height) {}
    std::string Name;
    report::BandType BandType;
    double Height;                  // mm
    bool Enabled = true;
    unsigned FrameSides = FrameNone;
    double FrameWidth = 0.26;       // mm
    // Raised before the band is placed; clearing printBand leaves it out.
    std::function<void(TQRBand& band, bool& printBand)> BeforePrint;

    template <class Element>
    Element& Add(std::string name) {
        auto element = std::make_unique<Element>();
        element->Name = std::move(name);
        Element& ref = *element;
        FElements.push_back(std::move(element));
        return ref;
    }
    const std::vector<std::unique_ptr<TQRTextElement>>& Elements() const { return FElements; }
    TQRTextElement* FindElement(const std::string& name) const;

private:
    std::vector<std::unique_ptr<TQRTextElement>> FElements;
};

// Called after each finished page with its number (from 1); false stops.
using ProgressEvent = std::function<bool(int pageNumber)>;
// Receives each finished page; false stops.
using PageSink = std::function<bool(report::Page&& page)>;

enum class PrepareResult { Done, Cancelled };

class TQuickRep {
public:
    std::string Name;
    TPageSetup Page;
    report::Font Font;                     // the report's font, used by ParentFont elements
    TPrinterSettings PrinterSettings;
    // Starts at the dataset's first record (true) or at its current one.
    bool StartAtFirst = true;
    // Raised before the layout starts; clearing printReport cancels the report.
    std::function<void(TQuickRep& report, bool& printReport)> BeforePrint;
    ProgressEvent OnProgress;

    // The bound rows: a dataset (adapted here) or any row source; neither
    // means a report without a table. The dataset's adapter lives in its
    // own file, so a program that binds no dataset needs none.
    void SetDataSet(dataset::TDataSet* dataSet);
    void SetRows(RowSource* rows);
    RowSource* Rows() const { return FRows; }

    TQRBand& AddBand(report::BandType type, double height, std::string name = {});
    const std::vector<std::unique_ptr<TQRBand>>& Bands() const { return FBands; }
    TQRBand* FindBand(const std::string& name) const;
    TQRTextElement* FindElement(const std::string& name) const;

    // Lays the report out, handing each page to sink. Exceptions from the
    // rows or the events pass through.
    PrepareResult Prepare(const TextMeasurer& measurer, const PageSink& sink);
    // The same, collecting the pages; empty when cancelled.
    std::vector<report::Page> Prepare(const TextMeasurer& measurer);

private:
    std::vector<std::unique_ptr<TQRBand>> FBands;
    std::unique_ptr<RowSource> FOwnRows;
    RowSource* FRows = nullptr;
};

}  // namespace report
