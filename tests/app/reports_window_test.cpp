// The main window's list report and index card commands, offscreen: the
// table's order and position and the search type afterwards (also after a
// cancelled print dialog, a failed print and a card without a box), the
// preview's print question and the pages each answer prints, read back
// from PDF with pdftotext -bbox.
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QSpinBox>
#include <QTest>
#include <QPushButton>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "pdf_words.h"
#include "main_window_fixture.h"
#include "report_preview.h"
#include "report_printing.h"

namespace {

using apptest::Answer;
using apptest::Disc;

constexpr double kPtPerMm = 72.0 / 25.4;
constexpr double kTolMm = 0.2;

struct Word {
    std::string text;
    double left, top;   // mm
};
struct PdfPage {
    double width, height;   // mm
    std::vector<Word> words;
};

// The words with their places in millimetres.
std::vector<PdfPage> ReadPdf(const std::string& pdf) {
    std::vector<PdfPage> pages;
    for (const xbtest::PdfPage& read : xbtest::ReadPdfWords(pdf)) {
        pages.push_back({read.width / kPtPerMm, read.height / kPtPerMm, {}});
        for (const xbtest::PdfWord& w : read.words) pages.back().words.push_back({w.text, w.xMin / kPtPerMm, w.yMin / kPtPerMm});
    }
    return pages;
}

const Word* Find(const PdfPage& page, const std::string& text) {
    for (const Word& w : page.words)
        if (w.text == text) return &w;
    return nullptr;
}

// Top-down order of the words that are titles "T<n>".
std::vector<std::string> TitlesInOrder(const PdfPage& page) {
    std::vector<const Word*> titles;
    for (const Word& w : page.words)
        if (w.text.size() > 1 && w.text[0] == 'T' && std::isdigit(static_cast<unsigned char>(w.text[1])))
            titles.push_back(&w);
    std::stable_sort(titles.begin(), titles.end(), [](const Word* a, const Word* b) { return a->top < b->top; });
    std::vector<std::string> texts;
    for (const Word* w : titles) texts.push_back(w->text);
    return texts;
}

class ReportsWindowTest : public apptest::MainWindowTest {
protected:
    void TearDown() override {
        xbqt::SetPrintToFile(QString());
        MainWindowTest::TearDown();
    }

    // Location search, standing on record `record`: the state the commands
    // leave behind differs from it in everything.
    void LocationSearchOn(int32_t record) {
        window_->cbxSearchtype->setCurrentIndex(1);
        window_->cbxSearchtypeChange();
        window_->reelbook.Go(record);
    }
    // Order, record number and search-type entry.
    std::string State() const {
        return std::to_string(window_->reelbook.CurrentOrder()) + " " + std::to_string(window_->reelbook.RecNo()) +
               " " + window_->cbxSearchtype->currentText().toStdString();
    }

    // Clicks `button`; `inside` runs on the preview window once it shows
    // and its pages are counted; the window is closed afterwards. Returns
    // whether a preview was shown.
    bool WithPreview(QPushButton* button, const std::function<void(xbqt::ReportPreview&)>& inside) {
        bool shown = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* preview = qobject_cast<xbqt::ReportPreview*>(widget);
                if (preview == nullptr || !preview->isVisible() || shown) continue;
                shown = true;
                poll.stop();
                // The pages after the first are counted while the window
                // shows; the checks look at them all.
                EXPECT_TRUE(preview->CountAll());
                inside(*preview);
                preview->close();
            }
        });
        poll.start();
        button->click();
        return shown;
    }

    // The card command answered with button `model` (1 ROMDex-80, 2 80S).
    bool CardPreview(int model, const std::function<void(xbqt::ReportPreview&)>& inside) {
        bool shown = false;
        Answer<TDialogForm>([&] { shown = WithPreview(window_->btPreviewCard, inside); },
                            [&](TDialogForm& dialog) {
                                EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Type of index card"));
                                ASSERT_EQ(dialog.Buttons().size(), 2u);
                                EXPECT_EQ(dialog.Buttons()[0]->text(), QStringLiteral("ROMDex-80"));
                                dialog.Buttons().at(static_cast<size_t>(model - 1))->click();
                            });
        return shown;
    }

    // The preview's Print command answered with button `press` (1 Current,
    // 2 All, 3 Quit); the pages go to `pdf`.
    static void PrintFromPreview(xbqt::ReportPreview& preview, int press, const std::string& pdf) {
        xbqt::SetPrintToFile(QString::fromStdString(pdf));
        Answer<TDialogForm>([&] { preview.Print(); },
                            [&](TDialogForm& dialog) {
                                EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Print Document"));
                                auto* message = dialog.findChild<QLabel*>(QStringLiteral("Message"));
                                EXPECT_EQ(message ? message->text() : QString(), QStringLiteral("Print Current page or All?"));
                                ASSERT_EQ(dialog.Buttons().size(), 3u);
                                dialog.Buttons().at(static_cast<size_t>(press - 1))->click();
                            });
    }

    std::string File(const char* name) const { return (std::filesystem::current_path() / name).string(); }

    // Discs T001.. at A01.. B01.., in the same order by title and by location.
    std::vector<Disc> Numbered(int count) {
        names_.clear();
        for (int i = 1; i <= count; ++i) {
            char title[16], location[16];
            std::snprintf(title, sizeof title, "T%03d", i);
            std::snprintf(location, sizeof location, "%c%02d", 'A' + (i - 1) / 80, (i - 1) % 80 + 1);
            names_.push_back({title, location});
        }
        std::vector<Disc> discs;
        for (const auto& [title, location] : names_) discs.push_back({title.c_str(), "Drama", location.c_str()});
        return discs;
    }
    std::vector<std::pair<std::string, std::string>> names_;
};

TEST_F(ReportsWindowTest, EveryCommandLeavesTitleOrderThePositionAndSearchTitle) {
    apptest::MainWindowTest::Open({{"T3", "Drama", "B01"}, {"T1", "Drama", "A02"}, {"T2", "War", "A01"}});
    QPushButton* previews[] = {window_->btAlphaPreview, window_->btPreview};
    for (QPushButton* button : previews) {
        LocationSearchOn(2);
        ASSERT_EQ(State(), "2 2 Search Location");
        EXPECT_TRUE(WithPreview(button, [](xbqt::ReportPreview& p) { EXPECT_EQ(p.PageCount(), 1); }));
        EXPECT_EQ(State(), "1 2 Search Title") << button->objectName().toStdString();
    }
    // The alphabetical print goes without a print dialog.
    LocationSearchOn(2);
    xbqt::SetPrintToFile(QString::fromStdString(File("alpha.pdf")));
    window_->btAlphaPrint->click();
    EXPECT_EQ(State(), "1 2 Search Title");
    const std::vector<PdfPage> alpha = ReadPdf(File("alpha.pdf"));
    ASSERT_EQ(alpha.size(), 1u);
    EXPECT_EQ(TitlesInOrder(alpha[0]), (std::vector<std::string>{"T1", "T2", "T3"}));

    // The location print asks first; cancelling changes nothing.
    LocationSearchOn(3);
    xbqt::SetPrintToFile(QString::fromStdString(File("location.pdf")));
    Answer<QPrintDialog>([&] { window_->btPrint->click(); }, [](QPrintDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(State(), "2 3 Search Location");
    EXPECT_FALSE(std::filesystem::exists(File("location.pdf")));
    Answer<QPrintDialog>([&] { window_->btPrint->click(); }, [](QPrintDialog& dialog) { dialog.accept(); });
    EXPECT_EQ(State(), "1 3 Search Title");
    const std::vector<PdfPage> location = ReadPdf(File("location.pdf"));
    ASSERT_EQ(location.size(), 1u);
    EXPECT_EQ(TitlesInOrder(location[0]), (std::vector<std::string>{"T2", "T1", "T3"}));

    // A failed print is reported and leaves the list's order.
    xbqt::SetPrintToFile(QString::fromStdString(File("no/such/folder/x.pdf")));
    window_->btAlphaPrint->click();
    ASSERT_EQ(errors_.size(), 1u);
    errors_.clear();
    LocationSearchOn(3);
    Answer<QPrintDialog>([&] { window_->btPrint->click(); }, [](QPrintDialog& dialog) { dialog.accept(); });
    ASSERT_EQ(errors_.size(), 1u);
    errors_.clear();
    // The table stays where the list left it, in location order.
    EXPECT_EQ(window_->reelbook.CurrentOrder(), 2);
    EXPECT_EQ(window_->cbxSearchtype->currentText(), QStringLiteral("Search Location"));
}

TEST_F(ReportsWindowTest, PrintChoiceLettersReachTheRightPages) {
    std::vector<std::string> titles;
    std::vector<std::string> locations;
    for (int i = 1; i <= 50; ++i) {
        titles.push_back("T" + std::string(i < 10 ? "0" : "") + std::to_string(i));
        locations.push_back("A" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    }
    std::vector<Disc> discs;
    for (std::size_t i = 0; i < titles.size(); ++i) discs.push_back({titles[i].c_str(), "Drama", locations[i].c_str()});
    apptest::MainWindowTest::Open(discs);
    EXPECT_TRUE(WithPreview(window_->btAlphaPreview, [&](xbqt::ReportPreview& preview) {
        ASSERT_EQ(preview.PageCount(), 2);   // 46 rows on the first page
        preview.Next();
        PrintFromPreview(preview, 1, File("current.pdf"));
        PrintFromPreview(preview, 3, File("quit.pdf"));
        PrintFromPreview(preview, 2, File("all.pdf"));
    }));
    const std::vector<PdfPage> current = ReadPdf(File("current.pdf"));
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(TitlesInOrder(current[0]), (std::vector<std::string>{"T47", "T48", "T49", "T50"}));
    EXPECT_FALSE(std::filesystem::exists(File("quit.pdf")));
    const std::vector<PdfPage> all = ReadPdf(File("all.pdf"));
    ASSERT_EQ(all.size(), 2u);
    // Page size, headings and the first line of the alphabetical list.
    EXPECT_NEAR(all[0].width, 215.9, kTolMm);
    EXPECT_NEAR(all[0].height, 279.4, kTolMm);
    const std::vector<std::string> first = TitlesInOrder(all[0]);
    ASSERT_EQ(first.size(), 46u);
    EXPECT_EQ(first.front(), "T01");
    EXPECT_EQ(first.back(), "T46");
    for (const PdfPage& page : all) {
        const Word* movie = Find(page, "Movie");
        ASSERT_NE(movie, nullptr);
        EXPECT_NEAR(movie->top, 12.7 + 1.98, kTolMm);
    }
    const Word* t01 = Find(all[0], "T01");
    const Word* a01 = Find(all[0], "A01");
    ASSERT_TRUE(t01 && a01);
    EXPECT_NEAR(t01->left, 12.7 + 0.99, kTolMm);
    EXPECT_NEAR(t01->top, 12.7 + 10.58, kTolMm);
    EXPECT_NEAR(a01->left, 12.7 + 108.48, kTolMm);
    EXPECT_NEAR(a01->top, 12.7 + 10.58, kTolMm);
}

TEST_F(ReportsWindowTest, CardsOfTheSelectedBoxAndTheStateAfterwards) {
    apptest::MainWindowTest::Open({{"Set", "Drama", "B05,B06"}, {"Other", "Drama", "B06"}, {"First", "", "A01"}});
    ASSERT_EQ(Items(window_->cboBoxNo), (QStringList{"A", "B"}));
    window_->cboBoxNo->setCurrentIndex(1);
    const struct {
        int model;
        double width, height, left, top;   // page, and the slot 5 label's place
    } cases[] = {
        {1, 279.4, 215.9, 5 + 1.65, 10 + 22.82},
        {2, 215.9, 279.4, 10 + 1.54, 10 + 23.59},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.model);
        LocationSearchOn(3);
        const std::string pdf = File(k.model == 1 ? "romdex80.pdf" : "80s.pdf");
        EXPECT_TRUE(CardPreview(k.model, [&](xbqt::ReportPreview& preview) {
            EXPECT_EQ(preview.PageCount(), 1);
            PrintFromPreview(preview, 2, pdf);
        }));
        EXPECT_EQ(State(), "1 3 Search Title");
        const std::vector<PdfPage> pages = ReadPdf(pdf);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_NEAR(pages[0].width, k.width, kTolMm);
        EXPECT_NEAR(pages[0].height, k.height, kTolMm);
        const Word* b05 = Find(pages[0], "B05");
        ASSERT_NE(b05, nullptr);
        EXPECT_NEAR(b05->left, k.left, kTolMm);
        EXPECT_NEAR(b05->top, k.top, kTolMm);
        EXPECT_NE(Find(pages[0], "Set"), nullptr);
        EXPECT_NE(Find(pages[0], "Supplemental"), nullptr);
        EXPECT_EQ(Find(pages[0], "Other"), nullptr);
        EXPECT_EQ(Find(pages[0], "A01"), nullptr);
    }
    // An empty box list: no card and no message; the state is restored.
    window_->cboBoxNo->clear();
    LocationSearchOn(3);
    EXPECT_FALSE(CardPreview(1, [](xbqt::ReportPreview&) {}));
    EXPECT_EQ(State(), "1 3 Search Title");
}

// Where no printer is installed, every Print reaches a PDF file through
// the print dialog, which starts on "Print to File (PDF)"; a cancelled
// dialog prints nothing and a failed print is shown.
TEST_F(ReportsWindowTest, WithoutAPrinterPrintsGoToAPdfThroughThePrintDialog) {
    if (xbqt::PrintersInstalled()) GTEST_SKIP() << "a printer is installed";
    apptest::MainWindowTest::Open(Numbered(50));
    auto toFile = [](const std::string& pdf) {
        return [pdf](QPrintDialog& dialog) {
            EXPECT_EQ(dialog.printer()->outputFormat(), QPrinter::PdfFormat);
            EXPECT_TRUE(dialog.printer()->outputFileName().endsWith(QStringLiteral(".pdf")));
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("filename"));
            ASSERT_NE(name, nullptr);
            name->setText(QString::fromStdString(pdf));
            dialog.accept();
        };
    };
    Answer<QPrintDialog>([&] { window_->btAlphaPrint->click(); }, toFile(File("alpha.pdf")));
    EXPECT_EQ(ReadPdf(File("alpha.pdf")).size(), 2u);

    Answer<QPrintDialog>([&] { window_->btAlphaPrint->click(); }, [](QPrintDialog& dialog) { dialog.reject(); });
    Answer<QPrintDialog>([&] { window_->btAlphaPrint->click(); }, toFile(File("no/such/folder/x.pdf")));
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find("no/such/folder/x.pdf"), std::string::npos) << errors_[0];
    errors_.clear();

    // The preview's Print: which pages first, then where.
    EXPECT_TRUE(WithPreview(window_->btAlphaPreview, [&](xbqt::ReportPreview& preview) {
        preview.Next();
        Answer<QPrintDialog>(
            [&] {
                Answer<TDialogForm>([&] { preview.Print(); },
                                    [](TDialogForm& question) { question.Buttons().at(0)->click(); });
            },
            toFile(File("current.pdf")));
    }));
    const std::vector<PdfPage> current = ReadPdf(File("current.pdf"));
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(TitlesInOrder(current[0]).front(), "T047");
}

// The preview's keys turn the pages, the page box goes to the page typed,
// Escape closes; Save as PDF writes every page.
TEST_F(ReportsWindowTest, PreviewKeysPageBoxAndSaveAsPdf) {
    apptest::MainWindowTest::Open(Numbered(100));   // 46, 46 and 8 lines
    EXPECT_TRUE(WithPreview(window_->btAlphaPreview, [&](xbqt::ReportPreview& preview) {
        ASSERT_EQ(preview.PageCount(), 3);
        const struct {
            int key;
            int page;
        } keys[] = {{Qt::Key_PageDown, 1}, {Qt::Key_PageDown, 2}, {Qt::Key_PageDown, 2}, {Qt::Key_Home, 0},
                    {Qt::Key_End, 2},      {Qt::Key_PageUp, 1},   {Qt::Key_PageUp, 0},   {Qt::Key_PageUp, 0}};
        for (const auto& k : keys) {
            QTest::keyClick(&preview, static_cast<Qt::Key>(k.key));
            EXPECT_EQ(preview.CurrentPage(), k.page) << QKeySequence(k.key).toString().toStdString();
        }
        auto* box = preview.findChild<QSpinBox*>(QStringLiteral("GoToPage"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->maximum(), 3);
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("3"));
        EXPECT_EQ(preview.CurrentPage(), 0) << "not before Enter";
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_EQ(preview.CurrentPage(), 2);

        Answer<QFileDialog>([&] { preview.SaveAsPdf(); },
                            [&](QFileDialog& dialog) {
                                EXPECT_TRUE(dialog.selectedFiles().value(0).endsWith(
                                    QStringLiteral("Alphabetical List.pdf")));
                                dialog.selectFile(QString::fromStdString(File("saved")));
                                static_cast<QDialog&>(dialog).accept();   // the file dialog's own check
                            });
        Answer<QFileDialog>([&] { preview.SaveAsPdf(); },
                            [&](QFileDialog& dialog) {
                                dialog.selectFile(QString::fromStdString(File("no/such/folder/saved.pdf")));
                                static_cast<QDialog&>(dialog).accept();
                            });
        EXPECT_EQ(errors_.size(), 1u);
        errors_.clear();

        QTest::keyClick(&preview, Qt::Key_Escape);
        EXPECT_FALSE(preview.isVisible());
    }));
    const std::vector<PdfPage> saved = ReadPdf(File("saved.pdf"));
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(TitlesInOrder(saved[2]).back(), "T100");
}

}  // namespace
