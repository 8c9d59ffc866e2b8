/*
 * Implements the banded report: page setup arithmetic, lookup of bands and elements by name, and
 * layout::Run, which places bands down each column and across pages. Run splits the enabled bands
 * into column headers and details. StartPage resets the page and places the headers, PlaceDetails
 * places one row's detail bands and breaks to the next column or page when a band does not fit,
 * and FinishPage hands the page to the sink. Prepare drives a Run over all rows; without a
 * measurer a Run only tracks heights, which is how the paged report counts pages.
 */
#include "report.h"

#include <algorithm>

#include "report_layout.h"

namespace report {

namespace {

// Band and element heights are stored to 0.01 mm; a band that ends exactly
// at the bottom margin fits.
constexpr double kFitTolerance = 1e-6;

}  // namespace

double TPageSetup::ColumnWidth() const {
    // Example: page width 210, margins 10 and 10, and two columns 10 apart give (190 - 10) / 2 =
    // 90 mm per column. A Columns value below 1 counts as one column.
    const int columns = std::max(1, Columns);
    const double printable = PageWidth() - LeftMargin - RightMargin;
    return (printable - ColumnSpace * (columns - 1)) / columns;
}

std::string TQRDBText::PrintText(const RowSource* rows) const {
    // No rows, closed rows or a cursor past the end all print as empty text.
    if (rows == nullptr || !rows->Active() || rows->Eof()) return {};
    return rows->FieldText(DataField);
}

TQRTextElement* TQRBand::FindElement(const std::string& name) const {
    for (const auto& element : FElements)
        if (element->Name == name) return element.get();
    return nullptr;
}

void TQuickRep::SetRows(RowSource* rows) {
    // The given rows are not owned, and any rows the report owned are released.
    FOwnRows.reset();
    FRows = rows;
}

TQRBand& TQuickRep::AddBand(report::BandType type, double height, std::string name) {
    auto band = std::make_unique<TQRBand>(type, height);
    band->Name = std::move(name);
    // The reference stays valid as more bands are added, since each band has its own allocation.
    TQRBand& ref = *band;
    FBands.push_back(std::move(band));
    return ref;
}

TQRBand* TQuickRep::FindBand(const std::string& name) const {
    for (const auto& band : FBands)
        if (band->Name == name) return band.get();
    return nullptr;
}

TQRTextElement* TQuickRep::FindElement(const std::string& name) const {
    for (const auto& band : FBands)
        if (TQRTextElement* element = band->FindElement(name)) return element;
    return nullptr;
}

namespace layout {

Run::Run(TQuickRep& report, const TextMeasurer* measurer, PageSink sink)
    : FReport(report), FMeasurer(measurer), FSink(std::move(sink)) {
    for (const auto& band : report.Bands()) {
        // Disabled bands are left out of both lists, so they are never placed and never raise
        // events.
        if (!band->Enabled) continue;
        (band->BandType == BandType::ColumnHeader ? FHeaders : FDetails).push_back(band.get());
    }
}

bool Run::HasBandEvents(const TQuickRep& report) {
    return std::any_of(report.Bands().begin(), report.Bands().end(),
                       [](const auto& band) { return band->Enabled && band->BeforePrint; });
}

double Run::ColumnLeft() const {
    // With the 90 mm columns above and 10 mm between them, column 1 starts at 10 + 1 * 100 = 110
    // mm.
    return Setup().LeftMargin + FColumn * (Setup().ColumnWidth() + Setup().ColumnSpace);
}

void Run::StartPage() {
    FPage = Page{};
    // Room for a page's items at once instead of moving every item as the
    // list grows: as many as the page before held, or for the first page
    // two (a background and a line) for each element of the bands that fit.
    if (FMeasurer != nullptr) FPage.items.reserve(FItemsLastPage > 0 ? FItemsLastPage : ItemsOnAFullPage());
    FPage.width = Setup().PageWidth();
    FPage.height = Setup().PageHeight();
    FColumn = 0;
    StartColumn();
}

std::size_t Run::ItemsOnAFullPage() const {
    double headerHeight = 0, detailHeight = 0;
    std::size_t headerElements = 0, detailElements = 0;
    for (const TQRBand* band : FHeaders) headerHeight += band->Height, headerElements += band->Elements().size();
    for (const TQRBand* band : FDetails) detailHeight += band->Height, detailElements += band->Elements().size();
    const double room = Bottom() - Setup().TopMargin - headerHeight;
    // Example: 250 mm of room under the headers and 5 mm of detail bands give 51 rows. One column
    // with 2 header and 3 detail elements then asks for 2 * (2 + 51 * 3) = 310 items.
    const double rows = detailHeight > 0 && room > 0 ? std::min(room / detailHeight + 1, 1000.0) : 1;
    const auto columns = static_cast<std::size_t>(std::clamp(Setup().Columns, 1, 16));
    // A guess only: bounded, so that odd heights never ask for much.
    return std::min<std::size_t>(2 * columns * (headerElements + static_cast<std::size_t>(rows) * detailElements),
                                 4096);
}

void Run::StartColumn() {
    FY = Setup().TopMargin;
    for (TQRBand* band : FHeaders) PlaceBand(*band, nullptr);
    // FColumnTop marks the first line under the headers. PlaceDetails never breaks before a band
    // placed there, so a band taller than the space cannot break forever.
    FColumnTop = FY;
}

bool Run::FinishPage() {
    // The number is raised before the sink sees the page, so OnProgress receives the count of
    // finished pages. The item count sizes the next page's reservation.
    ++FPageNumber;
    FItemsLastPage = FPage.items.size();
    if (!FSink(std::move(FPage))) return false;
    FPage = Page{};
    if (reportProgress && FReport.OnProgress && !FReport.OnProgress(FPageNumber)) return false;
    return true;
}

bool Run::PlaceDetails(const RowSource* rows, int row, std::size_t fromBand) {
    for (std::size_t index = fromBand; index < FDetails.size(); ++index) {
        TQRBand* band = FDetails[index];
        bool print = true;
        // A band's event may hide the band for this row, and a hidden band takes no room.
        if (band->BeforePrint) band->BeforePrint(*band, print);
        if (!print) continue;
        // A band taller than a whole page goes on a fresh column anyway
        // (and is cut at the page's end), so the layout always moves on.
        if (FY + band->Height > Bottom() + kFitTolerance && FY > FColumnTop) {
            // The next column stays on the same page and restarts under the headers.
            if (FColumn + 1 < std::max(1, Setup().Columns)) {
                ++FColumn;
                StartColumn();
            } else {
                if (!FinishPage()) return false;
                StartPage();
                // The start records the row and the band that broke, so a page laid out alone can
                // resume in the middle of a row. It is reported after the new page's headers are
                // placed.
                if (onNewPage) onNewPage(PageStart{row, index});
            }
        }
        Place(*band, rows);
    }
    return true;
}

void Run::PlaceBand(TQRBand& band, const RowSource* rows) {
    bool print = true;
    if (band.BeforePrint) band.BeforePrint(band, print);
    if (print) Place(band, rows);
}

void Run::Place(const TQRBand& band, const RowSource* rows) {
    // Without a measurer only heights matter: no items are made and element texts are never read.
    if (FMeasurer == nullptr) {
        FY += band.Height;
        return;
    }
    const double left = ColumnLeft();
    for (const auto& element : band.Elements()) {
        if (!element->Enabled) continue;
        TextElementStyle style;
        // An element that follows its parent's font takes the report's font.
        style.font = element->ParentFont ? FReport.Font : element->Font;
        style.alignment = element->Alignment;
        style.transparent = element->Transparent;
        style.wordWrap = element->WordWrap;
        style.frameSides = element->FrameSides;
        style.frameWidth = element->FrameWidth;
        // Element positions are relative to the band's top-left corner in the current column.
        RectMm box{left + element->Left, FY + element->Top, element->Width, element->Height};
        PlaceTextElement(box, element->PrintText(rows), style, *FMeasurer, FPage.items);
    }
    if (band.FrameSides != FrameNone) {
        PlacedItem frame;
        frame.kind = PlacedItem::Kind::Frame;
        // The band's frame spans the whole column width, whatever its elements cover.
        frame.box = {left, FY, Setup().ColumnWidth(), band.Height};
        frame.sides = band.FrameSides;
        frame.lineWidth = band.FrameWidth;
        FPage.items.push_back(std::move(frame));
    }
    FY += band.Height;
}

}  // namespace layout

PrepareResult TQuickRep::Prepare(const TextMeasurer& measurer, const PageSink& sink) {
    bool print = true;
    if (BeforePrint) BeforePrint(*this, print);
    if (!print) return PrepareResult::Cancelled;
    layout::Run run(*this, &measurer, sink);
    run.StartPage();
    if (FRows == nullptr) {
        // A report without rows prints its details once, with row -1.
        if (!run.PlaceDetails(nullptr, -1)) return PrepareResult::Cancelled;
    } else if (FRows->Active()) {
        if (StartAtFirst) FRows->First();
        for (int row = 0; !FRows->Eof(); ++row) {
            if (!run.PlaceDetails(FRows, row)) return PrepareResult::Cancelled;
            FRows->Next();
        }
    }
    // The last page is handed over here, even when it is only partly filled.
    return run.FinishPage() ? PrepareResult::Done : PrepareResult::Cancelled;
}

std::vector<report::Page> TQuickRep::Prepare(const TextMeasurer& measurer) {
    std::vector<report::Page> pages;
    PrepareResult result = Prepare(measurer, [&](report::Page&& page) {
        pages.push_back(std::move(page));
        return true;
    });
    // A cancelled run returns no pages, even those already laid out.
    if (result == PrepareResult::Cancelled) pages.clear();
    return pages;
}

}  // namespace report
