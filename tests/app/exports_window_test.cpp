// The "iPhone and HTML" page's two buttons: the instructions and the
// file-open dialog after "videos.txt", the web folder or the save dialog for
// the HTML list, and failures shown with everything restored. The bytes of
// both files are tested with the export commands.
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "main_window_fixture.h"

namespace {

using namespace apptest;
namespace fs = std::filesystem;

// The window's state that an export must leave as it found it.
struct State {
    // The catalogue's current order as CurrentOrder reports it; OpenSample picks index 1 of the
    // search-type box, so an export that changes the order and does not switch it back fails the
    // comparison.
    int order;
    int32_t recNo;
    QString searchType;
    // The defaulted comparison checks all three fields, so EXPECT_EQ(Now(), before) fails if any
    // one of them has moved.
    bool operator==(const State&) const = default;
};

class ExportsWindowTest : public MainWindowTest {
protected:
    // Runs the base set-up first, then keeps the real HOME and points HOME at a folder inside the
    // test's directory, so the web folder the HTML export looks for under home is only ever the
    // one a test creates.
    void SetUp() override {
        MainWindowTest::SetUp();
        // If HOME is unset, home_ stays empty and TearDown sets HOME to that empty value.
        if (const char* home = std::getenv("HOME")) home_ = home;
        home = fs::path(dir_.Path()) / "home";
        fs::create_directories(home);
        setenv("HOME", home.c_str(), 1);
    }
    void TearDown() override {
        // HOME is put back before the base tear-down, in the reverse of the set-up order.
        setenv("HOME", home_.c_str(), 1);
        MainWindowTest::TearDown();
    }
    TfrmReelbookMain& OpenSample() {
        // Three discs: in location order they run Alien (A01), Casablanca (A02), Brazil (B01), and
        // Brazil has no genre.
        TfrmReelbookMain& w = Open({{"Casablanca", "Drama", "A02"},
                                    {"Alien", "Horror", "A01"},
                                    {"Brazil", "", "B01", true}});
        w.cbxSearchtype->setCurrentIndex(1);  // location order
        // The change handler is called directly so the location order is in effect before any test
        // records its starting state.
        w.cbxSearchtypeChange();
        w.reelbook.Go(1);
        return w;
    }
    State Now() const {
        return {window_->reelbook.CurrentOrder(), window_->reelbook.RecNo(),
                window_->cbxSearchtype->currentText()};
    }

    fs::path home;
    std::string home_;
};

// The instructions box comes first, then a file dialog on the folder holding the written list.
TEST_F(ExportsWindowTest, PhoneListShowsTheInstructionsThenAFileDialogOnTheFolder) {
    TfrmReelbookMain& w = OpenSample();
    const State before = Now();
    QString caption, message, dialogTitle, dialogFolder, dialogFile;
    std::vector<QString> buttons;
    bool fileDialogShown = false;
    // Answer runs the first function and answers the TDialogForm it opens with the second; the
    // file dialog that follows is caught by the poll instead.
    Answer<TDialogForm>(
        [&] {
            // The file dialog follows the instructions; it is closed without opening anything.
            QTimer poll;
            poll.setInterval(5);
            QObject::connect(&poll, &QTimer::timeout, [&] {
                // While the instructions box is up, the active modal widget is the TDialogForm, so
                // the cast gives null and polling goes on until the QFileDialog replaces it.
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (dialog == nullptr) return;
                // Stopped first so that no later tick acts on a second dialog.
                poll.stop();
                fileDialogShown = true;
                dialogTitle = dialog->windowTitle();
                dialogFolder = dialog->directory().absolutePath();
                // value(0) gives an empty string when nothing is selected, so the comparison below
                // fails instead of the test crashing.
                dialogFile = dialog->selectedFiles().value(0);
                dialog->reject();
            });
            poll.start();
            w.btOutputToiPhone->click();
        },
        [&](TDialogForm& dialog) {
            caption = dialog.windowTitle();
            if (auto* label = dialog.findChild<QLabel*>(QStringLiteral("Message"))) message = label->text();
            for (QPushButton* b : dialog.Buttons()) buttons.push_back(b->text());
            dialog.Buttons().front()->click();
        });
    EXPECT_EQ(caption, QStringLiteral("How to Output To iPhone"));
    EXPECT_TRUE(message.contains(QStringLiteral("4) Select videos.txt and drag to ShelfMate Documents in iTunes")))
        << message.toStdString();
    EXPECT_EQ(buttons, std::vector<QString>{QStringLiteral("OK")});
    ASSERT_TRUE(fileDialogShown);
    EXPECT_EQ(dialogTitle,
              QStringLiteral("Select reelbook.txt and drag and drop into ShelfMate/Documents in iTunes"));
    const fs::path folder = fs::current_path() / "Documents";
    EXPECT_EQ(dialogFolder, QString::fromStdString(folder.string()));
    EXPECT_EQ(dialogFile, QString::fromStdString((folder / "videos.txt").string()));
    // One line per disc in location order, each ending in CR LF; Brazil's empty genre leaves two
    // tabs in a row, "Brazil\t\tB01".
    EXPECT_EQ(ReadFile(folder / "videos.txt"),
              "TITLE\tGENRE\tLOCATION\r\nAlien\tHorror\tA01\r\nCasablanca\tDrama\tA02\r\nBrazil\t\tB01\r\n");
    EXPECT_EQ(Now(), before);
}

TEST_F(ExportsWindowTest, PhoneListFailureIsShownWithNoQuestionAndTheStateRestored) {
    TfrmReelbookMain& w = OpenSample();
    w.reelbook.Go(2);
    const State before = Now();
    // A plain file named "Documents" stands where the export's folder goes, so the folder cannot
    // be created.
    std::ofstream("Documents") << "a file where the folder should be";
    w.btOutputToiPhone->click();  // a dialog here would be left open and fail the test
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_EQ(errors_.size(), 1u);
    errors_.clear();
    EXPECT_EQ(Now(), before);
    // The file in the way keeps its bytes.
    EXPECT_EQ(ReadFile("Documents"), "a file where the folder should be");
}

TEST_F(ExportsWindowTest, HtmlListGoesToTheWebFolderWithoutAQuestion) {
    TfrmReelbookMain& w = OpenSample();
    const fs::path web = home / "WebSite" / "Tessaline";
    fs::create_directories(web);
    // The old page is there to be replaced: the test checks that the new content is written over
    // it.
    std::ofstream(web / "reelbook.html") << "old";
    w.btnExport->click();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    const std::string page = ReadFile(web / "reelbook.html");
    // All three discs are counted, Brazil included.
    EXPECT_NE(page.find("Total Videos: 3\r\n"), std::string::npos) << page;
    EXPECT_NE(page.find("<TD>Alien</TD>"), std::string::npos) << page;
    // The flag is set while exporting (the save-dialog test sees it true) and must be clear
    // afterwards.
    EXPECT_FALSE(w.boolExportAll);
    // Only the first three characters are compared, so any padding after the location code is
    // ignored.
    EXPECT_EQ(w.reelbookLOCATION.AsString().substr(0, 3), "B01") << "left on the last record";
}

// No web folder exists under the test's home here, so the export asks for a file with a save
// dialog.
TEST_F(ExportsWindowTest, HtmlListSaveDialogProposesTheNameAndReplacesWithoutAsking) {
    TfrmReelbookMain& w = OpenSample();
    const fs::path target = fs::current_path() / "list.html";
    std::ofstream(target) << "old";
    const struct {
        bool accept;
        std::string expected;
    } cases[] = {{false, "old"}, {true, "Total Videos: 3\r\n"}};
    for (const auto& c : cases) {
        QString proposed;
        bool flagDuringDialog = false;
        Answer<QFileDialog>([&] { w.btnExport->click(); },
                            [&](QFileDialog& dialog) {
                                proposed = QFileInfo(dialog.selectedFiles().value(0)).fileName();
                                flagDuringDialog = w.boolExportAll;
                                // Both sides are void, so returning reject's result just ends the
                                // answer early.
                                if (!c.accept) return dialog.reject();
                                dialog.selectFile(QString::fromStdString(target.string()));
                                static_cast<QDialog&>(dialog).accept();
                            });
        EXPECT_EQ(proposed, QStringLiteral("videos.html"));
        EXPECT_TRUE(flagDuringDialog);
        EXPECT_FALSE(w.boolExportAll);
        EXPECT_NE(ReadFile(target).find(c.expected), std::string::npos) << c.accept;
    }
}

TEST_F(ExportsWindowTest, HtmlListWriteFailureIsShownAndTheFlagCleared) {
    TfrmReelbookMain& w = OpenSample();
    // A folder in the page's place cannot be replaced by the page.
    const fs::path web = home / "WebSite" / "Tessaline";
    fs::create_directories(web / "reelbook.html" / "kept");
    w.btnExport->click();
    ASSERT_EQ(errors_.size(), 1u);
    // What is wrong first, then the platform's own words.
    EXPECT_EQ(errors_.front().rfind("\"" + (web / "reelbook.html").string() + "\" is a folder, not a file\n\nCannot create", 0),
              0u)
        << errors_.front();
    errors_.clear();
    // The folder and the file inside it are untouched.
    EXPECT_TRUE(fs::is_directory(web / "reelbook.html" / "kept"));
    EXPECT_FALSE(w.boolExportAll);
}

TEST_F(ExportsWindowTest, HtmlListRefusesTheCataloguesOwnFiles) {
    TfrmReelbookMain& w = OpenSample();
    // The table's bytes are read first so the test can prove the refused export wrote nothing into
    // it.
    const std::string before = ReadFile("reelbook.dbf");
    Answer<QFileDialog>([&] { w.btnExport->click(); },
                        [&](QFileDialog& dialog) {
                            dialog.selectFile(QString::fromStdString((fs::current_path() / "reelbook.dbf").string()));
                            static_cast<QDialog&>(dialog).accept();
                        });
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_.front().find("is one of the catalogue's own files"), std::string::npos) << errors_.front();
    errors_.clear();
    EXPECT_EQ(ReadFile("reelbook.dbf"), before);
    EXPECT_FALSE(w.boolExportAll);
    // The search box finds "A02" from the lowercase text and lands on Casablanca.
    w.edSearch->setText(QStringLiteral("a02"));   // the window goes on working
    EXPECT_EQ(Title(), "Casablanca");
}

}  // namespace
