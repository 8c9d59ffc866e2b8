// The import dialog (preview, plan, summary) and the transfer buttons of the
// "iPhone and HTML" page: export through the save dialog, import through
// the open dialog and the import dialog, the window brought up to date.
// What the files hold is tested with the translators.
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <filesystem>
#include <fstream>

#include "csv_export.h"
#include "importDialog.h"
#include "main_window_fixture.h"
#include "transfer_formats.h"

namespace {

using namespace apptest;
namespace fs = std::filesystem;

// Writes the bytes unchanged in binary mode, so the test controls line ends and encoding; the
// temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before any dialog reads it.
void WriteFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The data rows are rows 2 to 5 of the file, counting the header as row 1; the preview shows only
// rows 2 to 4, because the refused row appears only in the summary and the notes.
const char* const kCsv =
    "Title,Genre,Location\n"
    "Alien,Horror,A01\n"          // there already
    "Heat,Action,\n"              // no location: a free slot
    "Metropolis,Sci-Fi,c4\n"      // normalised: C04
    "\xC5\x90rs\xC3\xA9g,Drama,A09\n";   // Ő cannot be stored

// A row of the preview: its five cells joined by "|".
std::string PreviewRow(const TImportDialog& dialog, int row) {
    // Cells are joined from column 0; the separator goes before every cell but the first, so five
    // columns give four bars.
    std::string line;
    for (int column = 0; column < dialog.Preview->columnCount(); ++column)
        line += (column ? "|" : "") + dialog.Preview->item(row, column)->text().toStdString();
    return line;
}

// An empty subclass gives these tests their own suite name while they use the main window
// fixture's Open, Answer and file helpers.
class ImportDialogTest : public MainWindowTest {};

TEST_F(ImportDialogTest, PreviewFollowsTheOptionsAndImportShowsTheSummary) {
    // The catalogue starts with Alien at A01, so the CSV's Alien row counts as already there, and
    // box A already has discs.
    TfrmReelbookMain& w = Open({{"Alien", "Horror", "A01"}, {"Jaws", "Thriller", "A02"}});
    WriteFile("discs.csv", kCsv);
    // Built directly instead of through the page's button, so ReadFile can be called and its
    // result checked at once.
    TImportDialog dialog(&w, w.catalogue, *shelfmate::FindTransferFormat("csv"), QStringLiteral("discs.csv"));
    ASSERT_TRUE(dialog.ReadFile());
    EXPECT_EQ(dialog.Description->text(), QStringLiteral("CSV, UTF-8, separated by commas, header row: 3 discs read"));
    ASSERT_EQ(dialog.Preview->rowCount(), 3);
    EXPECT_EQ(PreviewRow(dialog, 0), "row 2|Alien|Horror|A01|already there");
    // With the default choice, after the highest location, Heat gets C05: the highest location is
    // Metropolis's C04, which comes from this same file.
    EXPECT_EQ(PreviewRow(dialog, 1), "row 3|Heat|Action|C05|add, free slot");
    EXPECT_EQ(PreviewRow(dialog, 2), "row 4|Metropolis|Sci-Fi|C04|add");
    EXPECT_EQ(dialog.Summary->text().toStdString(),
              "2 to add, 1 already there, 1 free slot given, 1 refused: row 5 (Ő in title)");
    EXPECT_EQ(dialog.Notes->text().toStdString(), "Refused row 5: Ő in title");

    EXPECT_EQ(dialog.BoxChoice->itemText(0), QStringLiteral("after the highest location"));
    EXPECT_EQ(dialog.BoxChoice->itemText(2), QStringLiteral("free slots of box B"));
    // Index 2 picks the free slots of box B, and Heat moves to B01 because nothing is in box B.
    // The preview follows the change without another ReadFile.
    dialog.BoxChoice->setCurrentIndex(2);
    EXPECT_EQ(PreviewRow(dialog, 1), "row 3|Heat|Action|B01|add, free slot");
    // With replace checked, Alien is no longer matched against the existing A01 and becomes an
    // addition, so 2 to add becomes 3.
    dialog.ReplaceButton->setChecked(true);
    EXPECT_EQ(PreviewRow(dialog, 0), "row 2|Alien|Horror|A01|add");
    EXPECT_EQ(dialog.Summary->text().toStdString(), "3 to add, 1 free slot given, 1 refused: row 5 (Ő in title)");

    // After the click, "to add" becomes "added", the import button is hidden and Cancel becomes
    // Close, so the same dialog cannot import twice.
    dialog.ImportButton->click();
    EXPECT_EQ(dialog.Summary->text().toStdString(), "3 added, 1 free slot given, 1 refused: row 5 (Ő in title)");
    EXPECT_TRUE(dialog.Imported());
    EXPECT_FALSE(dialog.ImportButton->isVisible());
    EXPECT_EQ(dialog.CancelButton->text(), QStringLiteral("&Close"));
    // The total is 3, not the starting 2 plus 3, because the replace option dropped the discs that
    // were there.
    EXPECT_EQ(w.reelbook.RecCount(), 3);
    EXPECT_TRUE(fs::exists("reelbook.bak"));
}

TEST_F(ImportDialogTest, ARefusedFileChangesNothing) {
    TfrmReelbookMain& w = Open({{"Alien", "Horror", "A01"}});
    // The raw bytes are read before the dialog exists, so any write by the refused read or by the
    // click shows up as a difference at the end.
    const std::string before = ReadFile("reelbook.dbf");
    fs::copy_file(xbtest::FixturePath("tellico/books-small.tc"), "books.tc");
    const auto* tellico = shelfmate::FindTransferFormat("tellico");
    ASSERT_NE(tellico, nullptr);
    TImportDialog dialog(&w, w.catalogue, *tellico, QStringLiteral("books.tc"));
    EXPECT_FALSE(dialog.ReadFile());
    EXPECT_EQ(dialog.Description->text().toStdString(),
              "This is a Tellico book collection (type 2); only video collections (type 3) can be imported into the "
              "disc catalogue.");
    // The button is disabled, so the click below must change nothing; the byte comparison proves
    // that it did.
    EXPECT_FALSE(dialog.ImportButton->isEnabled());
    dialog.ImportButton->click();
    EXPECT_EQ(ReadFile("reelbook.dbf"), before);
}

TEST_F(ImportDialogTest, LongFilesShowProgressWhileRead) {
    TfrmReelbookMain& w = Open();
    std::string csv = "Title,Genre,Location\n";
    while (csv.size() < TImportDialog::kProgressFromBytes * 2) csv += "A title of some length,Drama,\n";
    WriteFile("long.csv", csv);
    TImportDialog dialog(&w, w.catalogue, *shelfmate::FindTransferFormat("csv"), QStringLiteral("long.csv"));
    // The zero-interval timer fires only when the event loop runs, which during ReadFile happens
    // only while the dialog processes events as it reads; a positive count shows the bar was
    // visible then.
    int shown = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { shown += dialog.Progress->isVisible(); });
    watch.start(0);
    ASSERT_TRUE(dialog.ReadFile());
    EXPECT_GT(shown, 0);
    // The bar is hidden again once reading has finished.
    EXPECT_FALSE(dialog.Progress->isVisible());
    EXPECT_EQ(dialog.Preview->rowCount(), TImportDialog::kPreviewRows);
}

// Answers the import dialog once it has read its file.
void WhenRead(TImportDialog& dialog, const std::function<void()>& then) {
    // A description starting with "Reading" means the dialog is still reading. The check is
    // retried every 5 ms by a single-shot timer whose context is the dialog, so Qt drops the retry
    // if the dialog is destroyed first; `then` is copied into the lambda because the caller's
    // reference may be gone by then.
    if (dialog.Description->text().startsWith(QStringLiteral("Reading"))) {
        QTimer::singleShot(5, &dialog, [&dialog, then] { WhenRead(dialog, then); });
        return;
    }
    // Runs once reading has finished, or at once if the description never said "Reading".
    then();
}

TEST_F(ImportDialogTest, TheButtonsExportAndImportThroughTheirDialogs) {
    TfrmReelbookMain& w = Open({{"Jaws", "Thriller", "A02"}, {"Alien", "Horror", "A01"}});
    // Index 1 selects location order; the change handler is called explicitly so the order is
    // applied before the export.
    w.cbxSearchtype->setCurrentIndex(1);   // location order
    w.cbxSearchtypeChange();

    // Export CSV...: the save dialog proposes "videos.csv"; the file holds
    // the discs in the order the search box names; a message says so.
    QString proposed, message;
    // Nested answers: the inner one handles the save dialog that the button opens, and the outer
    // one handles the message form shown after the file is written.
    Answer<TDialogForm>(
        [&] {
            Answer<QFileDialog>([&] { w.btExportCsv->click(); },
                                [&](QFileDialog& d) {
                                    // Read before selectFile replaces it, so `proposed` holds the
                                    // name the dialog suggested.
                                    proposed = d.selectedFiles().value(0);
                                    d.selectFile(QString::fromStdString(dir_.File("out.csv")));
                                    static_cast<QDialog&>(d).accept();
                                });
        },
        [&](TDialogForm& d) {
            if (auto* label = d.findChild<QLabel*>(QStringLiteral("Message"))) message = label->text();
            // The first button closes the message, which lets the button's click return.
            d.Buttons().front()->click();
        });
    EXPECT_TRUE(proposed.endsWith(QStringLiteral("/videos.csv"))) << proposed.toStdString();
    EXPECT_EQ(message, QStringLiteral("2 discs written to out.csv."));
    // Alien comes before Jaws, though Jaws was opened first, because of the location order; rows
    // end in CRLF and the Marked column is empty.
    EXPECT_EQ(ReadFile(dir_.File("out.csv")), "Title,Genre,Location,Marked\r\nAlien,Horror,A01,\r\nJaws,Thriller,A02,\r\n");

    // Import CSV...: the open dialog, then the import dialog; afterwards the
    // window shows the new box and genre.
    WriteFile("discs.csv", kCsv);
    Answer<TImportDialog>(
        [&] {
            Answer<QFileDialog>([&] { w.btImportCsv->click(); },
                                [&](QFileDialog& d) {
                                    d.selectFile(QString::fromStdString(dir_.File("discs.csv")));
                                    static_cast<QDialog&>(d).accept();
                                });
        },
        [&](TImportDialog& d) {
            // The import dialog is answered while its file may still be read, so WhenRead waits
            // before pressing Import and then Close.
            WhenRead(d, [&d] {
                d.ImportButton->click();
                d.CancelButton->click();
            });
        });
    // Two discs plus two added: Alien is already there, and the fifth row is refused; replace is
    // not set here.
    EXPECT_EQ(w.reelbook.RecCount(), 4);
    // Box C and the genre Sci-Fi come only from the imported rows, so finding them shows the
    // window's lists were reloaded.
    EXPECT_TRUE(Items(w.cboBoxNo).contains(QStringLiteral("C")));
    EXPECT_TRUE(Items(w.DBComboBox1).contains(QStringLiteral("Sci-Fi")));
    // Order 2 is the location order chosen through the search box above.
    EXPECT_EQ(w.reelbook.CurrentOrder(), 2) << "the search box still names the order";
}

TEST_F(ImportDialogTest, ImportTellicoLendsTheDiscsTheCollectionLends) {
    TfrmReelbookMain& w = Open();
    fs::copy_file(xbtest::FixturePath("tellico/videos-small.tc"), "videos.tc");
    QString summary;
    std::string lent;
    Answer<TImportDialog>(
        [&] {
            Answer<QFileDialog>([&] { w.btImportTellico->click(); },
                                [&](QFileDialog& d) {
                                    d.selectFile(QString::fromStdString(dir_.File("videos.tc")));
                                    static_cast<QDialog&>(d).accept();
                                });
        },
        [&](TImportDialog& d) {
            WhenRead(d, [&] {
                // Index 2 is the file's third entry, whose action cell names the borrower because
                // the collection lends that disc.
                lent = PreviewRow(d, 2);
                d.ImportButton->click();
                summary = d.Summary->text();
                d.CancelButton->click();
            });
        });
    EXPECT_EQ(lent, "entry 3|Ça|Horror|A03|add, lent to Anna Berg");
    EXPECT_EQ(summary, QStringLiteral("25 added, 1 title cut, 2 free slots given, 3 loans"));
    EXPECT_EQ(w.reelbook.RecCount(), 25);
    // The "3 loans" in the summary are open loans in the loans table afterwards, not just text in
    // the dialog.
    EXPECT_EQ(w.loans.OpenLoans().size(), 3u);
}

TEST_F(ImportDialogTest, ImportWaitsForTheDiscBeingEdited) {
    TfrmReelbookMain& w = Open({{"Alien", "Horror", "A01"}});
    // New puts the window into inserting a disc, so the import button answers with a message form
    // and opens no file dialog.
    w.btNew->click();
    QString message;
    Answer<TDialogForm>([&] { w.btImportCsv->click(); },
                        [&](TDialogForm& d) {
                            if (auto* label = d.findChild<QLabel*>(QStringLiteral("Message"))) message = label->text();
                            d.Buttons().front()->click();
                        });
    EXPECT_EQ(message, QStringLiteral("Save or cancel the disc being edited first."));
    // Cancel drops the unsaved new disc and returns the window to browsing.
    w.btCancel->click();
}

}  // namespace
