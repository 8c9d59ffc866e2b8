// The import dialog for a CSV file or a Tellico collection: the file is read
// (with a progress bar on long files, Cancel stops it), then the dialog
// shows how it was read, a preview of its first rows as the catalogue will
// get them, and what the import will do; Merge or Replace and the box for
// discs without a location change the plan at once. "Import" writes it,
// all or nothing, and the summary stays on screen until "Close".
#pragma once

#include <QDialog>
#include <atomic>
#include <memory>

#include "catalogue.h"
#include "transfer_apply.h"
#include "transfer_formats.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableWidget;

class TImportDialog : public QDialog {
    Q_OBJECT
public:
    // From this many bytes on, reading shows its progress.
    static constexpr std::uint64_t kProgressFromBytes = 512 * 1024;
    // Rows shown in the preview.
    static constexpr int kPreviewRows = 200;

    // `loans` may be null: the file's loans are then left out (and said so).
    TImportDialog(QWidget* owner, shelfmate::Catalogue& catalogue, const shelfmate::TransferFormat& format,
                  const QString& path, shelfmate::TransferLoans* loans = nullptr);
    ~TImportDialog() override;

    // Reads the file and fills the preview; false when the file is refused
    // or the reading was cancelled (the dialog then says why, or closes).
    bool ReadFile();
    // The import itself (the "Import" button).
    void Import();
    bool Imported() const { return imported_; }

    QLabel* Description = nullptr;     // how the file was read, or why it is refused
    QRadioButton* MergeButton = nullptr;
    QRadioButton* ReplaceButton = nullptr;
    QComboBox* BoxChoice = nullptr;    // 0: New Disk's rule, then A..Z
    QTableWidget* Preview = nullptr;
    QLabel* Summary = nullptr;         // the plan's summary, the import's after it
    QLabel* Notes = nullptr;           // refused rows and what is left out
    QProgressBar* Progress = nullptr;
    QPushButton* ImportButton = nullptr;
    QPushButton* CancelButton = nullptr;

protected:
    void reject() override;

private:
    void Replan();
    void ShowPlan();
    void ShowProgress(std::uint64_t done, std::uint64_t total, const QString& what);

    shelfmate::Catalogue& catalogue_;
    const shelfmate::TransferFormat& format_;
    QString path_;
    shelfmate::TransferLoans* loans_;
    shelfmate::ImportReading reading_;
    shelfmate::ExportCatalogue existing_;
    shelfmate::ImportPlan plan_;
    std::atomic<bool> cancel_{false};
    bool busy_ = false;
    bool imported_ = false;
};
