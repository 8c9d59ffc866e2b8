/*
 * Implements the paged report. RowCopy packs the printed fields' texts of each counted row into
 * fixed blocks and keeps one end offset per text. PagedReport either lays the whole report out
 * once and keeps its pages (when bands have events), or runs a counting pass without a measurer
 * that only records where each page starts. Begin must come first, then Count in steps. LayOutPage
 * later replays one page from its recorded start against the copy: layout moves the copy's cursor,
 * while counting only appends rows to it.
 */
#include "paged_report.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace report {

namespace {

// The fields the report's elements print, each once, in the order met.
std::vector<std::string> PrintedFields(const TQuickRep& report) {
    // Only TQRDBText elements read fields, and a field printed by several elements is copied once.
    std::vector<std::string> fields;
    for (const auto& band : report.Bands())
        for (const auto& element : band->Elements())
            if (const auto* text = dynamic_cast<const TQRDBText*>(element.get()))
                if (std::find(fields.begin(), fields.end(), text->DataField) == fields.end())
                    fields.push_back(text->DataField);
    return fields;
}

}  // namespace

// ---- The copy of the rows -------------------------------------------------------------------

RowCopy::RowCopy(std::vector<std::string> fields) : FFields(std::move(fields)) {}

void RowCopy::Add(const RowSource& rows) {
    for (const std::string& field : FFields) {
        const std::string text = rows.FieldText(field);
        // Ends are kept in 32 bits: four gigabytes of text is far beyond
        // any list, and the copy refuses rather than wrap around.
        if (text.size() > std::numeric_limits<std::uint32_t>::max() - FLength)
            throw std::length_error("The report's rows are too large to copy");
        // A text may straddle blocks: with FLength at 65530, a 10-byte text puts 6 bytes in the
        // current block, opens a new block for the last 4, and its end becomes 65540.
        for (std::size_t done = 0; done < text.size();) {
            const std::size_t offset = FLength % kBlockSize;
            // Not cleared: every byte is written before it is read.
            if (offset == 0) FBlocks.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
            const std::size_t part = std::min(text.size() - done, kBlockSize - offset);
            std::memcpy(FBlocks.back().get() + offset, text.data() + done, part);
            done += part;
            FLength += part;
        }
        // An empty text pushes the same end as the text before it and allocates no block.
        FEnds.push_back(FLength);
    }
    ++FCount;
}

std::string RowCopy::FieldText(const std::string& field) const {
    const auto found = std::find(FFields.begin(), FFields.end(), field);
    if (found == FFields.end()) throw std::runtime_error("Field '" + field + "' not found");
    // The field is checked first, so an unknown name raises even with the cursor past the rows; a
    // cursor outside the rows reads as empty.
    if (FAt < 0 || FAt >= FCount) return {};
    // Texts are stored row by row: with 3 fields, field 1 of row 2 is text 7, which starts where
    // text 6 ends.
    const std::size_t at = static_cast<std::size_t>(FAt) * FFields.size() +
                           static_cast<std::size_t>(found - FFields.begin());
    std::uint32_t position = at == 0 ? 0 : FEnds[at - 1];
    const std::uint32_t end = FEnds[at];
    std::string text;
    text.reserve(static_cast<std::size_t>(end - position));
    while (position < end) {
        const std::size_t offset = position % kBlockSize;
        const std::size_t part = static_cast<std::size_t>(std::min<std::size_t>(end - position, kBlockSize - offset));
        text.append(FBlocks[static_cast<std::size_t>(position / kBlockSize)].get() + offset, part);
        position += part;
    }
    return text;
}

// ---- Counting and laying out ---------------------------------------------------------------------

PagedReport::PagedReport(TQuickRep& report) : FReport(report), FCopy(PrintedFields(report)) {}

bool PagedReport::Begin(const TextMeasurer& measurer) {
    // On this path Prepare runs the report's BeforePrint itself and lays out every page now with
    // the measurer.
    FKeepPages = layout::Run::HasBandEvents(FReport);
    if (FKeepPages) {
        const PrepareResult result = FReport.Prepare(measurer, [this](Page&& page) {
            FKept.push_back(std::move(page));
            return true;
        });
        FCounted = true;
        if (result == PrepareResult::Cancelled) {
            FKept.clear();
            FCancelled = true;
            return false;
        }
        // These starts are placeholders that only make PageCount equal the number of kept pages.
        FStarts.resize(FKept.size());
        return true;
    }

    bool print = true;
    if (FReport.BeforePrint) FReport.BeforePrint(FReport, print);
    if (!print) {
        FCounted = FCancelled = true;
        return false;
    }
    // A null measurer makes Place only advance the vertical position, so counting builds no items.
    // The sink accepts every page, so only OnProgress can stop the count.
    FCounter = std::make_unique<layout::Run>(FReport, nullptr, [](Page&&) { return true; });
    FCounter->onNewPage = [this](const layout::PageStart& start) { FStarts.push_back(start); };
    FCounter->StartPage();
    RowSource* rows = FReport.Rows();
    if (rows == nullptr) {
        // A report without rows prints its details once; the start row -1 tells LayOutPage to do
        // the same.
        FStarts.push_back({-1, 0});
        FCounted = true;
        FCancelled = !FCounter->PlaceDetails(nullptr, -1) || !FCounter->FinishPage();
        return !FCancelled;
    }
    FStarts.push_back({0, 0});
    // Rows that are not open leave FRows null, so Count(0) finishes at once with a page of headers
    // only.
    if (rows->Active()) {
        if (FReport.StartAtFirst) rows->First();
        FRows = rows;
    }
    Count(0);
    return !FCancelled;
}

bool PagedReport::Count(int rows) {
    if (FCounted) return true;
    for (int i = 0; i < rows && FRows != nullptr && !FRows->Eof(); ++i) {
        FCopy.Add(*FRows);
        // The counter reads no texts, so it gets no rows; the row index is the copy's and is what
        // the page starts record.
        if (!FCounter->PlaceDetails(nullptr, FCopy.Count() - 1)) {
            FCounted = FCancelled = true;
            return true;
        }
        FRows->Next();
    }
    // This also closes an empty dataset on the first call; FinishPage hands the last page to the
    // counting sink.
    if (FRows == nullptr || FRows->Eof()) {
        FCounted = true;
        FCancelled = !FCounter->FinishPage();
        FRows = nullptr;
    }
    return FCounted;
}

bool PagedReport::PageReady(int index) const {
    if (index < 0 || FCancelled) return false;
    // With three starts and counting unfinished, pages 0 and 1 are ready, while page 2 may still
    // grow.
    return index + 1 < PageCount() || (FCounted && index < PageCount());
}

Page PagedReport::LayOutPage(int index, const TextMeasurer& measurer) {
    if (!PageReady(index)) throw std::out_of_range("The page is not counted yet");
    // Returns a copy, so the kept page stays for later calls.
    if (FKeepPages) return FKept[static_cast<std::size_t>(index)];
    Page laidOut;
    // The sink stops the run after the one page it is asked for.
    layout::Run run(FReport, &measurer, [&laidOut](Page&& page) {
        laidOut = std::move(page);
        return false;
    });
    // Replaying a page must not raise the report's progress event again.
    run.reportProgress = false;
    const layout::PageStart& start = FStarts[static_cast<std::size_t>(index)];
    run.StartPage();
    if (start.row < 0) {
        // A false return means a break ended the page and the sink already captured it.
        if (run.PlaceDetails(nullptr, -1, start.band)) run.FinishPage();
        return laidOut;
    }
    FCopy.Seek(start.row);
    std::size_t band = start.band;
    while (!FCopy.Eof()) {
        // The first row resumes at the band that broke onto this page. A false return means the
        // next break handed this page to the sink.
        if (!run.PlaceDetails(&FCopy, FCopy.At(), band)) return laidOut;
        band = 0;
        FCopy.Next();
    }
    // The rows ran out on this page, so it is the last one and must be handed over here.
    run.FinishPage();
    return laidOut;
}

}  // namespace report
