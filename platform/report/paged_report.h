// A banded report whose pages are laid out when they are asked for.
//
// A preview of a long list would otherwise lay out and keep every page
// before the first shows. Here one counting pass walks the rows once,
// copies the texts of the fields the report prints (RowCopy) and keeps only
// where each page starts; a page is laid out from its start when it is
// shown or printed, and dropped afterwards. The pass may run in steps, so
// that the first page shows before the last row is counted.
//
// The pages come from the copy, not from the rows: they show the rows as
// they were when they were counted, whatever moves or changes the rows'
// dataset afterwards.
//
// A report whose bands raise events of their own is laid out whole by the
// first step and its pages kept, since those events may look at things that
// change later.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "report.h"
#include "report_layout.h"

namespace report {

// The texts of some fields of a run of rows, packed one after the other in
// blocks of a fixed size (so that the copy never holds twice its size while
// it grows): about the texts' length and four bytes a field per row. Read
// back as rows (the cursor starts on the first row).
class RowCopy : public RowSource {
public:
    explicit RowCopy(std::vector<std::string> fields);

    const std::vector<std::string>& Fields() const { return FFields; }
    // Appends the current row of `rows`.
    void Add(const RowSource& rows);
    int Count() const { return FCount; }
    int At() const { return FAt; }
    void Seek(int row) { FAt = row; }

    bool Active() const override { return true; }
    void First() override { FAt = 0; }
    void Next() override { ++FAt; }
    bool Eof() const override { return FAt >= Count(); }
    // A field that was not copied raises, as an unknown field of a dataset.
    std::string FieldText(const std::string& field) const override;

private:
    static constexpr std::size_t kBlockSize = 64 * 1024;

    std::vector<std::string> FFields;
    std::vector<std::unique_ptr<char[]>> FBlocks;   // every text, one after the other
    std::uint32_t FLength = 0;                      // bytes in the blocks
    std::deque<std::uint32_t> FEnds;                // where each text ends, row by row
    int FCount = 0;
    int FAt = 0;
};

class PagedReport {
public:
    explicit PagedReport(TQuickRep& report);

    // Runs the report's BeforePrint and starts the count at the first row
    // (or the current one when the report asks). False when the event
    // cancels the report. A report with band events is laid out whole here
    // with `measurer`. Errors of the rows and events pass through, here and
    // in Count.
    bool Begin(const TextMeasurer& measurer);
    // Counts at most `rows` more rows. Returns true once the whole report is
    // counted or the count was cancelled (the report's OnProgress said stop).
    bool Count(int rows);
    void CountAll() { while (!Count(1 << 20)) {} }
    bool Counted() const { return FCounted; }
    bool Cancelled() const { return FCancelled; }

    // Pages found so far; the last one may still grow until Counted.
    int PageCount() const { return static_cast<int>(FStarts.size()); }
    // Whether page `index` (from 0) is complete and may be laid out.
    bool PageReady(int index) const;
    // Lays out a page that is ready.
    Page LayOutPage(int index, const TextMeasurer& measurer);

    const TQuickRep& Report() const { return FReport; }

private:
    TQuickRep& FReport;
    bool FKeepPages = false;
    bool FCounted = false;
    bool FCancelled = false;
    std::vector<layout::PageStart> FStarts;
    std::vector<Page> FKept;          // only for a report with band events
    RowCopy FCopy;
    RowSource* FRows = nullptr;       // the rows being counted
    std::unique_ptr<layout::Run> FCounter;
};

}  // namespace report
