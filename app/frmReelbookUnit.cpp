/*
 * Runs the catalogue's main window: it builds the controls, links the three disc editors and the
 * grid to the reelbook table through dsreelbook, and sends every command's table work through Run.
 * The window starts at its drawn size, centred or restored, and then loads the catalogue with
 * FormCreate, after which the buttons, box map and loans are brought up to date. Catalogue and
 * data-source callbacks keep the editor buttons, genre list and box list current. The destroying_
 * flag, set first in the destructor, makes Run and the update methods do nothing while the window
 * is torn down.
 */
#include "frmReelbookUnit.h"

#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStringDecoder>
#include <algorithm>

#include "ansi_text.h"
#include "db_combo_box.h"
#include "db_edit.h"
#include "frmReelbookControls.h"
#include "program.h"
#include "tz_grid.h"
#include "tzdialog.h"

namespace {

// A relative name, so QFile looks for it in the process's current directory.
const char* const kHandheldExport = "ReelbookMain.cdb";

// Only trailing spaces are dropped; tabs and leading spaces stay.
std::string TrimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Each ANSI string from the catalogue is converted to a QString, keeping the order.
QStringList ToQStrings(const std::vector<std::string>& texts) {
    QStringList list;
    for (const std::string& text : texts) list.append(xbqt::AnsiToQString(text));
    return list;
}

}  // namespace

// ---- Small widgets ----------------------------------------------------------------------

void TCloseUpComboBox::hidePopup() {
    // Emitted after the popup closes, whether or not an item was picked; it is connected to
    // cbxSearchtypeCloseUp, which moves the focus to the search box.
    QComboBox::hidePopup();
    emit CloseUp();
}

QStringList TextFileLines(const QByteArray& bytes) {
    QString text;
    // A byte-order mark chooses the decoder and is stripped; with no mark the bytes are read as
    // ANSI.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder decode(QStringDecoder::Utf16LE);
        text = decode(bytes.mid(2));
    } else if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decode(QStringDecoder::Utf16BE);
        text = decode(bytes.mid(2));
    } else {
        text = xbqt::AnsiToQString(bytes.toStdString());
    }
    QStringList lines;
    qsizetype start = 0;
    // Splits on CR, LF and CRLF alike: "a\r\nb\rc\n" gives "a", "b", "c", with no empty last line;
    // "a\n\nb" keeps the blank line as "".
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) continue;
        lines.append(text.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) ++i;
        start = i + 1;
    }
    // Text after the last line break is still a line.
    if (start < text.size()) lines.append(text.mid(start));
    return lines;
}

// ---- Life -------------------------------------------------------------------------------------

TfrmReelbookMain::TfrmReelbookMain(QWidget* parent)
    : QWidget(parent),
      reelbook(catalogue.Table()),
      reelbookTITLE(catalogue.Title()),
      reelbookGENRE(catalogue.Genre()),
      reelbookLOCATION(catalogue.Location()) {
    setObjectName(QStringLiteral("frmReelbookMain"));
    setWindowTitle(QStringLiteral("ShelfMate Helper"));
    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::Window, windowPalette.color(QPalette::Button));
    setPalette(windowPalette);
    setAutoFillBackground(true);

    // Must come before the wiring below, since every control pointer starts as null.
    CreateControls();
    dsreelbook.SetDataSet(&reelbook);
    VideoNameGrid->SetDataSource(&dsreelbook);
    // Lets the grid ask the table whether the current record is marked for deletion.
    VideoNameGrid->IsActiveDeleted = [this] { return reelbook.ActiveDeleted(); };
    DBEdit1->SetDataSource(&dsreelbook);
    DBEdit1->SetDataField("TITLE");
    DBComboBox1->SetDataSource(&dsreelbook);
    DBComboBox1->SetDataField("GENRE");
    DBEdit3->SetDataSource(&dsreelbook);
    DBEdit3->SetDataField("LOCATION");
    ConnectHandlers();

    CreateShortcuts();

    // The client area's size, also the least it may shrink to; centred on
    // the desktop, unless the user's own place was kept from the last run.
    setMinimumSize(kClientWidth, kClientHeight);
    // Example: a desktop 1920 wide at left 0 puts the window at x = (1920 - 871) / 2 = 524.
    resize(kClientWidth, kClientHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->availableGeometry();
        move(desktop.left() + (desktop.width() - kClientWidth) / 2,
             desktop.top() + (desktop.height() - kClientHeight) / 2);
    }
    // Runs after the centring, so a kept geometry overrides it; a refused one leaves the centred
    // place.
    RestoreWindowState();
    // Last, once every control is linked, so the load can fill the lists and grid.
    FormCreate();
}

TfrmReelbookMain::~TfrmReelbookMain() {
    // The controls go first, while the data source and the table they are
    // linked to still exist; no handler runs meanwhile.
    destroying_ = true;
    // These callbacks are plain function members rather than Qt connections, so they are cleared
    // by hand.
    catalogue.OnGenresChanged = nullptr;
    catalogue.OnPosted = nullptr;
    dsreelbook.OnDataChange = nullptr;
    loans.OnChanged = nullptr;
    loans.OnProblem = nullptr;
    // QWidget's own destructor would delete the children only after this class's members, the
    // catalogue and dsreelbook among them, are gone.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
}

void TfrmReelbookMain::ConnectHandlers() {
    dsreelbook.OnDataChange = [this](dataset::TDataSource&, dataset::TField* field) { dsreelbookDataChange(field); };
    catalogue.OnGenresChanged = [this] { ReloadGenreItems(); };
    catalogue.OnPosted = [this] { ShowPostedLists(); };

    connect(cbxSearchtype, &QComboBox::activated, this, &TfrmReelbookMain::cbxSearchtypeChange);
    connect(cbxSearchtype, &TCloseUpComboBox::CloseUp, this, &TfrmReelbookMain::cbxSearchtypeCloseUp);
    connect(edSearch, &QLineEdit::textChanged, this, &TfrmReelbookMain::edSearchChange);
    connect(DBEdit1, &xbqt::DBEdit::Change, this, &TfrmReelbookMain::DBEdit1Change);
    connect(DBEdit3, &xbqt::DBEdit::Change, this, &TfrmReelbookMain::DBEdit3Change);
    connect(DBComboBox1, &xbqt::DBComboBox::Change, this, &TfrmReelbookMain::DBComboBox1Change);
    connect(btNew, &QPushButton::clicked, this, &TfrmReelbookMain::btNewClick);
    connect(btSave, &QPushButton::clicked, this, &TfrmReelbookMain::btSaveClick);
    connect(btCancel, &QPushButton::clicked, this, &TfrmReelbookMain::btCancelClick);
    connect(btDelete, &QPushButton::clicked, this, &TfrmReelbookMain::btDeleteClick);
    connect(btPack, &QPushButton::clicked, this, &TfrmReelbookMain::btPackClick);
    // Reload reruns the whole creation: load, lists, search type, buttons, box map and loans.
    connect(btnReload, &QPushButton::clicked, this, &TfrmReelbookMain::FormCreate);
    connect(btAlphaPreview, &QPushButton::clicked, this, &TfrmReelbookMain::btAlphaPreviewClick);
    connect(btAlphaPrint, &QPushButton::clicked, this, &TfrmReelbookMain::btAlphaPrintClick);
    connect(btPreview, &QPushButton::clicked, this, &TfrmReelbookMain::btPreviewClick);
    connect(btPrint, &QPushButton::clicked, this, &TfrmReelbookMain::btPrintClick);
    connect(btPreviewCard, &QPushButton::clicked, this, &TfrmReelbookMain::btPreviewCardClick);
    connect(btHomeServices, &QPushButton::clicked, this, &TfrmReelbookMain::btHomeServicesClick);
    connect(btOutputToiPhone, &QPushButton::clicked, this, &TfrmReelbookMain::btOutputToiPhoneClick);
    connect(btnExport, &QPushButton::clicked, this, &TfrmReelbookMain::btnExportClick);
    connect(btGo, &QPushButton::clicked, this, &TfrmReelbookMain::btGoClick);
    connect(btNext, &QPushButton::clicked, this, &TfrmReelbookMain::btNextClick);
    // The report, card, label and export buttons get their commands later.
}

void TfrmReelbookMain::Run(const std::function<void()>& work) {
    // After the destructor has begun, the work is dropped without running.
    if (!destroying_) app::RunCommand(work);
}

// ---- Creation and showing -------------------------------------------------------------------

void TfrmReelbookMain::FormCreate() {
    boolExportAll = false;
    Run([this] {
        catalogue.Load();
        ShowCatalogueLists();
    });
    // The load leaves the title order controlling: the search type says so,
    // so that a search after a reload looks in the order it names.
    cbxSearchtype->setCurrentIndex(static_cast<int>(shelfmate::SearchType::Title));
    UpdateButtons();
    BoxMapFollowCatalogue();
    LoansFollowCatalogue();
}

void TfrmReelbookMain::ShowCatalogueLists() {
    lbLastUpdate->setText(xbqt::AnsiToQString(catalogue.LastUpdateCaption()));
    cboBoxNo->clear();
    cboBoxNo->addItems(ToQStrings(catalogue.Boxes()));
    // An empty box list leaves no item chosen.
    if (cboBoxNo->count() > 0) cboBoxNo->setCurrentIndex(0);
    ReloadGenreItems();
}

void TfrmReelbookMain::ShowPostedLists() {
    if (destroying_) return;
    lbLastUpdate->setText(xbqt::AnsiToQString(catalogue.LastUpdateCaption()));
    const QStringList boxes = ToQStrings(catalogue.Boxes());
    // Only the count is compared, so a box list of the same length is left as it stands.
    if (boxes.size() == cboBoxNo->count()) return;
    // A new box letter: the box chosen stays chosen.
    const QString chosen = cboBoxNo->currentText();
    cboBoxNo->clear();
    cboBoxNo->addItems(boxes);
    // A chosen box no longer in the list gives indexOf -1, and max turns that into 0, the first
    // box.
    cboBoxNo->setCurrentIndex(std::max(0, static_cast<int>(boxes.indexOf(chosen))));
}

void TfrmReelbookMain::FormShow() {
    Memo1->clear();
    QFile file(QString::fromLatin1(kHandheldExport));
    // An absent or unreadable file leaves the memo empty.
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return;
    // Rejoined with LF, so CR and CRLF files show as the same lines.
    Memo1->setPlainText(TextFileLines(file.readAll()).join(QLatin1Char('\n')));
}

void TfrmReelbookMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore from minimised; only the
    // program's own show reloads the memo.
    if (!event->spontaneous()) FormShow();
}

// ---- The editor ------------------------------------------------------------------------------

void TfrmReelbookMain::UpdateButtons() {
    if (destroying_) return;
    // All three texts must be non-empty; one blank field counts as false.
    const bool allTexts =
        !DBEdit1->text().isEmpty() && !DBComboBox1->currentText().isEmpty() && !DBEdit3->text().isEmpty();
    const shelfmate::EditorButtons b = shelfmate::ButtonStates(dsreelbook.State(), reelbook.CanModify(), allTexts);
    btSave->setEnabled(b.save);
    btNew->setEnabled(b.newDisk);
    btDelete->setEnabled(b.markForDeletion);
    btCancel->setEnabled(b.cancelChanges);
    // Sets the Delete button's enabled state again, overriding the value just set.
    UpdateDeleteButton();
}

bool TfrmReelbookMain::CurrentDiscMarked() {
    // The tests run in order, so an inactive table, a disc being inserted or an empty table never
    // reaches ActiveDeleted.
    return reelbook.Active() && dsreelbook.State() != dataset::DataSetState::Insert && !reelbook.IsEmpty() &&
           reelbook.ActiveDeleted();
}

void TfrmReelbookMain::UpdateDeleteButton() {
    if (destroying_) return;
    const bool marked = CurrentDiscMarked();
    btDelete->setText(marked ? QStringLiteral("&Recall Disc") : QStringLiteral("&Mark for Deletion"));
    btDelete->setToolTip(marked ? QStringLiteral("Recall Disc: keep the disc marked for deletion")
                                : QStringLiteral("Mark for Deletion (Delete in the list)"));
    // With no disc there is nothing to mark (a new disc being added can
    // still be dropped).
    const bool noDisc = reelbook.IsEmpty() && dsreelbook.State() != dataset::DataSetState::Insert;
    // False for the texts, since only markForDeletion is read from the result.
    const shelfmate::EditorButtons b = shelfmate::ButtonStates(dsreelbook.State(), reelbook.CanModify(), false);
    btDelete->setEnabled(b.markForDeletion && !noDisc);
}

void TfrmReelbookMain::btNewClick() {
    Run([this] {
        // The proposal gives the focus to the search box (not on an empty
        // catalogue); the new disc's title editor takes it then.
        const bool empty = reelbook.Bof() && reelbook.Eof();
        catalogue.NewDisk();
        if (!empty) cbxSearchtypeCloseUp();
        DBEdit1->setFocus(Qt::OtherFocusReason);
    });
}

void TfrmReelbookMain::btSaveClick() {
    Run([this] { catalogue.Save(); });
    // Outside Run, so the buttons and box map are refreshed even when the save fails.
    UpdateButtons();
    BoxMapFollowCatalogue();
}

void TfrmReelbookMain::btCancelClick() {
    Run([this] { catalogue.CancelChanges(); });
    UpdateButtons();
}

void TfrmReelbookMain::btDeleteClick() {
    // The button works as a toggle: a marked disc is recalled at once, without a question.
    if (CurrentDiscMarked()) {
        Run([this] { catalogue.Recall(); });
        UpdateButtons();
        BoxMapFollowCatalogue();
        return;
    }
    Run([this] {
        const QString message =
            QStringLiteral("Really Delete ") + xbqt::AnsiToQString(TrimRight(reelbookTITLE.AsString()));
        // Any answer but 'O' leaves the disc unmarked.
        if (ChoiceDialog(QStringLiteral("Delete Record"), QStringLiteral("?"), message, QStringLiteral("OK Cancel")) !=
            'O')
            return;
        catalogue.MarkForDeletion();
    });
    BoxMapFollowCatalogue();
}

void TfrmReelbookMain::btPackClick() {
    Run([this] {
        // Asked once, with what goes for good; with nothing marked the erase
        // changes nothing and asks nothing.
        const int marked = catalogue.MarkedCount();
        if (marked > 0) {
            const QString message =
                marked == 1 ? QStringLiteral("Erase 1 disc marked for deletion? This cannot be undone.")
                            : QStringLiteral("Erase %1 discs marked for deletion? This cannot be undone.").arg(marked);
            if (ChoiceDialog(QStringLiteral("Erase Deletes"), QStringLiteral("?"), message, QStringLiteral("OK Cancel")) !=
                'O')
                return;
        }
        // The erase keeps the catalogue in "reelbook.bak" first, so that the
        // erased discs can be had back by hand.
        catalogue.EraseDeletes();
    });
    UpdateButtons();
    BoxMapFollowCatalogue();
}

// Called after a full load and whenever the catalogue reports that its genres changed.
void TfrmReelbookMain::ReloadGenreItems() { DBComboBox1->SetItems(ToQStrings(catalogue.Genres())); }

void TfrmReelbookMain::DBEdit1Change() { UpdateButtons(); }
void TfrmReelbookMain::DBEdit3Change() { UpdateButtons(); }
void TfrmReelbookMain::DBComboBox1Change() { UpdateButtons(); }

void TfrmReelbookMain::dsreelbookDataChange(dataset::TField* field) {
    // A change that names a field runs the full button update; one with a null field only
    // refreshes the Delete button.
    if (field != nullptr)
        UpdateButtons();
    else
        UpdateDeleteButton();
}

// ---- The search bar ----------------------------------------------------------------------------

void TfrmReelbookMain::cbxSearchtypeChange() {
    // The combo index is cast to SearchType, so its items must keep the enum's order.
    const auto type = static_cast<shelfmate::SearchType>(cbxSearchtype->currentIndex());
    Run([this, type] { catalogue.SetSearchType(type); });
}

void TfrmReelbookMain::cbxSearchtypeCloseUp() { edSearch->setFocus(Qt::OtherFocusReason); }

void TfrmReelbookMain::edSearchChange() {
    // Each keystroke searches again, with the text converted to ANSI first.
    const std::string text = xbqt::QStringToAnsi(edSearch->text());
    Run([this, &text] { catalogue.Search(text); });
}
