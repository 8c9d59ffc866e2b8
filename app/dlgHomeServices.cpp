// The labels dialog: its controls with their places, texts and fonts, and
// its handlers.
#include "dlgHomeServices.h"

#include <stdexcept>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QStringList>

#include "ansi_text.h"
#include "data_control_errors.h"
#include "frmReelbookUnit.h"
#include "label_printer.h"
#include "platform_fonts.h"
#include "printer_settings.h"
#include "tz_grid.h"

TdlgHomeServices* dlgHomeServices = nullptr;

namespace {

// The dialog's font family: CreateControls uses it at size 11 for the dialog, 16 bold for the
// heading and 13 for the instructions.
const QString kWindowFamily = QStringLiteral("MS Sans Serif");

// The instructions, one line each, trailing blanks kept.
const char* const kInstructions[] = {
    "Step 1:",
    "Select the box letter at upper right.",
    "Then choose the type of organizer",
    "at lower left.",
    "",
    "Step 2:",
    "Click Output List button.",
    "",
    "Step 3:",
    "Put teenie label sheets into ",
    "centered holder of printer input ",
    "tray.",
    "",
    "Step 4:",
    "Click Print Sheet button to print a ",
    "single sheet at a time. If you screw ",
    "up, reposition current record in ",
    "grid to reprint a sheet.",
};

// Makes a child of `parent` with a fixed place in its parent's coordinates; the parent owns it and
// deletes it with itself, unless it is deleted first, as the destructor does with the grid.
template <class Widget>
Widget* Make(QWidget* parent, const char* name, QRect place) {
    auto* widget = new Widget(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(place);
    return widget;
}

QPushButton* Button(QWidget* parent, const char* name, QRect place, const QString& text) {
    auto* button = Make<QPushButton>(parent, name, place);
    button->setText(text);
    return button;
}

// The sheet goes to the application's current printer without a question.
// Only where no printer is installed at all the print dialog is shown, so
// that the sheet can still go to a file instead of nowhere; a printer
// chosen there becomes the current one.
bool AskForPrinter(QPrinter& printer, QWidget* parent) {
    // A remembered name is used only while the system still lists a printer of that name; an empty
    // name, or a printer removed since, leads to the dialog.
    const QString current = xbqt::CurrentPrinterName();
    if (!current.isEmpty() && !QPrinterInfo::printerInfo(current).isNull()) {
        printer.setPrinterName(current);
        return true;
    }
    QPrintDialog dialog(&printer, parent);
    // Cancelling returns false, so btPrintSheetClick prints nothing and reports no error.
    if (dialog.exec() != QDialog::Accepted) return false;
    // Only a named native printer is remembered; output to a PDF file leaves the current printer
    // as it was.
    if (printer.outputFormat() == QPrinter::NativeFormat && !printer.printerName().isEmpty())
        xbqt::SetCurrentPrinterName(printer.printerName());
    return true;
}

}  // namespace

// VHomeLabels and SpPrintLabel1 are references into `labels`, which the header declares before
// them, so it is constructed first and these calls see a made object.
TdlgHomeServices::TdlgHomeServices(TfrmReelbookMain& mainWindow)
    : QDialog(&mainWindow),
      VHomeLabels(labels.VHomeLabels()),
      SpPrintLabel1(labels.SpPrintLabel1()),
      mainWindow_(mainWindow) {
    setObjectName(QStringLiteral("dlgHomeServices"));
    setWindowTitle(QStringLiteral("Prepare DVD Labels"));
    // Closing destroys the dialog (the next opening makes a new one).
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);

    // CreateControls must come before the grid is bound, as TzGrid1 is null until then; FormCreate
    // comes last because it fills the cboBoxNo made there.
    CreateControls();
    dsVHomeLabels.SetDataSet(&VHomeLabels);
    TzGrid1->SetDataSource(&dsVHomeLabels);
    // The grid asks the label list whether its current row is marked deleted, each time it needs
    // to know.
    TzGrid1->IsActiveDeleted = [this] { return VHomeLabels.ActiveDeleted(); };
    // The default choice of printer; it may be replaced after construction.
    ChoosePrinter = [this](QPrinter& printer) { return AskForPrinter(printer, this); };

    connect(BitBtn1, &QPushButton::clicked, this, &TdlgHomeServices::BitBtn1Click);
    connect(btPrintSheet, &QPushButton::clicked, this, &TdlgHomeServices::btPrintSheetClick);
    // With WA_DeleteOnClose, reject also destroys the dialog.
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    // Centred on the main window.
    const QRect owner = mainWindow.frameGeometry();
    // The dialog's client size against the owner's frame: an owner 800 wide gives a left edge 167
    // past the owner's, (800 - 466) / 2.
    move(owner.left() + (owner.width() - kClientWidth) / 2, owner.top() + (owner.height() - kClientHeight) / 2);
    FormCreate();
}

TdlgHomeServices::~TdlgHomeServices() {
    // The grid goes while its data source still exists; then the list is
    // closed here, so that a failure to write "vhomelabels.dbf" is shown.
    delete TzGrid1;
    TzGrid1 = nullptr;
    xbqt::RunDataAction([this] { labels.Close(); });
    // Last, so the global is cleared only after everything else is gone.
    FormDestroy();
}

void TdlgHomeServices::CreateControls() {
    // Set before any control is made, so each one inherits it; the grid's title font then copies
    // it.
    setFont(xbqt::PlatformFont(kWindowFamily, 11));

    Label1 = Make<QLabel>(this, "Label1", {8, 8, 300, 24});
    Label1->setFont(xbqt::PlatformFont(kWindowFamily, 16, true));
    Label1->setText(QStringLiteral("Razeze DVD Number Labels"));

    Label2 = Make<QLabel>(this, "Label2", {376, 12, 28, 20});
    Label2->setText(QStringLiteral("Box"));
    cboBoxNo = Make<QComboBox>(this, "cboBoxNo", {408, 8, 50, 24});
    cboBoxNo->setEditable(false);
    Label2->setBuddy(cboBoxNo);

    Memo1 = Make<QPlainTextEdit>(this, "Memo1", {8, 40, 250, 224});
    Memo1->setFont(xbqt::PlatformFont(kWindowFamily, 13));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    QStringList lines;
    // fromLatin1 keeps each byte as one character; join puts newlines between lines only, so an
    // empty entry gives a blank line.
    for (const char* line : kInstructions) lines.append(QString::fromLatin1(line));
    Memo1->setPlainText(lines.join(QLatin1Char('\n')));

    GroupBox1 = Make<QGroupBox>(this, "GroupBox1", {8, 272, 250, 79});
    GroupBox1->setTitle(QStringLiteral("Storage System"));
    // A child of the group box, so its place is relative to the box, below its title.
    lbStorageSystem = Make<QListWidget>(GroupBox1, "lbStorageSystem", {10, 22, 230, 47});
    lbStorageSystem->addItems({QStringLiteral("Romdex 80"), QStringLiteral("Romdex 100")});

    TzGrid1 = Make<xbqt::TTzGrid>(this, "TzGrid1", {266, 40, 110, 311});
    TzGrid1->SetTitleFont(font());
    TzGrid1->SetGridOptions(xbqt::TTzGrid::Titles | xbqt::TTzGrid::ColumnLines | xbqt::TTzGrid::RowLines |
                            xbqt::TTzGrid::AlwaysShowSelection);
    TzGrid1->SetColumns({{"LABELTEXT", QStringLiteral("Label"), 85, true}});

    BitBtn1 = Button(this, "BitBtn1", {384, 40, 74, 30}, QStringLiteral("Output List"));
    // Enter anywhere in the dialog clicks Output List.
    BitBtn1->setDefault(true);
    btPrintSheet = Button(this, "btPrintSheet", {384, 80, 74, 30}, QStringLiteral("Print Sheet"));
    BitBtn2 = Button(this, "BitBtn2", {384, 321, 74, 30}, QStringLiteral("Cancel"));
}

// ---- Handlers ---------------------------------------------------------------------------------

void TdlgHomeServices::FormCreate() {
    // The enumerator serves as a row number, so its value must match the order of the items added
    // in CreateControls.
    lbStorageSystem->setCurrentRow(shelfmate::Romdex80);
    // The main window's box letters as they are now, sorted.
    QStringList boxes;
    for (int i = 0; i < mainWindow_.cboBoxNo->count(); ++i) boxes.append(mainWindow_.cboBoxNo->itemText(i));
    // QStringList::sort compares case-sensitively by character codes, so "Z" comes before "a".
    boxes.sort();
    cboBoxNo->clear();
    cboBoxNo->addItems(boxes);
    // With no box letters nothing is selected, and Output List then passes an empty box.
    if (cboBoxNo->count() > 0) cboBoxNo->setCurrentIndex(0);
}

void TdlgHomeServices::FormDestroy() {
    // Cleared only when it names this dialog, so a newer dialog already stored there stays.
    if (dlgHomeServices == this) dlgHomeServices = nullptr;
}

void TdlgHomeServices::BitBtn1Click() {
    xbqt::RunDataAction([this] {
        // The box letter as ANSI bytes, and the storage system as the list's current row (-1 with
        // no row chosen).
        const std::string box = cboBoxNo->count() > 0 ? xbqt::QStringToAnsi(cboBoxNo->currentText()) : std::string();
        labels.OutputList(box, lbStorageSystem->currentRow());
    });
}

void TdlgHomeServices::btPrintSheetClick() {
    xbqt::RunDataAction([this] {
        QPrinter printer(QPrinter::HighResolution);
        // An empty ChoosePrinter prints nothing, the same as a refused choice.
        if (!ChoosePrinter || !ChoosePrinter(printer)) return;
        const int printed =
            labels.PrintSheet([&printer](report::TSpPrintLabel& sheet, int aRow, int aCol, int aCopies, bool centered) {
                return xbqt::PrintFrom(sheet, aRow, aCol, aCopies, centered, printer);
            });
        // A printer that cannot start a job says so, rather than nothing.
        if (printed < 0) throw std::runtime_error("The printer could not print the sheet of labels.");
    });
}
