// The data grid: shows the rows of its dataset's window of record buffers
// (one row per buffer the grid's data link asks for, as many as fit), follows
// the active record, and moves the dataset with the keyboard, the mouse and
// the wheel. It only ever reads the rows in that window, so its cost does not
// depend on the size of the table.
//
// Rows of records marked for deletion are painted in DeletedColor with the
// grid's font colour; the grid asks IsActiveDeleted while the row being
// painted is the one the fields read. ActiveRowStyle, asked the same way,
// may set a row in italics with a small marker at the right of its first
// column and give it a tooltip; a deleted row keeps its colour. The grid does not edit: changes go
// through the data-aware edits of the window.
//
// The vertical scroll bar is proportional when the dataset implements
// ScrollPositionSource (dragging the thumb goes to that fraction of the
// order); otherwise it has three places, top at the beginning of the data,
// bottom at the end, the middle in between, and its arrows and trough move
// by records and by pages.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QFlags>
#include <QFont>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dataset.h"
#include "scroll_position_source.h"

namespace xbqt {

using dataset::ScrollPositionSource;

struct TzGridColumn {
    TzGridColumn() = default;
    TzGridColumn(std::string fieldName, QString title = QString(), int width = -1, bool readOnly = false)
        : FieldName(std::move(fieldName)), Title(std::move(title)), Width(width), ReadOnly(readOnly) {}

    std::string FieldName;
    QString Title;            // empty: the field's display name
    int Width = -1;           // pixels; below 0: from the field's display width
    bool ReadOnly = false;    // kept for the window's settings; the grid never edits
};

class TTzGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum Option {
        Titles = 0x01,                // the titles row
        ColumnLines = 0x02,
        RowLines = 0x04,
        ResizableColumns = 0x08,      // drag a title's right edge
        TabsMoveCells = 0x10,         // Tab and Shift+Tab move between cells;
                                      // Ctrl+Tab and Ctrl+Shift+Tab leave the grid
        AlwaysShowSelection = 0x20,   // the active row stays marked without the focus
    };
    Q_DECLARE_FLAGS(Options, Option)

    explicit TTzGrid(QWidget* parent = nullptr);
    ~TTzGrid() override;

    dataset::TDataSource* DataSource() const;
    void SetDataSource(dataset::TDataSource* source);
    const dataset::TDataLink& DataLink() const;

    // The columns as set; an empty list shows one column per visible field.
    void SetColumns(std::vector<TzGridColumn> columns);
    // The columns shown (widths resolved to pixels).
    int ColumnCount() const { return static_cast<int>(shown_.size()); }
    const TzGridColumn& Column(int index) const { return shown_[static_cast<size_t>(index)]; }
    void SetColumnWidth(int index, int width);
    int CurrentColumn() const { return currentColumn_; }
    void SetCurrentColumn(int index);

    Options GridOptions() const { return options_; }
    void SetGridOptions(Options options);
    QFont TitleFont() const { return titleFont_; }
    void SetTitleFont(const QFont& font);
    QColor DeletedColor = QColor(255, 0, 0);
    QColor SelectedDeletedColor = QColor(128, 0, 0);
    // Whether the record of the row being painted is marked for deletion.
    std::function<bool()> IsActiveDeleted;
    struct RowStyle {
        bool italic = false;
        QString marker;    // drawn small at the right end of the first column
        QString toolTip;   // shown while the mouse rests on the row
    };
    std::function<RowStyle()> ActiveRowStyle;
    // The style of a row of the link's window (none outside the filled rows).
    RowStyle RowStyleAt(int row) const;

    // Geometry, in the viewport's coordinates.
    int RowHeight() const;
    int TitleHeight() const;
    int VisibleRowCount() const;                 // data rows that fit
    QRect RowRect(int row) const;                // row of the link's window
    QRect CellRect(int row, int column) const;
    int RowAt(int y) const;                      // -1 outside the data rows
    // The text the grid shows in that cell (empty outside the filled rows).
    QString CellText(int row, int column) const;
    int ColumnAt(int x) const;                   // -1 right of the columns
    // Whether the scroll bar follows the dataset's ScrollPositionSource.
    bool ProportionalScrollBar() const;

signals:
    void TitleClick(int column);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    class GridLink;

    dataset::TDataSet* ActiveDataSet() const;
    ScrollPositionSource* PositionSource() const;
    // Runs a move of the dataset; its failures go to the data controls'
    // error handler.
    void MoveDataSet(const std::function<void(dataset::TDataSet&)>& move);
    void LinkActiveChanged();
    void LinkDataChanged();
    void LinkLayoutChanged();
    void BuildColumns();
    int DefaultWidth(const TzGridColumn& column) const;
    int ColumnLeft(int index) const;             // without the horizontal offset
    int ColumnsWidth() const;
    int ResizeEdgeAt(const QPoint& point) const; // column whose right edge is there, or -1
    void UpdateRowCount();
    void UpdateHorizontalScrollBar();
    void UpdateVerticalScrollBar();
    void VerticalAction(int action);
    void ShowColumn(int index);
    bool MoveByTab(bool forward);
    void PaintTitles(QPainter& painter);
    void PaintRows(QPainter& painter);
    static QString FieldText(const dataset::TField* field);

    std::unique_ptr<GridLink> link_;
    std::vector<TzGridColumn> columns_;     // as set
    std::vector<TzGridColumn> shown_;       // as shown
    Options options_ = Options(Titles) | ColumnLines | RowLines | ResizableColumns | TabsMoveCells |
                       AlwaysShowSelection;
    QFont titleFont_;
    int currentColumn_ = 0;
    int wheelRemainder_ = 0;
    int resizing_ = -1;                     // column being resized
    int resizeStartX_ = 0;
    int resizeStartWidth_ = 0;
    int pressedTitle_ = -1;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TTzGrid::Options)

}  // namespace xbqt
