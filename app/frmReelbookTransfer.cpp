// The main window's transfers: the catalogue out as CSV or as a Tellico
// collection, and in from either, on the "iPhone and HTML" page between its
// two buttons. The files are read and written by the translators
// (app/commands/transfer_apply.h); here are the file dialogs, the import
// dialog and the window brought up to date afterwards.
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>

#include "ansi_text.h"
#include "data_control_errors.h"
#include "frmReelbookUnit.h"
#include "importDialog.h"
#include "platform_fonts.h"
#include "transfer_apply.h"
#include "transfer_formats.h"
#include "transfer_loans.h"
#include "tzdialog.h"
#ifdef SHELFMATE_TELLICO
#include "tellico_import.h"
#endif

namespace {

// The file dialogs are Qt's own, as for the other exports: the same on
// every desktop and reachable by the window tests.
void UseOwnDialog(QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setObjectName(QStringLiteral("TransferFileDialog"));
}

const QString kWithByteOrderMark = QStringLiteral("CSV with a byte-order mark, for spreadsheets that need one (*.csv)");

}  // namespace

void TfrmReelbookMain::CreateTransferControls() {
#ifdef SHELFMATE_TELLICO
    shelfmate::RegisterTellicoFormats();
#endif
    // A row of small buttons in the free band between the page's two.
    const QFont font = xbqt::PlatformFont(QStringLiteral("MS Sans Serif"), 10, true);
    auto button = [&](const char* name, int x, const QString& text) {
        auto* b = new QPushButton(text, TabSheet3);
        b->setObjectName(QLatin1String(name));
        b->setFont(font);
        b->setGeometry(x, 84, 100, 25);
        return b;
    };
    btExportCsv = button("btExportCsv", 8, QStringLiteral("Export CSV..."));
    btExportTellico = button("btExportTellico", 111, QStringLiteral("Export Tellico..."));
    btImportCsv = button("btImportCsv", 214, QStringLiteral("Import CSV..."));
    btImportTellico = button("btImportTellico", 317, QStringLiteral("Import Tellico..."));
    const bool tellico = shelfmate::FindTransferFormat("tellico") != nullptr;
    btExportTellico->setEnabled(tellico);
    btImportTellico->setEnabled(tellico);
    connect(btExportCsv, &QPushButton::clicked, this, &TfrmReelbookMain::btExportCsvClick);
    connect(btExportTellico, &QPushButton::clicked, this, &TfrmReelbookMain::btExportTellicoClick);
    connect(btImportCsv, &QPushButton::clicked, this, &TfrmReelbookMain::btImportCsvClick);
    connect(btImportTellico, &QPushButton::clicked, this, &TfrmReelbookMain::btImportTellicoClick);
}

void TfrmReelbookMain::btExportCsvClick() { ExportTransfer("csv"); }
void TfrmReelbookMain::btExportTellicoClick() { ExportTransfer("tellico"); }
void TfrmReelbookMain::btImportCsvClick() { ImportTransfer("csv"); }
void TfrmReelbookMain::btImportTellicoClick() { ImportTransfer("tellico"); }

void TfrmReelbookMain::ExportTransfer(const char* name) {
    const shelfmate::TransferFormat* format = shelfmate::FindTransferFormat(name);
    if (format == nullptr) return;
    const QString title = QStringLiteral("Export %1").arg(QString::fromStdString(format->title));
    QFileDialog dialog(this, title);
    UseOwnDialog(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QStringList filters{QString::fromStdString(format->fileFilter)};
    if (format->name == "csv") filters << kWithByteOrderMark;
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(QString::fromStdString(format->exportSuffix).mid(1));
    dialog.selectFile(QStringLiteral("videos") + QString::fromStdString(format->exportSuffix));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString path = dialog.selectedFiles().constFirst();
    shelfmate::ExportOptions options;
    options.byteOrderMark = dialog.selectedNameFilter() == kWithByteOrderMark;

    std::size_t written = 0;
    const bool done = xbqt::RunDataAction([&] {
        // The discs in the order the search box names, as the other lists.
        const shelfmate::SearchType order = catalogue.CurrentSearchType();
        shelfmate::CatalogueLoans transferLoans(loans);
        const shelfmate::ExportCatalogue rows =
            shelfmate::ReadCatalogue(catalogue, &order, loans.Available() ? &transferLoans : nullptr);
        shelfmate::WriteExportFile(catalogue, QFile::encodeName(path).toStdString(),
                                   format->makeExporter()->Write(rows, options));
        written = rows.discs.size();
    });
    if (!done) return;
    ChoiceDialog(title, QStringLiteral("!"),
                 QStringLiteral("%1 discs written to %2.").arg(written).arg(QFileInfo(path).fileName()),
                 QStringLiteral("OK"));
}

void TfrmReelbookMain::ImportTransfer(const char* name) {
    const shelfmate::TransferFormat* format = shelfmate::FindTransferFormat(name);
    if (format == nullptr) return;
    const QString title = QStringLiteral("Import %1").arg(QString::fromStdString(format->title));
    const dataset::DataSetState state = reelbook.State();
    if (state == dataset::DataSetState::Edit || state == dataset::DataSetState::Insert) {
        ChoiceDialog(title, QStringLiteral("!"),
                     QStringLiteral("Save or cancel the disc being edited first."), QStringLiteral("OK"));
        return;
    }
    QFileDialog dialog(this, title);
    UseOwnDialog(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QString::fromStdString(format->fileFilter), QStringLiteral("All files (*)")});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;

    // The file's loans go into the loans table when it can be used.
    shelfmate::CatalogueLoans transferLoans(loans);
    TImportDialog import(this, catalogue, *format, dialog.selectedFiles().constFirst(),
                         loans.Available() ? &transferLoans : nullptr);
    import.setWindowModality(Qt::ApplicationModal);
    import.ReadFile();
    if (import.result() == QDialog::Rejected && !import.isVisible()) return;   // reading cancelled
    import.exec();
    if (!import.Imported()) return;
    // The import loaded the catalogue again: the window shows its lists,
    // and the search goes on in the order its list names.
    Run([this] { ShowCatalogueLists(); });
    cbxSearchtypeChange();
    UpdateButtons();
    BoxMapFollowCatalogue();
    LoansFollowCatalogue();
}
