// Loans in the main window, offscreen: Lend (Ctrl+L) through its dialog,
// the editor's line, the grid's lent rows, the box map, the "Loans" page
// with Return, the click that moves the grid and the overdue rows, edits
// carried into the loan, the printed list as PDF, and a damaged loans table.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <cstring>

#include "boxMapPage.h"
#include "lendDialog.h"
#include "loansPage.h"
#include "main_window_fixture.h"
#include "pdf_words.h"
#include "tz_grid.h"

namespace {

using namespace apptest;
using shelfmate::LoanDate;
using shelfmate::Today;

// Kept in title order at record numbers 1 to 4, so WriteLoans can name Brazil as 2, Casablanca as
// 3 and Dune as 4.
const std::vector<Disc> kDiscs = {
    {"Alien", "Sci-Fi", "A01"}, {"Brazil", "Comedy", "A02"}, {"Casablanca", "Drama", "A03"}, {"Dune", "Sci-Fi", "B01"}};

class LoansWindowTest : public MainWindowTest {
protected:
    // Loans made before the window opens, as an earlier run left them.
    static void WriteLoans(const std::vector<std::pair<int32_t, shelfmate::LendRequest>>& loans) {
        // Loads the catalogue and opens the loans table outside any window, so the loans are on
        // disk before Open reads them; ASSERT_TRUE returns from this void function on failure, and
        // then no loan is written.
        shelfmate::Catalogue catalogue;
        catalogue.Load();
        shelfmate::Loans table(catalogue);
        ASSERT_TRUE(table.Open());
        // `disc` is the catalogue record number of the disc being lent.
        for (const auto& [disc, request] : loans) table.Lend(disc, request);
    }

    TLoansPage& ShowLoansPage() {
        auto* page = qobject_cast<TLoansPage*>(window_->tsLoans);
        EXPECT_NE(page, nullptr);
        window_->PageControl1->setCurrentWidget(page);
        // Processing events lets work queued by the page change run before the test reads the
        // page.
        QApplication::processEvents();
        return *page;
    }

    // The grid's row of the current record.
    xbqt::TTzGrid::RowStyle CurrentRowStyle() const {
        // ActiveRecord is the data link's buffer row of the current record, which is the grid row
        // that shows it.
        return window_->VideoNameGrid->RowStyleAt(window_->VideoNameGrid->DataLink().ActiveRecord());
    }

    void GoTo(const char* title) {
        window_->edSearch->setText(QLatin1String(title));
        QApplication::processEvents();
        // Only the typed length is compared, since Title() can hold more than the prefix typed.
        ASSERT_EQ(Title().substr(0, std::strlen(title)), title);
    }

    // Ctrl+L in the grid, the main window being the active one.
    void PressCtrlL() {
        // A dialog answered earlier can leave another window active; the main window is activated
        // first so that the key reaches it as it would for a user.
        window_->activateWindow();
        QApplication::processEvents();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_L, Qt::ControlModifier);
        QApplication::sendEvent(window_->VideoNameGrid, &press);
    }

    // Presses Ctrl+L and fills the dialog with `fill`, which must close it.
    void LendWithDialog(const std::function<void(TLendDialog&)>& fill) {
        Answer<TLendDialog>([this] { PressCtrlL(); }, fill);
        // Lets the window update its label, buttons and grid after the dialog has closed.
        QApplication::processEvents();
    }

    std::vector<std::string> PageRows(TLoansPage& page) const {
        std::vector<std::string> rows;
        for (int r = 0; r < page.LoanGrid->rowCount(); ++r) {
            std::string row;
            // Hidden columns are skipped. The separator depends on the column index `c`, not on
            // how many cells are already in the row.
            for (int c = 0; c < page.LoanGrid->columnCount(); ++c)
                if (!page.LoanGrid->isColumnHidden(c))
                    row += (c ? "|" : "") + page.LoanGrid->item(r, c)->text().toStdString();
            rows.push_back(row);
        }
        return rows;
    }
};

TEST_F(LoansWindowTest, LendThroughTheDialogAndTheDiscShowsLentEverywhere) {
    TfrmReelbookMain& w = Open(kDiscs);
    GoTo("Casablanca");
    EXPECT_TRUE(w.btLend->isVisible());
    EXPECT_EQ(w.lbLent->text(), QString());

    // A refused loan keeps the dialog open with the reason; a name the code
    // page cannot hold is refused too.
    LendWithDialog([](TLendDialog& d) {
        // The dialog names the disc with its location in brackets.
        EXPECT_EQ(d.lbDisc->text(), QStringLiteral("Casablanca (A03)"));
        EXPECT_TRUE(d.cbxDue->isChecked());
        // By default the due box is checked and the due date is 14 days after the lent date.
        EXPECT_EQ(d.edDue->date(), d.edLent->date().addDays(14));
        // The first OK has an empty borrower and must keep the dialog open with the reason.
        d.Buttons->button(QDialogButtonBox::Ok)->click();
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.lbProblem->text(), QStringLiteral("The borrower's name is empty."));
        d.cbBorrower->setEditText(QStringLiteral("\u0416enya"));
        d.Buttons->button(QDialogButtonBox::Ok)->click();
        // The name holds a character the code page cannot store, so it is refused by a check
        // separate from the empty-name one.
        EXPECT_NE(d.lbProblem->text().indexOf(QStringLiteral("code page cannot hold")), -1) << d.lbProblem->text().toStdString();
        d.cbBorrower->setEditText(QStringLiteral("Ren\u00E9"));
        d.edNote->setText(QStringLiteral("blue bag"));
        d.Buttons->button(QDialogButtonBox::Ok)->click();
        EXPECT_FALSE(d.isVisible());
    });
    // Only the third, accepted try made a loan.
    ASSERT_EQ(w.loans.OpenLoans().size(), 1u);
    const shelfmate::Loan& loan = *w.loans.OpenLoans().front();
    EXPECT_EQ(loan.borrower, "Ren\xE9");
    EXPECT_EQ(loan.note, "blue bag");
    EXPECT_EQ(loan.due, Today().AddDays(14));

    const QString since = QString::fromStdString(Today().Text());
    EXPECT_EQ(w.lbLent->text(), QStringLiteral("Lent to Ren\u00E9 since ") + since);
    EXPECT_TRUE(w.btReturn->isVisible());
    EXPECT_FALSE(w.btLend->isVisible());
    const xbqt::TTzGrid::RowStyle style = CurrentRowStyle();
    EXPECT_TRUE(style.italic);
    // The current row is drawn italic with the "lent" marker, and its tooltip gathers the since
    // date, the due date and the note.
    EXPECT_EQ(style.marker, QStringLiteral("lent"));
    EXPECT_EQ(style.toolTip, QStringLiteral("Lent to Ren\u00E9 since %1\nDue back %2\nblue bag")
                                 .arg(since, QString::fromStdString(Today().AddDays(14).Text())));
    EXPECT_FALSE(w.VideoNameGrid->RowStyleAt(0).italic);   // Alien is not lent

    auto* boxMap = qobject_cast<TBoxMapPage*>(w.tsBoxMap);
    w.PageControl1->setCurrentWidget(boxMap);
    QApplication::processEvents();
    // Box A's slot 3 is Casablanca at A03; the arrow and the italic font mark it as lent, while
    // Alien in slot 1 stays plain.
    boxMap->ShowBox('A');
    EXPECT_EQ(boxMap->SlotItem(3)->text(), QStringLiteral("03 \u2197 Casablanca"));
    EXPECT_TRUE(boxMap->SlotItem(3)->font().italic());
    EXPECT_EQ(boxMap->SlotItem(1)->text(), QStringLiteral("01 Alien"));
    EXPECT_NE(boxMap->lbCounts->text().indexOf(QStringLiteral("1 lent")), -1);

    // Ctrl+L on a lent disc says so instead of opening the dialog.
    Answer<QMessageBox>([this] { PressCtrlL(); },
        [](QMessageBox& box) {
            EXPECT_NE(box.text().indexOf(QStringLiteral("already lent")), -1);
            box.accept();
        });
}

TEST_F(LoansWindowTest, LoansPageReturnsMovesTheGridAndHighlightsOverdue) {
    WriteCatalogue(kDiscs);
    // Dune (4) was lent in 2020 with a due date long past, and Brazil (2) was lent today with no
    // due date; the page lists them in that order.
    WriteLoans({{4, {"Bob", {2020, 1, 1}, {2020, 1, 15}, ""}}, {2, {"Ann", Today(), {}, ""}}});
    TfrmReelbookMain& w = Open();
    TLoansPage& page = ShowLoansPage();
    const std::string lent2020 = LoanDate{2020, 1, 1}.Text(), due2020 = LoanDate{2020, 1, 15}.Text();
    EXPECT_EQ(PageRows(page), (std::vector<std::string>{"Dune|B01|Bob|" + lent2020 + "|" + due2020,
                                                        "Brazil|A02|Ann|" + Today().Text() + "|"}));
    // All cells of a row share one background, and the two rows differ because only Dune's loan is
    // overdue.
    EXPECT_EQ(page.LoanGrid->item(0, 4)->background().color(), page.LoanGrid->item(0, 0)->background().color());
    EXPECT_NE(page.LoanGrid->item(0, 0)->background().color(), page.LoanGrid->item(1, 0)->background().color())
        << "the overdue loan stands out";
    EXPECT_EQ(page.lbLoansStatus->text(), QStringLiteral("2 discs lent, 1 overdue"));

    // A click on a loan takes the grid to its disc.
    page.LoanGrid->scrollToItem(page.LoanGrid->item(0, 0));
    emit page.LoanGrid->cellClicked(0, 0);
    QApplication::processEvents();
    EXPECT_EQ(Title(), "Dune");
    // The grid marks the current disc as overdue, not just lent.
    EXPECT_EQ(CurrentRowStyle().marker, QStringLiteral("overdue"));

    // Return from the page, after the question; the loan goes to the history.
    page.LoanGrid->selectRow(0);
    EXPECT_TRUE(page.btReturnLoan->isEnabled());
    Answer<TDialogForm>([&] { page.btReturnLoan->click(); },
                        [](TDialogForm& question) {
                            EXPECT_EQ(question.windowTitle(), QStringLiteral("Return Disc"));
                            // The first button confirms the return.
                            question.Buttons().front()->click();
                        });
    QApplication::processEvents();
    EXPECT_EQ(PageRows(page), (std::vector<std::string>{"Brazil|A02|Ann|" + Today().Text() + "|"}));
    EXPECT_EQ(w.lbLent->text(), QString());
    // With history shown, returned loans are listed too, with a column for the return date.
    page.cbxHistory->setChecked(true);
    QApplication::processEvents();
    EXPECT_EQ(PageRows(page).back(), "Dune|B01|Bob|" + lent2020 + "|" + due2020 + "|" + Today().Text());
}

TEST_F(LoansWindowTest, EditsAndEraseDeletesKeepTheLoanWithItsDisc) {
    // Alien, the fourth value true, is marked for deletion, so the erase removes it and Brazil
    // moves from record 2 to record 1.
    WriteCatalogue({{"Alien", "Sci-Fi", "A01", true}, {"Brazil", "Comedy", "A02"}});
    WriteLoans({{2, {"Ann", Today(), {}, ""}}});
    TfrmReelbookMain& w = Open();
    GoTo("Brazil");
    Retype(w.DBEdit1, QStringLiteral("Brazil (1985)"));
    Retype(w.DBEdit3, QStringLiteral("A09"));
    // The new title and location are saved before the erase.
    w.btSaveClick();
    // Erase Deletes asks first; OK erases.
    Answer<TDialogForm>([&] { w.btPack->click(); }, [](TDialogForm& question) { question.Buttons().at(0)->click(); });
    QApplication::processEvents();
    EXPECT_EQ(w.reelbook.RecCount(), 1);
    TLoansPage& page = ShowLoansPage();
    // The page shows the new title and location, so the loan follows the disc's data.
    EXPECT_EQ(PageRows(page), (std::vector<std::string>{"Brazil (1985)|A09|Ann|" + Today().Text() + "|"}));
    // After the erase the loan is found under record 1, Brazil's new number.
    EXPECT_EQ(w.loans.OpenLoanOf(1)->borrower, "Ann");
    EXPECT_EQ(w.lbLent->text().left(11), QStringLiteral("Lent to Ann"));
}

TEST_F(LoansWindowTest, PrintedListAsPdf) {
    WriteCatalogue(kDiscs);
    WriteLoans({{3, {"Ann", {2025, 5, 1}, {2025, 5, 15}, ""}}});
    TfrmReelbookMain& w = Open();
    const std::string pdf = dir_.File("loans.pdf");
    // An older list of the same name is replaced.
    xbtest::WriteBytes(pdf, {'%', 'P', 'D', 'F', '-', 'o', 'l', 'd'});
    ASSERT_TRUE(w.SaveLoansPdf(QString::fromStdString(pdf)));
    const std::vector<xbtest::PdfPage> pages = xbtest::ReadPdfWords(pdf);
    ASSERT_EQ(pages.size(), 1u);
    std::string words;
    for (const xbtest::PdfWord& word : pages[0].words) words += word.text + " ";
    EXPECT_NE(words.find("Loans on " + Today().Text()), std::string::npos) << words;
    // Dates print month first. The due date in May 2025 has passed, so the line ends with
    // "overdue".
    EXPECT_NE(words.find("Casablanca A03 Ann 05/01/2025 05/15/2025 overdue"), std::string::npos) << words;

    // The program's own files (no file that is not a PDF) are never a target.
    EXPECT_FALSE(w.SaveLoansPdf(QStringLiteral("reelbook.dbf")));
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find("reelbook.dbf"), std::string::npos) << errors_[0];
    errors_.clear();
    // The first byte of the catalogue is unchanged, so the refused save wrote nothing to it.
    EXPECT_EQ(xbtest::ReadBytes(dir_.File("reelbook.dbf")).at(0), 0x03);
}

TEST_F(LoansWindowTest, DamagedLoansTableLeavesTheCatalogueWorking) {
    // A loans file that cannot be read as a table.
    xbtest::WriteBytes(dir_.File("loans.dbf"), std::vector<uint8_t>(64, 0xEE));
    TfrmReelbookMain& w = Open(kDiscs);
    EXPECT_EQ(w.lbLent->text(), QStringLiteral("Loans unavailable"));
    EXPECT_NE(w.lbLent->toolTip().indexOf(QStringLiteral("Error # ")), -1) << w.lbLent->toolTip().toStdString();
    // Lending is disabled while the loans table cannot be used, and the label's tooltip carries
    // the error.
    EXPECT_FALSE(w.btLend->isEnabled());
    TLoansPage& page = ShowLoansPage();
    EXPECT_EQ(page.lbLoansStatus->text().left(19), QStringLiteral("Loans unavailable: "));
    EXPECT_FALSE(page.btLendDisc->isEnabled());
    // Adding a disc still works while the loans table cannot be used.
    AddDisc(QStringLiteral("Eraserhead"), QStringLiteral("Drama"));
    EXPECT_EQ(w.reelbook.RecCount(), 5);
    // The damaged file keeps exactly the bytes written above: neither opening the window nor
    // adding a disc rewrote it.
    EXPECT_EQ(xbtest::ReadBytes(dir_.File("loans.dbf")), std::vector<uint8_t>(64, 0xEE));
}

}  // namespace
