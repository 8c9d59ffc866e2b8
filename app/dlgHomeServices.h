// The labels dialog "Prepare DVD Labels": builds the list of number labels
// of one box and prints it a sheet of 72 labels at a time.
//
// Made at every opening and destroyed when it closes, so every opening has
// the main window's box letters of that moment, "Romdex 80" selected and an
// empty list; the list of the last opening is left in "vhomelabels.dbf".
// The table work is HomeLabels' (app/commands/home_labels.h).
#pragma once

#include <QDialog>
#include <functional>

#include "dataset.h"
#include "home_labels.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class TfrmReelbookMain;

namespace xbqt {
class TTzGrid;
}

class TdlgHomeServices : public QDialog {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 466;
    static constexpr int kClientHeight = 359;

    // A dialog over the main window, whose box list it copies.
    explicit TdlgHomeServices(TfrmReelbookMain& mainWindow);
    ~TdlgHomeServices() override;

    // ---- Non-visual components -----------------------------------------------------
    shelfmate::HomeLabels labels;
    tz::TTzVFile& VHomeLabels;
    report::TSpPrintLabel& SpPrintLabel1;
    dataset::TDataSource dsVHomeLabels;

    // Asked by "Print Sheet" for the printer to print on; false prints
    // nothing. The default is the application's current printer, or the
    // print dialog where no printer is installed.
    std::function<bool(QPrinter& printer)> ChoosePrinter;

    // ---- Controls (owned by the dialog) --------------------------------------------
    QLabel* Label1 = nullptr;            // the heading
    QPlainTextEdit* Memo1 = nullptr;     // the instructions
    QGroupBox* GroupBox1 = nullptr;      // "Storage System"
    QListWidget* lbStorageSystem = nullptr;
    xbqt::TTzGrid* TzGrid1 = nullptr;
    QLabel* Label2 = nullptr;            // "Box"
    QComboBox* cboBoxNo = nullptr;
    QPushButton* BitBtn1 = nullptr;      // "Output List"
    QPushButton* btPrintSheet = nullptr;
    QPushButton* BitBtn2 = nullptr;      // "Cancel"

public slots:
    void FormCreate();
    void BitBtn1Click();
    void btPrintSheetClick();

private:
    void CreateControls();
    void FormDestroy();

    TfrmReelbookMain& mainWindow_;
};

// The dialog while it exists (the main window's reference); cleared when it
// is destroyed, so that the next opening makes a new one.
extern TdlgHomeServices* dlgHomeServices;
