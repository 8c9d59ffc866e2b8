// The import dialog on the sample catalogue: a small spreadsheet export
// read, its preview as the catalogue would get it (a disc already there, a
// location normalised, free slots given, a title cut, a row refused, a disc
// that is lent), once
// merged and once replacing the catalogue with the free slots of box E.
// Nothing is imported.
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QTemporaryDir>

#include "frmReelbookUnit.h"
#include "importDialog.h"
#include "screenshot_shots.h"
#include "transfer_formats.h"
#include "transfer_loans.h"

namespace screenshot {

bool ShootTransfer(TfrmReelbookMain& window, const QDir& folder) {
    QTemporaryDir work;
    if (!work.isValid()) return false;
    const QString path = QDir(work.path()).filePath(QStringLiteral("my-discs.csv"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write("Title;Genre;Location;Year;Borrower;Loan Date\r\n"
               "Casablanca;Drama;A01;1942;;\r\n"
               "Am\xC3\xA9lie;Comedy;b7;2001;;\r\n"
               "\"Crouching Tiger, Hidden Dragon\";Action;;2000;;\r\n"
               "Dr. Strangelove or: How I Learned to Stop Worrying and Love the Bomb;Comedy;;1964;;\r\n"
               "\xC5\x81\xC3\xB3" "d\xC5\xBA Diaries;Documentary;C12;2015;;\r\n"
               "Spirited Away;Animation;;2001;J\xC3\xB6rg M\xC3\xBCller;2026-12-01\r\n");
    file.close();
    // The window's loans, as its Import CSV button gives them.
    shelfmate::CatalogueLoans loans(window.loans);
    TImportDialog dialog(&window, window.catalogue, *shelfmate::FindTransferFormat("csv"), path, &loans);
    if (!dialog.ReadFile()) return false;
    WaitForExposure(dialog);
    bool ok = Save(dialog, folder, QStringLiteral("import-dialog-merge.png"));
    dialog.ReplaceButton->setChecked(true);
    dialog.BoxChoice->setCurrentIndex('E' - 'A' + 1);
    QCoreApplication::processEvents();
    ok = Save(dialog, folder, QStringLiteral("import-dialog-replace.png")) && ok;
    return ok;
}

}  // namespace screenshot
