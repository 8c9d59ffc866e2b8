/*
 * A floating tool window that finds discs by typed words and lists them in rank order.
 * TFindResults is the list's model over one WordMatches result: it hands rows to the view in
 * batches of kRowsAtOnce, and it reads each disc from the WordIndex only while the index's
 * generation still equals the result's, so rows of an outdated result show nothing. TFindPanel
 * turns the typed text and the genre, box and deleted-only choices into a Catalogue::FindWords
 * call on every change, keeps the chosen record selected across refreshes, and emits GoToRecord
 * for the picked row. Follow marks the list stale after a catalogue change and refreshes it once,
 * later, while the panel is visible; showEvent refreshes a stale panel as it appears.
 */
#include "findPanel.h"

#include <QCheckBox>
#include <algorithm>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "ansi_text.h"
#include "ansi_unicode.h"
#include "catalogue.h"
#include "data_control_errors.h"
#include "platform_fonts.h"

namespace {

const QString kWindowFamily = QStringLiteral("MS Sans Serif");
constexpr int kTitleColumnWidth = 240;
constexpr int kGenreColumnWidth = 110;

// Copies the view into a std::string for the conversion.
QString Text(std::string_view ansi) { return xbqt::AnsiToQString(std::string(ansi)); }

// The typed text in the catalogue's code page. A letter the page does not
// hold is looked for without its accent ("ő" as "o"), as the catalogue's own
// words are folded; anything else the page lacks separates words.
std::string TypedText(const QString& typed) {
    // One byte per UTF-16 unit, so the result is as long as the typed text and the reserve fits
    // it.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(typed.size()));
    for (const QChar c : typed) {
        int byte = xb::UnicodeToAnsi(c.unicode());
        if (byte < 0) {
            // Form D splits a letter into its base letter and combining marks, and only the base
            // is tried: "ś" becomes "s" and its acute, giving the byte of "s". A base the page
            // lacks still gives a blank.
            const QString decomposed = QString(c).normalized(QString::NormalizationForm_D);
            byte = decomposed.isEmpty() ? -1 : xb::UnicodeToAnsi(decomposed.front().unicode());
        }
        bytes.push_back(byte < 0 ? ' ' : static_cast<char>(byte));
    }
    return bytes;
}

}  // namespace

// ---- The list of matches ----------------------------------------------------------------

void TFindResults::Show(const shelfmate::WordIndex* index, shelfmate::WordMatches matches) {
    // Every row is replaced at once; at most kRowsAtOnce rows are shown at first, and fetchMore
    // reveals the rest as the view scrolls.
    beginResetModel();
    index_ = index;
    matches_ = std::move(matches);
    shown_ = std::min(Matches(), kRowsAtOnce);
    endResetModel();
}

// Reveals rows up to `row`, clamped to the last match: with 100 shown, 180 matches and row 250,
// rows 100 to 179 are inserted and shown_ becomes 180. It does nothing when the row is shown
// already or there are no matches (last is -1).
void TFindResults::ShowUpTo(int row) {
    const int last = std::min(row, Matches() - 1);
    if (last < shown_) return;
    beginInsertRows(QModelIndex(), shown_, last);
    shown_ = last + 1;
    endInsertRows();
}

bool TFindResults::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && shown_ < Matches(); }

void TFindResults::fetchMore(const QModelIndex& parent) {
    // Called by the view when it reaches the end of the shown rows: one more batch.
    if (canFetchMore(parent)) ShowUpTo(shown_ + kRowsAtOnce - 1);
}

const shelfmate::IndexedDisc* TFindResults::DiscAt(int row, shelfmate::IndexedDisc& disc) const {
    // Null for a row out of range or a result older than the index, so a stale result shows empty
    // rows until the next Show. The disc goes into the caller's storage; its views point into the
    // index.
    if (index_ == nullptr || index_->Generation() != matches_.generation || row < 0 || row >= Matches()) return nullptr;
    disc = index_->Disc(matches_.discs[static_cast<std::size_t>(row)]);
    return &disc;
}

int32_t TFindResults::Record(int row) const {
    shelfmate::IndexedDisc disc;
    // 0 stands for no disc; Pick acts only on numbers above 0 and Refresh keeps no choice for 0.
    return DiscAt(row, disc) != nullptr ? disc.record : 0;
}

int TFindResults::RowOf(int32_t record) {
    // The search runs over all matches, not only the shown ones; ShowUpTo then reveals a found row
    // so the view can select it.
    if (index_ == nullptr || index_->Generation() != matches_.generation) return -1;
    const int64_t place = index_->PlaceOf(record);
    const auto at = std::find(matches_.discs.begin(), matches_.discs.end(), place);
    if (place < 0 || at == matches_.discs.end()) return -1;
    const auto row = static_cast<int>(at - matches_.discs.begin());
    ShowUpTo(row);
    return row;
}

int TFindResults::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }

int TFindResults::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant TFindResults::data(const QModelIndex& index, int role) const {
    shelfmate::IndexedDisc disc;
    if (!index.isValid() || DiscAt(index.row(), disc) == nullptr) return {};
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
            case 0: return Text(disc.title);
            case 1: return Text(disc.genre);
            case 2: return Text(disc.location);
            default: return {};
        }
    }
    // Deleted discs get DeletedColor behind every column and a tooltip.
    if (role == Qt::BackgroundRole && disc.deleted) return DeletedColor;
    if (role == Qt::ToolTipRole && disc.deleted) return QStringLiteral("Marked for deletion");
    return {};
}

QVariant TFindResults::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const kTitles[] = {"TITLE", "GENRE", "LOCATION"};
    // Only the three columns have titles.
    return section >= 0 && section < 3 ? QString::fromLatin1(kTitles[section]) : QVariant();
}

// ---- The panel -----------------------------------------------------------------------------

TFindPanel::TFindPanel(shelfmate::Catalogue& catalogue, QWidget* owner)
    : QWidget(owner, Qt::Tool), catalogue_(catalogue) {
    // The Qt::Tool flag makes the panel a tool window over its owner rather than a child widget.
    setObjectName(QStringLiteral("FindPanel"));
    setWindowTitle(QStringLiteral("Find Disc"));
    setFont(xbqt::PlatformFont(kWindowFamily, 11));

    auto* column = new QVBoxLayout(this);
    auto* textRow = new QHBoxLayout;
    auto* findLabel = new QLabel(QStringLiteral("&Find:"), this);
    edFindText = new QLineEdit(this);
    edFindText->setObjectName(QStringLiteral("edFindText"));
    edFindText->setFont(xbqt::PlatformFont(kWindowFamily, 14, true));
    edFindText->setPlaceholderText(QStringLiteral("Words of a title, genre or location"));
    edFindText->setClearButtonEnabled(true);
    findLabel->setBuddy(edFindText);
    textRow->addWidget(findLabel);
    textRow->addWidget(edFindText, 1);
    column->addLayout(textRow);

    auto* filterRow = new QHBoxLayout;
    auto* genreLabel = new QLabel(QStringLiteral("&Genre"), this);
    cbxFindGenre = new QComboBox(this);
    cbxFindGenre->setObjectName(QStringLiteral("cbxFindGenre"));
    cbxFindGenre->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    genreLabel->setBuddy(cbxFindGenre);
    auto* boxLabel = new QLabel(QStringLiteral("&Box"), this);
    cbxFindBox = new QComboBox(this);
    cbxFindBox->setObjectName(QStringLiteral("cbxFindBox"));
    boxLabel->setBuddy(cbxFindBox);
    cbxDeletedOnly = new QCheckBox(QStringLiteral("&Marked for deletion only"), this);
    cbxDeletedOnly->setObjectName(QStringLiteral("cbxDeletedOnly"));
    filterRow->addWidget(genreLabel);
    filterRow->addWidget(cbxFindGenre);
    filterRow->addSpacing(8);
    filterRow->addWidget(boxLabel);
    filterRow->addWidget(cbxFindBox);
    filterRow->addSpacing(8);
    filterRow->addWidget(cbxDeletedOnly);
    filterRow->addStretch(1);
    column->addLayout(filterRow);

    Results = new TFindResults(this);
    lvFindResults = new QTreeView(this);
    lvFindResults->setObjectName(QStringLiteral("lvFindResults"));
    lvFindResults->setModel(Results);
    lvFindResults->setRootIsDecorated(false);
    lvFindResults->setUniformRowHeights(true);   // a long list is laid out at once
    lvFindResults->setAllColumnsShowFocus(true);
    lvFindResults->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvFindResults->setSelectionMode(QAbstractItemView::SingleSelection);
    lvFindResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvFindResults->header()->setStretchLastSection(true);
    lvFindResults->header()->setSectionsMovable(false);
    lvFindResults->setColumnWidth(0, kTitleColumnWidth);
    lvFindResults->setColumnWidth(1, kGenreColumnWidth);
    column->addWidget(lvFindResults, 1);

    auto* countRow = new QHBoxLayout;
    lbFindCount = new QLabel(this);
    lbFindCount->setObjectName(QStringLiteral("lbFindCount"));
    QFont bold = lbFindCount->font();
    bold.setBold(true);
    lbFindCount->setFont(bold);
    auto* hint = new QLabel(QStringLiteral("Enter or a double click shows the disc in the catalogue"), this);
    hint->setEnabled(false);
    countRow->addWidget(lbFindCount);
    countRow->addStretch(1);
    countRow->addWidget(hint);
    column->addLayout(countRow);

    // Each edit searches again at once, on the GUI thread.
    connect(edFindText, &QLineEdit::textChanged, this, &TFindPanel::Refresh);
    connect(edFindText, &QLineEdit::returnPressed, this, &TFindPanel::Pick);
    connect(cbxFindGenre, &QComboBox::currentIndexChanged, this, &TFindPanel::Refresh);
    connect(cbxFindBox, &QComboBox::currentIndexChanged, this, &TFindPanel::Refresh);
    connect(cbxDeletedOnly, &QCheckBox::toggled, this, &TFindPanel::Refresh);
    connect(lvFindResults, &QTreeView::doubleClicked, this, &TFindPanel::Pick);
    // Keys for both go through eventFilter first.
    edFindText->installEventFilter(this);
    lvFindResults->installEventFilter(this);
    resize(500, 420);
}

void TFindPanel::Open() {
    // Placed only at the first opening; later openings keep wherever the user moved it. With the
    // owner's right edge at 1000, a width of 500 and the screen's right edge at 1279, the panel
    // would end at 1500, so it is moved to end at 1279 and starts at 780.
    if (!placed_ && parentWidget() != nullptr) {
        // Beside the main window where the screen has room, else at the
        // screen's right edge, over as little of the window as it can.
        const QRect owner = parentWidget()->frameGeometry();
        QRect place(QPoint(owner.right() + 1, owner.top()), size());
        if (QScreen* screen = parentWidget()->screen()) {
            const QRect free = screen->availableGeometry();
            if (place.right() > free.right()) place.moveRight(free.right());
            // The max keeps the range valid for a panel taller than the screen: its top then stays
            // at the screen's top.
            place.moveTop(std::clamp(place.top(), free.top(), std::max(free.top(), free.bottom() - place.height())));
            // Last, so a panel wider than the screen keeps its left edge on it.
            place.moveLeft(std::max(place.left(), free.left()));
        }
        move(place.topLeft());
        placed_ = true;
    }
    show();
    raise();
    activateWindow();
    // Selecting all lets the next typing replace the previous words.
    edFindText->setFocus(Qt::ShortcutFocusReason);
    edFindText->selectAll();
}

void TFindPanel::Follow() {
    // Marked stale even while hidden, so showEvent refreshes at the next showing; refreshQueued_
    // folds several changes into one refresh.
    stale_ = true;
    if (!isVisible() || refreshQueued_) return;
    // After the command that changed the catalogue has finished.
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        refreshQueued_ = false;
        // The panel may have been hidden, or refreshed by showEvent, before the timer fires.
        if (!stale_ || !isVisible()) return;
        FillLists();
        Refresh();
    });
}

void TFindPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!stale_) return;
    FillLists();
    Refresh();
}

// The genres and boxes the main window lists, each chosen one kept.
void TFindPanel::FillLists() {
    auto fill = [](QComboBox* box, const QString& any, const std::vector<std::string>& items) {
        // The choice is kept by its text, and index 0 is the "any" entry; blocking signals keeps
        // the refill from calling Refresh for every item. A choice no longer listed falls back to
        // "any", as findText then gives -1.
        const QString chosen = box->currentIndex() > 0 ? box->currentText() : QString();
        QSignalBlocker quiet(box);
        box->clear();
        box->addItem(any);
        for (const std::string& item : items) box->addItem(xbqt::AnsiToQString(item));
        const int again = chosen.isEmpty() ? 0 : box->findText(chosen);
        box->setCurrentIndex(again > 0 ? again : 0);
    };
    fill(cbxFindGenre, QStringLiteral("Any genre"), catalogue_.Genres());
    fill(cbxFindBox, QStringLiteral("Any box"), catalogue_.Boxes());
}

void TFindPanel::Refresh() {
    shelfmate::WordFilter filter;
    if (cbxFindGenre->currentIndex() > 0) filter.genre = xbqt::QStringToAnsi(cbxFindGenre->currentText());
    // Only the first byte of the box's text is used.
    if (cbxFindBox->currentIndex() > 0) filter.box = xbqt::QStringToAnsi(cbxFindBox->currentText()).front();
    filter.deletedOnly = cbxDeletedOnly->isChecked();
    // Taken before the model is replaced, so the same disc can be chosen again afterwards.
    const int32_t chosen = Results->Record(lvFindResults->currentIndex().row());
    const std::string text = TypedText(edFindText->text());

    shelfmate::WordMatches matches;
    const shelfmate::WordIndex* index = nullptr;
    // If FindWords fails, matches stays empty and index null, so the list shows no disc.
    xbqt::RunDataAction([&] {
        matches = catalogue_.FindWords(text, filter);
        index = &catalogue_.Words();
    });
    Results->Show(index, std::move(matches));
    stale_ = false;
    lbFindCount->setText(CountText());
    const int row = chosen != 0 ? Results->RowOf(chosen) : -1;
    // The previously chosen disc if it still matches, else the first row; nothing when no disc
    // matches.
    if (Results->rowCount() > 0) lvFindResults->setCurrentIndex(Results->index(row >= 0 ? row : 0, 0));
}

QString TFindPanel::CountText() const {
    const int count = Results->Matches();
    if (count == 0) return QStringLiteral("No disc matches");
    return count == 1 ? QStringLiteral("1 disc") : QStringLiteral("%1 discs").arg(count);
}

void TFindPanel::Pick() {
    const QModelIndex current = lvFindResults->currentIndex();
    // With no current row, the first row is picked.
    const int32_t record = Results->Record(current.isValid() ? current.row() : 0);
    if (record > 0) emit GoToRecord(record);
}

void TFindPanel::MoveChoice(int rows) {
    const int count = Results->Matches();
    if (count == 0) return;
    // From no current row (-1), Down gives row 0, the first disc; the result is kept within the
    // matches, revealing the row first.
    const int row = std::clamp(lvFindResults->currentIndex().row() + rows, 0, count - 1);
    Results->ShowUpTo(row);
    lvFindResults->setCurrentIndex(Results->index(row, 0));
}

void TFindPanel::keyPressEvent(QKeyEvent* event) {
    // Escape closes the panel also when focus is on a control without the filter.
    if (event->key() == Qt::Key_Escape)
        close();
    else
        QWidget::keyPressEvent(event);
}

bool TFindPanel::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses are handled here; everything else goes on as usual.
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Escape) {
        close();
        return true;
    }
    // Enter in the list picks; in the text, returnPressed does it.
    if (watched == lvFindResults && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        Pick();
        return true;
    }
    if (watched == edFindText) {
        // The keys that move in the list work from the text too.
        const int page = std::max(1, lvFindResults->viewport()->height() / std::max(1, lvFindResults->sizeHintForRow(0)) - 1);
        switch (key) {
            case Qt::Key_Down: MoveChoice(1); return true;
            case Qt::Key_Up: MoveChoice(-1); return true;
            case Qt::Key_PageDown: MoveChoice(page); return true;
            case Qt::Key_PageUp: MoveChoice(-page); return true;
            default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
