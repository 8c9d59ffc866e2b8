// Pages laid out on demand: the same pages as the whole layout gives, for
// every shape of report, however the count is stepped; laid out from the
// copy of the rows, not from the rows; cancelling and errors.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "paged_report.h"
#include "report.h"
#include "report_fakes.h"

using report::BandType;
using report::Page;
using report::PagedReport;
using reporttest::FixedMeasurer;
using reporttest::MemoryRows;

namespace {

// Each row gets LOCATION "A<n>" and TITLE "Title <n>", counting from 1. The cursor is left on row
// 0, and a count of 0 gives rows that are at Eof from the start.
MemoryRows Discs(int count) {
    MemoryRows rows;
    for (int i = 1; i <= count; ++i)
        rows.rows.push_back({{"LOCATION", "A" + std::to_string(i)}, {"TITLE", "Title " + std::to_string(i)}});
    return rows;
}

// A heading band and one detail line of two fields; 40 mm of paper for the
// details: eight 5 mm lines a page.
void BuildList(report::TQuickRep& rep) {
    // 75.4 mm of paper: after two 12.7 mm margins and the 10 mm heading band, 40 mm are left,
    // which is exactly eight 5 mm lines. So 16 rows fill two pages exactly and 20 rows need a
    // third page.
    rep.Page.PaperLength = 12.7 * 2 + 10 + 40;
    rep.AddBand(BandType::ColumnHeader, 10).Add<report::TQRLabel>("h").Caption = "Head";
    auto& detail = rep.AddBand(BandType::Detail, 5, "detail");
    auto& location = detail.Add<report::TQRDBText>("location");
    location.DataField = "LOCATION";
    location.Width = 30, location.Height = 5;
    auto& title = detail.Add<report::TQRDBText>("title");
    title.DataField = "TITLE";
    title.Left = 40, title.Width = 100, title.Height = 5;
}

// Everything painted, one line an item.
std::string Describe(const Page& page) {
    // Writes the page size and, for each item, its kind, box, text, font size and frame sides. Two
    // layouts compare equal only if every item matches in all of these.
    std::ostringstream out;
    out << page.width << "x" << page.height << "\n";
    for (const report::PlacedItem& item : page.items)
        out << static_cast<int>(item.kind) << " " << item.box.left << "," << item.box.top << "," << item.box.width
            << "," << item.box.height << " " << item.text << " " << item.font.points << " " << item.sides << "\n";
    return out.str();
}

// One string per page, so a whole report can be compared with a single EXPECT_EQ.
std::vector<std::string> Describe(const std::vector<Page>& pages) {
    std::vector<std::string> described;
    for (const Page& page : pages) described.push_back(Describe(page));
    return described;
}

// Counts in steps of `step` rows, then lays out every page.
std::vector<Page> OnDemand(report::TQuickRep& rep, int step) {
    PagedReport paged(rep);
    const FixedMeasurer measurer;
    EXPECT_TRUE(paged.Begin(measurer));
    // Count returns false while rows are left to count, so this empty loop keeps stepping until
    // the count has ended.
    while (!paged.Count(step)) {}
    // No progress handler is set here, so the count can only end by reaching the end of the rows.
    EXPECT_FALSE(paged.Cancelled());
    std::vector<Page> pages;
    for (int i = 0; i < paged.PageCount(); ++i) pages.push_back(paged.LayOutPage(i, measurer));
    return pages;
}

TEST(PagedReport, GivesThePagesOfTheWholeLayout) {
    const struct {
        const char* name;
        std::function<void(report::TQuickRep&, MemoryRows&)> build;
    } shapes[] = {
        {"three pages", [](report::TQuickRep& rep, MemoryRows& rows) { BuildList(rep), rows = Discs(20); }},
        {"full pages only", [](report::TQuickRep& rep, MemoryRows& rows) { BuildList(rep), rows = Discs(16); }},
        {"no rows", [](report::TQuickRep& rep, MemoryRows& rows) { BuildList(rep), rows = Discs(0); }},
        {"closed rows", [](report::TQuickRep& rep, MemoryRows& rows) { BuildList(rep), rows = Discs(5), rows.active = false; }},
        {"from the current row",
         [](report::TQuickRep& rep, MemoryRows& rows) {
             // With StartAtFirst off, the report starts on the current row, A4, and does not
             // rewind to the first row.
             BuildList(rep), rows = Discs(12), rows.position = 3;
             rep.StartAtFirst = false;
         }},
        {"two columns",
         [](report::TQuickRep& rep, MemoryRows& rows) {
             BuildList(rep), rows = Discs(37);
             // 37 rows in two columns of eight lines give a last page that is only partly filled.
             rep.Page.Columns = 2;
         }},
        {"a tall second band breaks inside a row",
         [](report::TQuickRep& rep, MemoryRows& rows) {
             BuildList(rep), rows = Discs(9);
             // Each row prints both detail bands, 5 + 17 = 22 mm, in a 40 mm area. The page break
             // therefore falls between a row's first and second band.
             rep.AddBand(BandType::Detail, 17).Add<report::TQRLabel>("note").Caption = "note";
         }},
        {"a band taller than the page",
         [](report::TQuickRep& rep, MemoryRows& rows) {
             BuildList(rep), rows = Discs(3);
             // A 90 mm band can never fit the 40 mm left for details, and both layouts must place
             // it the same way.
             rep.AddBand(BandType::Detail, 90).Add<report::TQRLabel>("huge").Caption = "huge";
         }},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        report::TQuickRep rep;
        MemoryRows rows;
        shape.build(rep, rows);
        rep.SetRows(&rows);
        // Prepare moves the cursor, so the starting row is saved and put back before each
        // on-demand run. That way each run reads the same rows.
        const std::size_t start = rows.position;
        const std::vector<std::string> whole = Describe(rep.Prepare(FixedMeasurer()));
        ASSERT_FALSE(whole.empty());
        // A step of 1000 counts everything in one call; steps 1 and 7 stop in the middle of pages.
        for (const int step : {1, 7, 1000}) {
            rows.position = start;
            EXPECT_EQ(Describe(OnDemand(rep, step)), whole) << "step " << step;
        }
    }

    // A report without rows: its detail bands once, over several pages.
    report::TQuickRep card;
    // Without rows, each 60 mm detail band prints once. Only one fits in the 74.6 mm between the
    // margins, so each band gets a page of its own.
    card.Page.PaperLength = 100;
    for (const char* name : {"one", "two", "three"})
        card.AddBand(BandType::Detail, 60).Add<report::TQRLabel>(name).Caption = name;
    const std::vector<std::string> whole = Describe(card.Prepare(FixedMeasurer()));
    ASSERT_EQ(whole.size(), 3u);
    EXPECT_EQ(Describe(OnDemand(card, 1)), whole);
}

TEST(PagedReport, PagesComeFromTheCopyAndAreReadyOnceCounted) {
    report::TQuickRep rep;
    BuildList(rep);
    MemoryRows rows = Discs(20);
    rep.SetRows(&rows);
    PagedReport paged(rep);
    const FixedMeasurer measurer;
    ASSERT_TRUE(paged.Begin(measurer));
    EXPECT_FALSE(paged.PageReady(0));
    EXPECT_FALSE(paged.Count(8));
    // After eight rows the first page is full. It only becomes ready when the ninth row has been
    // counted and placed on the next page.
    EXPECT_FALSE(paged.PageReady(0)) << "the ninth row may still fit the first page";
    EXPECT_FALSE(paged.Count(1));
    EXPECT_TRUE(paged.PageReady(0));
    EXPECT_FALSE(paged.PageReady(1));
    const std::string first = Describe(paged.LayOutPage(0, measurer));
    // Page 1 is still open, so asking for it throws instead of giving a partial page.
    EXPECT_THROW(paged.LayOutPage(1, measurer), std::out_of_range);

    // The rows change under the count: the counted ones stay as copied.
    rows.rows[0]["TITLE"] = "Changed";
    EXPECT_TRUE(paged.Count(100));
    EXPECT_EQ(paged.PageCount(), 3);
    EXPECT_TRUE(paged.PageReady(2));
    EXPECT_EQ(Describe(paged.LayOutPage(0, measurer)), first);
    EXPECT_EQ(first.find("Changed"), std::string::npos);
    // The blank after the text comes from Describe's format. It makes the search match "Title 1"
    // exactly and not the start of "Title 10".
    EXPECT_NE(first.find("Title 1 "), std::string::npos);
}

TEST(PagedReport, BandEventsKeepTheWholeLayout) {
    report::TQuickRep rep;
    BuildList(rep);
    MemoryRows rows = Discs(20);
    rep.SetRows(&rows);
    int calls = 0;
    rep.FindBand("detail")->BeforePrint = [&](report::TQRBand&, bool& print) {
        ++calls;
        print = rows.position % 2 == 0;
    };
    const std::vector<std::string> whole = Describe(rep.Prepare(FixedMeasurer()));
    ASSERT_EQ(calls, 20);
    calls = 0;
    PagedReport paged(rep);
    ASSERT_TRUE(paged.Begin(FixedMeasurer()));
    // With a band event set, Begin already counts the whole report and runs each event once for
    // each row.
    EXPECT_TRUE(paged.Counted());
    EXPECT_EQ(calls, 20) << "the events ran once, while the rows were there";
    // Emptying the rows shows that the pages are built from the copies and from the results the
    // events gave. The events are not run again.
    rows.rows.clear();
    std::vector<Page> pages;
    for (int i = 0; i < paged.PageCount(); ++i) pages.push_back(paged.LayOutPage(i, FixedMeasurer()));
    EXPECT_EQ(Describe(pages), whole);
    EXPECT_EQ(calls, 20);
}

TEST(PagedReport, CancelsAndErrors) {
    report::TQuickRep rep;
    BuildList(rep);
    MemoryRows rows = Discs(40);
    rep.SetRows(&rows);
    const FixedMeasurer measurer;

    rep.BeforePrint = [](report::TQuickRep&, bool& print) { print = false; };
    // A report event that refuses to print makes Begin return false.
    EXPECT_FALSE(PagedReport(rep).Begin(measurer));
    rep.BeforePrint = nullptr;

    // The progress event hears each counted page and may stop the count.
    std::vector<int> heard;
    // Returning page < 2 lets the count go on after page 1 and stops it after page 2.
    rep.OnProgress = [&heard](int page) {
        heard.push_back(page);
        return page < 2;
    };
    PagedReport stopped(rep);
    ASSERT_TRUE(stopped.Begin(measurer));
    EXPECT_TRUE(stopped.Count(100));
    EXPECT_TRUE(stopped.Cancelled());
    EXPECT_EQ(heard, (std::vector<int>{1, 2}));
    // A count stopped by the progress event leaves no page ready, not even the first.
    EXPECT_FALSE(stopped.PageReady(0));
    rep.OnProgress = nullptr;

    // A field the rows do not have fails the count; a field that was not
    // copied fails when it is read.
    rows.rows[12].erase("TITLE");
    PagedReport failing(rep);
    ASSERT_TRUE(failing.Begin(measurer));
    // The first twelve rows count without error. The next step reaches row 12, and the error from
    // the rows passes out of Count.
    EXPECT_FALSE(failing.Count(12));
    EXPECT_THROW(failing.Count(1), std::runtime_error);
    // A RowCopy only keeps the fields it was built with, so reading any other field throws.
    report::RowCopy copy({"TITLE"});
    EXPECT_THROW(copy.FieldText("GENRE"), std::runtime_error);
}

TEST(PagedReport, CopyKeepsTextsWholeAcrossItsBlocks) {
    // Texts of 0 to 100,000 bytes: some end exactly at a block's end, some
    // run over one or two.
    MemoryRows rows;
    const std::size_t sizes[] = {0, 1, 65535, 1, 70000, 0, 100000, 3};
    for (std::size_t i = 0; i < std::size(sizes); ++i)
        rows.rows.push_back({{"A", std::string(sizes[i], static_cast<char>('a' + i))}, {"B", std::to_string(i)}});
    report::RowCopy copy({"A", "B"});
    // Add stores the fields of the row under the cursor. The loop adds every row in order.
    for (rows.First(); !rows.Eof(); rows.Next()) copy.Add(rows);
    ASSERT_EQ(copy.Count(), static_cast<int>(std::size(sizes)));
    // The rows are read back in reverse, so Seek has to move backward from the end across the
    // large texts.
    for (int i = static_cast<int>(std::size(sizes)) - 1; i >= 0; --i) {
        copy.Seek(i);
        EXPECT_EQ(copy.FieldText("A"), rows.rows[static_cast<std::size_t>(i)]["A"]) << i;
        EXPECT_EQ(copy.FieldText("B"), std::to_string(i));
    }
    // Seeking one past the last row gives Eof, and a read there returns an empty text instead of
    // throwing.
    copy.Seek(copy.Count());
    EXPECT_TRUE(copy.Eof());
    EXPECT_EQ(copy.FieldText("A"), "");
}

}  // namespace
