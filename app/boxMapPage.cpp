/*
 * Shows the box map on one page: a list of box letters, a grid of the chosen box's slots, a counts
 * label and a list of locations that name no slot. Refresh gets a new map from Source and rebuilds
 * all three views through FillBoxList, FillSlots and FillUnreadable. Follow only marks the page
 * stale, and showEvent rebuilds it the next time it appears. The shared state is map_, the letter
 * in box_, and the lastSlot_/lastDisc_ pair that lets repeated clicks step through a slot's discs.
 * Slot n sits in row (n-1)%rows and column (n-1)/rows, so numbers run down each column; FillSlots,
 * SlotItem and SlotClicked all use that mapping, and slot tooltips are built only when the grid's
 * viewport asks for one.
 */
#include "boxMapPage.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QShowEvent>
#include <QTableWidget>
#include <QToolTip>
#include <QHelpEvent>
#include <QVBoxLayout>

#include "ansi_text.h"
#include "platform_fonts.h"

namespace {

// The whole page uses this family at kTextPixels. It is set once on the widget in the constructor,
// so every child widget and every font copied from font() inherits it.
const QString kWindowFamily = QStringLiteral("MS Sans Serif");
constexpr int kTextPixels = 11;
// Fixed height of each grid row. It is also the base of each box list item's height (plus 4), the
// grid's minimum of three rows, and the fallback line height of the unreadable list.
constexpr int kRowHeight = 14;
// Fixed width of the box list, whose scroll bars are both off; each item is sized 4 pixels
// narrower.
constexpr int kBoxListWidth = 34;
// At most this many titles in the tooltip of a slot in conflict, and in its cell.
constexpr std::size_t kTooltipTitles = 25;
constexpr std::size_t kCellTitles = 4;
// The list of unreadable locations stops after this many lines.
constexpr std::size_t kUnreadableShown = 2000;
// The list of unreadable locations shows up to this many lines before it scrolls.
constexpr int kUnreadableLines = 3;

// Colours by slot state: grey text for free slots, a blue tint for further discs, orange with dark
// red text for conflicts (also for a box list entry with any conflict), red text for discs marked
// for deletion, and yellow for lent slots.
const QColor kFreeText(0x80, 0x80, 0x80);
const QColor kSupplementalBack(0xDD, 0xEB, 0xFA);
const QColor kConflictBack(0xFF, 0xC8, 0x8C);
const QColor kConflictText(0x90, 0x10, 0x00);
const QColor kDeletedText(0xC0, 0x30, 0x30);
const QColor kLentBack(0xFF, 0xF0, 0xB4);
// After the slot number of a slot whose disc is lent.
const QString kLentMark = QStringLiteral(" \u2197");

// Html converts and escapes the text for the rich-text tooltips; Text only converts it, for the
// plain cell and list texts.
QString Html(const std::string& ansi) { return xbqt::AnsiToQString(ansi).toHtmlEscaped(); }
QString Text(const std::string& ansi) { return xbqt::AnsiToQString(ansi); }
QString SlotText(char box, int slot) { return Text(shelfmate::SlotName(box, slot)); }
// Pads to two digits so the cells line up: 7 gives "07", and 12 stays "12".
QString Number(int slot) { return slot < 10 ? QStringLiteral("0%1").arg(slot) : QString::number(slot); }

// Picks the word by count: Plural(1, "conflict", "conflicts") gives "1 conflict", and a count of 3
// gives "3 conflicts".
QString Plural(int n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// The tooltip of one slot: its name, then every disc with its record number.
QString SlotTooltip(char box, int n, const shelfmate::BoxSlot& slot) {
    QString tip = QStringLiteral("<b>%1</b>").arg(SlotText(box, n));
    // The state adds a note after the slot name; a slot holding a single plain disc adds nothing.
    switch (slot.State()) {
        case shelfmate::SlotState::Free: tip += QStringLiteral(" &ndash; free"); break;
        case shelfmate::SlotState::Disc: break;
        case shelfmate::SlotState::Supplemental: tip += QStringLiteral(" &ndash; further disc"); break;
        case shelfmate::SlotState::Conflict:
            tip += QStringLiteral(" &ndash; <b>%1 discs in one slot</b>").arg(slot.discs.size());
            break;
    }
    if (slot.lent) tip += QStringLiteral(" &ndash; <i>lent</i>");
    auto line = [](const shelfmate::SlotDisc& d, const QString& note) {
        return QStringLiteral("<br>%1 <i>(record %2%3)</i>")
            .arg(d.title.empty() ? QStringLiteral("(no title)") : Html(d.title))
            .arg(d.record)
            .arg(d.supplemental ? QStringLiteral(", further disc") + note : note);
    };
    // Lists at most kTooltipTitles live discs. With 30 discs the first 25 get lines, then the 26th
    // turns into "… and 5 more" and the loop stops. Discs marked for deletion follow, all of them,
    // each with its own note.
    std::size_t shown = 0;
    for (const auto& d : slot.discs) {
        if (shown++ == kTooltipTitles) {
            tip += QStringLiteral("<br>&hellip; and %1 more").arg(slot.discs.size() - kTooltipTitles);
            break;
        }
        tip += line(d, QString());
    }
    for (const auto& d : slot.deleted) tip += line(d, QStringLiteral(", marked for deletion"));
    return tip;
}

}  // namespace

// Builds the widgets, wires them up and fills them from the still-empty map_, so the page shows
// its empty texts until Refresh runs.
TBoxMapPage::TBoxMapPage(QWidget* parent) : QWidget(parent) {
    setFont(xbqt::PlatformFont(kWindowFamily, kTextPixels));

    auto* sides = new QHBoxLayout(this);
    sides->setContentsMargins(2, 2, 2, 2);
    sides->setSpacing(3);

    BoxList = new QListWidget(this);
    BoxList->setObjectName(QStringLiteral("BoxList"));
    BoxList->setFixedWidth(kBoxListWidth);
    BoxList->setToolTip(QStringLiteral("Boxes"));
    BoxList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    BoxList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sides->addWidget(BoxList);

    auto* right = new QVBoxLayout;
    right->setSpacing(1);
    sides->addLayout(right, 1);

    SlotGrid = new QTableWidget(this);
    SlotGrid->setObjectName(QStringLiteral("SlotGrid"));
    SlotGrid->horizontalHeader()->hide();
    SlotGrid->verticalHeader()->hide();
    SlotGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    SlotGrid->verticalHeader()->setDefaultSectionSize(kRowHeight);
    SlotGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    SlotGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SlotGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    SlotGrid->setWordWrap(false);
    SlotGrid->setTextElideMode(Qt::ElideRight);
    SlotGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SlotGrid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    SlotGrid->setMinimumHeight(3 * kRowHeight);
    right->addWidget(SlotGrid, 1);

    lbCounts = new QLabel(this);
    lbCounts->setObjectName(QStringLiteral("lbCounts"));
    lbCounts->setTextFormat(Qt::PlainText);
    right->addWidget(lbCounts);

    UnreadableList = new QListWidget(this);
    UnreadableList->setObjectName(QStringLiteral("UnreadableList"));
    UnreadableList->setUniformItemSizes(true);
    UnreadableList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    UnreadableList->setTextElideMode(Qt::ElideRight);
    right->addWidget(UnreadableList);

    // Rebuilding the list moves its current row under a QSignalBlocker, so this handler reacts
    // only to the user. A row outside map_.boxes, or the box already shown, is ignored.
    connect(BoxList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0 || static_cast<std::size_t>(row) >= map_.boxes.size()) return;
        if (map_.boxes[static_cast<std::size_t>(row)].letter != box_)
            ShowBox(map_.boxes[static_cast<std::size_t>(row)].letter);
    });
    // Tooltip events of the grid go to eventFilter, which builds the slot's tooltip only at that
    // moment.
    SlotGrid->viewport()->installEventFilter(this);
    connect(SlotGrid, &QTableWidget::cellClicked, this, &TBoxMapPage::SlotClicked);
    // Only real entries carry a record number in UserRole. The "… and N more" and "Every
    // location…" lines have none, read as 0, and emit nothing.
    connect(UnreadableList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int record = item->data(Qt::UserRole).toInt();
        if (record > 0) emit GoToRecord(record);
    });
    FillBoxList();
    FillSlots();
    FillUnreadable();
}

// Defers the rebuild while the page is hidden: stale_ stays true until showEvent calls Refresh.
void TBoxMapPage::Follow() {
    stale_ = true;
    if (isVisible()) Refresh();
}

// An unset Source gives an empty map. The box shown is kept when the new map still has it, else
// the first box or 0 is shown. lastSlot_ is cleared so the next click starts again at a slot's
// first disc.
void TBoxMapPage::Refresh() {
    stale_ = false;
    map_ = Source ? Source() : shelfmate::BoxMap();
    if (map_.Find(box_) == nullptr) box_ = map_.boxes.empty() ? 0 : map_.boxes.front().letter;
    lastSlot_ = 0;
    FillBoxList();
    FillSlots();
    FillUnreadable();
}

QString TBoxMapPage::SlotToolTip(int n) const {
    const shelfmate::Box* box = map_.Find(box_);
    // Gives an empty string when no box is shown or n lies outside 1..slotCount.
    if (box == nullptr || n < 1 || n > box->slotCount) return QString();
    return SlotTooltip(box->letter, n, box->Slot(n));
}

bool TBoxMapPage::eventFilter(QObject* watched, QEvent* event) {
    // Consumes every tooltip event on the grid's viewport by returning true, so the table shows no
    // tooltip of its own. The slot number comes from the item's UserRole, and the tip is tied to
    // the item's rectangle so it hides when the pointer leaves the cell. Over empty space any tip
    // is hidden.
    if (event->type() != QEvent::ToolTip || watched != SlotGrid->viewport()) return QWidget::eventFilter(watched, event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QTableWidgetItem* item = SlotGrid->itemAt(help->pos());
    if (item == nullptr) {
        QToolTip::hideText();
    } else {
        QToolTip::showText(help->globalPos(), SlotToolTip(item->data(Qt::UserRole).toInt()), SlotGrid->viewport(),
                           SlotGrid->visualItemRect(item));
    }
    return true;
}

void TBoxMapPage::showEvent(QShowEvent* event) {
    // Calls the base first, then catches up on a change that Follow saw while the page was hidden.
    QWidget::showEvent(event);
    if (stale_) Refresh();
}

// A letter not in the map is ignored. The row is the box's index in map_.boxes, taken by pointer
// difference. The list is moved with its signals blocked so its currentRowChanged handler does not
// run again.
void TBoxMapPage::ShowBox(char letter) {
    const shelfmate::Box* box = map_.Find(letter);
    if (box == nullptr) return;
    box_ = box->letter;
    lastSlot_ = 0;
    const int row = static_cast<int>(box - map_.boxes.data());
    if (BoxList->currentRow() != row) {
        const QSignalBlocker quiet(BoxList);
        BoxList->setCurrentRow(row);
    }
    FillSlots();
}

// The inverse of the layout in FillSlots: with 10 rows, slot 13 is at row 2, column 1.
QTableWidgetItem* TBoxMapPage::SlotItem(int slot) const {
    const int rows = SlotGrid->rowCount();
    if (rows == 0 || slot < 1 || slot > rows * SlotGrid->columnCount()) return nullptr;
    return SlotGrid->item((slot - 1) % rows, (slot - 1) / rows);
}

void TBoxMapPage::FillBoxList() {
    // Signals stay blocked for the whole rebuild so that clear() and setCurrentRow do not call
    // ShowBox.
    const QSignalBlocker quiet(BoxList);
    BoxList->clear();
    for (const shelfmate::Box& box : map_.boxes) {
        auto* item = new QListWidgetItem(QString(QLatin1Char(box.letter)));
        item->setTextAlignment(Qt::AlignCenter);
        item->setSizeHint(QSize(kBoxListWidth - 4, kRowHeight + 4));
        QFont bold = font();
        bold.setBold(true);
        item->setFont(bold);
        QString tip = QStringLiteral("Box %1: %2, %3, %4")
                          .arg(QLatin1Char(box.letter))
                          .arg(Plural(box.used, "slot used", "slots used"))
                          .arg(Plural(box.free, "free", "free"))
                          .arg(Plural(box.conflicts, "conflict", "conflicts"));
        if (box.lent > 0) tip += QStringLiteral(", %1 lent").arg(box.lent);
        if (box.conflicts > 0) {
            item->setBackground(kConflictBack);
            item->setForeground(kConflictText);
        }
        item->setToolTip(tip);
        BoxList->addItem(item);
    }
    // Selects the row of the box shown, if the map still has it.
    if (const shelfmate::Box* box = map_.Find(box_)) BoxList->setCurrentRow(static_cast<int>(box - map_.boxes.data()));
}

void TBoxMapPage::FillSlots() {
    // clearContents deletes the old items before the rebuild. With no box the grid keeps no cells,
    // and the label says whether the catalogue is empty or only lacks boxes and slots.
    SlotGrid->clearContents();
    const shelfmate::Box* box = map_.Find(box_);
    if (box == nullptr) {
        SlotGrid->setRowCount(0);
        SlotGrid->setColumnCount(0);
        lbCounts->setText(map_.records == 0 ? QStringLiteral("No discs in the catalogue.")
                                            : QStringLiteral("No disc has a box and slot."));
        lbCounts->setToolTip(QString());
        return;
    }
    const int columns = 4;
    // Four columns, filled down each one: a box of 40 slots gives 10 rows, with slot 11 opening
    // the second column.
    const int rows = box->slotCount / columns;
    SlotGrid->setColumnCount(columns);
    SlotGrid->setRowCount(rows);
    QFont italic = font();
    italic.setItalic(true);
    QFont struck = font();
    struck.setStrikeOut(true);
    for (int n = 1; n <= box->slotCount; ++n) {
        const shelfmate::BoxSlot& slot = box->Slot(n);
        auto* item = new QTableWidgetItem;
        QString text = Number(n);
        // A free slot that still holds a disc marked for deletion shows that disc's first title
        // struck through in red. A conflict shows up to kCellTitles titles joined by " / ", then "
        // / …": six discs show four titles and the ellipsis.
        switch (slot.State()) {
            case shelfmate::SlotState::Free:
                if (slot.deleted.empty()) {
                    item->setForeground(kFreeText);
                } else {
                    text += QLatin1Char(' ') + Text(slot.deleted.front().title);
                    item->setForeground(kDeletedText);
                    item->setFont(struck);
                }
                break;
            case shelfmate::SlotState::Disc: text += QLatin1Char(' ') + Text(slot.discs.front().title); break;
            case shelfmate::SlotState::Supplemental:
                text += QStringLiteral(" + ") + Text(slot.discs.front().title);
                item->setBackground(kSupplementalBack);
                item->setFont(italic);
                break;
            case shelfmate::SlotState::Conflict: {
                text += QStringLiteral(" !");
                for (std::size_t i = 0; i < slot.discs.size() && i < kCellTitles; ++i)
                    text += (i ? QStringLiteral(" / ") : QStringLiteral(" ")) + Text(slot.discs[i].title);
                if (slot.discs.size() > kCellTitles) text += QStringLiteral(" / \u2026");
                item->setBackground(kConflictBack);
                item->setForeground(kConflictText);
                QFont bold = font();
                bold.setBold(true);
                item->setFont(bold);
                break;
            }
        }
        // The mark goes right after the two-digit number, so "07 Title" becomes "07 ↗ Title". A
        // conflict keeps its orange background.
        if (slot.lent) {
            // The disc is with a borrower: the slot stands empty for now.
            text.insert(Number(n).size(), kLentMark);
            if (slot.State() != shelfmate::SlotState::Conflict) item->setBackground(kLentBack);
            item->setFont(italic);
        }
        item->setText(text);
        // Stores the slot number that eventFilter and SlotClicked read back.
        item->setData(Qt::UserRole, n);
        SlotGrid->setItem((n - 1) % rows, (n - 1) / rows, item);
    }
    QString counts = QStringLiteral("Box %1: %2 used, %3 free, %4")
                         .arg(QLatin1Char(box->letter))
                         .arg(box->used)
                         .arg(box->free)
                         .arg(Plural(box->conflicts, "conflict", "conflicts"));
    // A box with no free slot says so instead of naming a first free slot.
    counts += box->firstFree != 0 ? QStringLiteral(", first free %1").arg(SlotText(box->letter, box->firstFree))
                                  : QStringLiteral(", no free slot");
    if (box->deleted > 0) counts += QStringLiteral("; %1 marked for deletion").arg(box->deleted);
    if (box->lent > 0) counts += QStringLiteral("; %1 lent").arg(box->lent);
    lbCounts->setText(counts);
    lbCounts->setToolTip(counts + QStringLiteral(" (%1 slots)").arg(box->slotCount));
}

void TBoxMapPage::FillUnreadable() {
    // Lists at most kUnreadableShown lines, then one disabled "… and N more" line. An empty list
    // gets one disabled line saying every location is readable.
    UnreadableList->clear();
    std::size_t shown = 0;
    for (const shelfmate::UnreadableLocation& bad : map_.unreadable) {
        if (shown++ == kUnreadableShown) {
            auto* more = new QListWidgetItem(QStringLiteral("\u2026 and %1 more").arg(map_.unreadable.size() - kUnreadableShown));
            more->setFlags(Qt::NoItemFlags);
            UnreadableList->addItem(more);
            break;
        }
        const QString location =
            bad.location.empty() ? QStringLiteral("(empty)") : QStringLiteral("\"%1\"").arg(Text(bad.location));
        QString text = QStringLiteral("%1 %2: %3").arg(location, Text(bad.reason), Text(bad.title));
        auto* item = new QListWidgetItem(text);
        item->setData(Qt::UserRole, bad.record);
        QString tip = QStringLiteral("Record %1, location %2: %3<br>%4")
                          .arg(bad.record)
                          .arg(location.toHtmlEscaped(), Html(bad.reason), Html(bad.title));
        if (bad.deleted) {
            item->setForeground(kDeletedText);
            tip += QStringLiteral("<br><i>marked for deletion</i>");
        }
        item->setToolTip(tip);
        UnreadableList->addItem(item);
    }
    if (map_.unreadable.empty()) {
        auto* item = new QListWidgetItem(QStringLiteral("Every location names a box and slot."));
        item->setForeground(kFreeText);
        item->setFlags(Qt::NoItemFlags);
        UnreadableList->addItem(item);
    }
    // As high as its lines, up to a few; the slots get the rest.
    const int lines = std::min<int>(UnreadableList->count(), kUnreadableLines);
    // Uses the first row's size hint, or kRowHeight when there is none. For example, two entries
    // of 16 pixels give 32 plus the frame on both sides.
    const int line = UnreadableList->sizeHintForRow(0) > 0 ? UnreadableList->sizeHintForRow(0) : kRowHeight;
    UnreadableList->setFixedHeight(lines * line + 2 * UnreadableList->frameWidth());
    UnreadableList->setToolTip(map_.unreadable.empty()
                                   ? QString()
                                   : QStringLiteral("%1 that name no box and slot; click one to go to its disc")
                                         .arg(Plural(static_cast<int>(map_.unreadable.size()), "location",
                                                     "locations")));
}

// Maps the cell back to slot n = column*rows + row + 1. A slot with no live discs goes to its
// deleted ones. Clicking the same slot again moves to the next disc and wraps: with three discs,
// clicks go to discs 0, 1, 2, 0, while a click on another slot starts at 0.
void TBoxMapPage::SlotClicked(int row, int column) {
    const shelfmate::Box* box = map_.Find(box_);
    const int rows = SlotGrid->rowCount();
    if (box == nullptr || rows == 0) return;
    const int n = column * rows + row + 1;
    if (n < 1 || n > box->slotCount) return;
    const shelfmate::BoxSlot& slot = box->Slot(n);
    const std::vector<shelfmate::SlotDisc>& discs = slot.discs.empty() ? slot.deleted : slot.discs;
    if (discs.empty()) return;
    lastDisc_ = n == lastSlot_ ? (lastDisc_ + 1) % discs.size() : 0;
    lastSlot_ = n;
    emit GoToRecord(discs[lastDisc_].record);
}
