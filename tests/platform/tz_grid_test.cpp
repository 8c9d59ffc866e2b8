// The data grid over an in-memory dataset, on the offscreen platform: what
// it shows, how it follows and moves the dataset, the red rows of deleted
// records, and its two kinds of vertical scroll bar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include "data_control_errors.h"
#include "memory_dataset.h"
#include "platform_fonts.h"
#include "tz_grid.h"

namespace {

using namespace qttest;
using xbqt::TTzGrid;

// Defaults to MemoryDataSet; the scroll bar tests use PositionedDataSet.
template <class DataSet = MemoryDataSet>
struct GridFixture {
    // The dataset is opened last, after the grid has been shown and its pending events processed,
    // so the first rows are laid out at the grid's real size.
    explicit GridFixture(int rows, int height = 300) : ds(MakeDiscs<DataSet>(rows)) {
        source.SetDataSet(ds.get());
        grid.SetDataSource(&source);
        // The grid asks through this callback whether the active record is deleted; the red-row
        // test clears it to turn the check off.
        grid.IsActiveDeleted = [this] { return ds->ActiveDeleted(); };
        grid.setFont(xbqt::PlatformFont(QStringLiteral("MS Sans Serif"), 16, true));
        grid.SetTitleFont(xbqt::PlatformFont(QStringLiteral("MS Sans Serif"), 11));
        // Widths are in pixels. LOCATION is given none, so the grid picks a default width (checked
        // in ColumnsTakeTheirTitlesAndWidths).
        grid.SetColumns({{"TITLE", QString(), 200, false}, {"GENRE", QString(), 100, false}, {"LOCATION"}});
        grid.resize(420, height);
        grid.show();
        QApplication::processEvents();
        ds->Open();
    }
    // Closed while the grid and source still exist; members are destroyed in reverse order (grid,
    // source, then ds).
    ~GridFixture() { ds->Close(); }

    // Titles of the rows the grid shows, top to bottom.
    std::vector<std::string> Shown() const {
        std::vector<std::string> titles;
        // RecordCount here is the number of records in the grid's window, not in the dataset.
        for (int row = 0; row < grid.DataLink().RecordCount(); ++row)
            titles.push_back(grid.CellText(row, 0).toStdString());
        return titles;
    }
    // The active record's index among the rows shown, not its row in the dataset.
    int ActiveRow() const { return grid.DataLink().ActiveRecord(); }

    // Sent straight to the grid, so no window focus is needed.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(&grid, &press);
    }
    // The point is in viewport coordinates; a press and a release make one click.
    void Click(QPoint point) {
        const QPointF global = grid.viewport()->mapToGlobal(QPointF(point));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(point), global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(grid.viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(point), global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(grid.viewport(), &release);
    }
    // The angle follows Qt's 120 units per notch; negative values scroll down. The wheel is always
    // at (10, 40) in the target.
    void Wheel(int angle, QWidget* target = nullptr) {
        if (target == nullptr) target = grid.viewport();
        QWheelEvent wheel(QPointF(10, 40), target->mapToGlobal(QPointF(10, 40)), QPoint(), QPoint(0, angle),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
    }
    // The colour painted at a point of the viewport, as 0xRRGGBB.
    QRgb Pixel(QPoint point) {
        const QImage image = grid.grab().toImage();
        // grab() covers the whole widget, so the viewport's offset is added; the mask drops alpha.
        return image.pixel(grid.viewport()->geometry().topLeft() + point) & 0xFFFFFF;
    }

    // Declared first so it is built before source and grid use it and destroyed after them.
    std::unique_ptr<DataSet> ds;
    TDataSource source;
    TTzGrid grid;
};

// Zero-padded to five digits: 7 gives "Title 00007".
std::string Title(int n) {
    char text[32];
    std::snprintf(text, sizeof text, "Title %05d", n);
    return text;
}

// Titles first to first + count - 1.
std::vector<std::string> Titles(int first, int count) {
    std::vector<std::string> titles;
    for (int i = 0; i < count; ++i) titles.push_back(Title(first + i));
    return titles;
}

TEST(TzGrid, ShowsAsManyRowsAsFitAndFollowsTheDataset) {
    GridFixture<> f(100);
    // Whole rows below the title row; integer division drops a partly visible row.
    const int rows = (f.grid.viewport()->height() - f.grid.TitleHeight()) / f.grid.RowHeight();
    ASSERT_GT(rows, 3);
    EXPECT_EQ(f.grid.VisibleRowCount(), rows);
    EXPECT_EQ(f.Shown(), Titles(1, rows));
    EXPECT_EQ(f.ActiveRow(), 0);
    EXPECT_EQ(f.grid.CellText(1, 1), "Comedy");
    EXPECT_EQ(f.grid.CellText(1, 2), "A02");

    f.ds->Last();
    // At the last record the last rows are shown and the active row is the bottom one.
    EXPECT_EQ(f.Shown(), Titles(100 - rows + 1, rows));
    EXPECT_EQ(f.ActiveRow(), rows - 1);

    f.ds->First();
    f.ds->Next();
    f.ds->Next();
    // Moving within the rows in view does not scroll.
    EXPECT_EQ(f.Shown(), Titles(1, rows));
    EXPECT_EQ(f.ActiveRow(), 2);

    // Taller: more rows, the active record stays in view.
    f.grid.resize(420, 500);
    QApplication::processEvents();
    EXPECT_GT(f.grid.VisibleRowCount(), rows);
    // The active record, Title 00003, is still on its row after the resize.
    EXPECT_EQ(f.grid.CellText(f.ActiveRow(), 0).toStdString(), Title(3));
}

TEST(TzGrid, ColumnsTakeTheirTitlesAndWidths) {
    GridFixture<> f(5);
    f.grid.SetColumns({{"TITLE", QString(), 431, false}, {"GENRE", QString(), 179, false}, {"LOCATION"}});
    ASSERT_EQ(f.grid.ColumnCount(), 3);
    EXPECT_EQ(f.grid.Column(0).Title, "TITLE");
    EXPECT_EQ(f.grid.Column(0).Width, 431);
    EXPECT_EQ(f.grid.Column(1).Width, 179);
    // The default width holds the field's twelve characters and the title.
    const QFontMetrics metrics(f.grid.font());
    // The default width holds at least twelve '0' advances.
    EXPECT_GE(f.grid.Column(2).Width, 12 * metrics.horizontalAdvance(QLatin1Char('0')));
    EXPECT_GT(f.grid.horizontalScrollBar()->maximum(), 0) << "the columns are wider than the grid";

    f.grid.SetColumns({{"LOCATION", QStringLiteral("Label"), 85, true}});
    ASSERT_EQ(f.grid.ColumnCount(), 1);
    EXPECT_EQ(f.grid.Column(0).Title, "Label");
    EXPECT_EQ(f.grid.CellText(0, 0), "A01");

    // No columns set: one per field.
    f.grid.SetColumns({});
    EXPECT_EQ(f.grid.ColumnCount(), 3);
    EXPECT_EQ(f.grid.Column(1).Title, "GENRE");
}

TEST(TzGrid, AClickMovesTheDatasetToThatRow) {
    GridFixture<> f(10);
    f.Click(f.grid.CellRect(4, 1).center());
    EXPECT_EQ(f.ds->ActiveRow(), 4);
    EXPECT_EQ(f.ActiveRow(), 4);
    EXPECT_EQ(f.grid.CurrentColumn(), 1);
    // Below the last record and on the titles nothing moves.
    GridFixture<> few(3);
    // The last visible row lies below the three records, and (5, 2) is on the titles.
    few.Click(few.grid.RowRect(few.grid.VisibleRowCount() - 1).center());
    few.Click(QPoint(5, 2));
    EXPECT_EQ(few.ds->ActiveRow(), 0);
}

TEST(TzGrid, KeysMoveTheDataset) {
    GridFixture<> f(100);
    const int page = f.grid.VisibleRowCount();
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        int row;   // the dataset's active row afterwards
    } steps[] = {
        {Qt::Key_Down, Qt::NoModifier, 1},
        {Qt::Key_Down, Qt::NoModifier, 2},
        {Qt::Key_Up, Qt::NoModifier, 1},
        {Qt::Key_PageDown, Qt::NoModifier, 1 + page},
        {Qt::Key_PageUp, Qt::NoModifier, 1},
        {Qt::Key_End, Qt::ControlModifier, 99},
        {Qt::Key_Down, Qt::NoModifier, 99},
        {Qt::Key_PageUp, Qt::NoModifier, 99 - page},
        {Qt::Key_Home, Qt::ControlModifier, 0},
        {Qt::Key_Up, Qt::NoModifier, 0},
    };
    for (const auto& step : steps) {
        f.Key(step.key, step.modifiers);
        EXPECT_EQ(f.ds->ActiveRow(), step.row) << "key " << step.key;
        // Titles are numbered from 1, so row n shows Title(n + 1).
        EXPECT_EQ(f.grid.CellText(f.ActiveRow(), 0).toStdString(), Title(step.row + 1));
    }
    // Left, right, Home and End move between columns; Tab too, and from the
    // last column on to the next record.
    f.Key(Qt::Key_Right);
    EXPECT_EQ(f.grid.CurrentColumn(), 1);
    f.Key(Qt::Key_End);
    EXPECT_EQ(f.grid.CurrentColumn(), 2);
    // Tab from the last column wraps to the first column of the next record; Backtab goes back the
    // same way.
    f.Key(Qt::Key_Tab);
    EXPECT_EQ(f.grid.CurrentColumn(), 0);
    EXPECT_EQ(f.ds->ActiveRow(), 1);
    f.Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(f.grid.CurrentColumn(), 2);
    EXPECT_EQ(f.ds->ActiveRow(), 0);
    f.Key(Qt::Key_Home);
    EXPECT_EQ(f.grid.CurrentColumn(), 0);
}

TEST(TzGrid, TheWheelMovesByTheDesktopsWheelLines) {
    GridFixture<> f(100);
    const int lines = QApplication::wheelScrollLines();
    f.Wheel(-120);
    EXPECT_EQ(f.ds->ActiveRow(), lines);
    // -60 is half of a 120-unit notch.
    f.Wheel(-60);   // half a notch waits for the other half
    EXPECT_EQ(f.ds->ActiveRow(), lines);
    f.Wheel(-60);
    EXPECT_EQ(f.ds->ActiveRow(), 2 * lines);
    // Two notches up over the scroll bar move 2 × lines back, from row 2 × lines to row 0.
    f.Wheel(240, f.grid.verticalScrollBar());   // over the scroll bar as over the rows
    EXPECT_EQ(f.ds->ActiveRow(), 0);
}

TEST(TzGrid, RowsOfDeletedRecordsArePaintedRed) {
    GridFixture<> f(10);
    f.ds->SetDeleted(2, true);
    f.ds->SetDeleted(0, true);
    // Refresh so the grid paints the new deleted flags.
    f.ds->Refresh();
    // Right of the short texts in the title column.
    const int x = f.grid.CellRect(0, 0).right() - 10;
    const auto at = [&](int row) { return f.Pixel(QPoint(x, f.grid.RowRect(row).center().y())); };
    const auto rgb = [](const QColor& c) { return c.rgb() & 0xFFFFFF; };
    const QRgb red = 0xFF0000;
    const QRgb base = rgb(f.grid.palette().color(QPalette::Base));
    EXPECT_EQ(at(2), red);
    EXPECT_EQ(at(1), base);
    EXPECT_EQ(at(0), rgb(f.grid.SelectedDeletedColor)) << "the active deleted row is a darker red";
    f.ds->Next();
    EXPECT_EQ(at(0), red);
    // The active row, not deleted, takes the highlight colour.
    EXPECT_EQ(at(1), rgb(f.grid.palette().color(QPalette::Active, QPalette::Highlight)));

    // Without the callback no row is red.
    f.grid.IsActiveDeleted = nullptr;
    // Without the callback the grid cannot tell whether a record is deleted.
    EXPECT_EQ(at(2), base);
}

// MemoryDataSet gives the grid no position, so the bar follows records.
TEST(TzGrid, WithoutAPositionSourceTheScrollBarMovesByRecords) {
    GridFixture<> f(100);
    QScrollBar* bar = f.grid.verticalScrollBar();
    EXPECT_FALSE(f.grid.ProportionalScrollBar());
    QApplication::processEvents();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->value(), bar->minimum());
    f.ds->Next();
    EXPECT_GT(bar->value(), bar->minimum());
    EXPECT_LT(bar->value(), bar->maximum());
    f.ds->Last();
    EXPECT_EQ(bar->value(), bar->maximum());

    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    // From the last row, 99, one step up goes to 98.
    EXPECT_EQ(f.ds->ActiveRow(), 98);
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    // A page step moves by the number of visible rows.
    EXPECT_EQ(f.ds->ActiveRow(), 98 - f.grid.VisibleRowCount());
    EXPECT_LT(bar->value(), bar->maximum());
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(f.ds->ActiveRow(), 0);
    EXPECT_EQ(bar->value(), bar->minimum());
    // Dragging the thumb to an end goes there.
    bar->setSliderDown(true);
    bar->setSliderPosition(bar->maximum());
    bar->setSliderDown(false);
    EXPECT_EQ(f.ds->ActiveRow(), 99);

    // Every record in view: nothing to scroll.
    GridFixture<> few(3);
    QApplication::processEvents();
    // Three records fit, so the maximum is 0 and the bar is hidden.
    EXPECT_EQ(few.grid.verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(few.grid.verticalScrollBar()->isVisible());
}

TEST(TzGrid, WithAPositionSourceTheScrollBarIsProportional) {
    GridFixture<PositionedDataSet> f(1000);
    QScrollBar* bar = f.grid.verticalScrollBar();
    const int rows = f.grid.VisibleRowCount();
    ASSERT_TRUE(f.grid.ProportionalScrollBar());
    // Maximum is records minus visible rows and the page step is the visible rows, so the thumb's
    // length matches the view.
    EXPECT_EQ(bar->maximum(), 1000 - rows);
    EXPECT_EQ(bar->pageStep(), rows);
    EXPECT_EQ(bar->value(), 0);
    f.ds->SetRecNo(500);
    // The 500th record of 1000 is at 499/999 of the order; for example, with a maximum of 987 the
    // value is 493.
    EXPECT_EQ(bar->value(), std::lround(499.0 / 999 * bar->maximum()));
    f.ds->Last();
    EXPECT_EQ(bar->value(), bar->maximum());

    // Dragging the thumb to a quarter goes to a quarter of the order; the
    // thumb stays under the mouse until it is let go.
    const int quarter = bar->maximum() / 4;
    bar->setSliderDown(true);
    bar->setSliderPosition(quarter);
    ASSERT_FALSE(f.ds->Jumps.empty());
    // Jumps records the fractions the grid asked the dataset to move to.
    EXPECT_DOUBLE_EQ(f.ds->Jumps.back(), double(quarter) / bar->maximum());
    EXPECT_EQ(f.ds->ActiveRow(), std::lround(double(quarter) / bar->maximum() * 999));
    // While the thumb is held it stays where it was dragged, not where the record's position would
    // put it.
    EXPECT_EQ(bar->sliderPosition(), quarter);
    bar->setSliderDown(false);
    // After release the value is recomputed from the dataset's position.
    EXPECT_EQ(bar->value(), std::lround(f.ds->PositionFraction() * bar->maximum()));

    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(f.ds->ActiveRow(), std::lround(double(quarter) / bar->maximum() * 999) + 1);
}

TEST(TzGrid, ALargeTableIsNeverWalked) {
    // Fetches counts the records the dataset read; it is reset so only the moves below are
    // counted.
    GridFixture<PositionedDataSet> f(100000);
    const int rows = f.grid.VisibleRowCount();
    f.ds->Fetches = 0;
    f.Key(Qt::Key_End, Qt::ControlModifier);
    f.grid.grab();
    f.Key(Qt::Key_PageUp);
    f.Key(Qt::Key_Up);
    const int maximum = f.grid.verticalScrollBar()->maximum();
    f.grid.verticalScrollBar()->setSliderPosition(maximum / 2);
    f.grid.grab();
    EXPECT_EQ(f.ds->ActiveRow(), std::lround(double(maximum / 2) / maximum * 99999)) << "half way";
    // Fewer than ten screens of records were read, so the 100000 records were not walked through.
    EXPECT_LT(f.ds->Fetches, 10 * rows);
}

TEST(TzGrid, AMoveThatFailsIsReportedAndTheGridGoesOn) {
    GridFixture<> f(10);
    std::vector<std::string> errors;
    // Failures go to this handler instead of escaping from the event; the previous handler is put
    // back at the end.
    const auto previous =
        xbqt::SetDataControlErrorHandler([&](const std::exception& e) { errors.push_back(e.what()); });
    // Posting is refused, so the move must fail, the edit must stay open and the row must stay
    // put.
    f.ds->BeforePost = [](TDataSet&) { throw EDatabaseError("Post refused"); };
    f.ds->Edit();
    f.ds->FieldByName("TITLE").SetAsString("Changed");
    f.Key(Qt::Key_Down);
    EXPECT_EQ(errors, std::vector<std::string>{"Post refused"});
    EXPECT_EQ(f.ds->State(), DataSetState::Edit);
    EXPECT_EQ(f.ds->ActiveRow(), 0);
    f.ds->BeforePost = nullptr;
    f.Key(Qt::Key_Down);
    EXPECT_EQ(f.ds->ActiveRow(), 1);
    // Stored reads the saved value of row 0, column 0.
    EXPECT_EQ(f.ds->Stored(0, 0), "Changed") << "moving posted the edit";
    xbqt::SetDataControlErrorHandler(previous);
}

TEST(TzGrid, AClosedDatasetShowsNothingAndIgnoresKeys) {
    GridFixture<> f(10);
    // After closing, keys, clicks, wheel and painting must do nothing and throw nothing.
    f.ds->Close();
    EXPECT_EQ(f.grid.DataLink().RecordCount(), 0);
    EXPECT_EQ(f.grid.CellText(0, 0), "");
    f.Key(Qt::Key_Down);
    f.Click(f.grid.RowRect(1).center());
    f.Wheel(-120);
    f.grid.grab();
    f.ds->Open();
    EXPECT_EQ(f.Shown().front(), Title(1));
}

TEST(TzGrid, ATitlesRightEdgeDragsTheColumnWider) {
    GridFixture<> f(5);
    const int y = f.grid.TitleHeight() / 2;
    // One pixel past column 0's right edge, in the title row.
    const QPoint edge(f.grid.CellRect(0, 0).right() + 1, y);
    const auto send = [&](QEvent::Type type, QPoint point, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(point), f.grid.viewport()->mapToGlobal(QPointF(point)), Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(f.grid.viewport(), &event);
    };
    int clicked = -1;
    QObject::connect(&f.grid, &TTzGrid::TitleClick, [&](int column) { clicked = column; });
    send(QEvent::MouseButtonPress, edge, Qt::LeftButton);
    send(QEvent::MouseMove, edge + QPoint(30, 0), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, edge + QPoint(30, 0), Qt::NoButton);
    // The starting width of 200 plus the 30 pixels dragged.
    EXPECT_EQ(f.grid.Column(0).Width, 230);
    EXPECT_EQ(clicked, -1) << "a drag is no click";
    EXPECT_EQ(f.ds->ActiveRow(), 0);
    // A click on the middle of a title is.
    f.Click(QPoint(f.grid.CellRect(0, 1).center().x(), y));
    EXPECT_EQ(clicked, 1);
}

TEST(PlatformFonts, WindowFontsBecomeInstalledMetricCompatibleOnes) {
    const QStringList installed = QFontDatabase::families();
    // Liberation Sans is preferred; DejaVu Sans is the fallback.
    const QString sans = installed.contains("Liberation Sans") ? "Liberation Sans" : "DejaVu Sans";
    ASSERT_TRUE(installed.contains(sans)) << "neither Liberation Sans nor DejaVu Sans is installed";
    EXPECT_EQ(xbqt::PlatformFamily("MS Sans Serif"), sans);
    EXPECT_EQ(xbqt::PlatformFamily("arial"), sans);
    // A name that is not mapped is passed through unchanged.
    EXPECT_EQ(xbqt::PlatformFamily("Wingdings"), "Wingdings") << "unknown families are left to the toolkit";

    const QFont font = xbqt::PlatformFont("MS Sans Serif", 16, true);
    EXPECT_EQ(font.pixelSize(), 16);
    EXPECT_TRUE(font.bold());
    // QFontInfo reports the family actually resolved, not the one requested.
    EXPECT_EQ(QFontInfo(font).family(), sans) << "the font drawn is the one named";
}

}  // namespace
