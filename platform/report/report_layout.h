// The banded report's layout run, shared by the report's own Prepare and by
// the pages laid out on demand (paged_report.h). Internal to the report
// layer.
//
// A run fills one page after the other: the column-heading bands at the top
// of every page (and column), then the detail bands of each row while the
// next one still fits above the bottom margin. Without a measurer the run
// only counts: bands take their room, nothing is placed, and each new page
// reports where it starts, which is all a later run needs to lay that page
// out again on its own.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "report.h"

namespace report::layout {

// Where a page begins: the row (its index in the rows walked; -1 for a
// report without rows) and the first of that row's detail bands on it.
struct PageStart {
    int row = -1;
    std::size_t band = 0;
    bool operator==(const PageStart&) const = default;
};

class Run {
public:
    // measurer null: count only. sink receives each finished page.
    Run(TQuickRep& report, const TextMeasurer* measurer, PageSink sink);

    // Raises the report's OnProgress after each finished page (the counting
    // run and Prepare do; a page laid out again does not).
    bool reportProgress = true;
    // Told where every page after the first begins.
    std::function<void(const PageStart&)> onNewPage;

    void StartPage();
    // The detail bands of row `row` from band `fromBand` on; false when the
    // sink or the progress event stops the run.
    bool PlaceDetails(const RowSource* rows, int row, std::size_t fromBand = 0);
    // Hands the page being filled to the sink; false when it stops.
    bool FinishPage();

    // Whether a band raises an event of its own; such a report is laid out
    // once and kept, since its events may read what has changed since.
    static bool HasBandEvents(const TQuickRep& report);

private:
    const TPageSetup& Setup() const { return FReport.Page; }
    double Bottom() const { return Setup().PageHeight() - Setup().BottomMargin; }
    double ColumnLeft() const;
    void StartColumn();
    // About how many items a page full of rows holds.
    std::size_t ItemsOnAFullPage() const;
    void PlaceBand(TQRBand& band, const RowSource* rows);
    void Place(const TQRBand& band, const RowSource* rows);

    TQuickRep& FReport;
    const TextMeasurer* FMeasurer;
    PageSink FSink;
    std::vector<TQRBand*> FHeaders;
    std::vector<TQRBand*> FDetails;
    Page FPage;
    int FPageNumber = 0;
    std::size_t FItemsLastPage = 0;
    int FColumn = 0;
    double FY = 0;
    double FColumnTop = 0;
};

}  // namespace report::layout
