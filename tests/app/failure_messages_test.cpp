// What the window says when something stands in the user's way: another
// copy holding the catalogue, an engine failure that ends the program, a
// table opened over a disagreement. The plain sentence comes first, the
// engine's numbered message after it.
#include <sys/file.h>
#include <fcntl.h>

#include <QMessageBox>

#include "main_window_fixture.h"
#include "program.h"

namespace {

using namespace apptest;

const char* const kBusy = "The catalogue is open in another window or program; close it and try again";

TEST_F(MainWindowTest, ASecondCopySaysFirstThatTheCatalogueIsOpenElsewhere) {
    WriteCatalogue({{"Jaws", "Thriller", "A01"}});
    const int other = ::open("reelbook.dbf", O_RDWR);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    Open();
    ::close(other);
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_.front().rfind(std::string(kBusy) + "\n\nError # 32 (File sharing violation)\r\n", 0), 0u)
        << errors_.front();
    errors_.clear();
}

TEST_F(MainWindowTest, TheHaltBoxSaysThePlainSentenceFirst) {
    QString text;
    Answer<QMessageBox>(
        [] {
            app::ShowProgramHalted(32, "Error # 32 (File sharing violation)\r\n"
                                       "Failure to open /home/u/reelbook.dbf [USE/OpenDbf]");
        },
        [&](QMessageBox& box) {
            text = box.text();
            EXPECT_EQ(box.windowTitle(), QStringLiteral("Program halted."));
            box.accept();
        });
    EXPECT_EQ(text, QString::fromLatin1(kBusy) +
                        QStringLiteral("\n\nError # 32 (File sharing violation)\n"
                                       "Failure to open /home/u/reelbook.dbf [USE/OpenDbf]"));
}

TEST_F(MainWindowTest, WarningsOfTheTablesOpenedAreShownOnce) {
    TfrmReelbookMain& w = Open({{"Jaws", "Thriller", "A01"}});
    xb::AddOpenWarning("\"reelbook.dbf\" holds 2 records but its header counts 1");
    QString text;
    Answer<QMessageBox>([&] { w.btnReload->click(); },
                        [&](QMessageBox& box) {
                            text = box.text();
                            box.accept();
                        });
    EXPECT_EQ(text, QStringLiteral("\"reelbook.dbf\" holds 2 records but its header counts 1"));
    w.btnReload->click();   // a box here would be left open and fail the test
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
