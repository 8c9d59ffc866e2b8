// The Find panel: a small window of its own beside the main window that
// finds any disc by words typed in any order (app/commands/word_search.h),
// narrowed by a genre, a box and "marked for deletion only".
//
// The list follows every keystroke and shows the count ("42 discs", "No disc
// matches"). Enter, or a double click, picks a disc: the panel emits
// GoToRecord and the main window moves its grid there, as a click on a grid
// row does. Searching reads only the catalogue's word index: the table's
// cursor does not move until a disc is picked.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QWidget>

#include "word_search.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTreeView;

namespace shelfmate {
class Catalogue;
}

// The matches as rows: title, genre and location; a disc marked for
// deletion painted as the grid paints it. A long list is handed to the view
// a few hundred rows at a time, as it scrolls (Qt's fetchMore), so that a
// keystroke that matches 100,000 discs lays out no more rows than one that
// matches a few.
class TFindResults : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kRowsAtOnce = 256;

    explicit TFindResults(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // Shows `matches` of `index`; rows of another generation of the index
    // show nothing until the next Show.
    void Show(const shelfmate::WordIndex* index, shelfmate::WordMatches matches);
    // Every match, also those not handed to the view yet.
    int Matches() const { return static_cast<int>(matches_.discs.size()); }
    // Hands the view the rows up to `row` (included).
    void ShowUpTo(int row);
    // The record of a row, 0 when there is none.
    int32_t Record(int row) const;
    // The row of a record, -1 when it is not among the matches; the row is
    // handed to the view.
    int RowOf(int32_t record);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    QColor DeletedColor = QColor(255, 0, 0);

private:
    const shelfmate::IndexedDisc* DiscAt(int row, shelfmate::IndexedDisc& disc) const;

    const shelfmate::WordIndex* index_ = nullptr;
    shelfmate::WordMatches matches_;
    int shown_ = 0;   // rows handed to the view
};

class TFindPanel : public QWidget {
    Q_OBJECT
public:
    // A window of its own, kept above `owner` and closed with it.
    TFindPanel(shelfmate::Catalogue& catalogue, QWidget* owner);

    // Shows the panel (placed beside its owner the first time), brings it to
    // the front and puts the focus into the text with the text selected.
    void Open();
    // The catalogue changed: the list is made again once the current command
    // has finished (when the panel is hidden, when it is next shown); the
    // genre and box lists are taken again too.
    void Follow();
    // Makes the list again now, keeping the picked disc chosen where it can.
    void Refresh();
    // The text "42 discs", "1 disc" or "No disc matches".
    QString CountText() const;

    QLineEdit* edFindText = nullptr;
    QComboBox* cbxFindGenre = nullptr;   // first item: any genre
    QComboBox* cbxFindBox = nullptr;     // first item: any box
    QCheckBox* cbxDeletedOnly = nullptr;
    QTreeView* lvFindResults = nullptr;
    QLabel* lbFindCount = nullptr;
    TFindResults* Results = nullptr;

signals:
    // The user picked the disc of this record.
    void GoToRecord(int record);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillLists();
    void Pick();
    void MoveChoice(int rows);

    shelfmate::Catalogue& catalogue_;
    bool stale_ = true;
    bool refreshQueued_ = false;
    bool placed_ = false;
};
