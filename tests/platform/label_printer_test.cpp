// The label sheet painted to PDF: the sheet's own paper, the numbers in row
// order inside their text boxes; the busy printer and the failing job.
#include <gtest/gtest.h>

#include <QPainter>
#include <QPrinter>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pdf_words.h"
#include "engine_fixture.h"
#include "label_printer.h"
#include "label_sheet.h"

namespace {

// 72 / 96 = 0.75 points per unit.
constexpr double kPtPerUnit = 72.0 / 96.0;   // 1/96 inch in points

using Word = xbtest::PdfWord;
using xbtest::PdfPage;

std::vector<PdfPage> ReadPdf(const std::string& pdf) { return xbtest::ReadPdfWords(pdf); }

// FieldText ignores the name and uses texts.at, which throws std::out_of_range at the end. The
// sheet's handler checks Eof first. Next stops at the end, so Eof stays true.
class LabelRows : public report::RowSource {
public:
    std::vector<std::string> texts;
    size_t position = 0;
    bool Active() const override { return true; }
    void First() override { position = 0; }
    void Next() override {
        if (position < texts.size()) ++position;
    }
    bool Eof() const override { return position >= texts.size(); }
    std::string FieldText(const std::string&) const override { return texts.at(position); }
};

// The 72-label number sheet with its rotated text element; the handler
// stops after one sheet.
struct NumberSheet {
    report::TSpPrintLabel labels;
    LabelRows rows;
    int counter = 0;

    explicit NumberSheet(int count) {
        auto& s = labels.LabelSelection;
        // These sizes are in tenths of a millimetre: 1030 by 1400 is the 103 by 140 mm page
        // checked below. 9 columns fill the width exactly (17 + 9·95 + 8·17 + 22 = 1030), and 8
        // rows fill the height exactly (60 + 8·154 + 7·15 + 3 = 1400), which gives 72 labels.
        s.PaperWidth = 1030, s.PaperHeight = 1400, s.Left = 17, s.Top = 60, s.Right = 22, s.Bottom = 3;
        s.Width = 95, s.Height = 154, s.Horizontal = 17, s.Vertical = 15;
        report::TSpLabel text;
        text.Name = "labeltext";
        // The text box's offsets and size are in the 1/96-inch units that the test converts with
        // kPtPerUnit.
        text.Left = 18, text.Top = 3, text.Width = 15, text.Height = 52;
        text.Angle = 90;
        text.Alignment = report::Alignment::Center;
        text.Font = {"MS Sans Serif", 8, false};
        labels.Labels.push_back(text);
        for (int i = 1; i <= count; ++i) rows.texts.push_back("A" + std::to_string(i));
        labels.DataSource = &rows;
        // The handler runs once per label. While rows remain it sets the caption. It cancels on
        // the 73rd call, so one sheet holds at most 72 labels.
        labels.OnBeforePrint = [this](report::TSpPrintLabel& sender, report::TBeforePrintResult& result) {
            ++counter;
            if (!rows.Eof()) sender.FindLabel("labeltext")->Caption = rows.FieldText("labeltext");
            if (counter > 72) result = report::TBeforePrintResult::prCancel;
        };
    }
};

std::unique_ptr<QPrinter> PdfPrinter(const std::string& file) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QString::fromStdString(file));
    return printer;
}

}  // namespace

TEST(LabelPrinter, SheetToPdfInRowOrderInsideTheBoxes) {
    xbtest::TempDir dir;
    NumberSheet sheet(80);
    auto printer = PdfPrinter(dir.File("sheet.pdf"));
    // Only 72 of the 80 rows fit on the sheet. A printer that is no longer Active means the
    // document was finished.
    EXPECT_EQ(xbqt::PrintFrom(sheet.labels, 1, 1, 1, true, *printer), 72);
    EXPECT_EQ(printer->docName(), QStringLiteral("Application"));
    EXPECT_NE(printer->printerState(), QPrinter::Active);

    std::vector<PdfPage> pages = ReadPdf(dir.File("sheet.pdf"));
    ASSERT_EQ(pages.size(), 1u);
    // The sheet's own paper: 103 mm x 140 mm, portrait.
    EXPECT_NEAR(pages[0].width, 103.0 * 72 / 25.4, 0.5);
    EXPECT_NEAR(pages[0].height, 140.0 * 72 / 25.4, 0.5);
    ASSERT_EQ(pages[0].words.size(), 72u);
    // Each number lies in the text box of its position, counted row by row.
    for (const Word& word : pages[0].words) {
        SCOPED_TRACE(word.text);
        ASSERT_EQ(word.text[0], 'A');
        const int index = std::stoi(word.text.substr(1)) - 1;
        ASSERT_GE(index, 0);
        ASSERT_LT(index, 72);
        // The 17 and 112 tenths-of-a-millimetre left margin and pitch become 6 and 42 units, since
        // for example 1.7 mm is about 6.4 units. Index 10 lies in column 1, so its box starts at 6
        // + 42 + 18 = 66 units.
        const double left = (6 + (index % 9) * 42 + 18) * kPtPerUnit;
        // The top margin of 60 and the pitch of 169 tenths of a millimetre become 23 and 64 units.
        const double top = (23 + (index / 9) * 64 + 3) * kPtPerUnit;
        EXPECT_GE(word.xMin, left - 0.5);
        EXPECT_LE(word.xMax, left + 15 * kPtPerUnit + 0.5);
        EXPECT_GE(word.yMin, top - 0.5);
        EXPECT_LE(word.yMax, top + 52 * kPtPerUnit + 0.5);
        // Centred along the box's height; rotated, so taller than wide.
        EXPECT_NEAR((word.yMin + word.yMax) / 2, top + 26 * kPtPerUnit, 0.6);
        EXPECT_GT(word.yMax - word.yMin, word.xMax - word.xMin);
    }

    // The next sheet continues with A73 to A80 in the first row.
    sheet.counter = 0;
    printer = PdfPrinter(dir.File("second.pdf"));
    EXPECT_EQ(xbqt::PrintFrom(sheet.labels, 1, 1, 1, true, *printer), 8);
    pages = ReadPdf(dir.File("second.pdf"));
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].words.size(), 8u);
    // 23 + 64 units is the top of the second row, so every word lies in the first row.
    for (const Word& word : pages[0].words) EXPECT_LT(word.yMax, (23 + 64) * kPtPerUnit);
}

TEST(LabelPrinter, NothingWhileBusyAndTheDocumentEndsOnFailure) {
    xbtest::TempDir dir;
    NumberSheet sheet(10);
    auto printer = PdfPrinter(dir.File("busy.pdf"));
    {
        // An open painter makes the printer busy. PrintFrom then returns -1 before any label
        // handler runs.
        QPainter other(printer.get());
        EXPECT_EQ(xbqt::PrintFrom(sheet.labels, 1, 1, 1, true, *printer), -1);
        EXPECT_EQ(sheet.counter, 0);
    }

    printer = PdfPrinter(dir.File("failing.pdf"));
    auto counting = sheet.labels.OnBeforePrint;
    // The wrapped handler keeps counting and throws on the 4th label. The exception must leave
    // PrintFrom with the document ended.
    sheet.labels.OnBeforePrint = [&](report::TSpPrintLabel& sender, report::TBeforePrintResult& result) {
        counting(sender, result);
        if (sheet.counter == 4) throw std::runtime_error("printer jammed");
    };
    EXPECT_THROW(xbqt::PrintFrom(sheet.labels, 1, 1, 1, true, *printer), std::runtime_error);
    EXPECT_NE(printer->printerState(), QPrinter::Active);
    // The next job runs.
    sheet.labels.OnBeforePrint = counting;
    printer = PdfPrinter(dir.File("after.pdf"));
    // Of the 10 rows, the test expects 7 here, so the rows that the failed job got through are not
    // printed again.
    EXPECT_EQ(xbqt::PrintFrom(sheet.labels, 1, 1, 1, true, *printer), 7);
}
