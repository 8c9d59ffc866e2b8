// The main window on real catalogues in a temporary folder, driven through
// its widgets offscreen: the controls, start-up, the editor's commands and
// buttons, the genre and box lists, the red rows, the search bar and the
// handheld export loaded at showing.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalogue.h"
#include "data_control_errors.h"
#include "db_combo_box.h"
#include "db_edit.h"
#include "engine_fixture.h"
#include "frmReelbookControls.h"
#include "frmReelbookUnit.h"
#include "main_window_fixture.h"
#include "platform_fonts.h"
#include "tz_grid.h"
#include "tzcommon.h"
#include "tzdialog.h"

namespace {

using namespace apptest;

// Each row of the table below is looked up by object name and checked for its meta-object class
// name, its direct parent's object name, its geometry within that parent and its starting text.
// The test then goes on to the labels, the pages, the hidden controls, the fonts, the grid's
// columns and the window frame.
TEST_F(MainWindowTest, ControlsHaveTheirKindsParentsPlacesAndTexts) {
    TfrmReelbookMain& w = Open();
    // The kind is compared with className(), so classes in a namespace must be written in full, as
    // in xbqt::DBEdit. A null text skips the text check, but an empty string requires the control
    // to show no text.
    const struct {
        const char* name;
        const char* kind;
        const char* parent;
        QRect place;   // null: laid out by its parent
        const char* text;
    } controls[] = {
        {"cbxSearchtype", "TCloseUpComboBox", "Panel4", {8, 8, 153, 28}, "Search Title"},
        {"edSearch", "QLineEdit", "Panel4", {168, 8, 257, 28}, ""},
        {"VideoNameGrid", "xbqt::TTzGrid", "Panel3", {}, nullptr},
        {"DBEdit1", "xbqt::DBEdit", "Panel7", {8, 40, 401, 28}, nullptr},
        {"DBComboBox1", "xbqt::DBComboBox", "Panel7", {8, 104, 401, 28}, nullptr},
        {"DBEdit3", "xbqt::DBEdit", "Panel7", {8, 160, 169, 28}, nullptr},
        {"Bevel1", "QFrame", "Panel7", {183, 160, 209, 34}, nullptr},
        {"lbLastUpdate", "QLabel", "Panel7", {191, 163, 199, 20}, nullptr},
        {"btNew", "QPushButton", "Panel7", {8, 200, 113, 33}, "&New Disk"},
        {"btSave", "QPushButton", "Panel7", {128, 200, 89, 33}, "&Save "},
        {"btCancel", "QPushButton", "Panel7", {224, 200, 169, 33}, "&Cancel Changes"},
        {"btDelete", "QPushButton", "Panel7", {8, 248, 177, 33}, "&Mark for Deletion"},
        {"btPack", "QPushButton", "Panel7", {224, 248, 169, 33}, "&Erase Deletes"},
        {"GroupBox1", "QGroupBox", "TabSheet1", {16, -2, 257, 79}, nullptr},
        {"btAlphaPreview", "QPushButton", "GroupBox1", {14, 32, 115, 32}, "Preview"},
        {"btAlphaPrint", "QPushButton", "GroupBox1", {135, 32, 107, 32}, "Print"},
        {"GroupBox2", "QGroupBox", "TabSheet1", {15, 91, 257, 78}, nullptr},
        {"btPreview", "QPushButton", "GroupBox2", {14, 29, 115, 32}, "Preview"},
        {"btPrint", "QPushButton", "GroupBox2", {142, 29, 107, 32}, "Print"},
        {"btGo", "QPushButton", "TabSheet1", {278, 143, 131, 25}, "Refresh List"},
        {"Bevel2", "QFrame", "TabSheet2", {6, 24, 403, 81}, nullptr},
        {"cboBoxNo", "QComboBox", "TabSheet2", {54, 35, 43, 28}, nullptr},
        {"btnReload", "QPushButton", "TabSheet2", {16, 69, 23, 22}, ""},
        {"btPreviewCard", "QPushButton", "TabSheet2", {102, 39, 299, 58}, "Preview Organizer Index Card"},
        {"btHomeServices", "QPushButton", "TabSheet2", {8, 120, 409, 57}, "Prepare Labels for DVDs"},
        {"btOutputToiPhone", "QPushButton", "TabSheet3", {8, 16, 409, 65},
         "Output Movie List to ShelfMate iPhone App"},
        {"btnExport", "QPushButton", "TabSheet3", {3, 112, 414, 56}, "Output Movie List as videos.HTML"},
        {"btNext", "QPushButton", "Panel2", {}, ">"},
        {"Panel1", "QFrame", "frmReelbookMain", {358, 447, 281, 161}, nullptr},
        {"FieldGrid", "QTableWidget", "Panel1", {}, nullptr},
        {"Memo1", "QPlainTextEdit", "Panel1", {}, nullptr},
    };
    // The ASSERT_NE inside the loop ends the whole test at the first control it cannot find, so
    // the rows after it go unchecked.
    for (const auto& c : controls) {
        auto* widget = w.findChild<QWidget*>(QLatin1String(c.name));
        ASSERT_NE(widget, nullptr) << c.name;
        EXPECT_STREQ(widget->metaObject()->className(), c.kind) << c.name;
        // Only the direct parent is compared. A control moved into another panel fails here even
        // if its rectangle still matches.
        EXPECT_EQ(widget->parentWidget()->objectName(), QLatin1String(c.parent)) << c.name;
        // A default QRect is null, so only the rows that give a rectangle have their geometry
        // compared, and that geometry is relative to the parent.
        if (!c.place.isNull()) {
            EXPECT_EQ(widget->geometry(), c.place) << c.name;
        }
        // The text comes from whichever of the three widget kinds the control turns out to be. A
        // combo box reports its current item, so cbxSearchtype must start on "Search Title".
        if (c.text == nullptr) continue;
        QString text;
        if (auto* button = qobject_cast<QPushButton*>(widget)) text = button->text();
        if (auto* box = qobject_cast<QComboBox*>(widget)) text = box->currentText();
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) text = edit->text();
        EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.name;
    }
    // Labels are checked by top-left position only, because their width is allowed to grow to fit
    // the text.
    const struct {
        const char* name;
        QPoint place;
        const char* text;
    } labels[] = {{"Label4", {8, 16}, "TITLE"},   {"Label6", {8, 80}, "GENRE"}, {"Label7", {8, 136}, "LOCATION"},
                  {"Label3", {2, 3}, "Box Index Cards"}, {"Label1", {16, 36}, "Box"}};
    for (const auto& l : labels) {
        auto* label = w.findChild<QLabel*>(QLatin1String(l.name));
        ASSERT_NE(label, nullptr) << l.name;
        EXPECT_EQ(label->pos(), l.place) << l.name;
        EXPECT_EQ(label->text(), QLatin1String(l.text));
        // A label narrower than its size hint would cut off its caption in the window's font.
        EXPECT_GE(label->width(), label->sizeHint().width()) << l.name << " is clipped";
    }
    // The title and location labels hand their focus to their editors. The genre label's buddy is
    // not checked.
    EXPECT_EQ(w.Label4->buddy(), w.DBEdit1);
    EXPECT_EQ(w.Label7->buddy(), w.DBEdit3);
    // Items collects every entry in order, so this also fixes the order of the two search types.
    EXPECT_EQ(Items(w.cbxSearchtype), (QStringList{"Search Title", "Search Location"}));
    EXPECT_EQ(w.btnReload->toolTip(), QStringLiteral("Reload box list"));
    EXPECT_EQ(w.btHomeServices->toolTip(), QStringLiteral("Razeze DVD Labels"));

    // The sides and strips.
    EXPECT_EQ(w.Panel5->width(), 437);
    // right() is left + width - 1. With the 871-wide window, Panel5 spans 434 to 870, so it
    // touches the right edge.
    EXPECT_EQ(w.Panel5->geometry().right(), w.width() - 1);
    // The list side fills whatever the editor side leaves. With an 871 by 527 window that is 434
    // by 527 at the origin.
    EXPECT_EQ(w.Panel3->geometry(), QRect(0, 0, w.width() - 437, w.height()));
    EXPECT_EQ(w.Panel4->height(), 41);
    EXPECT_EQ(w.Panel6->height(), 220);
    // bottom() is top + height - 1. With Panel6 220 high, this places the pages flush with the
    // bottom of Panel5.
    EXPECT_EQ(w.Panel6->geometry().bottom(), w.Panel5->height() - 1) << "the pages reach the bottom edge";
    // The grid's first pixel row comes directly after the search strip's last one.
    EXPECT_EQ(w.VideoNameGrid->geometry().top(), w.Panel4->geometry().bottom() + 1);

    // Pages: three tabs shown, the fourth (the import's) hidden, then the
    // box map and the loans; the first active; every tab on screen without
    // scrolling.
    ASSERT_EQ(w.PageControl1->count(), 6);
    const char* tabs[] = {"Reports", "Box and DVD Labels", "iPhone and HTML", "", "Box Map", "Loans"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(w.PageControl1->tabText(i), QLatin1String(tabs[i]));
        // Only the fourth tab is hidden, and its text is empty.
        EXPECT_EQ(w.PageControl1->isTabVisible(i), i != 3) << i;
    }
    EXPECT_EQ(w.PageControl1->currentIndex(), 0);
    const QTabBar* bar = w.PageControl1->tabBar();
    // tabRect is measured in tab bar coordinates. A last tab past the tab widget's width would
    // need the scroll arrows.
    EXPECT_LE(bar->tabRect(5).right(), w.PageControl1->width()) << "the last tab fits";

    // Hidden controls.
    EXPECT_TRUE(w.btGo->isHidden());
    EXPECT_TRUE(w.btNext->isHidden());
    EXPECT_TRUE(w.Panel2->isHidden());
    EXPECT_TRUE(w.Panel1->isHidden());
    EXPECT_EQ(w.FieldGrid->columnCount(), 2);
    EXPECT_EQ(w.FieldGrid->columnWidth(0), 84);
    EXPECT_EQ(w.FieldGrid->columnWidth(1), 207);
    EXPECT_EQ(w.Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);

    // Fonts: the window's 11 pixels; bold 16 on the search bar, the grid,
    // the editor and the pages; the grid's titles 11 pixels.
    const QFont plain = xbqt::PlatformFont(QStringLiteral("MS Sans Serif"), 11);
    const QFont bold = xbqt::PlatformFont(QStringLiteral("MS Sans Serif"), 16, true);
    EXPECT_EQ(w.font(), plain);
    // font() returns the resolved font, so a widget that inherits the bold font from its panel
    // passes too. The list samples one or more widgets from each area.
    for (QWidget* widget : std::vector<QWidget*>{w.cbxSearchtype, w.edSearch, w.VideoNameGrid, w.DBEdit1, w.btPack,
                                                 w.lbLastUpdate, w.PageControl1, w.btAlphaPreview, w.btnExport})
        EXPECT_EQ(widget->font(), bold) << widget->objectName().toStdString();
    // The grid's header keeps the plain font even though its body is bold.
    EXPECT_EQ(w.VideoNameGrid->TitleFont(), plain);

    // The grid's columns.
    ASSERT_EQ(w.VideoNameGrid->ColumnCount(), 3);
    // Only the first two column widths are fixed. The location column's width is left free.
    EXPECT_EQ(w.VideoNameGrid->Column(0).Title, QStringLiteral("TITLE"));
    EXPECT_EQ(w.VideoNameGrid->Column(0).Width, 431);
    EXPECT_EQ(w.VideoNameGrid->Column(1).Title, QStringLiteral("GENRE"));
    EXPECT_EQ(w.VideoNameGrid->Column(1).Width, 179);
    EXPECT_EQ(w.VideoNameGrid->Column(2).Title, QStringLiteral("LOCATION"));

    // Frame.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("ShelfMate Helper"));
    EXPECT_STREQ(w.metaObject()->className(), "TfrmReelbookMain");
    EXPECT_EQ(w.size(), QSize(871, 527));
    const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
    // The window is centred in the available area using integer division. On a 1920 by 1040 area
    // at the origin, that gives x = 1049 / 2 = 524 and y = 513 / 2 = 256.
    EXPECT_EQ(w.pos(), QPoint(desktop.left() + (desktop.width() - 871) / 2,
                              desktop.top() + (desktop.height() - 527) / 2));
}

// With no discs, Open skips WriteCatalogue, so the window itself must create the table and both
// index files in the temporary folder that SetUp made current.
TEST_F(MainWindowTest, FirstStartInAnEmptyFolder) {
    TfrmReelbookMain& w = Open();
    for (const char* file : {"reelbook.dbf", "VideoTitle.ndx", "videolocation.ndx"})
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
    EXPECT_EQ(w.VideoNameGrid->DataLink().RecordCount(), 0);
    EXPECT_EQ(w.cboBoxNo->count(), 0);
    EXPECT_TRUE(w.DBComboBox1->Items().isEmpty());
    EXPECT_TRUE(w.lbLastUpdate->text().startsWith(QStringLiteral("Last update: ")));
    // "Last update: " is 13 characters, which leaves 10 for the date.
    EXPECT_LE(w.lbLastUpdate->text().size(), 23);
    // The longest caption fits inside its frame.
    w.lbLastUpdate->setText(QStringLiteral("Last update: 12/31/2099"));
    EXPECT_GE(w.lbLastUpdate->width(), w.lbLastUpdate->sizeHint().width());
    // Both widgets are children of Panel7, so their rectangles compare directly. The label must
    // end at least one pixel inside the bevel.
    EXPECT_LE(w.lbLastUpdate->geometry().right(), w.Bevel1->geometry().right() - 1);
    EXPECT_FALSE(w.boolExportAll);
    // Order 1 is the title order. The location order is 2, as the search test shows.
    EXPECT_EQ(w.reelbook.CurrentOrder(), 1);
    // The letters are, in order, New Disk, Save, Cancel Changes and Mark for Deletion. With an
    // empty table, only New Disk is enabled.
    EXPECT_EQ(Buttons(), "N---") << "no disc to mark";
    EXPECT_TRUE(w.Memo1->toPlainText().isEmpty());
}

// WriteCatalogue saves each disc and then marks Alpha for deletion, so Alpha is stored but
// deleted.
TEST_F(MainWindowTest, BoxAndGenreListsComeFromTheCatalogue) {
    TfrmReelbookMain& w = Open({{"Delta", "Drama", "A01"},
                                {"Bravo", "drama", "B12"},
                                {"Alpha", "Comedy", "b07", true},
                                {"Charlie", "", "C1"},
                                {"Echo", "", ""}});
    // Alpha (b07) comes before Bravo (B12) in title order; deleted records count.
    EXPECT_EQ(Items(w.cboBoxNo), (QStringList{"A", "b"}));
    EXPECT_EQ(w.cboBoxNo->currentIndex(), 0);
    // "Drama" and "drama" give a single entry, and the spelling kept is Bravo's because Bravo
    // comes before Delta in title order. Deleted Alpha still adds Comedy, and empty genres add
    // nothing.
    EXPECT_EQ(w.DBComboBox1->Items(), (QStringList{"Comedy", "drama"}));
    // The window opens on the first title even though that disc is marked for deletion.
    EXPECT_EQ(Title(), "Alpha");
    EXPECT_EQ(w.DBEdit1->text(), QStringLiteral("Alpha"));
}

TEST_F(MainWindowTest, DeletedRecordsArePaintedRed) {
    TfrmReelbookMain& w = Open({{"Alpha", "", "A01"}, {"Bravo", "", "A02", true}, {"Charlie", "", "A03"}});
    xbqt::TTzGrid& grid = *w.VideoNameGrid;
    ASSERT_EQ(grid.DataLink().RecordCount(), 3);
    // Alpha, in row 0, is the selected row. That leaves Bravo as an unselected deleted row, and
    // Charlie as a plain row that must show neither red.
    ASSERT_EQ(grid.DataLink().ActiveRecord(), 0);
    const QImage image = grid.grab().toImage();
    // The grab covers the whole grid, header included, so the row's point is shifted by the
    // viewport's offset. The alpha byte is masked off before comparing.
    const auto at = [&](int row) {
        const QPoint point(300, grid.RowRect(row).center().y());
        return image.pixel(grid.viewport()->geometry().topLeft() + point) & 0xFFFFFF;
    };
    EXPECT_EQ(at(1), grid.DeletedColor.rgb() & 0xFFFFFF);
    EXPECT_NE(at(2), grid.DeletedColor.rgb() & 0xFFFFFF);
    EXPECT_NE(at(2), grid.SelectedDeletedColor.rgb() & 0xFFFFFF);
}

TEST_F(MainWindowTest, SaveAndReloadShowTheNewBoxAndReloadGoesToTheFirstTitle) {
    TfrmReelbookMain& w = Open({{"Bravo", "Drama", "A01"}, {"Charlie", "Drama", "A02"}});
    w.btNew->click();
    Type(w.DBEdit1, QStringLiteral("Zulu"));
    Type(w.DBComboBox1, QStringLiteral("Drama"));
    // The new record arrives with a location already filled in, so Retype selects it all and
    // erases it before typing.
    Retype(w.DBEdit3, QStringLiteral("E05"));
    // The caption is set to a wrong value so the check below proves the save rewrites it.
    w.lbLastUpdate->setText(QStringLiteral("stale"));
    w.btSave->click();
    ASSERT_EQ(w.reelbook.RecCount(), 3);
    // The save brings the box list and the last-update caption up to date;
    // the box chosen stays chosen.
    EXPECT_EQ(Items(w.cboBoxNo), (QStringList{"A", "E"}));
    EXPECT_EQ(w.cboBoxNo->currentText(), QStringLiteral("A"));
    EXPECT_EQ(w.lbLastUpdate->text().toStdString(), w.catalogue.LastUpdateCaption());
    EXPECT_EQ(Title(), "Zulu");
    // Searching by location before the reload: afterwards the search type
    // names the title order the reload leaves, and a search looks there.
    w.cbxSearchtype->setCurrentIndex(1);
    w.cbxSearchtypeChange();
    w.btnReload->click();
    EXPECT_EQ(Items(w.cboBoxNo), (QStringList{"A", "E"}));
    EXPECT_EQ(Title(), "Bravo");
    EXPECT_EQ(w.VideoNameGrid->DataLink().ActiveRecord(), 0);
    EXPECT_EQ(w.reelbook.CurrentOrder(), 1);
    EXPECT_EQ(w.cbxSearchtype->currentText(), QStringLiteral("Search Title"));
    // setText fires the search. "ch" lands on Charlie in the title order that the reload restored.
    w.edSearch->setText(QStringLiteral("ch"));
    EXPECT_EQ(Title(), "Charlie");
}

TEST_F(MainWindowTest, ButtonsFollowTheStateAndTheEditorTexts) {
    TfrmReelbookMain& w = Open({{"Alpha", "Drama", "A01"}});
    EXPECT_EQ(Buttons(), "N--M") << "browse";

    // Typing one key into the title puts the dataset into Edit.
    Type(w.DBEdit1, QStringLiteral("s"));
    ASSERT_EQ(w.dsreelbook.State(), DataSetState::Edit);
    EXPECT_EQ(Buttons(), "NSCM") << "edit, all texts";
    // Emptying the genre disables only Save. Cancel stays enabled, so the edit can still be
    // dropped.
    Retype(w.DBComboBox1, QString());
    EXPECT_EQ(Buttons(), "N-CM") << "edit, empty genre";
    Type(w.DBComboBox1, QStringLiteral("Drama"));
    EXPECT_EQ(Buttons(), "NSCM");
    w.btCancel->click();
    EXPECT_EQ(w.DBEdit1->text(), QStringLiteral("Alpha"));
    EXPECT_EQ(Buttons(), "N--M") << "after Cancel Changes";

    // New Disk is disabled for as long as a new record is open. Mark stays enabled, because on a
    // new record it only drops the record.
    w.btNew->click();
    ASSERT_EQ(w.dsreelbook.State(), DataSetState::Insert);
    EXPECT_EQ(Buttons(), "--CM") << "insert, no title";
    Type(w.DBEdit1, QStringLiteral("Bravo"));
    // A title alone does not enable Save. Both the title and the genre must be filled.
    EXPECT_EQ(Buttons(), "--CM") << "insert, no genre";
    Type(w.DBComboBox1, QStringLiteral("Comedy"));
    EXPECT_EQ(Buttons(), "-SCM") << "insert, all texts";
    w.btSave->click();
    EXPECT_EQ(w.dsreelbook.State(), DataSetState::Browse);
    EXPECT_EQ(Buttons(), "N--M") << "after Save";
    EXPECT_EQ(w.reelbook.RecCount(), 2);
}

TEST_F(MainWindowTest, NewDiskOnAnEmptyCatalogue) {
    TfrmReelbookMain& w = Open();
    w.btNew->click();
    EXPECT_EQ(w.dsreelbook.State(), DataSetState::Insert);
    // On an empty catalogue, the first location offered is A01.
    EXPECT_EQ(w.DBEdit3->text(), QStringLiteral("A01"));
    EXPECT_EQ(w.focusWidget(), w.DBEdit1);
    EXPECT_EQ(w.VideoNameGrid->DataLink().RecordCount(), 0) << "the view stays empty behind the new record";
    w.btCancel->click();
    EXPECT_EQ(w.dsreelbook.State(), DataSetState::Browse);
    EXPECT_EQ(w.reelbook.RecCount(), 0);
    EXPECT_EQ(w.VideoNameGrid->DataLink().RecordCount(), 0);

    // The first disc saved.
    AddDisc(QStringLiteral("Alpha"), QStringLiteral("Drama"));
    EXPECT_EQ(w.reelbook.RecCount(), 1);
    EXPECT_EQ(w.VideoNameGrid->DataLink().RecordCount(), 1);
    EXPECT_EQ(w.VideoNameGrid->CellText(0, 2), QStringLiteral("A01"));
    EXPECT_EQ(w.DBComboBox1->Items(), (QStringList{"Drama"}));
}

TEST_F(MainWindowTest, NewDiskKeepsTheTitleOrderAndCancelLeavesNoRecord) {
    // In title order, these discs run Alpha, Bravo, Charlie.
    TfrmReelbookMain& w = Open({{"Alpha", "", "A01"}, {"Charlie", "", "B03"}, {"Bravo", "", "A80"}});
    w.reelbook.Next();
    ASSERT_EQ(Title(), "Bravo");
    // A pending edit of the current disc is dropped.
    Type(w.DBEdit1, QStringLiteral("x"));
    w.btNew->click();
    // The expected B04 follows on from B03, the greatest stored location, not from A80 of the
    // current disc.
    EXPECT_EQ(w.DBEdit3->text(), QStringLiteral("B04"));
    EXPECT_EQ(w.focusWidget(), w.DBEdit1);
    // Adding a disc leaves the table in title order.
    EXPECT_EQ(w.reelbook.CurrentOrder(), 1);
    w.btCancel->click();
    EXPECT_EQ(w.reelbook.RecCount(), 3);
    w.reelbook.First();
    EXPECT_EQ(Title(), "Alpha");
    w.reelbook.Next();
    EXPECT_EQ(Title(), "Bravo") << "the dropped edit was not saved";

    // Saved, the new disc shows at its place in title order.
    w.btNew->click();
    Type(w.DBEdit1, QStringLiteral("Baker"));
    Type(w.DBComboBox1, QStringLiteral("Drama"));
    w.btSave->click();
    // Baker sorts between Alpha and Bravo, so the grid selects row 1.
    EXPECT_EQ(w.VideoNameGrid->CellText(w.VideoNameGrid->DataLink().ActiveRecord(), 0), QStringLiteral("Baker"));
    EXPECT_EQ(w.VideoNameGrid->DataLink().ActiveRecord(), 1);
}

TEST_F(MainWindowTest, MarkForDeletionAsksFirstAndEraseDeletesErases) {
    TfrmReelbookMain& w = Open({{"Alpha", "", "A01"}, {"Bravo", "", "A02"}});
    w.reelbook.Next();
    // Button 2 answers Cancel. The question names the disc's title.
    EXPECT_EQ(MarkForDeletion(2), QStringLiteral("Really Delete Bravo"));
    EXPECT_FALSE(w.reelbook.ActiveDeleted()) << "Cancel changes nothing";

    // Erase Deletes with nothing marked leaves the table as it is.
    w.btPack->click();
    EXPECT_EQ(w.reelbook.RecCount(), 2);
    w.reelbook.First();
    EXPECT_EQ(Title(), "Alpha");
    w.reelbook.Next();
    EXPECT_EQ(Title(), "Bravo");

    // OK marks the disc, but the disc stays counted, shown in the grid and current.
    MarkForDeletion(1);
    EXPECT_TRUE(w.reelbook.ActiveDeleted());
    EXPECT_EQ(w.reelbook.RecCount(), 2);
    EXPECT_EQ(w.VideoNameGrid->DataLink().RecordCount(), 2) << "still shown";
    EXPECT_EQ(Title(), "Bravo");

    // Erasing a marked disc asks first (the question's own test is with
    // the recall).
    Answer<TDialogForm>([&] { w.btPack->click(); }, [](TDialogForm& question) { question.Buttons().at(0)->click(); });
    EXPECT_EQ(w.reelbook.RecCount(), 1);
    w.reelbook.First();
    EXPECT_EQ(Title(), "Alpha");
    // Erase Deletes stays enabled after erasing.
    EXPECT_TRUE(w.btPack->isEnabled());
}

TEST_F(MainWindowTest, MarkForDeletionOfANewDiscOnlyDropsIt) {
    TfrmReelbookMain& w = Open({{"Alpha", "", "A01"}});
    w.btNew->click();
    w.DBEdit1->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    // Without the focus, moving it to the button below would not take it away from the editor, and
    // the typed title would never reach its field.
    ASSERT_TRUE(w.DBEdit1->hasFocus()) << "the offscreen window did not take the focus";
    Type(w.DBEdit1, QStringLiteral("Zulu"));
    // Pressing the button takes the focus, and the title reaches its field.
    w.btDelete->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(MarkForDeletion(1), QStringLiteral("Really Delete Zulu"));
    EXPECT_EQ(w.dsreelbook.State(), DataSetState::Browse);
    // The new disc is dropped rather than saved and marked, so only Alpha remains, unmarked.
    EXPECT_EQ(w.reelbook.RecCount(), 1);
    w.reelbook.First();
    EXPECT_FALSE(w.reelbook.ActiveDeleted());
}

TEST_F(MainWindowTest, ANewGenreIsAddedOnce) {
    TfrmReelbookMain& w = Open({{"Alpha", "Drama", "A01"}});
    AddDisc(QStringLiteral("Zulu"), QStringLiteral("Western"));
    EXPECT_EQ(w.DBComboBox1->Items(), (QStringList{"Drama", "Western"}));
    // Genres are compared without regard to case. "western" adds nothing, the list keeps the first
    // spelling, and the editor shows the text as typed.
    AddDisc(QStringLiteral("Yankee"), QStringLiteral("western"));
    EXPECT_EQ(w.DBComboBox1->Items(), (QStringList{"Drama", "Western"}));
    EXPECT_EQ(w.reelbook.RecCount(), 3);
    EXPECT_EQ(w.DBComboBox1->currentText(), QStringLiteral("western"));
}

TEST_F(MainWindowTest, SearchBarFindsTheNearestEntry) {
    TfrmReelbookMain& w = Open({{"Aliens", "", "A02"},
                                {"Brazil", "", "C01"},
                                {"Casablanca", "", "B07"},
                                {"\xC9mile", "", "A01"},
                                {"\xDC" "ber", "", "A03"}});
    // Keys are compared as stored, in the OEM page: E-acute (0x90) sorts
    // before U-umlaut (0x9A); u-umlaut is 0x81, the no-break space 0xFF.
    const struct {
        const char* text;
        const char* title;
    } titles[] = {
        {"alien", "Aliens"}, {"bra", "Brazil"}, {"zzz", "\xC9mile"}, {"\xA0", "\xDC" "ber"}, {"", "Aliens"},
        // Only a to z are put into capitals: u-umlaut lands before E-acute.
        {"\xFC", "\xC9mile"},
    };
    // Each text selects the first key at or after it, or the last entry when every key is below
    // it. An empty text therefore lands on the first title.
    for (const auto& t : titles) {
        w.edSearch->setText(QString::fromLatin1(t.text));
        EXPECT_EQ(Title(), t.title) << t.text;
    }

    w.edSearch->setText(QStringLiteral("bra"));
    ASSERT_EQ(Title(), "Brazil");
    // Setting the index and emitting activated together stand in for a user's choice. That
    // switches to the location order, 2.
    w.cbxSearchtype->setCurrentIndex(1);
    emit w.cbxSearchtype->activated(1);
    EXPECT_EQ(w.reelbook.CurrentOrder(), 2);
    EXPECT_EQ(Title(), "Brazil") << "the same disc stays selected";
    EXPECT_EQ(w.edSearch->text(), QStringLiteral("bra")) << "and the text is not searched again";
    // In location order, A01 comes first.
    EXPECT_EQ(w.VideoNameGrid->CellText(0, 2), QStringLiteral("A01")) << "sorted by location";

    // In location order, the searches compare against locations. "b" reaches B07, and the
    // lowercase "a03" matches A03 once it is put into capitals.
    w.edSearch->setText(QStringLiteral("b"));
    EXPECT_EQ(Title(), "Casablanca");
    w.edSearch->setText(QStringLiteral("a03"));
    EXPECT_EQ(Title(), "\xDC" "ber");

    // Setting the item from code does not switch the order; closing the
    // list gives the focus to the search box.
    w.cbxSearchtype->setCurrentIndex(0);
    EXPECT_EQ(w.reelbook.CurrentOrder(), 2);
    w.cbxSearchtype->hidePopup();
    EXPECT_EQ(w.focusWidget(), w.edSearch);
}

// The cases expect the three kinds of line break to be treated alike, one trailing break to add no
// empty last line, a lone break to give one empty line, and no bytes to give no lines. The other
// cases fix how non-UTF-8 text and byte-order marks decode.
TEST(TextFileLines, DecodesAndSplitsLikeTheMemo) {
    const struct {
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {QByteArray("one\r\ntwo\nthree\rfour"), {"one", "two", "three", "four"}},
        {QByteArray("one\r\n\r\ntwo\r\n"), {"one", "", "two"}},
        {QByteArray("\n"), {""}},
        {QByteArray(), {}},
        {QByteArray("caf\xE9\x80"), {QString::fromUtf8("caf\xC3\xA9\xE2\x82\xAC")}},
        {QByteArray("\xEF\xBB\xBF" "caf\xC3\xA9\r\nx"), {QString::fromUtf8("caf\xC3\xA9"), "x"}},
        {QByteArray("\xFF\xFEh\0i\0\r\0\n\0j\0", 12), {"hi", "j"}},
        {QByteArray("\xFE\xFF\0h\0i", 6), {"hi"}},
    };
    // On failure, the input is printed in hex, since several cases hold bytes that cannot be
    // printed.
    for (const auto& c : cases) EXPECT_EQ(TextFileLines(c.bytes), c.lines) << c.bytes.toHex().toStdString();
}

// The export file is written before Open, because it is read when the window is shown.
TEST_F(MainWindowTest, ShowingLoadsTheHandheldExportIntoTheMemo) {
    QFile file(QStringLiteral("ReelbookMain.cdb"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("TITLE\tGENRE\r\nAm\xE9lie\tComedy\r\n");
    file.close();
    TfrmReelbookMain& w = Open();
    // CRLF breaks become single breaks, and the trailing break adds no empty line.
    EXPECT_EQ(w.Memo1->toPlainText(), QString::fromUtf8("TITLE\tGENRE\nAm\xC3\xA9lie\tComedy"));
    // The memo only displays the file. The table stays empty.
    EXPECT_EQ(w.reelbook.RecCount(), 0) << "nothing is imported";
}

}  // namespace
