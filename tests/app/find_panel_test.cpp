// The Find panel of the main window, driven offscreen as a user drives it:
// opened by its button and its shortcut, typing narrows the list and says
// how many discs match, Enter and a double click move the catalogue grid,
// the filters, and the list following the catalogue's changes.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>
#include <stdexcept>

#include "findPanel.h"
#include "main_window_fixture.h"
#include "utzfds.h"
#include "tz_grid.h"

namespace {

using namespace apptest;

const std::vector<Disc> kDiscs = {
    {"The Godfather", "Crime", "A01"},        // 1
    {"Gone with the Wind", "Drama", "A02"},   // 2
    {"Heat", "Crime", "B01"},                 // 3
    {"Godzilla", "Sci-Fi", "B02"},            // 4
    {"Good Will Hunting", "Drama", "B03", true},   // 5
};

class FindPanelTest : public MainWindowTest {
protected:
    TFindPanel& OpenPanel() {
        window_->actFindPanel->trigger();
        QApplication::processEvents();
        return *window_->FindPanel;
    }
    // The titles listed, top down.
    QStringList Titles() const {
        const TFindResults& results = *window_->FindPanel->Results;
        QStringList titles;
        for (int row = 0; row < results.rowCount(); ++row) titles.append(results.index(row, 0).data().toString());
        return titles;
    }
    QString Count() const { return window_->FindPanel->lbFindCount->text(); }
    void Retyped(const QString& text) {
        window_->FindPanel->edFindText->clear();
        Type(window_->FindPanel->edFindText, text);
    }
};

TEST_F(FindPanelTest, OpensFromItsButtonAndItsShortcut) {
    TfrmReelbookMain& w = Open(kDiscs);
    // The button sits inside the search box, which keeps its place.
    EXPECT_EQ(w.edSearch->geometry(), QRect(168, 8, 257, 28));
    ASSERT_TRUE(w.edSearch->actions().contains(w.actFindPanel));
    EXPECT_TRUE(w.actFindPanel->toolTip().contains(QStringLiteral("Ctrl+Shift+F")));
    EXPECT_FALSE(w.FindPanel->isVisible());

    TFindPanel& panel = OpenPanel();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.isWindow());
    EXPECT_EQ(panel.windowTitle(), QStringLiteral("Find Disc"));
    EXPECT_EQ(QApplication::focusWidget(), panel.edFindText);
    EXPECT_EQ(Count(), QStringLiteral("5 discs"));   // nothing typed: every disc
    QTest::keyClick(panel.edFindText, Qt::Key_Escape);
    EXPECT_FALSE(panel.isVisible());

    w.activateWindow();
    w.VideoNameGrid->setFocus();
    QApplication::processEvents();
    QTest::keyClick(w.VideoNameGrid, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::processEvents();
    EXPECT_TRUE(panel.isVisible());
    // The main window keeps its size and its places.
    EXPECT_EQ(w.size(), QSize(TfrmReelbookMain::kClientWidth, TfrmReelbookMain::kClientHeight));
}

TEST_F(FindPanelTest, TypingNarrowsTheListAndSaysHowManyMatch) {
    TfrmReelbookMain& w = Open(kDiscs);
    w.reelbook.Go(2);
    TFindPanel& panel = OpenPanel();
    const struct {
        const char* typed;   // added to what is there
        QStringList titles;
        const char* count;
    } steps[] = {
        {"g", {"The Godfather", "Godzilla", "Gone with the Wind", "Good Will Hunting"}, "4 discs"},
        {"o", {"The Godfather", "Godzilla", "Gone with the Wind", "Good Will Hunting"}, "4 discs"},
        {"d", {"The Godfather", "Godzilla"}, "2 discs"},
        {"f", {"The Godfather"}, "1 disc"},
        {"x", {}, "No disc matches"},
    };
    for (const auto& step : steps) {
        Type(panel.edFindText, QString::fromLatin1(step.typed));
        EXPECT_EQ(Titles(), step.titles) << step.typed;
        EXPECT_EQ(Count(), QString::fromLatin1(step.count)) << step.typed;
    }
    // Genre and location words, in any order; title matches come first.
    Retyped(QStringLiteral("crime"));
    EXPECT_EQ(Titles(), QStringList({"The Godfather", "Heat"}));
    Retyped(QStringLiteral("b0 drama"));
    EXPECT_EQ(Titles(), QStringList({"Good Will Hunting"}));
    // Searching has not moved the catalogue.
    EXPECT_EQ(w.reelbook.RecNo(), 2);
    EXPECT_EQ(w.reelbook.State(), DataSetState::Browse);
}

TEST_F(FindPanelTest, EnterAndADoubleClickMoveTheGrid) {
    TfrmReelbookMain& w = Open(kDiscs);
    TFindPanel& panel = OpenPanel();
    Retyped(QStringLiteral("god"));
    QTest::keyClick(panel.edFindText, Qt::Key_Return);   // the first match
    EXPECT_EQ(Title(), "The Godfather");
    QTest::keyClick(panel.edFindText, Qt::Key_Down);     // the arrows work from the text
    QTest::keyClick(panel.edFindText, Qt::Key_Enter);
    EXPECT_EQ(Title(), "Godzilla");
    EXPECT_EQ(w.reelbook.RecNo(), 4);
    EXPECT_EQ(w.reelbook.CurrentOrder(), 1);

    Retyped(QStringLiteral("heat"));
    QApplication::processEvents();
    QTreeView* list = panel.lvFindResults;
    // A double click is a click, then the second press.
    const QPoint row = list->visualRect(panel.Results->index(0, 0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row);
    EXPECT_EQ(Title(), "Godzilla");
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row);
    EXPECT_EQ(Title(), "Heat");
    // Nothing listed: Enter does nothing.
    Retyped(QStringLiteral("zzz"));
    QTest::keyClick(panel.edFindText, Qt::Key_Return);
    EXPECT_EQ(Title(), "Heat");
}

TEST_F(FindPanelTest, APendingChangeIsSavedFirstAndARefusedSaveStays) {
    TfrmReelbookMain& w = Open(kDiscs);
    w.reelbook.Go(3);
    Retype(w.DBEdit1, QStringLiteral("Heat (1995)"));
    TFindPanel& panel = OpenPanel();
    Retyped(QStringLiteral("gone"));
    QTest::keyClick(panel.edFindText, Qt::Key_Return);
    EXPECT_EQ(Title(), "Gone with the Wind");
    EXPECT_EQ(w.reelbook.State(), DataSetState::Browse);
    // The saved title is found at once.
    Retyped(QStringLiteral("1995"));
    EXPECT_EQ(Titles(), QStringList({"Heat (1995)"}));

    // A save that fails leaves the user on the disc being edited.
    Retype(w.DBEdit1, QStringLiteral("Gone"));
    w.reelbook.BeforePost = [](dataset::TDataSet&) { throw std::runtime_error("refused"); };
    Retyped(QStringLiteral("godzilla"));
    QTest::keyClick(panel.edFindText, Qt::Key_Return);
    w.reelbook.BeforePost = nullptr;
    EXPECT_EQ(w.reelbook.RecNo(), 2);
    EXPECT_EQ(w.reelbook.State(), DataSetState::Edit);
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_.front(), "refused");
    errors_.clear();
    w.btCancel->click();
}

TEST_F(FindPanelTest, FiltersCombineWithTheWords) {
    TfrmReelbookMain& w = Open(kDiscs);
    TFindPanel& panel = OpenPanel();
    // The lists are the main window's, after an entry for any.
    ASSERT_EQ(panel.cbxFindGenre->count(), 4);
    EXPECT_EQ(panel.cbxFindGenre->itemText(0), QStringLiteral("Any genre"));
    EXPECT_EQ(panel.cbxFindGenre->itemText(1), QStringLiteral("Crime"));
    ASSERT_EQ(panel.cbxFindBox->count(), 3);
    EXPECT_EQ(panel.cbxFindBox->itemText(2), QStringLiteral("B"));

    panel.cbxFindGenre->setCurrentIndex(panel.cbxFindGenre->findText(QStringLiteral("Drama")));
    EXPECT_EQ(Titles(), QStringList({"Gone with the Wind", "Good Will Hunting"}));
    panel.cbxFindBox->setCurrentIndex(2);
    EXPECT_EQ(Titles(), QStringList({"Good Will Hunting"}));
    panel.cbxFindGenre->setCurrentIndex(0);
    Retyped(QStringLiteral("go"));
    EXPECT_EQ(Titles(), QStringList({"Godzilla", "Good Will Hunting"}));
    panel.cbxDeletedOnly->setChecked(true);
    EXPECT_EQ(Titles(), QStringList({"Good Will Hunting"}));
    EXPECT_EQ(Count(), QStringLiteral("1 disc"));
    // A disc marked for deletion is painted as the grid paints it.
    EXPECT_EQ(panel.Results->index(0, 1).data(Qt::BackgroundRole).value<QColor>(), w.VideoNameGrid->DeletedColor);
}

TEST_F(FindPanelTest, TheListFollowsTheCatalogue) {
    TfrmReelbookMain& w = Open(kDiscs);
    TFindPanel& panel = OpenPanel();
    Retyped(QStringLiteral("w"));
    EXPECT_EQ(Titles(), QStringList({"Gone with the Wind", "Good Will Hunting"}));

    // A new disc with a new genre: listed, and the genre offered.
    AddDisc(QStringLiteral("Witness"), QStringLiteral("Thriller"));
    QApplication::processEvents();
    EXPECT_EQ(Titles(), QStringList({"Gone with the Wind", "Good Will Hunting", "Witness"}));
    EXPECT_NE(panel.cbxFindGenre->findText(QStringLiteral("Thriller")), -1);

    // Erase Deletes renumbers the records: a pick goes to the right disc.
    Answer<TDialogForm>([&] { w.btPack->click(); }, [](TDialogForm& question) { question.Buttons().at(0)->click(); });
    QApplication::processEvents();
    EXPECT_EQ(Titles(), QStringList({"Gone with the Wind", "Witness"}));
    panel.lvFindResults->setCurrentIndex(panel.Results->index(1, 0));
    QTest::keyClick(panel.lvFindResults, Qt::Key_Return);
    EXPECT_EQ(Title(), "Witness");
    EXPECT_EQ(w.reelbook.RecNo(), 5);
}

// A list longer than the view takes at once: the count says all, the rows
// come as the choice moves down, and a chosen disc far down stays chosen.
TEST_F(FindPanelTest, ALongListComesAsTheChoiceMovesDown) {
    {
        shelfmate::Catalogue c;
        c.Load();
        tz::TTzBulk bulk(c.Table());
        for (int i = 1; i <= 600; ++i) {
            c.Table().Append();
            c.Title().SetAsString("Disc " + std::to_string(1000 + i));
            c.Genre().SetAsString("Drama");
            c.Location().SetAsString("A01");
            c.Save();
        }
    }
    TfrmReelbookMain& w = Open();
    TFindPanel& panel = OpenPanel();
    Retyped(QStringLiteral("disc"));
    EXPECT_EQ(Count(), QStringLiteral("600 discs"));
    EXPECT_LT(panel.Results->rowCount(), 600);   // the view has what it shows, not all
    for (int i = 0; i < 400; ++i) QTest::keyClick(panel.edFindText, Qt::Key_Down);
    EXPECT_EQ(panel.lvFindResults->currentIndex().row(), 400);
    EXPECT_GT(panel.Results->rowCount(), 400);
    // Narrowing keeps the chosen disc chosen; Enter goes to it.
    Type(panel.edFindText, QStringLiteral(" drama"));
    EXPECT_EQ(panel.lvFindResults->currentIndex().row(), 400);
    QTest::keyClick(panel.edFindText, Qt::Key_Return);
    EXPECT_EQ(Title(), "Disc 1401");
    EXPECT_EQ(w.reelbook.RecNo(), 401);
}

}  // namespace
