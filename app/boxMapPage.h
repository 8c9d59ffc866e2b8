// The "Box Map" page of the main window: the boxes of the catalogue, the
// slots of the chosen one as the organizer card lists them (four columns,
// slots running down each column; a slot whose disc is lent is marked so),
// the box's counts, and the records whose location names no slot.
//
// The page fits the small area below the editor: everything scrolls, the
// texts are small and every cell and line shows its full text as a tooltip.
// It does no table work itself: it asks `Source` for the map and emits
// GoToRecord when the user clicks a disc.
#pragma once

#include <QWidget>
#include <functional>

#include "box_map.h"

class QLabel;
class QListWidget;
class QTableWidget;
class QTableWidgetItem;

class TBoxMapPage : public QWidget {
    Q_OBJECT
public:
    explicit TBoxMapPage(QWidget* parent = nullptr);

    // Makes the map of the catalogue as it is now.
    std::function<shelfmate::BoxMap()> Source;

    // The catalogue changed: the map is made again now when the page is on
    // screen, else when it is next shown.
    void Follow();
    // Makes the map again now.
    void Refresh();
    bool Stale() const { return stale_; }

    const shelfmate::BoxMap& Map() const { return map_; }
    // The box shown ('A'..'Z'), 0 when the catalogue names none.
    char CurrentBox() const { return box_; }
    void ShowBox(char letter);
    // The cell of slot n (1-based) of the box shown, or nullptr.
    QTableWidgetItem* SlotItem(int slot) const;
    // The tooltip of slot n of the box shown: every disc with its record.
    // Made when asked for, so that a refresh costs no more than the cells.
    QString SlotToolTip(int slot) const;

    QListWidget* BoxList = nullptr;
    QTableWidget* SlotGrid = nullptr;
    QLabel* lbCounts = nullptr;
    QListWidget* UnreadableList = nullptr;

signals:
    // The user asked for the disc of this record.
    void GoToRecord(int record);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillBoxList();
    void FillSlots();
    void FillUnreadable();
    void SlotClicked(int row, int column);

    shelfmate::BoxMap map_;
    char box_ = 0;
    bool stale_ = true;
    // A second click on a slot in conflict goes to its next disc.
    int lastSlot_ = 0;
    std::size_t lastDisc_ = 0;
};
