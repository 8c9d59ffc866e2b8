// Lent discs on the sample catalogue: the Lend dialog, the grid's lent rows
// with the editor's "Lent to ..." line, the box map's lent slots, the
// "Loans" page (an overdue loan, a loan whose disc left the catalogue, the
// history) and the printed list's preview.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <cstdio>

#include "boxMapPage.h"
#include "frmReelbookUnit.h"
#include "lendDialog.h"
#include "loansPage.h"
#include "screenshot_shots.h"

namespace screenshot {

namespace {

// The record of the first disc with this title, 0 when there is none.
int32_t RecordOf(TfrmReelbookMain& window, const char* title) {
    int32_t found = 0;
    window.catalogue.ScanDiscs([&](int32_t record, bool deleted, const std::string& t, const std::string&) {
        if (found == 0 && !deleted && t == title) found = record;
    });
    return found;
}

bool Lend(TfrmReelbookMain& window, const char* title, const char* borrower, int lentDaysAgo, int dueInDays) {
    const int32_t disc = RecordOf(window, title);
    if (disc == 0) {
        std::printf("FAILED no disc %s in the sample\n", title);
        return false;
    }
    const shelfmate::LoanDate today = shelfmate::Today();
    try {
        window.loans.Lend(disc, {borrower, today.AddDays(-lentDaysAgo), today.AddDays(dueInDays - lentDaysAgo), ""});
    } catch (const std::exception& e) {
        std::printf("FAILED lending %s: %s\n", title, e.what());
        return false;
    }
    return true;
}

}  // namespace

bool ShootLoans(TfrmReelbookMain& window, const QDir& folder) {
    // The dialog as Ctrl+L opens it, filled in.
    bool ok = Lend(window, "12 Angry Men", "Nora Quist", 3, 14);
    {
        TLendDialog dialog(QStringLiteral("2001: A Space Odyssey (C21)"), window.loans.Borrowers(),
                           QDate::currentDate(), &window);
        dialog.show();
        dialog.cbBorrower->setEditText(QStringLiteral("Bram"));
        dialog.edNote->setText(QStringLiteral("in the blue bag"));
        WaitForExposure(dialog);
        ok = Save(dialog, folder, QStringLiteral("lend-dialog.png")) && ok;
        dialog.reject();
    }
    // Lent discs at the top of the grid, one overdue; the editor on one.
    ok = Lend(window, "101 Dalmatians", "Bram Ostler", 30, 14) && ok;
    ok = Lend(window, "A Beautiful Mind", "Nora Quist", 5, 0) && ok;
    ok = Lend(window, "Casablanca", "Ines Varga", 2, 21) && ok;
    window.edSearch->setText(QStringLiteral("12"));
    window.PageControl1->setCurrentIndex(0);
    QCoreApplication::processEvents();
    ok = Save(window, folder, QStringLiteral("main-window-lent-rows.png")) && ok;

    // The box map of the lent discs' box.
    if (auto* boxMap = qobject_cast<TBoxMapPage*>(window.tsBoxMap)) {
        window.PageControl1->setCurrentWidget(boxMap);
        QCoreApplication::processEvents();
        boxMap->ShowBox(window.loans.OpenLoanOf(RecordOf(window, "Casablanca"))->location[0]);
        QCoreApplication::processEvents();
        ok = Save(*window.Panel6, folder, QStringLiteral("box-map-lent-slots.png")) && ok;
    }

    // A returned loan for the history, and a lent disc that leaves the
    // catalogue (marked for deletion, erased).
    const int32_t casablanca = RecordOf(window, "Casablanca");
    window.loans.Return(casablanca, shelfmate::Today());
    ok = Lend(window, "Casablanca", "Ines Varga", 0, 14) && ok;
    const int32_t gone = RecordOf(window, "Airplane!");
    ok = Lend(window, "Airplane!", "Otto Brandt", 10, 7) && ok;
    window.reelbook.Go(gone);
    window.catalogue.MarkForDeletion();
    window.catalogue.EraseDeletes();
    auto* page = qobject_cast<TLoansPage*>(window.tsLoans);
    if (page == nullptr) return false;
    window.PageControl1->setCurrentWidget(page);
    QCoreApplication::processEvents();
    ok = Save(window, folder, QStringLiteral("main-window-loans.png")) && ok;
    ok = Save(*window.Panel6, folder, QStringLiteral("loans-page.png")) && ok;
    page->cbxHistory->setChecked(true);
    QCoreApplication::processEvents();
    ok = Save(*window.Panel6, folder, QStringLiteral("loans-page-history.png")) && ok;
    page->cbxHistory->setChecked(false);
    ok = ShootPreview(*page->btLoansPreview, 0, folder, QStringLiteral("preview-loans-list.png")) && ok;
    window.PageControl1->setCurrentIndex(0);
    QCoreApplication::processEvents();
    return ok;
}

}  // namespace screenshot
