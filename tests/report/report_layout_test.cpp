// Layout of banded reports: the list template of the catalogue's reports
// (US Letter, 12.7 mm margins, a 10.58 mm heading band and 5.29 mm detail
// lines) built here, laid out with a fixed-width measurer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report.h"
#include "report_fakes.h"

using report::Alignment;
using report::BandType;
using report::Page;
using report::PlacedItem;
using reporttest::FixedMeasurer;
using reporttest::MemoryRows;

namespace {

// Tolerance in mm for positions that the template gives to hundredths of a millimetre.
constexpr double kTol = 0.05;

struct Element {
    const char* name;
    const char* content;   // caption or field
    double left, top, width, height;
    Alignment alignment;
};

// A list report: three headings and three fields.
void BuildList(report::TQuickRep& rep) {
    // The report font. Every element built here inherits it, as the font check in
    // ElementsKeepTheirPlacesSizesAndFonts shows.
    rep.Font = {"Arial", 12, true};
    auto& heading = rep.AddBand(BandType::ColumnHeader, 10.58, "ColumnHeaderBand1");
    auto& detail = rep.AddBand(BandType::Detail, 5.29, "DetailBand1");
    // Positions are relative to the band. For example, "Box #" at 6.35, 2.12 lands at 19.05, 14.82
    // on the page, below the 12.7 mm margins.
    const Element headings[] = {
        {"QRLabel1", "Box #", 6.35, 2.12, 17.20, 5.29, Alignment::Center},
        {"QRLabel2", "Movie Title", 35.39, 1.98, 101.86, 5.29, Alignment::Center},
        {"QRLabel3", "Genre", 139.24, 1.98, 48.95, 5.29, Alignment::Center},
    };
    // The fields sit at the top of the detail band. The first line is at 12.7 + 10.58 = 23.28 mm.
    const Element fields[] = {
        {"QRDBText1", "LOCATION", 5.29, 0, 29.43, 5.29, Alignment::Left},
        {"QRDBText2", "TITLE", 35.39, 0, 101.86, 5.29, Alignment::Left},
        {"QRDBText3", "GENRE", 139.24, 0, 48.95, 5.29, Alignment::Left},
    };
    for (const Element& e : headings) {
        auto& label = heading.Add<report::TQRLabel>(e.name);
        label.Caption = e.content;
        label.Left = e.left, label.Top = e.top, label.Width = e.width, label.Height = e.height;
        label.Alignment = e.alignment;
    }
    for (const Element& e : fields) {
        auto& text = detail.Add<report::TQRDBText>(e.name);
        text.DataField = e.content;
        text.Left = e.left, text.Top = e.top, text.Width = e.width, text.Height = e.height;
        text.Alignment = e.alignment;
    }
}

MemoryRows Discs(int count) {
    MemoryRows rows;
    for (int i = 1; i <= count; ++i) {
        char location[16];
        // The number is padded to two digits (A01, A02, ...) so the texts match what
        // ListFillsThreePagesWithHeadingsOnEach expects.
        std::snprintf(location, sizeof location, "A%02d", i);
        rows.rows.push_back({{"LOCATION", location}, {"TITLE", "Title " + std::to_string(i)}, {"GENRE", "Drama"}});
    }
    return rows;
}

// Text items in the order they are painted. On these pages that is the three headings first, then
// three texts for each detail line. The tests index by that order.
std::vector<const PlacedItem*> Texts(const Page& page) {
    std::vector<const PlacedItem*> texts;
    for (const PlacedItem& item : page.items)
        if (item.kind == PlacedItem::Kind::Text) texts.push_back(&item);
    return texts;
}

// Returns the first text item whose text is exactly the one asked for, or nullptr if there is
// none.
const PlacedItem* FindText(const Page& page, const std::string& text) {
    for (const PlacedItem& item : page.items)
        if (item.kind == PlacedItem::Kind::Text && item.text == text) return &item;
    return nullptr;
}

}  // namespace

TEST(ReportLayout, ListFillsThreePagesWithHeadingsOnEach) {
    report::TQuickRep rep;
    BuildList(rep);
    // (279.4 - 2 x 12.7 - 10.58) / 5.29 = 46.01: 46 lines a page.
    MemoryRows rows = Discs(46 * 2 + 10);
    // The cursor is moved off the first row to show that Prepare rewinds it by calling First
    // exactly once.
    rows.position = 7;   // the report starts at the first record
    rep.SetRows(&rows);
    std::vector<Page> pages = rep.Prepare(FixedMeasurer());
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(rows.firstCalls, 1);
    const size_t perPage[] = {46, 46, 10};
    int record = 1;
    for (size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        EXPECT_NEAR(pages[p].width, 215.9, kTol);
        EXPECT_NEAR(pages[p].height, 279.4, kTol);
        std::vector<const PlacedItem*> texts = Texts(pages[p]);
        // Each page repeats the three headings, then has three texts for each detail line.
        ASSERT_EQ(texts.size(), 3 + 3 * perPage[p]);
        EXPECT_EQ(texts[0]->text, "Box #");
        EXPECT_EQ(texts[1]->text, "Movie Title");
        EXPECT_EQ(texts[2]->text, "Genre");
        for (size_t line = 0; line < perPage[p]; ++line, ++record) {
            const PlacedItem& location = *texts[3 + 3 * line];
            char expected[16];
            std::snprintf(expected, sizeof expected, "A%02d", record);
            ASSERT_EQ(location.text, expected);
            EXPECT_EQ(texts[4 + 3 * line]->text, "Title " + std::to_string(record));
            // Detail lines follow the heading band at the top margin.
            EXPECT_NEAR(location.box.top, 12.7 + 10.58 + 5.29 * static_cast<double>(line), kTol);
            // The 12.7 mm margin plus the field's 5.29 mm offset: 17.99 mm.
            EXPECT_NEAR(location.box.left, 12.7 + 5.29, kTol);
        }
        // The last line ends above the bottom margin.
        const PlacedItem& last = *texts.back();
        EXPECT_LE(last.clip.bottom(), 279.4 - 12.7 + 1e-6);
    }
}

TEST(ReportLayout, ElementsKeepTheirPlacesSizesAndFonts) {
    report::TQuickRep rep;
    BuildList(rep);
    MemoryRows rows = Discs(1);
    rep.SetRows(&rows);
    std::vector<Page> pages = rep.Prepare(FixedMeasurer());
    ASSERT_EQ(pages.size(), 1u);
    const Page& page = pages[0];
    struct Expect {
        const char* text;
        double left, top, width, height;
        Alignment alignment;
    };
    const Expect expected[] = {
        {"Box #", 19.05, 14.82, 17.20, 5.29, Alignment::Center},
        {"Movie Title", 48.09, 14.68, 101.86, 5.29, Alignment::Center},
        {"Genre", 151.94, 14.68, 48.95, 5.29, Alignment::Center},
        {"A01", 17.99, 23.28, 29.43, 5.29, Alignment::Left},
        {"Title 1", 48.09, 23.28, 101.86, 5.29, Alignment::Left},
        {"Drama", 151.94, 23.28, 48.95, 5.29, Alignment::Left},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.text);
        const PlacedItem* item = FindText(page, e.text);
        ASSERT_NE(item, nullptr);
        EXPECT_NEAR(item->clip.left, e.left, kTol);
        EXPECT_NEAR(item->clip.top, e.top, kTol);
        EXPECT_NEAR(item->clip.width, e.width, kTol);
        EXPECT_NEAR(item->clip.height, e.height, kTol);
        // A single line is placed at the top of its element, so its box starts where its clip
        // starts.
        EXPECT_NEAR(item->box.top, e.top, kTol);
        EXPECT_EQ(item->alignment, e.alignment);
        EXPECT_EQ(item->font, (report::Font{"Arial", 12, true}));
        // With 12 points, each character is 2.4 mm wide under FixedMeasurer. "Box #" is therefore
        // 5 × 2.4 = 12 mm.
        EXPECT_NEAR(item->textWidth, std::string(e.text).size() * 2.4, 1e-9);
    }
    // Every element is opaque: a white box under each text, the same size.
    int fills = 0;
    for (const PlacedItem& item : page.items)
        if (item.kind == PlacedItem::Kind::Fill) ++fills;
    // A one-row page has six elements: three headings and three fields.
    EXPECT_EQ(fills, 6);
}

TEST(ReportLayout, EmptyTableGivesOnePageWithTheHeadings) {
    report::TQuickRep rep;
    BuildList(rep);
    MemoryRows rows;
    rep.SetRows(&rows);
    std::vector<Page> pages = rep.Prepare(FixedMeasurer());
    ASSERT_EQ(pages.size(), 1u);
    std::vector<const PlacedItem*> texts = Texts(pages[0]);
    // With no rows the page still has the heading band, but no detail lines.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1]->text, "Movie Title");

    // A closed table prints the same page.
    rows.active = false;
    EXPECT_EQ(Texts(rep.Prepare(FixedMeasurer()).at(0)).size(), 3u);
}

TEST(ReportLayout, LongTextIsNotContinuedAndTheRowKeepsItsHeight) {
    report::TQuickRep rep;
    BuildList(rep);
    MemoryRows rows = Discs(2);
    // 2.4 mm a character: 42 of them fill 101.86 mm.
    rows.rows[0]["TITLE"] = "The Extraordinarily Long Title Of A Film That Goes On And On Well Past The Column";
    rep.SetRows(&rows);
    std::vector<Page> pages = rep.Prepare(FixedMeasurer());
    ASSERT_EQ(pages.size(), 1u);
    std::vector<const PlacedItem*> texts = Texts(pages[0]);
    ASSERT_EQ(texts.size(), 9u);
    EXPECT_EQ(texts[4]->text, "The Extraordinarily Long Title Of A Film");
    EXPECT_LE(texts[4]->textWidth, 101.86);
    EXPECT_EQ(texts[6]->text, "A02");
    // Text that was cut off does not grow the band; the next row is still one line height lower.
    EXPECT_NEAR(texts[6]->box.top - texts[3]->box.top, 5.29, kTol);
    // A single word wider than its element stays whole; the painter clips it.
    rows.rows[0]["TITLE"] = std::string(60, 'W');
    rows.position = 0;
    pages = rep.Prepare(FixedMeasurer());
    texts = Texts(pages.at(0));
    EXPECT_EQ(texts[4]->text, std::string(60, 'W'));
    EXPECT_NEAR(texts[4]->clip.width, 101.86, kTol);
}

TEST(ReportLayout, TallElementBreaksAtBlanksAndDropsWhatDoesNotFit) {
    const FixedMeasurer measurer;
    const report::Font font{"Arial", 10, false};   // 2 mm a character, 4 mm a line
    struct Case {
        const char* text;
        double width, height;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"one two three four", 20, 10, {"one two", "three four"}},
        {"one two three four five six", 20, 8.5, {"one two", "three four"}},
        {"one two", 20, 2, {"one two"}},                 // shorter than a line: the first line stays
        {"  one   two  ", 40, 4, {"  one   two"}},
        {"one   two three", 20, 8, {"one   two", "three"}},
        {"first\r\nsecond line", 40, 8, {"first", "second line"}},
        {"", 20, 4, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(report::BreakText(c.text, c.width, c.height, font, measurer), c.lines);
    }
}

TEST(ReportLayout, FramesOfBandsAndElements) {
    report::TQuickRep rep;
    rep.Page.Orientation = report::Orientation::Portrait;
    rep.Page.TopMargin = 10, rep.Page.LeftMargin = 10, rep.Page.RightMargin = 15, rep.Page.BottomMargin = 0;
    auto& band = rep.AddBand(BandType::Detail, 100.54, "DetailBand3");
    band.FrameSides = report::FrameAll;
    band.FrameWidth = 0.26;
    auto& label = band.Add<report::TQRLabel>("QRLabelA4");
    label.Caption = "A01 - ";
    // With ParentFont off, the label keeps its own 8-point font instead of taking the report's
    // font.
    label.ParentFont = false;
    label.Font = {"Arial", 8, false};
    label.Left = 1.54, label.Top = 5.73, label.Width = 46.30, label.Height = 3.97;
    label.FrameSides = report::FrameTop | report::FrameBottom;
    // Without a table the detail band prints once.
    std::vector<Page> pages = rep.Prepare(FixedMeasurer());
    ASSERT_EQ(pages.size(), 1u);
    std::vector<const PlacedItem*> frames;
    for (const PlacedItem& item : pages[0].items)
        if (item.kind == PlacedItem::Kind::Frame) frames.push_back(&item);
    ASSERT_EQ(frames.size(), 2u);
    // The element's frame comes before the band's frame. It is placed at 10 + 1.54 and 10 + 5.73
    // mm.
    EXPECT_EQ(frames[0]->sides, unsigned(report::FrameTop | report::FrameBottom));
    EXPECT_NEAR(frames[0]->box.left, 11.54, kTol);
    EXPECT_NEAR(frames[0]->box.top, 15.73, kTol);
    EXPECT_NEAR(frames[0]->box.width, 46.30, kTol);
    EXPECT_NEAR(frames[0]->box.height, 3.97, kTol);
    EXPECT_EQ(frames[1]->sides, unsigned(report::FrameAll));
    EXPECT_NEAR(frames[1]->box.left, 10, kTol);
    EXPECT_NEAR(frames[1]->box.top, 10, kTol);
    // The band spans the page between the 10 mm left margin and the 15 mm right margin: 190.9 mm.
    EXPECT_NEAR(frames[1]->box.width, 215.9 - 25, kTol);
    EXPECT_NEAR(frames[1]->box.height, 100.54, kTol);
    EXPECT_NEAR(frames[1]->lineWidth, 0.26, 1e-9);
    // The caption's trailing blank is dropped, so it is found as "A01 -".
    const PlacedItem* text = FindText(pages[0], "A01 -");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->font, (report::Font{"Arial", 8, false}));
}

TEST(ReportLayout, LandscapePageSwapsWidthAndLength) {
    report::TQuickRep rep;
    rep.Page.Orientation = report::Orientation::Landscape;
    rep.AddBand(BandType::Detail, 113.77);
    std::vector<Page> pages = rep.Prepare(FixedMeasurer());
    ASSERT_EQ(pages.size(), 1u);
    // Letter paper turned sideways: width and length swap.
    EXPECT_NEAR(pages[0].width, 279.4, kTol);
    EXPECT_NEAR(pages[0].height, 215.9, kTol);
}

TEST(ReportLayout, EventsMayCancelOrLeaveOut) {
    report::TQuickRep rep;
    BuildList(rep);
    MemoryRows rows = Discs(150);
    rep.SetRows(&rows);

    // The report's before-print event cancels: no page at all.
    rep.BeforePrint = [](report::TQuickRep&, bool& print) { print = false; };
    int sunk = 0;
    // The sink counts the pages it receives. Returning true asks for more pages.
    auto count = [&](Page&&) { return ++sunk, true; };
    EXPECT_EQ(rep.Prepare(FixedMeasurer(), count), report::PrepareResult::Cancelled);
    EXPECT_EQ(sunk, 0);
    rep.BeforePrint = nullptr;

    // A band left out by its event takes no room.
    rep.FindBand("DetailBand1")->BeforePrint = [&](report::TQRBand&, bool& print) {
        // LOCATION ends in a digit, and the parity of the digit's character code matches the
        // digit's own parity. So only A02, A04 and so on print: 75 lines, which fill two pages.
        print = rows.rows[rows.position]["LOCATION"].back() % 2 == 0;   // even slots only
    };
    std::vector<Page> pages = rep.Prepare(FixedMeasurer());
    ASSERT_EQ(pages.size(), 2u);
    std::vector<const PlacedItem*> texts = Texts(pages[0]);
    EXPECT_EQ(texts[3]->text, "A02");
    EXPECT_EQ(texts[6]->text, "A04");
    // A row that is left out takes no room, so A04 sits right under A02.
    EXPECT_NEAR(texts[6]->box.top - texts[3]->box.top, 5.29, kTol);
    rep.FindBand("DetailBand1")->BeforePrint = nullptr;

    // The progress callback hears every page and may stop after one.
    std::vector<int> heard;
    rep.OnProgress = [&](int page) {
        heard.push_back(page);
        return page < 2;
    };
    sunk = 0;
    EXPECT_EQ(rep.Prepare(FixedMeasurer(), count), report::PrepareResult::Cancelled);
    EXPECT_EQ(heard, (std::vector<int>{1, 2}));
    // Both pages heard by the progress event reached the sink before the stop.
    EXPECT_EQ(sunk, 2);
    // When the count is stopped, the form that returns a vector gives no pages at all.
    EXPECT_TRUE(rep.Prepare(FixedMeasurer()).empty());
}

TEST(ReportLayout, CurrentRecordStartWhenAsked) {
    report::TQuickRep rep;
    BuildList(rep);
    rep.StartAtFirst = false;
    MemoryRows rows = Discs(5);
    rows.position = 3;
    rep.SetRows(&rows);
    std::vector<Page> pages = rep.Prepare(FixedMeasurer());
    std::vector<const PlacedItem*> texts = Texts(pages.at(0));
    ASSERT_EQ(texts.size(), 9u);
    // The report starts at position 3 (A04) and never calls First. That gives 3 headings plus 2
    // rows × 3 texts = 9 texts.
    EXPECT_EQ(texts[3]->text, "A04");
    EXPECT_EQ(rows.firstCalls, 0);
}

TEST(ReportLayout, ColumnsRepeatTheHeadingsAndFlowDownFirst) {
    report::TQuickRep rep;
    rep.Page.Columns = 2;
    // The 215.9 mm page minus 2 × 12.7 mm margins is 190.5 mm. Minus the 10.5 mm space, that
    // leaves two columns of 90 mm.
    rep.Page.ColumnSpace = 10.5;                 // two columns of 90 mm
    rep.Page.PaperLength = 12.7 * 2 + 10 + 5 * 3;   // three lines a column
    auto& heading = rep.AddBand(BandType::ColumnHeader, 10);
    heading.Add<report::TQRLabel>("h").Caption = "Head";
    auto& detail = rep.AddBand(BandType::Detail, 5);
    auto& field = detail.Add<report::TQRDBText>("f");
    field.DataField = "LOCATION";
    field.Width = 50, field.Height = 5;
    rep.Font.points = 10;
    MemoryRows rows = Discs(7);
    rep.SetRows(&rows);
    std::vector<Page> pages = rep.Prepare(FixedMeasurer());
    ASSERT_EQ(pages.size(), 2u);
    std::vector<const PlacedItem*> texts = Texts(pages[0]);
    // The first page has a heading and three lines in each column: 8 texts. A07 goes to the second
    // page under its own heading.
    ASSERT_EQ(texts.size(), 8u);
    EXPECT_EQ(texts[4]->text, "Head");
    EXPECT_NEAR(texts[4]->clip.left, 12.7 + 90 + 10.5, kTol);
    EXPECT_EQ(texts[5]->text, "A04");
    // The lines flow down the first column first, so the second column starts again under its
    // heading at 12.7 + 10 mm.
    EXPECT_NEAR(texts[5]->clip.top, 22.7, kTol);
    EXPECT_EQ(Texts(pages[1]).size(), 2u);
}

TEST(ReportLayout, ErrorsOfTheRowsPassThrough) {
    report::TQuickRep rep;
    BuildList(rep);
    MemoryRows rows = Discs(3);
    // Row 1 has no GENRE field. The runtime_error that MemoryRows throws for it passes out of
    // Prepare.
    rows.rows[1].erase("GENRE");
    rep.SetRows(&rows);
    EXPECT_THROW(rep.Prepare(FixedMeasurer()), std::runtime_error);
}
