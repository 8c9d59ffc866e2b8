// The data grid.
#include "tz_grid.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QFontInfo>
#include <QHelpEvent>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "ansi_text.h"
#include "data_control_errors.h"
#include "platform_fonts.h"
#include "scroll_position_source.h"

namespace xbqt {

namespace {

// Added on both sides of the text in DefaultWidth (2 × 2 = 4 pixels beyond the text), and used to
// inset every title and cell text rectangle.
constexpr int kTextMargin = 2;       // pixels between a cell's edge and its text
// ResizeEdgeAt accepts a point within 3 pixels of a right edge on either side, so each edge has a
// grip band 7 pixels wide.
constexpr int kResizeGrip = 3;       // pixels either side of a title's right edge
// SetColumnWidth never goes below this, so dragging a title edge far to the left leaves an 8-pixel
// column rather than a zero or negative one.
constexpr int kMinColumnWidth = 8;
// DefaultWidth also returns this when no dataset is active, since no field can be found then.
constexpr int kFallbackWidth = 64;   // a column whose field is missing
// The three places of the scroll bar of a dataset without a position source.
constexpr int kFallbackTop = 0;
// UpdateVerticalScrollBar sets the range 0..2 and puts the thumb at 0 on Bof, at 2 on Eof and here
// otherwise; a drag that ends at this middle place moves nothing.
constexpr int kFallbackMiddle = 1;
constexpr int kFallbackBottom = 2;

// Makes a row of the link's window the one the fields read, and puts the
// active row back afterwards.
class DisplayRow {
public:
    // SetDisplayRecord returns the row that was displayed before, and the destructor restores it,
    // so every way out of the scope, a thrown exception included, puts the active row back.
    DisplayRow(dataset::TDataLink& link, int row) : link_(link), old_(link.SetDisplayRecord(row)) {}
    ~DisplayRow() { link_.SetDisplayRecord(old_); }
    // A copy would restore the old row a second time, after the original had already done so.
    DisplayRow(const DisplayRow&) = delete;
    DisplayRow& operator=(const DisplayRow&) = delete;

private:
    dataset::TDataLink& link_;
    int old_;
};

}  // namespace

// ---- The data link --------------------------------------------------------------------

class TTzGrid::GridLink : public dataset::TDataLink {
public:
    // Turns each notification of the link into the grid's matching update.
    explicit GridLink(TTzGrid& grid) : grid_(grid) {}

protected:
    void ActiveChanged() override { grid_.LinkActiveChanged(); }
    // Data changes, scrolls and record edits keep the column list; only the scroll bar and the
    // picture are refreshed.
    void DataSetChanged() override { grid_.LinkDataChanged(); }
    void DataSetScrolled(int) override { grid_.LinkDataChanged(); }
    void RecordChanged(dataset::TField*) override { grid_.LinkDataChanged(); }
    // A layout change can bring other fields, so the columns are resolved again before the data
    // refresh.
    void LayoutChanged() override { grid_.LinkLayoutChanged(); }
    // The editing state changes only how rows look, so a repaint is enough.
    void EditingChanged() override { grid_.viewport()->update(); }

private:
    TTzGrid& grid_;
};

// ---- Life -------------------------------------------------------------------------------

TTzGrid::TTzGrid(QWidget* parent) : QAbstractScrollArea(parent), link_(std::make_unique<GridLink>(*this)) {
    // The title font is copied from this font once, here; a later setFont changes the rows but not
    // the titles, which have their own SetTitleFont.
    setFont(PlatformFont(QStringLiteral("MS Sans Serif"), 11));
    titleFont_ = font();
    // The grid takes the focus from a click, from Tab and from the wheel.
    setFocusPolicy(Qt::WheelFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Move events then arrive without a pressed button, which mouseMoveEvent needs to show the
    // resize cursor over title edges.
    viewport()->setMouseTracking(true);
    // paintEvent fills the whole viewport with the Base colour itself.
    viewport()->setAutoFillBackground(false);
    // Lets eventFilter take wheel events over the vertical scroll bar.
    verticalScrollBar()->installEventFilter(this);
    // Every arrow, trough, end and drag action of the vertical bar moves the dataset instead of
    // scrolling pixels.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &TTzGrid::VerticalAction);
    // UpdateVerticalScrollBar does nothing while the thumb is held, so on release it is run to put
    // the thumb where the dataset ended up.
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, &TTzGrid::UpdateVerticalScrollBar);
    // No dataset is active yet, so the bar starts with the empty range 0..0.
    UpdateVerticalScrollBar();
}

TTzGrid::~TTzGrid() {
    // Detaching while the grid is still whole means any notification the detach sends reaches live
    // members; the link is then destroyed before the grid's other members.
    link_->SetDataSource(nullptr);
    link_.reset();
}

dataset::TDataSource* TTzGrid::DataSource() const { return link_->DataSource(); }

void TTzGrid::SetDataSource(dataset::TDataSource* source) {
    link_->SetDataSource(source);
    // Rebuilds columns, rows and scroll bar straight after the switch, whether or not the link
    // itself reports a change.
    LinkActiveChanged();
}

const dataset::TDataLink& TTzGrid::DataLink() const { return *link_; }

// An attached but inactive dataset counts as none, so every caller that checks for null also skips
// a closed dataset.
dataset::TDataSet* TTzGrid::ActiveDataSet() const { return link_->Active() ? link_->DataSet() : nullptr; }

ScrollPositionSource* TTzGrid::PositionSource() const {
    // Null both without an active dataset and for a dataset that is no ScrollPositionSource; this
    // chooses between the proportional bar and the three-place bar.
    return dynamic_cast<ScrollPositionSource*>(ActiveDataSet());
}

bool TTzGrid::ProportionalScrollBar() const { return PositionSource() != nullptr; }

// Every move from keys, mouse, wheel and scroll bar passes through here, and does nothing without
// an active dataset.
void TTzGrid::MoveDataSet(const std::function<void(dataset::TDataSet&)>& move) {
    dataset::TDataSet* ds = ActiveDataSet();
    if (ds == nullptr) return;
    RunDataAction([&] { move(*ds); });
}

void TTzGrid::LinkActiveChanged() {
    // The order matters: the row count depends on the title height, and the scroll bar on the row
    // count.
    BuildColumns();
    UpdateRowCount();
    UpdateVerticalScrollBar();
    viewport()->update();
}

void TTzGrid::LinkDataChanged() {
    UpdateVerticalScrollBar();
    viewport()->update();
}

void TTzGrid::LinkLayoutChanged() {
    BuildColumns();
    LinkDataChanged();
}

// ---- Columns ------------------------------------------------------------------------------

void TTzGrid::SetColumns(std::vector<TzGridColumn> columns) {
    // An empty list means the grid shows every visible field of the dataset.
    columns_ = std::move(columns);
    BuildColumns();
    viewport()->update();
}

void TTzGrid::BuildColumns() {
    // columns_ stays as it was set (titles possibly empty, widths possibly -1), so every rebuild
    // resolves it again against the dataset open at that time.
    std::vector<TzGridColumn> shown = columns_;
    dataset::TDataSet* ds = ActiveDataSet();
    // The default list has one column per visible field, with an empty title and width -1, both
    // resolved below.
    if (shown.empty() && ds != nullptr) {
        for (const auto& field : ds->Fields())
            if (field->Visible) shown.push_back(TzGridColumn{field->FieldName, QString(), -1, false});
    }
    for (TzGridColumn& column : shown) {
        // A title is taken in this order: the one set, the field's display name, then the field
        // name.
        if (column.Title.isEmpty() && ds != nullptr) {
            if (const dataset::TField* field = ds->FindField(column.FieldName))
                column.Title = AnsiToQString(field->DisplayName());
        }
        if (column.Title.isEmpty()) column.Title = AnsiToQString(column.FieldName);
        // Only a negative width is computed; a width of 0 set by the caller stays 0.
        if (column.Width < 0) column.Width = DefaultWidth(column);
    }
    // Columns of the default list follow the fields: a later open may bring
    // others, so only set columns keep their resolved widths.
    shown_ = std::move(shown);
    // Keeps the current column in range after the list changes: going from 5 columns to 3 with
    // column 4 current makes column 2 current; with no columns it becomes 0.
    currentColumn_ = std::clamp(currentColumn_, 0, std::max(0, ColumnCount() - 1));
    UpdateHorizontalScrollBar();
}

// The field's display width in digits of the grid's font, at least as wide
// as the title.
int TTzGrid::DefaultWidth(const TzGridColumn& column) const {
    dataset::TDataSet* ds = ActiveDataSet();
    const dataset::TField* field = ds != nullptr ? ds->FindField(column.FieldName) : nullptr;
    if (field == nullptr) return kFallbackWidth;
    // Characters wide: the field's DisplayWidth, else a string's size, else 10. A 20-character
    // string with a 7-pixel '0' gives 140 + 4 = 144 pixels; a number without DisplayWidth gives 70
    // + 4 = 74.
    int characters = field->DisplayWidth;
    if (characters <= 0) characters = field->DataType() == dataset::FieldType::String ? field->Size() : 10;
    int width = characters * QFontMetrics(font()).horizontalAdvance(QLatin1Char('0'));
    // With titles shown, a title wider than the data sets the width instead.
    if (options_ & Titles) width = std::max(width, QFontMetrics(titleFont_).horizontalAdvance(column.Title));
    return width + 2 * kTextMargin;
}

void TTzGrid::SetColumnWidth(int index, int width) {
    // An index out of range is ignored.
    if (index < 0 || index >= ColumnCount()) return;
    width = std::max(kMinColumnWidth, width);
    shown_[static_cast<size_t>(index)].Width = width;
    // Also stored in the set columns so the next rebuild keeps it; for the default list the width
    // lives only in shown_ and a rebuild returns to the computed one.
    if (static_cast<size_t>(index) < columns_.size()) columns_[static_cast<size_t>(index)].Width = width;
    UpdateHorizontalScrollBar();
    viewport()->update();
}

void TTzGrid::SetCurrentColumn(int index) {
    // Without columns nothing changes; otherwise Left on the first column and Right on the last
    // stay put because of the clamp.
    if (ColumnCount() == 0) return;
    currentColumn_ = std::clamp(index, 0, ColumnCount() - 1);
    ShowColumn(currentColumn_);
    viewport()->update();
}

// Content coordinates, before the horizontal scroll; an index at or past the count gives the total
// width of all columns.
int TTzGrid::ColumnLeft(int index) const {
    int x = 0;
    for (int i = 0; i < index && i < ColumnCount(); ++i) x += shown_[static_cast<size_t>(i)].Width;
    return x;
}

int TTzGrid::ColumnsWidth() const { return ColumnLeft(ColumnCount()); }

// Index must be in range. Columns of 100, 100 and 100 in a 150-pixel viewport at 0: showing column
// 2 (200..300) sets the bar to min(200, 300 - 150) = 150; a column wider than the viewport is
// aligned on its left edge instead.
void TTzGrid::ShowColumn(int index) {
    QScrollBar* bar = horizontalScrollBar();
    const int left = ColumnLeft(index);
    const int right = left + shown_[static_cast<size_t>(index)].Width;
    if (left < bar->value())
        bar->setValue(left);
    else if (right > bar->value() + viewport()->width())
        bar->setValue(std::min(left, right - viewport()->width()));
}

// ---- Options, fonts, geometry -------------------------------------------------------------

void TTzGrid::SetGridOptions(Options options) {
    options_ = options;
    // Titles and row lines change both heights, so the number of rows that fit is computed again.
    UpdateRowCount();
    viewport()->update();
}

void TTzGrid::SetTitleFont(const QFont& font) {
    titleFont_ = font;
    UpdateRowCount();
    viewport()->update();
}

int TTzGrid::RowHeight() const {
    // The font's height plus 3 pixels, plus 1 with RowLines for the line drawn on each row's
    // bottom pixel: a 13-pixel font gives 16, or 17 with lines.
    return QFontMetrics(font()).height() + 3 + ((options_ & RowLines) ? 1 : 0);
}

int TTzGrid::TitleHeight() const {
    // Without titles the rows start at the top of the viewport.
    if (!(options_ & Titles)) return 0;
    return QFontMetrics(titleFont_).height() + 4 + ((options_ & RowLines) ? 1 : 0);
}

// The rows of the link's window, not the number of them filled with records.
int TTzGrid::VisibleRowCount() const { return link_->BufferCount(); }

QRect TTzGrid::RowRect(int row) const {
    // With titles 18 pixels high and rows 17 high, row 2 starts at 18 + 2 × 17 = 52.
    return QRect(0, TitleHeight() + row * RowHeight(), viewport()->width(), RowHeight());
}

QRect TTzGrid::CellRect(int row, int column) const {
    // An empty rectangle for a column out of range.
    if (column < 0 || column >= ColumnCount()) return QRect();
    const QRect r = RowRect(row);
    return QRect(ColumnLeft(column) - horizontalScrollBar()->value(), r.top(),
                 shown_[static_cast<size_t>(column)].Width, r.height());
}

int TTzGrid::RowAt(int y) const {
    if (y < TitleHeight()) return -1;
    // With titles 18 high and rows 17 high, y = 60 gives (60 - 18) / 17 = row 2; the title band
    // and anything below the last window row give -1, while rows beyond the filled records are
    // checked by the callers.
    const int row = (y - TitleHeight()) / RowHeight();
    return row < VisibleRowCount() ? row : -1;
}

// Painting never reports a failure; the next move of the dataset will.
QString TTzGrid::FieldText(const dataset::TField* field) {
    // A missing field shows as an empty cell.
    if (field == nullptr) return QString();
    try {
        return AnsiToQString(field->DisplayText());
    } catch (const std::exception&) {
        return QString();
    }
}

QString TTzGrid::CellText(int row, int column) const {
    dataset::TDataSet* ds = ActiveDataSet();
    // Empty for no active dataset and for any row or column outside the filled window.
    if (ds == nullptr || row < 0 || row >= link_->RecordCount() || column < 0 || column >= ColumnCount())
        return QString();
    DisplayRow display(*link_, row);
    return FieldText(ds->FindField(shown_[static_cast<size_t>(column)].FieldName));
}

TTzGrid::RowStyle TTzGrid::RowStyleAt(int row) const {
    // A default style when there is no style callback, no dataset or no record in that row; a
    // throwing callback gives the default style too.
    if (!ActiveRowStyle || ActiveDataSet() == nullptr || row < 0 || row >= link_->RecordCount()) return {};
    DisplayRow display(*link_, row);
    try {
        return ActiveRowStyle();
    } catch (const std::exception&) {
        return {};
    }
}

int TTzGrid::ColumnAt(int x) const {
    // Viewport x to content x: with the bar at 50, x = 30 becomes 80, which falls in column 1 of
    // two 64-pixel columns; past the last column gives -1.
    x += horizontalScrollBar()->value();
    if (x < 0) return -1;
    int left = 0;
    for (int i = 0; i < ColumnCount(); ++i) {
        left += shown_[static_cast<size_t>(i)].Width;
        if (x < left) return i;
    }
    return -1;
}

int TTzGrid::ResizeEdgeAt(const QPoint& point) const {
    // Edges can be grabbed only in the title band, and only when both titles and resizable columns
    // are on.
    if (!(options_ & ResizableColumns) || !(options_ & Titles) || point.y() >= TitleHeight()) return -1;
    const int x = point.x() + horizontalScrollBar()->value();
    int right = 0;
    for (int i = 0; i < ColumnCount(); ++i) {
        right += shown_[static_cast<size_t>(i)].Width;
        // The lowest column whose right edge is within the grip wins: with an edge at 128, x from
        // 125 to 131 picks that column.
        if (std::abs(x - right) <= kResizeGrip) return i;
    }
    return -1;
}

// The link asks the dataset for as many rows as fit whole below the titles.
void TTzGrid::UpdateRowCount() {
    // A 200-pixel viewport with 18-pixel titles and 17-pixel rows holds (200 - 18) / 17 = 10 whole
    // rows; at least one row is kept even when nothing fits.
    const int rows = std::max(1, (viewport()->height() - TitleHeight()) / RowHeight());
    // The link is asked only when the count changes.
    if (rows != link_->BufferCount()) RunDataAction([&] { link_->SetBufferCount(rows); });
    UpdateVerticalScrollBar();
}

void TTzGrid::UpdateHorizontalScrollBar() {
    QScrollBar* bar = horizontalScrollBar();
    // Content 500 pixels wide in a 300-pixel viewport gives a range of 0..200 and a page of 300;
    // content that fits gives 0..0.
    bar->setRange(0, std::max(0, ColumnsWidth() - viewport()->width()));
    bar->setPageStep(std::max(1, viewport()->width()));
    bar->setSingleStep(20);
}

// ---- The vertical scroll bar --------------------------------------------------------------

void TTzGrid::UpdateVerticalScrollBar() {
    QScrollBar* bar = verticalScrollBar();
    if (bar->isSliderDown()) return;   // the thumb stays under the mouse while dragged
    dataset::TDataSet* ds = ActiveDataSet();
    // Every record is in view when the window is not full.
    if (ds == nullptr || link_->RecordCount() < link_->BufferCount()) {
        bar->setRange(0, 0);
        return;
    }
    const int rows = link_->BufferCount();
    if (ScrollPositionSource* source = PositionSource()) {
        const int count = ds->RecordCount();
        // With 250 records and 10 rows the range is 0..240 with a page of 10; when the dataset
        // reports no more records than rows, a fixed 0..1000 with a page of 100 still lets the
        // fraction place the thumb.
        const int maximum = count > rows ? count - rows : 1000;
        bar->setRange(0, maximum);
        bar->setPageStep(count > rows ? rows : 100);
        bar->setSingleStep(1);
        double fraction = 0;
        RunDataAction([&] { fraction = source->PositionFraction(); });
        // A fraction outside 0..1 is clamped, so 0.5 puts the thumb at 120 of 240.
        fraction = std::clamp(fraction, 0.0, 1.0);
        bar->setValue(static_cast<int>(std::lround(fraction * maximum)));
        return;
    }
    // Without a position source the bar only tells top, middle or bottom.
    bar->setRange(kFallbackTop, kFallbackBottom);
    bar->setPageStep(1);
    bar->setSingleStep(1);
    bar->setValue(ds->Bof() ? kFallbackTop : ds->Eof() ? kFallbackBottom : kFallbackMiddle);
}

// The scroll bar's arrows and trough move by records and pages; its ends go
// to the first and the last record; dragging the thumb goes to the fraction
// of the order (with a position source) or to the first or last record.
void TTzGrid::VerticalAction(int action) {
    QScrollBar* bar = verticalScrollBar();
    const int rows = link_->BufferCount();
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: MoveDataSet([](dataset::TDataSet& ds) { ds.MoveBy(1); }); break;
        case QAbstractSlider::SliderSingleStepSub: MoveDataSet([](dataset::TDataSet& ds) { ds.MoveBy(-1); }); break;
        // A page moves by the rows of the window.
        case QAbstractSlider::SliderPageStepAdd: MoveDataSet([rows](dataset::TDataSet& ds) { ds.MoveBy(rows); }); break;
        case QAbstractSlider::SliderPageStepSub: MoveDataSet([rows](dataset::TDataSet& ds) { ds.MoveBy(-rows); }); break;
        case QAbstractSlider::SliderToMinimum: MoveDataSet([](dataset::TDataSet& ds) { ds.First(); }); break;
        case QAbstractSlider::SliderToMaximum: MoveDataSet([](dataset::TDataSet& ds) { ds.Last(); }); break;
        // The thumb was dragged to a new place.
        case QAbstractSlider::SliderMove: {
            const int position = bar->sliderPosition();
            if (ScrollPositionSource* source = PositionSource()) {
                // With a range of 0..240, dropping at 120 asks for fraction 0.5; an empty range
                // asks for 0.
                const double fraction = bar->maximum() > 0 ? double(position) / bar->maximum() : 0.0;
                MoveDataSet([&](dataset::TDataSet& ds) {
                    ds.CheckBrowseMode();
                    source->GoToFraction(fraction);
                });
            } else if (position <= bar->minimum()) {
                MoveDataSet([](dataset::TDataSet& ds) { ds.First(); });
            } else if (position >= bar->maximum()) {
                MoveDataSet([](dataset::TDataSet& ds) { ds.Last(); });
            }
            // While the thumb is held the bar is left as it is and the next drag step follows; the
            // release resyncs it through sliderReleased.
            if (bar->isSliderDown()) return;
            break;
        }
        // Any other action moves nothing and leaves the bar alone.
        default: return;
    }
    // The thumb shows where the dataset went, not where the action put it.
    UpdateVerticalScrollBar();
    // The slider position is set as well, since the action may already have moved it away from the
    // value.
    bar->setSliderPosition(bar->value());
}

// ---- Events -----------------------------------------------------------------------------------

bool TTzGrid::viewportEvent(QEvent* event) {
    // Only tool tips are handled here.
    if (event->type() != QEvent::ToolTip) return QAbstractScrollArea::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const int row = RowAt(help->pos().y());
    // Outside the rows RowAt gives -1 and the style is the default one, whose empty tip hides any
    // shown tip.
    const QString tip = RowStyleAt(row).toolTip;
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), tip, viewport(), RowRect(row));
    return true;
}

// The wheel over the scroll bar moves the records as over the rows (the
// scroll bar's own wheel handling would jump to an end of a three-place bar).
bool TTzGrid::eventFilter(QObject* watched, QEvent* event) {
    if (watched == verticalScrollBar() && event->type() == QEvent::Wheel) {
        // The event goes to wheelEvent and the bar never sees it.
        wheelEvent(static_cast<QWheelEvent*>(event));
        return true;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

// With TabsMoveCells, Tab stays in the grid while there is a cell to go to.
bool TTzGrid::focusNextPrevChild(bool next) {
    // When MoveByTab finds no cell, focus moves on as usual.
    if ((options_ & TabsMoveCells) && MoveByTab(next)) return true;
    return QAbstractScrollArea::focusNextPrevChild(next);
}

// Tab: the next cell, from the last column to the first of the next record;
// false when there is none (the focus then leaves the grid).
bool TTzGrid::MoveByTab(bool forward) {
    dataset::TDataSet* ds = ActiveDataSet();
    if (ds == nullptr || ColumnCount() == 0) return false;
    if (forward) {
        if (currentColumn_ < ColumnCount() - 1) {
            SetCurrentColumn(currentColumn_ + 1);
            return true;
        }
        int moved = 0;
        MoveDataSet([&](dataset::TDataSet& d) { moved = d.MoveBy(1); });
        // At the last record MoveBy moves 0, the column stays where it is, and the focus leaves
        // the grid.
        if (moved == 0) return false;
        SetCurrentColumn(0);
        return true;
    }
    if (currentColumn_ > 0) {
        SetCurrentColumn(currentColumn_ - 1);
        return true;
    }
    int moved = 0;
    MoveDataSet([&](dataset::TDataSet& d) { moved = d.MoveBy(-1); });
    if (moved == 0) return false;
    // Going backward from the first column lands on the last column of the previous record.
    SetCurrentColumn(ColumnCount() - 1);
    return true;
}

void TTzGrid::keyPressEvent(QKeyEvent* event) {
    const bool control = event->modifiers() & Qt::ControlModifier;
    const int rows = link_->BufferCount();
    switch (event->key()) {
        // Tab keeps to the cells; Ctrl+Tab and Ctrl+Shift+Tab leave the grid
        // for the next or previous control, as in Qt's item views.
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            if (!control) {
                QAbstractScrollArea::keyPressEvent(event);
                return;
            }
            // Calls the base class directly so MoveByTab is skipped and the focus always leaves;
            // Shift with either key goes backward.
            QAbstractScrollArea::focusNextPrevChild(event->key() == Qt::Key_Tab &&
                                                    !(event->modifiers() & Qt::ShiftModifier));
            break;
        case Qt::Key_Up: MoveDataSet([](dataset::TDataSet& ds) { ds.MoveBy(-1); }); break;
        case Qt::Key_Down: MoveDataSet([](dataset::TDataSet& ds) { ds.MoveBy(1); }); break;
        case Qt::Key_PageUp: MoveDataSet([rows](dataset::TDataSet& ds) { ds.MoveBy(-rows); }); break;
        case Qt::Key_PageDown: MoveDataSet([rows](dataset::TDataSet& ds) { ds.MoveBy(rows); }); break;
        case Qt::Key_Home:
            // Ctrl+Home goes to the first record; Home alone goes to the first column.
            if (control)
                MoveDataSet([](dataset::TDataSet& ds) { ds.First(); });
            else
                SetCurrentColumn(0);
            break;
        case Qt::Key_End:
            if (control)
                MoveDataSet([](dataset::TDataSet& ds) { ds.Last(); });
            else
                SetCurrentColumn(ColumnCount() - 1);
            break;
        // SetCurrentColumn's clamp keeps Left at the first column and Right at the last.
        case Qt::Key_Left: SetCurrentColumn(currentColumn_ - 1); break;
        case Qt::Key_Right: SetCurrentColumn(currentColumn_ + 1); break;
        // Other keys go to the base class and are not accepted here.
        default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    event->accept();
}

void TTzGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    // A resize edge comes first, then the title band, then the rows.
    const int edge = ResizeEdgeAt(point);
    if (edge >= 0) {
        resizing_ = edge;
        resizeStartX_ = point.x();
        resizeStartWidth_ = shown_[static_cast<size_t>(edge)].Width;
        return;
    }
    if (point.y() < TitleHeight()) {
        // The click is reported only on release, over the same title.
        pressedTitle_ = ColumnAt(point.x());
        return;
    }
    const int row = RowAt(point.y());
    // A click on empty rows below the records does nothing.
    if (row < 0 || row >= link_->RecordCount()) return;
    const int column = ColumnAt(point.x());
    // The column is set before the record moves, so a failed move still leaves the clicked column
    // current.
    if (column >= 0) SetCurrentColumn(column);
    MoveDataSet([&](dataset::TDataSet&) { link_->SetActiveRecord(row); });
}

void TTzGrid::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (resizing_ >= 0) {
        // New width = start width + distance moved: starting at 64 with the press at x 130, x 100
        // gives 34, and x 60 gives -6, which becomes 8.
        SetColumnWidth(resizing_, resizeStartWidth_ + point.x() - resizeStartX_);
        return;
    }
    viewport()->setCursor(ResizeEdgeAt(point) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void TTzGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (resizing_ >= 0) {
            // The end of a resize is no title click.
            resizing_ = -1;
            return;
        }
        const QPoint point = event->position().toPoint();
        // A title is clicked only when both press and release fall on it within the title band.
        if (pressedTitle_ >= 0 && point.y() < TitleHeight() && ColumnAt(point.x()) == pressedTitle_)
            emit TitleClick(pressedTitle_);
        pressedTitle_ = -1;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

// Each notch of the wheel moves the dataset by the desktop's wheel lines.
void TTzGrid::wheelEvent(QWheelEvent* event) {
    // Small deltas are added up until they make a whole notch, so 40 + 40 + 40 = 120 is one notch;
    // C++ keeps the remainder's sign, so partial turns the other way cancel out.
    wheelRemainder_ += event->angleDelta().y();
    const int notches = wheelRemainder_ / QWheelEvent::DefaultDeltasPerStep;
    wheelRemainder_ %= QWheelEvent::DefaultDeltasPerStep;
    if (notches != 0) {
        // Turning up moves back: one notch up with 3 lines per notch is MoveBy(-3).
        const int distance = -notches * std::max(1, QApplication::wheelScrollLines());
        MoveDataSet([distance](dataset::TDataSet& ds) { ds.MoveBy(distance); });
    }
    event->accept();
}

void TTzGrid::focusInEvent(QFocusEvent* event) {
    // The selection and the focus rectangle depend on having the focus, so the rows are painted
    // again.
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void TTzGrid::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void TTzGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The number of rows and the horizontal range both depend on the viewport's size.
    UpdateRowCount();
    UpdateHorizontalScrollBar();
}

void TTzGrid::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The row height follows the font, so the rows that fit change with it.
        UpdateRowCount();
        viewport()->update();
    }
}

// Nothing is scrolled by pixels: painting reads the horizontal bar's value, and the vertical bar
// moves the dataset, so a repaint is enough.
void TTzGrid::scrollContentsBy(int, int) { viewport()->update(); }

// ---- Painting ---------------------------------------------------------------------------------

void TTzGrid::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    PaintRows(painter);
    // The titles are painted last, over anything of the rows.
    PaintTitles(painter);
}

void TTzGrid::PaintTitles(QPainter& painter) {
    if (!(options_ & Titles)) return;
    const int height = TitleHeight();
    const int offset = horizontalScrollBar()->value();
    const QPalette& colours = palette();
    painter.fillRect(QRect(0, 0, viewport()->width(), height), colours.color(QPalette::Button));
    painter.setFont(titleFont_);
    const QColor line = colours.color(QPalette::Dark);
    const QColor light = colours.color(QPalette::Light);
    for (int i = 0; i < ColumnCount(); ++i) {
        const QRect cell(ColumnLeft(i) - offset, 0, shown_[static_cast<size_t>(i)].Width, height);
        // Columns wholly outside the viewport are skipped.
        if (cell.right() < 0 || cell.left() > viewport()->width()) continue;
        // A raised button look: light top and left, dark right and bottom.
        painter.setPen(light);
        painter.drawLine(cell.topLeft(), cell.topRight());
        painter.drawLine(cell.topLeft(), cell.bottomLeft());
        painter.setPen(line);
        painter.drawLine(cell.topRight(), cell.bottomRight());
        painter.drawLine(cell.bottomLeft(), cell.bottomRight());
        painter.setPen(colours.color(QPalette::ButtonText));
        painter.save();
        // The clip leaves out the right and bottom pixels, so long titles do not paint over the
        // dark edge.
        painter.setClipRect(cell.adjusted(0, 0, -1, -1));
        painter.drawText(cell.adjusted(kTextMargin, 0, -kTextMargin, -1), Qt::AlignLeft | Qt::AlignVCenter,
                         shown_[static_cast<size_t>(i)].Title);
        painter.restore();
    }
}

void TTzGrid::PaintRows(QPainter& painter) {
    dataset::TDataSet* ds = ActiveDataSet();
    if (ds == nullptr) return;
    const QPalette& colours = palette();
    const int offset = horizontalScrollBar()->value();
    // The row background stops at the last column's right edge: columns 200 pixels wide in total,
    // unscrolled, in a 300-pixel viewport fill 200 pixels.
    const int width = std::min(viewport()->width(), ColumnsWidth() - offset);
    const int records = link_->RecordCount();
    const int active = link_->ActiveRecord();
    // The active row shows as selected only with focus or with AlwaysShowSelection.
    const bool showSelection = hasFocus() || (options_ & AlwaysShowSelection);
    const QColor line = colours.color(QPalette::Mid);
    std::vector<const dataset::TField*> fields;
    // Each field is looked up once per paint; a missing field stays null and its cells stay empty.
    for (const TzGridColumn& column : shown_) fields.push_back(ds->FindField(column.FieldName));
    painter.setFont(font());
    for (int row = 0; row < records; ++row) {
        const QRect rowRect = RowRect(row);
        // The deleted check and the style callback both read the row being painted; the active row
        // is restored when each iteration ends.
        DisplayRow display(*link_, row);
        bool deleted = false;
        // A throwing check counts as not deleted, so painting goes on.
        if (IsActiveDeleted) {
            try {
                deleted = IsActiveDeleted();
            } catch (const std::exception&) {
                deleted = false;
            }
        }
        RowStyle style;
        if (ActiveRowStyle) {
            try {
                style = ActiveRowStyle();
            } catch (const std::exception&) {
                style = RowStyle();
            }
        }
        QFont rowFont = font();
        rowFont.setItalic(style.italic);
        painter.setFont(rowFont);
        const bool selected = showSelection && row == active;
        QColor background = colours.color(QPalette::Base);
        QColor text = colours.color(QPalette::Text);
        if (deleted) {
            // Deleted rows keep their own colours even when selected, with the highlight text
            // colour.
            background = selected ? SelectedDeletedColor : DeletedColor;
            if (selected) text = colours.color(QPalette::Active, QPalette::HighlightedText);
        } else if (selected) {
            background = colours.color(QPalette::Active, QPalette::Highlight);
            text = colours.color(QPalette::Active, QPalette::HighlightedText);
        }
        painter.fillRect(QRect(0, rowRect.top(), width, rowRect.height()), background);
        painter.setPen(text);
        for (int i = 0; i < ColumnCount(); ++i) {
            const QRect cell = CellRect(row, i);
            if (cell.right() < 0 || cell.left() > viewport()->width()) continue;
            const dataset::TField* field = fields[static_cast<size_t>(i)];
            if (field == nullptr) continue;
            const QString value = FieldText(field);
            Qt::Alignment align = Qt::AlignLeft;
            if (field->FieldAlignment == dataset::Alignment::Right) align = Qt::AlignRight;
            if (field->FieldAlignment == dataset::Alignment::Center) align = Qt::AlignHCenter;
            painter.save();
            painter.setClipRect(cell.adjusted(0, 0, -1, -1));
            QRect textRect = cell.adjusted(kTextMargin, 0, -kTextMargin, -1);
            // Only the first column carries the row's marker.
            if (i == 0 && !style.marker.isEmpty()) {
                // The marker keeps its place at the right of what shows of
                // the cell; the text gives way.
                textRect.setRight(std::min(textRect.right(), viewport()->width() - 1 - kTextMargin));
                QFont small = rowFont;
                // The marker's font is three quarters of the row font, at least 8 pixels: 12 gives
                // 9, 10 gives 7 and so 8.
                small.setPixelSize(std::max(8, QFontInfo(rowFont).pixelSize() * 3 / 4));
                painter.setFont(small);
                const int markerWidth = painter.fontMetrics().horizontalAdvance(style.marker);
                painter.drawText(textRect, Qt::AlignRight | Qt::AlignVCenter, style.marker);
                painter.setFont(rowFont);
                textRect.setRight(textRect.right() - markerWidth - kTextMargin);
                // The clip shrinks to the text's part of the cell, so a long value cannot run over
                // the marker.
                painter.setClipRect(textRect.adjusted(-kTextMargin, 0, 0, 0).intersected(cell));
            }
            painter.drawText(textRect, align | Qt::AlignVCenter, value);
            painter.restore();
        }
        // The dotted focus rectangle needs the focus itself; AlwaysShowSelection alone shows only
        // the highlight.
        if (selected && hasFocus() && currentColumn_ < ColumnCount()) {
            painter.save();
            painter.setPen(QPen(text, 1, Qt::DotLine));
            painter.drawRect(CellRect(row, currentColumn_).adjusted(1, 1, -2, -2));
            painter.restore();
        }
    }
    // Lines over the filled rows only.
    const int bottom = TitleHeight() + records * RowHeight();
    painter.setPen(line);
    if (options_ & RowLines) {
        for (int row = 0; row < records; ++row) {
            // Drawn on each row's bottom pixel, the one RowHeight adds when RowLines is on.
            const int y = RowRect(row).bottom();
            painter.drawLine(0, y, width - 1, y);
        }
    }
    if (options_ & ColumnLines) {
        for (int i = 0; i < ColumnCount(); ++i) {
            // Each column's line falls on its last pixel: a right edge at 64 draws at x 63,
            // shifted by the horizontal scroll.
            const int x = ColumnLeft(i + 1) - offset - 1;
            if (x >= 0 && x <= viewport()->width()) painter.drawLine(x, TitleHeight(), x, bottom - 1);
        }
    }
}

}  // namespace xbqt
