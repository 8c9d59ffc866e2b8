// The label sheet: geometry of the 103 mm x 140 mm sheet of 72 number
// labels, and the before-print protocol with the application.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "label_sheet.h"
#include "report_fakes.h"

using report::PlacedItem;
using report::TBeforePrintResult;
using reporttest::FixedMeasurer;
using reporttest::MemoryRows;

namespace {

report::LabelSelection NumberSheet() {
    report::LabelSelection sheet;
    sheet.PaperWidth = 1030, sheet.PaperHeight = 1400;
    sheet.Left = 17, sheet.Top = 60, sheet.Right = 22, sheet.Bottom = 3;
    sheet.Width = 95, sheet.Height = 154;
    sheet.Horizontal = 17, sheet.Vertical = 15;
    return sheet;
}

// The sheet with one rotated text element, printing a box's labels; the
// handler counts labels and stops after a sheet, as the labels dialog does.
struct NumberLabels {
    report::TSpPrintLabel printer;
    MemoryRows rows;
    int counter = 0;
    std::vector<TBeforePrintResult> presets;

    explicit NumberLabels(int count) {
        printer.LabelSelection = NumberSheet();
        report::TSpLabel text;
        text.Name = "labeltext";
        text.Left = 18, text.Top = 3, text.Width = 15, text.Height = 52;
        text.Angle = 90;
        text.Alignment = report::Alignment::Center;
        text.Font = {"MS Sans Serif", 8, false};
        printer.Labels.push_back(text);
        for (int i = 1; i <= count; ++i) rows.rows.push_back({{"labeltext", "A" + std::to_string(i)}});
        printer.DataSource = &rows;
        printer.OnBeforePrint = [this](report::TSpPrintLabel& sender, TBeforePrintResult& result) {
            presets.push_back(result);
            ++counter;
            if (!rows.Eof()) sender.FindLabel("labeltext")->Caption = rows.FieldText("labeltext");
            if (counter > 72) result = TBeforePrintResult::prCancel;
        };
    }

    // The sheet printed on a printer whose printable area is the sheet.
    std::vector<report::Page> Print(int row = 1, int column = 1, int copies = 1) {
        counter = 0;
        std::vector<report::Page> pages;
        printer.PrintFrom(row, column, copies, true, {389, 0, 0}, FixedMeasurer(), [&](report::Page&& page) {
            pages.push_back(std::move(page));
            return true;
        });
        return pages;
    }
};

struct Label {
    std::string text;
    double left, top;   // of the text element's box, mm
};

std::vector<Label> Labels(const report::Page& page) {
    std::vector<Label> labels;
    for (const PlacedItem& item : page.items)
        if (item.kind == PlacedItem::Kind::Text) labels.push_back({item.text, item.clip.left, item.clip.top});
    return labels;
}

double Mm(int units) { return units * 25.4 / 96; }

}  // namespace

TEST(LabelSheet, GeometryOfTheNumberSheet) {
    const report::LabelSelection sheet = NumberSheet();
    EXPECT_EQ(sheet.HorizontalPitch(), 112);
    EXPECT_EQ(sheet.VerticalPitch(), 169);
    EXPECT_EQ(sheet.Columns(), 9);
    EXPECT_EQ(sheet.Rows(), 8);
    EXPECT_EQ(sheet.LabelsPerSheet(), 72);
    EXPECT_FALSE(sheet.Landscape());   // 8 x 64 + 23 = 535 down against 9 x 42 + 6 = 384 across
    EXPECT_EQ(sheet.ToUnits(sheet.Left), 6);
    EXPECT_EQ(sheet.ToUnits(sheet.Top), 23);
    EXPECT_EQ(sheet.ToUnits(sheet.HorizontalPitch()), 42);
    EXPECT_EQ(sheet.ToUnits(sheet.VerticalPitch()), 64);
    EXPECT_EQ(sheet.ToUnits(sheet.PaperWidth), 389);

    // One tenth of a millimetre less room and the last column or row is gone.
    report::LabelSelection narrower = sheet;
    narrower.Right = 23;
    EXPECT_EQ(narrower.Columns(), 8);
    report::LabelSelection shorter = sheet;
    shorter.Bottom = 4;
    EXPECT_EQ(shorter.Rows(), 7);
    // Wide and short: landscape.
    report::LabelSelection wide = sheet;
    wide.PaperWidth = 2970, wide.PaperHeight = 400;
    EXPECT_TRUE(wide.Landscape());
    // Nothing fits, or a zero pitch: no labels, no endless count.
    report::LabelSelection none = sheet;
    none.Width = 0, none.Horizontal = 0;
    EXPECT_EQ(none.Columns(), 0);
}

TEST(LabelSheet, CornersOfEveryColumnAndRow) {
    report::TSpPrintLabel printer;
    printer.LabelSelection = NumberSheet();
    const report::LabelPrinterGeometry sheetWide{389, 0, 0};
    const int xs[] = {6, 48, 90, 132, 174, 216, 258, 300, 342};
    const int ys[] = {23, 87, 151, 215, 279, 343, 407, 471};
    for (int c = 1; c <= 9; ++c) EXPECT_EQ(printer.LabelX(c, true, sheetWide), xs[c - 1]) << "column " << c;
    for (int r = 1; r <= 8; ++r) EXPECT_EQ(printer.LabelY(r), ys[r - 1]) << "row " << r;
    // Centred on a Letter printer with a quarter inch unprintable at the
    // left: (768 - 389) / 2 = 189 into the printable area.
    EXPECT_EQ(printer.LabelX(1, true, {768, 24, 24}), 24 + 189 + 6);
    EXPECT_EQ(printer.LabelX(2, false, {768, 24, 24}), 48);
    EXPECT_NEAR(printer.PageWidthMm(), 103.0, 1e-9);
    EXPECT_NEAR(printer.PageHeightMm(), 140.0, 1e-9);
}

TEST(LabelSheet, TextElementIsRotatedCentredAndClippedToItsBox) {
    NumberLabels job(1);
    std::vector<report::Page> pages = job.Print();
    ASSERT_EQ(pages.size(), 1u);
    const PlacedItem* text = nullptr;
    const PlacedItem* fill = nullptr;
    for (const PlacedItem& item : pages[0].items) {
        if (item.kind == PlacedItem::Kind::Text) text = &item;
        if (item.kind == PlacedItem::Kind::Fill) fill = &item;
    }
    ASSERT_NE(text, nullptr);
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(text->text, "A1");
    EXPECT_EQ(text->angle, 90);
    EXPECT_EQ(text->alignment, report::Alignment::Center);
    // The element's box: 18, 3, 15 x 52 units from the label's corner (6, 23).
    EXPECT_NEAR(text->clip.left, Mm(24), 0.005);
    EXPECT_NEAR(text->clip.top, Mm(26), 0.005);
    EXPECT_NEAR(text->clip.width, 3.97, 0.005);
    EXPECT_NEAR(text->clip.height, 13.76, 0.005);
    EXPECT_NEAR(fill->box.width, text->clip.width, 1e-9);
    // The line runs up the box's full height, in the middle of its width.
    EXPECT_NEAR(text->box.height, text->clip.height, 1e-9);
    EXPECT_NEAR(text->box.left + text->box.width / 2, text->clip.left + text->clip.width / 2, 1e-9);
}

TEST(LabelSheet, OneSheetAtATimeInRowOrder) {
    NumberLabels job(80);
    std::vector<report::Page> pages = job.Print();
    ASSERT_EQ(pages.size(), 1u);
    std::vector<Label> labels = Labels(pages[0]);
    ASSERT_EQ(labels.size(), 72u);
    for (int i = 0; i < 72; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(labels[i].text, "A" + std::to_string(i + 1));
        EXPECT_NEAR(labels[i].left, Mm(6 + (i % 9) * 42 + 18), 0.005);
        EXPECT_NEAR(labels[i].top, Mm(23 + (i / 9) * 64 + 3), 0.005);
    }
    // The 73rd raised the event and was cancelled; the cursor stays on it.
    EXPECT_EQ(job.counter, 73);
    EXPECT_EQ(job.rows.position, 72u);
    EXPECT_EQ(job.presets.back(), TBeforePrintResult::prContinue);

    // The next press continues with A73 to A80 in the first row; the event
    // at the end of the table comes with prCancel preset.
    job.presets.clear();
    pages = job.Print();
    ASSERT_EQ(pages.size(), 1u);
    labels = Labels(pages[0]);
    ASSERT_EQ(labels.size(), 8u);
    EXPECT_EQ(labels[0].text, "A73");
    EXPECT_EQ(labels[7].text, "A80");
    EXPECT_NEAR(labels[7].top, Mm(26), 0.005);
    EXPECT_EQ(job.presets.back(), TBeforePrintResult::prCancel);
    EXPECT_EQ(job.presets.size(), 9u);

    // Past the end: the job has no label and no page.
    EXPECT_TRUE(job.Print().empty());
}

TEST(LabelSheet, SkipUsesNoPositionAndCancelEndsTheJob) {
    NumberLabels job(20);
    auto counting = job.printer.OnBeforePrint;
    job.printer.OnBeforePrint = [&](report::TSpPrintLabel& sender, TBeforePrintResult& result) {
        counting(sender, result);
        const std::string text = job.rows.FieldText("labeltext");
        if (text == "A2" || text == "A3") result = TBeforePrintResult::prSkip;
        if (text == "A13") result = TBeforePrintResult::prCancel;
    };
    std::vector<report::Page> pages = job.Print();
    ASSERT_EQ(pages.size(), 1u);
    std::vector<Label> labels = Labels(pages[0]);
    std::vector<std::string> texts;
    for (const Label& l : labels) texts.push_back(l.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"A1", "A4", "A5", "A6", "A7", "A8", "A9", "A10", "A11", "A12"}));
    EXPECT_NEAR(labels[1].left, Mm(48 + 18), 0.005);   // A4 in the second position
    EXPECT_EQ(job.rows.position, 12u);                 // on A13, not printed
}

TEST(LabelSheet, StartPositionCopiesAndFurtherSheets) {
    // From row 8, column 8: two labels end the first sheet, the rest go on
    // a second one.
    NumberLabels job(3);
    job.printer.OnBeforePrint = [&](report::TSpPrintLabel& sender, TBeforePrintResult&) {
        sender.FindLabel("labeltext")->Caption = job.rows.Eof() ? "" : job.rows.FieldText("labeltext");
    };
    std::vector<report::Page> pages = job.Print(8, 8);
    ASSERT_EQ(pages.size(), 2u);
    std::vector<Label> first = Labels(pages[0]);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_NEAR(first[0].left, Mm(300 + 18), 0.005);
    EXPECT_NEAR(first[0].top, Mm(471 + 3), 0.005);
    EXPECT_EQ(first[1].text, "A2");
    std::vector<Label> second = Labels(pages[1]);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].text, "A3");
    EXPECT_NEAR(second[0].left, Mm(6 + 18), 0.005);

    // Two copies of each label use two positions each; a start outside the
    // sheet starts at its first position.
    job.rows.position = 0;
    pages = job.Print(0, 12, 2);
    ASSERT_EQ(pages.size(), 1u);
    std::vector<std::string> texts;
    for (const Label& l : Labels(pages[0])) texts.push_back(l.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"A1", "A1", "A2", "A2", "A3", "A3"}));
    EXPECT_NEAR(Labels(pages[0])[0].left, Mm(6 + 18), 0.005);
}

TEST(LabelSheet, HandlerThatNeverCancelsStopsAtTheEndOfTheRows) {
    NumberLabels job(5);
    job.printer.OnBeforePrint = [](report::TSpPrintLabel&, TBeforePrintResult& result) {
        result = TBeforePrintResult::prContinue;
    };
    job.printer.Labels[0].Caption = "X";
    std::vector<report::Page> pages = job.Print();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(Labels(pages[0]).size(), 5u);
    // Without rows nothing is printed.
    job.printer.DataSource = nullptr;
    EXPECT_TRUE(job.Print().empty());
}
