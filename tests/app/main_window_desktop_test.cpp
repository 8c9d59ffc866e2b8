// The main window as a desktop program, driven by keys and window events
// offscreen: the shortcuts and the keys of the editors and the list, Ctrl+Tab
// out of the list, closing with a change being typed, the least size and the
// room the list takes, place and column widths kept between two runs, and
// Recall and the question before an erase.
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "main_window_fixture.h"
#include "tz_grid.h"

namespace {

using apptest::Answer;
using apptest::Disc;
using apptest::Type;
using dataset::DataSetState;

class DesktopTest : public apptest::MainWindowTest {
protected:
    // Closes the window as its close button would; returns whether it went.
    bool CloseWindow() {
        QCloseEvent close;
        QApplication::sendEvent(window_.get(), &close);
        return close.isAccepted();
    }
    // The genre of the first disc as a next run would find it.
    std::string StoredGenre() {
        window_.reset();
        shelfmate::Catalogue stored;
        stored.Load();
        const std::string genre = stored.Genre().AsString();
        stored.Table().Close();
        QFile::remove(QStringLiteral("reelbook.dbf"));
        return genre;
    }
    // The message box the close asks, answered with `button`.
    QString CloseAnswering(QMessageBox::StandardButton button, bool& closed) {
        QString text;
        Answer<QMessageBox>([&] { closed = CloseWindow(); },
                            [&](QMessageBox& box) {
                                text = box.text();
                                box.button(button)->click();
                            });
        return text;
    }
};

TEST_F(DesktopTest, ShortcutsPressTheirButtons) {
    TfrmReelbookMain& w = Open({{"Alpha", "Drama", "A01"}, {"Bravo", "Drama", "A02"}});
    // Ctrl+F: the search box, its text selected.
    w.edSearch->setText(QStringLiteral("br"));
    w.VideoNameGrid->setFocus();
    QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), w.edSearch);
    EXPECT_EQ(w.edSearch->selectedText(), QStringLiteral("br"));

    // Ctrl+N, typing, Enter in the genre box: a new disc saved.
    QTest::keyClick(&w, Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(w.dsreelbook.State(), DataSetState::Insert);
    QTest::keyClicks(w.DBEdit1, QStringLiteral("Charlie"));
    QTest::keyClicks(w.DBComboBox1, QStringLiteral("War"));
    QTest::keyClick(w.DBComboBox1, Qt::Key_Return);
    EXPECT_EQ(w.dsreelbook.State(), DataSetState::Browse);
    EXPECT_EQ(w.reelbook.RecCount(), 3);
    EXPECT_EQ(w.DBComboBox1->Items(), (QStringList{"Drama", "War"})) << "Enter did not add to the list itself";

    // Escape in an editor: Cancel Changes; Ctrl+S: Save.
    QTest::keyClicks(w.DBEdit1, QStringLiteral(" II"));
    ASSERT_EQ(w.dsreelbook.State(), DataSetState::Edit);
    QTest::keyClick(w.DBEdit1, Qt::Key_Escape);
    EXPECT_EQ(w.dsreelbook.State(), DataSetState::Browse);
    EXPECT_EQ(Title(), "Charlie");
    Retype(w.DBEdit3, QStringLiteral("B01"));
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(w.dsreelbook.State(), DataSetState::Browse);
    EXPECT_EQ(w.reelbook.RecCount(), 3);
    EXPECT_EQ(w.reelbookLOCATION.AsString(), "B01");

    // Delete in the list: Mark for Deletion, with its question.
    w.VideoNameGrid->setFocus();
    QString asked;
    Answer<TDialogForm>([&] { QTest::keyClick(w.VideoNameGrid, Qt::Key_Delete); },
                        [&](TDialogForm& question) {
                            asked = question.findChild<QLabel*>(QStringLiteral("Message"))->text();
                            question.Buttons().at(0)->click();
                        });
    EXPECT_EQ(asked, QStringLiteral("Really Delete Charlie"));
    EXPECT_TRUE(w.reelbook.ActiveDeleted());

    // F5: the reload button (the first title again). The question took the
    // activation away; a window manager gives it back when it closes.
    w.activateWindow();
    QApplication::processEvents();
    QTest::keyClick(&w, Qt::Key_F5);
    EXPECT_EQ(Title(), "Alpha");

    // The keys are named in the tooltips.
    const std::pair<QWidget*, const char*> tips[] = {
        {w.btNew, "Ctrl+N"}, {w.btSave, "Ctrl+S"}, {w.btSave, "Enter"}, {w.btCancel, "Escape"},
        {w.btDelete, "Delete"}, {w.edSearch, "Ctrl+F"}};
    for (const auto& [widget, key] : tips)
        EXPECT_TRUE(widget->toolTip().contains(QLatin1String(key))) << widget->objectName().toStdString();
    EXPECT_EQ(w.btnReload->toolTip(), QStringLiteral("Reload box list"));
}

TEST_F(DesktopTest, CtrlTabLeavesTheListTabStaysInIt) {
    TfrmReelbookMain& w = Open({{"Alpha", "Drama", "A01"}, {"Bravo", "Drama", "A02"}});
    xbqt::TTzGrid& grid = *w.VideoNameGrid;
    grid.setFocus();
    QTest::keyClick(&grid, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), &grid);
    EXPECT_EQ(grid.CurrentColumn(), 1);
    QTest::keyClick(&grid, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), w.DBEdit1);
    grid.setFocus();
    QTest::keyClick(&grid, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), w.edSearch);
}

TEST_F(DesktopTest, ClosingWithAChangeBeingTypedAsksFirst) {
    const struct {
        QMessageBox::StandardButton answer;
        bool closes;
        const char* stored;   // the genre on disk afterwards
    } cases[] = {
        {QMessageBox::Save, true, "Western"},
        {QMessageBox::Discard, true, "Drama"},
        {QMessageBox::Cancel, false, "Drama"},
    };
    for (const auto& c : cases) {
        TfrmReelbookMain& w = Open({{"Alpha", "Drama", "A01"}});
        Retype(w.DBComboBox1, QStringLiteral("Western"));
        ASSERT_EQ(w.dsreelbook.State(), DataSetState::Edit);
        bool closed = false;
        EXPECT_EQ(CloseAnswering(c.answer, closed), QStringLiteral("Save changes to 'Alpha'?"));
        EXPECT_EQ(closed, c.closes) << c.stored;
        EXPECT_EQ(StoredGenre(), c.stored);
    }

    // Save refused by the Save button's rule (an empty genre): told, the
    // window stays open and the empty editor takes the focus.
    TfrmReelbookMain& w = Open({{"Alpha", "Drama", "A01"}});
    Retype(w.DBComboBox1, QString());
    QStringList asked;
    QTimer answer;
    answer.setInterval(5);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        asked << box->text();
        (box->button(QMessageBox::Save) ? box->button(QMessageBox::Save) : box->button(QMessageBox::Ok))->click();
    });
    answer.start();
    EXPECT_FALSE(CloseWindow());
    answer.stop();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[1].contains(QStringLiteral("genre"))) << asked[1].toStdString();
    EXPECT_EQ(w.focusWidget(), w.DBComboBox1);
    EXPECT_EQ(w.dsreelbook.State(), DataSetState::Edit);
    w.btCancel->click();

    // Nothing being typed: the window closes without a question.
    EXPECT_TRUE(CloseWindow());
}

TEST_F(DesktopTest, LeastSizeAndTheListTakesTheRoom) {
    TfrmReelbookMain& w = Open({{"Alpha", "Drama", "A01"}});
    w.resize(300, 200);
    QApplication::processEvents();
    EXPECT_EQ(w.size(), QSize(871, 527));
    const int gridWidth = w.VideoNameGrid->width();
    const int gridHeight = w.VideoNameGrid->height();
    const QRect editor = w.Panel7->geometry();
    const int pagesHeight = w.Panel6->height();

    w.resize(1200, 800);
    QApplication::processEvents();
    EXPECT_EQ(w.VideoNameGrid->width(), gridWidth + 1200 - 871);
    EXPECT_EQ(w.VideoNameGrid->height(), gridHeight + 800 - 527);
    EXPECT_EQ(w.Panel5->width(), 437);
    EXPECT_EQ(w.Panel7->geometry(), editor) << "the editor keeps its size and place";
    EXPECT_EQ(w.Panel6->height(), pagesHeight);
    EXPECT_EQ(w.Panel6->geometry().bottom(), w.Panel5->height() - 1) << "the pages stay at the bottom";
    // Every command and the search box still show whole.
    for (QWidget* widget : std::vector<QWidget*>{w.edSearch, w.cbxSearchtype, w.btNew, w.btSave, w.btCancel,
                                                 w.btDelete, w.btPack, w.PageControl1}) {
        const QRect inWindow(widget->mapTo(&w, QPoint(0, 0)), widget->size());
        EXPECT_TRUE(w.rect().contains(inWindow)) << widget->objectName().toStdString();
    }
}

TEST_F(DesktopTest, PlaceAndColumnWidthsAreKeptBetweenRuns) {
    // A settings folder of this test's own.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    const QString file = QSettings(QSettings::IniFormat, QSettings::UserScope,
                                   QLatin1String(TfrmReelbookMain::kSettingsOrganization),
                                   QLatin1String(TfrmReelbookMain::kSettingsApplication))
                             .fileName();
    ASSERT_TRUE(file.startsWith(settings.path()));

    // First run: the drawn size and widths.
    TfrmReelbookMain* w = &Open({{"Alpha", "Drama", "A01"}});
    EXPECT_EQ(w->size(), QSize(871, 527));
    EXPECT_EQ(w->VideoNameGrid->Column(0).Width, 431);
    EXPECT_EQ(w->VideoNameGrid->Column(1).Width, 179);
    w->setGeometry(40, 30, 1000, 700);
    w->VideoNameGrid->SetColumnWidth(0, 250);
    ASSERT_TRUE(CloseWindow());
    window_.reset();
    EXPECT_TRUE(QFile::exists(file));

    // Second run: as the user left them.
    w = &Open();
    EXPECT_EQ(w->size(), QSize(1000, 700));
    EXPECT_EQ(w->VideoNameGrid->Column(0).Width, 250);
    EXPECT_EQ(w->VideoNameGrid->Column(1).Width, 179);
    window_.reset();

    // A damaged file: the drawn size and widths again.
    QFile damaged(file);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("[MainWindow]\nGeometry=@ByteArray(garbage)\nColumnWidths=-5, 99999999, x\n");
    damaged.close();
    w = &Open();
    EXPECT_EQ(w->size(), QSize(871, 527));
    EXPECT_EQ(w->VideoNameGrid->Column(0).Width, 431);
}

TEST_F(DesktopTest, RecallAndTheQuestionBeforeAnErase) {
    TfrmReelbookMain& w =
        Open({{"Alpha", "", "A01", true}, {"Bravo", "", "A02", true}, {"Charlie", "", "A03", true}, {"Delta", "", "A04"}});
    ASSERT_TRUE(w.reelbook.ActiveDeleted());
    EXPECT_EQ(w.btDelete->text(), QStringLiteral("&Recall Disc"));
    w.btDelete->click();
    EXPECT_FALSE(w.reelbook.ActiveDeleted());
    EXPECT_EQ(w.btDelete->text(), QStringLiteral("&Mark for Deletion"));
    // The text follows the row.
    w.reelbook.Next();
    EXPECT_EQ(w.btDelete->text(), QStringLiteral("&Recall Disc"));
    w.reelbook.Last();
    EXPECT_EQ(w.btDelete->text(), QStringLiteral("&Mark for Deletion"));

    // Erase Deletes names how many go; Cancel (or Escape) keeps them.
    const struct {
        int press;       // 0: Escape
        int records;     // afterwards
    } answers[] = {{2, 4}, {0, 4}, {1, 2}};
    for (const auto& a : answers) {
        QString asked;
        Answer<TDialogForm>([&] { w.btPack->click(); },
                            [&](TDialogForm& question) {
                                EXPECT_EQ(question.windowTitle(), QStringLiteral("Erase Deletes"));
                                asked = question.findChild<QLabel*>(QStringLiteral("Message"))->text();
                                if (a.press == 0)
                                    QTest::keyClick(&question, Qt::Key_Escape);
                                else
                                    question.Buttons().at(static_cast<size_t>(a.press - 1))->click();
                            });
        EXPECT_EQ(asked, QStringLiteral("Erase 2 discs marked for deletion? This cannot be undone."));
        EXPECT_EQ(w.reelbook.RecCount(), a.records);
    }
    // With nothing marked the erase asks nothing.
    w.btPack->click();
    EXPECT_EQ(w.reelbook.RecCount(), 2);
    // An empty catalogue: nothing to mark.
    w.reelbook.First();
    for (int i = 0; i < 2; ++i) {
        Answer<TDialogForm>([&] { w.btDelete->click(); }, [](TDialogForm& q) { q.Buttons().at(0)->click(); });
        Answer<TDialogForm>([&] { w.btPack->click(); }, [](TDialogForm& q) { q.Buttons().at(0)->click(); });
    }
    EXPECT_EQ(w.reelbook.RecCount(), 0);
    EXPECT_FALSE(w.btDelete->isEnabled());
}

}  // namespace
