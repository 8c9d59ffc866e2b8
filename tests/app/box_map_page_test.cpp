// The "Box Map" page of the main window, driven by mouse clicks offscreen:
// a slot or an unreadable location takes the grid to its disc, and the map
// follows saves, deletions and Erase Deletes.
#include <QAbstractItemView>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include "boxMapPage.h"
#include "main_window_fixture.h"
#include "tz_grid.h"

namespace {

using namespace apptest;

void ClickAt(QWidget* target, QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    QApplication::processEvents();
}

class BoxMapPageTest : public MainWindowTest {
protected:
    TBoxMapPage& ShowPage() {
        auto* page = qobject_cast<TBoxMapPage*>(window_->tsBoxMap);
        EXPECT_NE(page, nullptr);
        window_->PageControl1->setCurrentWidget(page);
        QApplication::processEvents();
        return *page;
    }
    void ClickSlot(TBoxMapPage& page, int slot) {
        QTableWidgetItem* item = page.SlotItem(slot);
        ASSERT_NE(item, nullptr);
        page.SlotGrid->scrollToItem(item);
        ClickAt(page.SlotGrid->viewport(), page.SlotGrid->visualItemRect(item).center());
    }
    void ClickLine(QListWidget* list, int row) {
        QListWidgetItem* item = list->item(row);
        ASSERT_NE(item, nullptr);
        list->scrollToItem(item);
        ClickAt(list->viewport(), list->visualItemRect(item).center());
    }
    QString SlotText(TBoxMapPage& page, int slot) {
        QTableWidgetItem* item = page.SlotItem(slot);
        return item ? item->text() : QStringLiteral("(none)");
    }
};

TEST_F(BoxMapPageTest, IsTheFourthVisiblePage) {
    TfrmReelbookMain& w = Open();
    ASSERT_EQ(w.PageControl1->count(), 6);
    EXPECT_EQ(w.PageControl1->indexOf(w.tsBoxMap), 4);
    EXPECT_EQ(w.PageControl1->tabText(4), QStringLiteral("Box Map"));
    EXPECT_TRUE(w.PageControl1->isTabVisible(4));
    EXPECT_FALSE(w.PageControl1->isTabVisible(3));
    EXPECT_EQ(w.size(), QSize(TfrmReelbookMain::kClientWidth, TfrmReelbookMain::kClientHeight));
    TBoxMapPage& page = ShowPage();
    EXPECT_EQ(page.CurrentBox(), 0);
    EXPECT_EQ(page.lbCounts->text(), QStringLiteral("No discs in the catalogue."));
}

TEST_F(BoxMapPageTest, ClicksTakeTheGridToTheDisc) {
    TfrmReelbookMain& w = Open({{"Jaws", "Thriller", "A01"},
                                {"Alien", "Sci-Fi", "A22"},
                                {"Heat", "Drama", "A22"},
                                {"Up", "Family", "B7"},
                                {"Set", "Drama", "A05,A06"},
                                {"Gone", "Drama", "C03", true}});
    TBoxMapPage& page = ShowPage();
    ASSERT_EQ(page.BoxList->count(), 2);   // A and C
    EXPECT_EQ(page.CurrentBox(), 'A');
    EXPECT_EQ(page.SlotGrid->rowCount(), 20);
    EXPECT_EQ(page.SlotGrid->columnCount(), 4);
    // Slots run down the columns: slot 22 is the second row of column 2.
    EXPECT_EQ(page.SlotGrid->item(1, 1)->text(), QStringLiteral("22 ! Alien / Heat"));
    EXPECT_EQ(SlotText(page, 6), QStringLiteral("06 + Set"));
    EXPECT_EQ(SlotText(page, 2), QStringLiteral("02"));
    EXPECT_TRUE(page.SlotToolTip(22).contains(QStringLiteral("Alien <i>(record 2)</i><br>Heat <i>(record 3)</i>")))
        << page.SlotToolTip(22).toStdString();
    EXPECT_EQ(page.lbCounts->text(), QStringLiteral("Box A: 4 used, 76 free, 1 conflict, first free A02"));

    const struct {
        int slot;
        int32_t record;
        const char* title;
    } clicks[] = {
        {1, 1, "Jaws"}, {22, 2, "Alien"}, {22, 3, "Heat"}, {22, 2, "Alien"}, {6, 5, "Set"}, {2, 5, "Set"},
    };
    for (const auto& c : clicks) {
        ClickSlot(page, c.slot);
        EXPECT_EQ(w.reelbook.RecNo(), c.record) << "slot " << c.slot;
        EXPECT_EQ(Title(), c.title) << "slot " << c.slot;
        EXPECT_EQ(w.reelbook.CurrentOrder(), 1);   // still title order
    }
    // The unreadable location.
    ASSERT_EQ(page.UnreadableList->count(), 1);
    EXPECT_EQ(page.UnreadableList->item(0)->text(), QStringLiteral("\"B7\" slot not two digits: Up"));
    ClickLine(page.UnreadableList, 0);
    EXPECT_EQ(w.reelbook.RecNo(), 4);
    // Another box; its slot freed by a disc marked for deletion goes to that disc.
    ClickLine(page.BoxList, 1);
    EXPECT_EQ(page.CurrentBox(), 'C');
    EXPECT_EQ(page.lbCounts->text(),
              QStringLiteral("Box C: 0 used, 80 free, 0 conflicts, first free C01; 1 marked for deletion"));
    ClickSlot(page, 3);
    EXPECT_EQ(w.reelbook.RecNo(), 6);
    EXPECT_TRUE(w.reelbook.ActiveDeleted());
}

TEST_F(BoxMapPageTest, FollowsSavesDeletionsAndErase) {
    TfrmReelbookMain& w = Open({{"Jaws", "Thriller", "A01"}, {"Alien", "Sci-Fi", "A01"}, {"Heat", "Drama", "A03"}});
    TBoxMapPage& page = ShowPage();
    EXPECT_EQ(page.Map().Find('A')->conflicts, 1);

    // A new disc takes the proposed slot A04.
    AddDisc(QStringLiteral("Up"), QStringLiteral("Family"));
    EXPECT_EQ(SlotText(page, 4), QStringLiteral("04 Up"));
    EXPECT_EQ(page.Map().Find('A')->used, 3);

    // Moving Alien from A01 to A02 ends the conflict.
    ClickSlot(page, 1);
    ClickSlot(page, 1);
    ASSERT_EQ(Title(), "Alien");
    Retype(w.DBEdit3, QStringLiteral("A02"));
    w.btSave->click();
    EXPECT_EQ(SlotText(page, 1), QStringLiteral("01 Jaws"));
    EXPECT_EQ(SlotText(page, 2), QStringLiteral("02 Alien"));
    EXPECT_EQ(page.Map().Find('A')->conflicts, 0);

    // Marked for deletion: the slot is free, the disc still shown.
    ClickSlot(page, 3);
    ASSERT_EQ(Title(), "Heat");
    EXPECT_EQ(MarkForDeletion(1).toStdString(), "Really Delete Heat");
    EXPECT_EQ(page.Map().Find('A')->deleted, 1);
    EXPECT_EQ(page.Map().Find('A')->firstFree, 3);
    EXPECT_TRUE(page.SlotItem(3)->font().strikeOut());

    // Erase Deletes (its question answered OK) renumbers the records: the
    // map's numbers are the new ones.
    Answer<TDialogForm>([&] { w.btPack->click(); }, [](TDialogForm& question) { question.Buttons().at(0)->click(); });
    EXPECT_EQ(page.Map().records, 3);
    EXPECT_EQ(SlotText(page, 3), QStringLiteral("03"));
    ClickSlot(page, 4);
    EXPECT_EQ(Title(), "Up");
    EXPECT_EQ(w.reelbook.RecNo(), 3);
}

TEST_F(BoxMapPageTest, AHiddenPageCatchesUpWhenShown) {
    TfrmReelbookMain& w = Open({{"Jaws", "Thriller", "A01"}});
    TBoxMapPage& page = ShowPage();
    w.PageControl1->setCurrentIndex(0);
    QApplication::processEvents();
    AddDisc(QStringLiteral("Up"), QStringLiteral("Family"));
    EXPECT_TRUE(page.Stale());
    EXPECT_EQ(page.Map().Find('A')->used, 1);
    ShowPage();
    EXPECT_FALSE(page.Stale());
    EXPECT_EQ(page.Map().Find('A')->used, 2);
    EXPECT_EQ(SlotText(page, 2), QStringLiteral("02 Up"));
}

// A change being typed is saved before the grid moves, as a click on
// another row of the grid saves it, and the map shows it at once.
TEST_F(BoxMapPageTest, AClickSavesTheChangeBeingTyped) {
    TfrmReelbookMain& w = Open({{"Jaws", "Thriller", "A01"}, {"Heat", "Drama", "A02"}});
    TBoxMapPage& page = ShowPage();
    ClickSlot(page, 1);
    Retype(w.DBEdit1, QStringLiteral("Jaws 2"));
    ClickSlot(page, 2);
    EXPECT_EQ(Title(), "Heat");
    EXPECT_EQ(SlotText(page, 1), QStringLiteral("01 Jaws 2"));
    EXPECT_EQ(w.reelbook.State(), DataSetState::Browse);
}

}  // namespace
