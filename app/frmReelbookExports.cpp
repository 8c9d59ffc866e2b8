// The main window's commands of the "iPhone and HTML" page: the phone app's
// "videos.txt" and the HTML list. The files are written by the export
// commands (app/commands); here are the questions and dialogs around them.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <filesystem>

#include "ansi_text.h"
#include "frmReelbookUnit.h"
#include "html_list_export.h"
#include "phone_list_export.h"
#include "program.h"
#include "tzdialog.h"

namespace {

// The file dialogs are Qt's own (not the desktop's), the same on every
// platform and reachable by the window tests.
void UseOwnDialog(QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setObjectName(QStringLiteral("ExportFileDialog"));
}

}  // namespace

void TfrmReelbookMain::btOutputToiPhoneClick() {
    std::string path;
    // The export puts the order, position and views back also when it fails;
    // a failure is shown and neither the message nor the dialog follows.
    if (!app::RunCommand([&] { path = shelfmate::ExportPhoneList(reelbook); }) || path.empty()) return;

    ChoiceDialog(QString::fromLatin1(shelfmate::kPhoneMessageCaption), QStringLiteral("!"),
                 xbqt::AnsiToQString(shelfmate::PhoneInstructions()), QStringLiteral("OK"));

    // Starts in the export folder so that the file can be dragged from it;
    // whatever the user does there is not used.
    QFileDialog dialog(this, QString::fromLatin1(shelfmate::kPhoneOpenDialogTitle),
                       QFile::decodeName(std::filesystem::path(path).parent_path().string().c_str()));
    UseOwnDialog(dialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.selectFile(QString::fromLatin1(shelfmate::kPhoneFile));
    dialog.exec();
}

void TfrmReelbookMain::btnExportClick() {
    boolExportAll = true;
    // A file the catalogue needs (the table, an index, the backup, a file
    // the program holds open) is refused by the export with a message.
    app::RunCommand([this] {
        const std::string webFolder = shelfmate::HtmlWebFolder();
        std::error_code error;
        if (std::filesystem::is_directory(webFolder, error)) {
            shelfmate::ExportHtmlList(reelbook, webFolder + shelfmate::kHtmlWebFile);
            return;
        }
        QFileDialog dialog(this);
        UseOwnDialog(dialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // An existing file is replaced without a question.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        dialog.selectFile(QString::fromLatin1(shelfmate::kHtmlProposedFile));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
        shelfmate::ExportHtmlList(reelbook, QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString());
    });
    boolExportAll = false;
}
