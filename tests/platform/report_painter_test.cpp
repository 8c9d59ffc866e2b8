// The report painter: a small list report and a label sheet rendered to PDF
// and read back with pdftotext -bbox (page sizes and word boxes in points).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pdf_words.h"
#include "engine_fixture.h"
#include "label_printer.h"
#include "label_sheet.h"
#include "printer_settings.h"
#include "report_painter.h"
#include "report_preview.h"
#include "report_printing.h"
#include "system_calls.h"

namespace {

constexpr double kPtPerMm = 72.0 / 25.4;
// Every position check allows this much either way, about 0.57 points.
constexpr double kTolPt = 0.2 * kPtPerMm;   // 0.2 mm

using Word = xbtest::PdfWord;
using xbtest::PdfPage;

// Returns one entry per page, in page order, each with its size and the boxes of its words in
// points.
std::vector<PdfPage> ReadPdf(const std::string& pdf) { return xbtest::ReadPdfWords(pdf); }

// Returns the first word, in the order the reader listed them, whose text matches exactly; returns
// null if there is none. A text that occurs twice is only ever found at its first place.
const Word* FindWord(const PdfPage& page, const std::string& text) {
    for (const Word& word : page.words)
        if (word.text == text) return &word;
    return nullptr;
}

// Rows of the test reports.
class Rows : public report::RowSource {
public:
    std::vector<std::vector<std::string>> rows;   // LOCATION, TITLE
    // Index of the current row; it equals rows.size() once the data has run out.
    size_t position = 0;
    // The source is always active, so the report always reads from it.
    bool Active() const override { return true; }
    void First() override { position = 0; }
    void Next() override {
        // Stops at the end, so further calls leave position at rows.size() and Eof stays true.
        if (position < rows.size()) ++position;
    }
    bool Eof() const override { return position >= rows.size(); }
    // Any field other than LOCATION reads column 1. at() throws std::out_of_range at Eof or when a
    // row has fewer than two texts; the preview failure test relies on that by removing a title.
    std::string FieldText(const std::string& field) const override {
        return rows.at(position).at(field == "LOCATION" ? 0 : 1);
    }
};

// US Letter, 12.7 mm margins; a heading band and one-line details.
void BuildList(report::TQuickRep& rep) {
    // Bold 12-point Arial; the font test checks that it is drawn with a family whose widths match,
    // so measured and drawn text agree.
    rep.Font = {"Arial", 12, true};
    // Heights and positions are in millimetres and are measured from the page margin; the position
    // checks add the 12.7 mm margin themselves.
    auto& heading = rep.AddBand(report::BandType::ColumnHeader, 10.58);
    auto& box = heading.Add<report::TQRLabel>("QRLabel1");
    box.Caption = "Box #";
    // The comma operator sets all four values in one statement.
    box.Left = 6.35, box.Top = 2.12, box.Width = 17.20, box.Height = 5.29;
    box.Alignment = report::Alignment::Center;
    // The detail band is printed once per row, so consecutive rows lie 5.29 mm apart.
    auto& detail = rep.AddBand(report::BandType::Detail, 5.29);
    auto& location = detail.Add<report::TQRDBText>("QRDBText1");
    location.DataField = "LOCATION";
    location.Left = 5.29, location.Width = 29.43, location.Height = 5.29;
    auto& title = detail.Add<report::TQRDBText>("QRDBText2");
    title.DataField = "TITLE";
    title.Left = 35.39, title.Width = 101.86, title.Height = 5.29;
}

// Nothing about the page is set here; callers that need the report's paper call ConfigurePrinter
// on the result.
std::unique_ptr<QPrinter> PdfPrinter(const std::string& file) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QString::fromStdString(file));
    return printer;
}

// A PDF file is written whole or not at all: through a temporary beside it
// that a failed write, sync or rename removes again, leaving the old file;
// a file of that name that is not a PDF is never replaced; temporaries a
// killed run left are removed.
TEST(ReportPainter, PdfFilesAreWrittenWholeOrNotAtAll) {
    xbtest::TempDir dir;
    report::TQuickRep rep;
    BuildList(rep);
    Rows rows;
    rows.rows = {{"A01", "Zulu"}};
    rep.SetRows(&rows);
    const std::string pdf = dir.File("list.pdf");
    // Reads the whole file as bytes; a missing file gives an empty string.
    auto contents = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Sorted names of everything in the folder, so a leftover temporary shows up as an extra name.
    auto names = [&dir] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    // A stray temporary named after the target, like one a killed run leaves; the print below must
    // remove it.
    std::ofstream(dir.File(".list.pdf.Ab3dE9")) << "left by a killed run";
    xbqt::PrintReportTo(xbqt::PrintTarget{QString::fromStdString(pdf)}, rep);
    const std::string first = contents(pdf);
    // rfind with position 0 can only match at the start, so this checks that the file begins with
    // "%PDF-".
    EXPECT_EQ(first.rfind("%PDF-", 0), 0u);
    EXPECT_NE(FindWord(ReadPdf(pdf).at(0), "Zulu"), nullptr);
    // Removed so the name check sees only what printing left.
    std::filesystem::remove(pdf + ".html");   // the reader's own text of the PDF
    EXPECT_EQ(names(), std::vector<std::string>{"list.pdf"});

    // The content changes, so a write that got through would differ from first; every failure must
    // leave the old bytes.
    rows.rows = {{"B02", "Yankee"}};
    using Calls = xb::SystemCalls;
    // Each entry makes one call of a copy of the real set fail, setting errno the way a real call
    // would: ENOSPC for the write, EIO for fsync and rename.
    const std::function<void(Calls&)> failures[] = {
        [](Calls& c) { c.pwrite = [](int, const void*, size_t, off_t) -> ssize_t { return errno = ENOSPC, -1; }; },
        [](Calls& c) { c.fsync = [](int) { return errno = EIO, -1; }; },
        [](Calls& c) { c.rename = [](const char*, const char*) { return errno = EIO, -1; }; },
    };
    for (const auto& fail : failures) {
        Calls calls = xb::RealSystemCalls();
        fail(calls);
        // InstallSystemCalls returns the set it replaced. That set is put back right after the
        // print, and EXPECT_THROW does not abort, so the real calls come back even if nothing was
        // thrown.
        const Calls saved = xb::InstallSystemCalls(calls);
        EXPECT_THROW(xbqt::PrintReportTo(xbqt::PrintTarget{QString::fromStdString(pdf)}, rep), std::runtime_error);
        xb::InstallSystemCalls(saved);
        EXPECT_EQ(contents(pdf), first);
        EXPECT_EQ(names(), std::vector<std::string>{"list.pdf"});
    }

    // An existing file whose contents do not start like a PDF. Printing to it must throw and leave
    // it exactly as it was.
    const std::string table = dir.File("reelbook.dbf");
    std::ofstream(table) << "not a PDF";
    EXPECT_THROW(xbqt::PrintReportTo(xbqt::PrintTarget{QString::fromStdString(table)}, rep), std::runtime_error);
    EXPECT_EQ(contents(table), "not a PDF");
}

}  // namespace

// Three rows fit on one US Letter page; every text must appear where the layout placed it.
TEST(ReportPainter, ListReportToPdfKeepsPageSizeAndPlaces) {
    xbtest::TempDir dir;
    report::TQuickRep rep;
    BuildList(rep);
    Rows rows;
    rows.rows = {{"A01", "Zulu"}, {"A02", "Yankee"}, {"B17", "Xray"}};
    rep.SetRows(&rows);
    const std::string pdf = dir.File("list.pdf");
    auto printer = PdfPrinter(pdf);
    xbqt::ConfigurePrinter(*printer, rep);
    ASSERT_TRUE(xbqt::PrintReport(rep, *printer));

    std::vector<PdfPage> pages = ReadPdf(pdf);
    ASSERT_EQ(pages.size(), 1u);
    // US Letter is 8.5 by 11 inches, which is 612 by 792 points.
    EXPECT_NEAR(pages[0].width, 612, 0.5);
    EXPECT_NEAR(pages[0].height, 792, 0.5);

    // Where the layout put each text, measured with the same fonts.
    const xbqt::QtTextMeasurer measurer;
    // Preparing again with the same Qt measurer gives the millimetre boxes the painter drew from,
    // so the PDF is compared with the layout's own positions.
    std::vector<report::Page> layout = rep.Prepare(measurer);
    ASSERT_EQ(layout.size(), 1u);
    int checked = 0;
    for (const report::PlacedItem& item : layout[0].items) {
        if (item.kind != report::PlacedItem::Kind::Text) continue;
        SCOPED_TRACE(item.text);
        // pdftotext splits text at spaces, so only the first word is looked up; "Box #" is found
        // as "Box".
        const std::string first = item.text.substr(0, item.text.find(' '));
        const Word* word = FindWord(pages[0], first);
        ASSERT_NE(word, nullptr);
        double left = item.box.left;
        // Centred text starts half the spare width in: left + (box width - text width) / 2.
        if (item.alignment == report::Alignment::Center) left += (item.box.width - item.textWidth) / 2;
        EXPECT_NEAR(word->xMin, left * kPtPerMm, kTolPt);
        // The word's box lies in the element's line.
        EXPECT_NEAR(word->yMin, item.box.top * kPtPerMm, kTolPt) << "yMin-top " << word->yMin - item.box.top * kPtPerMm;
        EXPECT_LE(word->yMax, item.clip.bottom() * kPtPerMm + kTolPt);
        ++checked;
    }
    // Seven texts: the heading and two for each of the three rows.
    EXPECT_EQ(checked, 7);
    // The centred heading sits in the middle of its 17.2 mm element.
    const Word* box = FindWord(pages[0], "Box");
    const Word* hash = FindWord(pages[0], "#");
    ASSERT_TRUE(box && hash);
    // The middle of "Box" through "#" must be the element's centre: 12.7 + 6.35 + 8.6 = 27.65 mm,
    // about 78.38 points.
    EXPECT_NEAR((box->xMin + hash->xMax) / 2, (12.7 + 6.35 + 17.20 / 2) * kPtPerMm, kTolPt);
    // Detail lines 5.29 mm apart, below the 10.58 mm heading band.
    const Word* a01 = FindWord(pages[0], "A01");
    const Word* b17 = FindWord(pages[0], "B17");
    ASSERT_TRUE(a01 && b17);
    // 12.7 mm margin plus 5.29 mm left is 17.99 mm, about 51.0 points.
    EXPECT_NEAR(a01->xMin, (12.7 + 5.29) * kPtPerMm, kTolPt);
    // A01 and B17 are the first and third rows, two bands apart: 10.58 mm, about 29.99 points.
    EXPECT_NEAR(b17->yMin - a01->yMin, 2 * 5.29 * kPtPerMm, kTolPt);
}

TEST(ReportPainter, ArialIsDrawnWithAMetricCompatibleFamily) {
    // The mapping depends on the fonts installed, so without this family the test is skipped
    // rather than failed.
    if (!QFontDatabase::hasFamily(QStringLiteral("Liberation Sans"))) GTEST_SKIP() << "fonts-liberation missing";
    EXPECT_EQ(xbqt::MapFontFamily("Arial"), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(xbqt::MapFontFamily("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    // Arial's widths: "Movie Title" at 12 points bold is 5.168 em, 62.016 points.
    const xbqt::QtTextMeasurer measurer;
    // TextWidth answers in millimetres: 62.016 / 2.835 is about 21.88 mm, with 0.05 mm allowed.
    EXPECT_NEAR(measurer.TextWidth("Movie Title", {"Arial", 12, true}), 62.016 / kPtPerMm, 0.05);
}

TEST(ReportPainter, PreviewPrintsTheCurrentPageAllOrNothing) {
    xbtest::TempDir dir;
    report::TQuickRep rep;
    BuildList(rep);
    Rows rows;
    // Rows R1 to R60 are more than one page holds, so the report runs to two pages.
    for (int i = 1; i <= 60; ++i) rows.rows.push_back({"R" + std::to_string(i), "Title"});
    rep.SetRows(&rows);
    xbqt::ReportPreview preview(rep);
    ASSERT_TRUE(preview.Open());
    ASSERT_TRUE(preview.CountAll());
    // Pages are counted from 0; the second Next shows that moving past the last page leaves the
    // page unchanged.
    ASSERT_EQ(preview.PageCount(), 2);
    preview.Next();
    EXPECT_EQ(preview.CurrentPage(), 1);
    preview.Next();
    EXPECT_EQ(preview.CurrentPage(), 1);
    QImage image = preview.RenderPage(1, 400, 400);
    EXPECT_EQ(image.height(), 400);   // the whole page in view
    // Fitting the whole page into 400 by 400 keeps Letter's shape: 400 × 215.9 / 279.4 is about
    // 309 pixels wide.
    EXPECT_NEAR(image.width(), 400 * 215.9 / 279.4, 1);

    // The question is answered by this callback: 'C' prints the current page, 'Q' prints nothing
    // and 'A' prints all pages. Reset clears it on leaving the scope, even after a failed ASSERT.
    char answer = 'C';
    xbqt::SetPrintChoiceQuestion([&] { return answer; });
    struct Reset {
        ~Reset() { xbqt::SetPrintChoiceQuestion(nullptr); }
    } reset;
    auto printer = PdfPrinter(dir.File("current.pdf"));
    xbqt::ConfigurePrinter(*printer, rep);
    // PrintTo returns the number of pages it printed.
    EXPECT_EQ(preview.PrintTo(*printer), 1);
    std::vector<PdfPage> pages = ReadPdf(dir.File("current.pdf"));
    ASSERT_EQ(pages.size(), 1u);
    // The current page is the second one, so R47 is its first row.
    EXPECT_NE(FindWord(pages[0], "R47"), nullptr);   // 46 lines on page 1

    answer = 'Q';
    printer = PdfPrinter(dir.File("none.pdf"));
    EXPECT_EQ(preview.PrintTo(*printer), 0);
    // Printing nothing must not even create the file.
    EXPECT_FALSE(std::ifstream(dir.File("none.pdf")).good());

    answer = 'A';
    printer = PdfPrinter(dir.File("all.pdf"));
    xbqt::ConfigurePrinter(*printer, rep);
    EXPECT_EQ(preview.PrintTo(*printer), 2);
    EXPECT_EQ(ReadPdf(dir.File("all.pdf")).size(), 2u);
}

TEST(ReportPainter, PrinterCodesOfTheCurrentPrinterReachTheReport) {
    report::TQuickRep rep;
    // Copies the current printer's settings into the report's PrinterSettings.
    xbqt::TransferPrinterCodes(rep);
    EXPECT_TRUE(rep.PrinterSettings.UseCustomBinCode);
    EXPECT_TRUE(rep.PrinterSettings.UseCustomPaperCode);
    EXPECT_GE(rep.PrinterSettings.Copies, 1);
    EXPECT_EQ(rep.PrinterSettings.PrinterIndex, xbqt::CurrentPrinterIndex());
    // The paper code is stored as a QPageSize id and must give a valid page size.
    EXPECT_TRUE(QPageSize(QPageSize::id(rep.PrinterSettings.CustomPaperCode)).isValid());
    // Paper sources travel as the Windows bin numbers.
    const int codes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15};
    // Each listed code must map to a paper source and back to the same number.
    for (int code : codes) EXPECT_EQ(xbqt::PaperSourceToBinCode(xbqt::BinCodeToPaperSource(code)), code);
    EXPECT_EQ(xbqt::BinCodeToPaperSource(300), QPrinter::CustomSource);
    EXPECT_EQ(xbqt::PaperSourceToBinCode(QPrinter::OnlyOne), 1);
}

TEST(ReportPainter, PreviewOpensMaximisedOnceAndFailuresCloseIt) {
    report::TQuickRep rep;
    BuildList(rep);
    Rows rows;
    rows.rows = {{"A01", "Zulu"}};
    rep.SetRows(&rows);
    // Starts true, so the test fails if the timer never found the window.
    bool secondOpened = true;
    bool maximised = false;
    int previewWindows = 0;
    // Looks for the preview window until it is shown (the layout before it
    // lets events through too).
    QTimer watch;
    // The 10 ms timer fires inside the event processing that Preview does. It stops at the first
    // visible preview.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* preview = qobject_cast<xbqt::ReportPreview*>(window);
            if (preview == nullptr || !preview->isVisible()) continue;
            watch.stop();
            // While the preview is open a second one for the same report does nothing.
            secondOpened = xbqt::Preview(rep);
            ++previewWindows;
            maximised = preview->windowState().testFlag(Qt::WindowMaximized);
            // Closing the window lets the outer Preview call return true.
            preview->close();
        }
    });
    watch.start(10);
    EXPECT_TRUE(xbqt::Preview(rep));
    EXPECT_FALSE(secondOpened);
    EXPECT_EQ(previewWindows, 1);
    EXPECT_TRUE(maximised);

    // A failure while the pages are built: no window, no message.
    rows.rows[0].pop_back();
    EXPECT_FALSE(xbqt::Preview(rep));
    // Printing lets the failure through.
    rep.BeforePrint = [](report::TQuickRep&, bool&) { throw std::runtime_error("no paper"); };
    xbtest::TempDir dir;
    auto printer = PdfPrinter(dir.File("fail.pdf"));
    EXPECT_THROW(xbqt::PrintReport(rep, *printer), std::runtime_error);
}
