// The catalogue's main window.
//
// Created as the application's main window; its creation opens the
// catalogue and its showing loads the handheld export. Closing it ends the
// program. The window holds the widgets and their wiring; the table work of
// every command is the catalogue's (app/commands/catalogue.h).
//
// Left: the search bar and the grid of all discs. Right: the editor of the
// current disc with its five command buttons, and below it the pages of
// report, label and export commands.
//
// The window has its drawn size as its least; the grid takes any room it
// is given beyond that. Its place and size and the grid's column widths are
// kept between runs. Closing it with a change still being typed asks first.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "catalogue.h"
#include "dataset.h"
#include "loans.h"

class QAction;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace xbqt {
class DBComboBox;
class DBEdit;
class TTzGrid;
}  // namespace xbqt

class TCloseUpComboBox;
class TFindPanel;

class TfrmReelbookMain : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 871;
    static constexpr int kClientHeight = 527;
    // Where the window keeps its place and the grid's column widths: the
    // user's settings file of this organisation and program.
    static constexpr const char* kSettingsOrganization = "ShelfMate";
    static constexpr const char* kSettingsApplication = "ShelfMate Helper";

    explicit TfrmReelbookMain(QWidget* parent = nullptr);
    ~TfrmReelbookMain() override;

    // True during the HTML export and from the start of the import.
    bool boolExportAll = false;

    // ---- Non-visual components ---------------------------------------------------
    shelfmate::Catalogue catalogue;
    // Where lent discs are (frmReelbookLoans.cpp).
    shelfmate::Loans loans{catalogue};
    tz::TTzDbf& reelbook;
    dataset::TField& reelbookTITLE;
    dataset::TField& reelbookGENRE;
    dataset::TField& reelbookLOCATION;
    dataset::TDataSource dsreelbook;

    // ---- Controls (owned by the window) -----------------------------------------
    QFrame* Panel3 = nullptr;
    QFrame* Panel4 = nullptr;
    TCloseUpComboBox* cbxSearchtype = nullptr;
    QLineEdit* edSearch = nullptr;
    xbqt::TTzGrid* VideoNameGrid = nullptr;
    QFrame* Panel5 = nullptr;
    QFrame* Panel7 = nullptr;
    QLabel* Label4 = nullptr;
    xbqt::DBEdit* DBEdit1 = nullptr;
    QLabel* Label6 = nullptr;
    xbqt::DBComboBox* DBComboBox1 = nullptr;
    QLabel* Label7 = nullptr;
    xbqt::DBEdit* DBEdit3 = nullptr;
    QFrame* Bevel1 = nullptr;
    QLabel* lbLastUpdate = nullptr;
    QPushButton* btNew = nullptr;
    QPushButton* btSave = nullptr;
    QPushButton* btCancel = nullptr;
    QPushButton* btDelete = nullptr;
    QPushButton* btPack = nullptr;
    QFrame* Panel6 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QPushButton* btAlphaPreview = nullptr;
    QPushButton* btAlphaPrint = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QPushButton* btPreview = nullptr;
    QPushButton* btPrint = nullptr;
    QPushButton* btGo = nullptr;
    QWidget* TabSheet2 = nullptr;
    QLabel* Label3 = nullptr;
    QFrame* Bevel2 = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* cboBoxNo = nullptr;
    QPushButton* btnReload = nullptr;
    QPushButton* btPreviewCard = nullptr;
    QPushButton* btHomeServices = nullptr;
    QWidget* TabSheet3 = nullptr;
    QPushButton* btOutputToiPhone = nullptr;
    QPushButton* btnExport = nullptr;
    // Moving the catalogue in and out of spreadsheets and Tellico
    // (frmReelbookTransfer.cpp), on the same page.
    QPushButton* btExportCsv = nullptr;
    QPushButton* btExportTellico = nullptr;
    QPushButton* btImportCsv = nullptr;
    QPushButton* btImportTellico = nullptr;
    QWidget* TabSheet4 = nullptr;
    QFrame* Panel2 = nullptr;
    QPushButton* btNext = nullptr;
    QFrame* Panel1 = nullptr;
    QTableWidget* FieldGrid = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QWidget* tsBoxMap = nullptr;  // the "Box Map" page
    QLabel* lbLent = nullptr;     // "Lent to <name> since <date>" in the editor
    QPushButton* btLend = nullptr;
    QPushButton* btReturn = nullptr;
    QWidget* tsLoans = nullptr;   // the "Loans" page
    TFindPanel* FindPanel = nullptr;   // the Find panel, a window of its own
    QAction* actFindPanel = nullptr;   // its button, at the right end of the search box

public slots:
    // Creation (and the reload button): opens the catalogue, rebuilds both
    // indexes, fills the box and genre lists, shows the first title.
    void FormCreate();
    // Showing: loads "ReelbookMain.cdb" into the hidden memo when it exists.
    void FormShow();

    // The editor (enabling rule, commands, genre list upkeep).
    void UpdateButtons();
    void btNewClick();
    void btSaveClick();
    void btCancelClick();
    void btDeleteClick();
    void btPackClick();
    void DBEdit1Change();
    void DBEdit3Change();
    void DBComboBox1Change();
    void dsreelbookDataChange(dataset::TField* field);

    // The search bar.
    void cbxSearchtypeChange();
    void cbxSearchtypeCloseUp();
    void edSearchChange();

    // The list reports and the organizer index cards (frmReelbookReports.cpp).
    void btAlphaPreviewClick();
    void btAlphaPrintClick();
    void btPreviewClick();
    void btPrintClick();
    void btPreviewCardClick();
    // The sheets of number labels (frmReelbookLabels.cpp).
    void btHomeServicesClick();
    // The phone app's list and the HTML list (frmReelbookExports.cpp).
    void btOutputToiPhoneClick();
    void btnExportClick();
    // The handheld import (frmReelbookImport.cpp).
    void btGoClick();
    void btNextClick();
    // Loans (frmReelbookLoans.cpp): Lend (Ctrl+L) and Return of the current
    // disc, Return of a loan of the "Loans" page, and its printed list.
    void btLendClick();
    void btReturnClick();
    void ReturnLoan(int loanRecord);
    void btLoansPreviewClick();
    void btLoansPrintClick();
    void btLoansPdfClick();
    // Writes the printed list of loans as the PDF `file`, whole or not at
    // all; false (after saying why) when it could not be written.
    bool SaveLoansPdf(const QString& file);
    // The Find panel (Ctrl+Shift+F, or the button in the search box).
    void OpenFindPanel();
    // CSV and Tellico out and in (frmReelbookTransfer.cpp).
    void btExportCsvClick();
    void btExportTellicoClick();
    void btImportCsvClick();
    void btImportTellicoClick();

protected:
    void showEvent(QShowEvent* event) override;
    // A change being typed is saved, dropped or keeps the window open, as the
    // user answers; then the window's place is kept (frmReelbookWindowState.cpp).
    void closeEvent(QCloseEvent* event) override;
    // Enter and Escape in the editors (frmReelbookKeyboard.cpp).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Makes every control with its place, texts and fonts (frmReelbookLayout.cpp).
    void CreateControls();
    void ConnectHandlers();
    // The "Box Map" page: made after the other pages, its buttons connected,
    // and brought up to date after every change of the catalogue
    // (frmReelbookBoxMap.cpp).
    void CreateBoxMapPage();
    // The export and import buttons of the transfers, connected
    // (frmReelbookTransfer.cpp).
    void CreateTransferControls();
    void ExportTransfer(const char* format);
    void ImportTransfer(const char* format);
    void BoxMapFollowCatalogue();
    // The loans: the editor's line and buttons, the grid's lent rows, the
    // "Loans" page; opened with the catalogue, shown again after changes.
    void CreateLoansControls();
    void LoansFollowCatalogue();
    void ShowLoans();
    void ShowLentLine();
    // The Find panel, its button and its shortcut; the panel follows every
    // change of the catalogue's word index.
    void CreateFindPanel();
    // Moves the grid to the disc of `record` as a click on its row would:
    // a change being typed is saved first, and a save that fails keeps the
    // grid where it is.
    void GoToDisc(int record);
    void ReloadGenreItems();
    // The keys of the window's commands, shown in the buttons' tooltips
    // (frmReelbookKeyboard.cpp).
    void CreateShortcuts();
    // Mark for Deletion reads "Recall Disc" on a disc marked for deletion,
    // and is off where there is no disc; follows every move of the table.
    void UpdateDeleteButton();
    bool CurrentDiscMarked();
    // After a post: the last-update caption and a new box letter.
    void ShowPostedLists();
    // The window's place and the grid's column widths, from and to the
    // settings (frmReelbookWindowState.cpp).
    void RestoreWindowState();
    void SaveWindowState();
    // Whether the window may close: asks about a change being typed.
    bool ResolvePendingChange();
    // The last-update caption, the box list (first box chosen) and the
    // genre list as the catalogue has them.
    void ShowCatalogueLists();
    // Runs a handler's table work; a failure is shown and the program goes on.
    void Run(const std::function<void()>& work);

    bool destroying_ = false;
    bool loansOpened_ = false;
    std::unique_ptr<dataset::TDataLink> lentLineLink_;
};
