// The data-aware edit and combo box over an in-memory dataset, in a window
// on the offscreen platform: what they show, how typing puts the dataset
// into edit state, when the text reaches the field, read-only behaviour, and
// the combo box's sorted list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "data_control_errors.h"
#include "db_combo_box.h"
#include "db_edit.h"
#include "memory_dataset.h"
#include "platform_fonts.h"
#include "tz_grid.h"

namespace {

using namespace qttest;
using xbqt::DBComboBox;
using xbqt::DBEdit;

// The editor of the catalogue window in miniature: title and location
// edits, the genre combo box, a grid, and a plain edit to leave them for.
struct Editor {
    // The controls are linked while the dataset is still closed, and the window is shown and its
    // events are run before that. Open then fills the controls through their links, which is why
    // the tests find row 1's values already shown.
    explicit Editor(int rows) : ds(MakeDiscs(rows)) {
        source.SetDataSet(ds.get());
        auto* layout = new QVBoxLayout(&window);
        title = new DBEdit(&window);
        genre = new DBComboBox(&window);
        location = new DBEdit(&window);
        grid = new xbqt::TTzGrid(&window);
        other = new QLineEdit(&window);
        for (QWidget* w : std::initializer_list<QWidget*>{title, genre, location, grid, other}) layout->addWidget(w);
        title->SetDataSource(&source);
        title->SetDataField("TITLE");
        genre->SetDataSource(&source);
        genre->SetDataField("GENRE");
        genre->SetItems({QStringLiteral("Drama"), QStringLiteral("Comedy"), QStringLiteral("Western")});
        location->SetDataSource(&source);
        location->SetDataField("LOCATION");
        grid->SetDataSource(&source);
        grid->setMinimumHeight(200);
        window.show();
        window.activateWindow();
        QApplication::processEvents();
        ds->Open();
        // Failures raised by the controls are collected in errors so that tests can check them.
        // The handler that was there before is kept so the destructor can put it back.
        previous = xbqt::SetDataControlErrorHandler([this](const std::exception& e) { errors.push_back(e.what()); });
    }
    // This body runs before any member is destroyed, so the controls are still linked when the
    // dataset closes. The window and its controls are destroyed next, and source and ds after
    // them, because those two are declared earlier.
    ~Editor() {
        xbqt::SetDataControlErrorHandler(previous);
        ds->Close();
    }

    // Only a press is sent, with no release. sendEvent delivers it at once to the given widget,
    // whether or not that widget has the focus.
    static void Key(QWidget* target, int key, const QString& text = QString(),
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(target, &press);
    }
    // Qt's key codes for letters are the upper-case character codes, so the key is upper-cased,
    // while the event text keeps the typed case.
    static void Type(QWidget* target, const QString& text) {
        for (QChar c : text) Key(target, c.toUpper().unicode(), QString(c));
    }
    // A failed ASSERT here returns from Focus only, so the calling test goes on and its later
    // checks fail instead.
    void Focus(QWidget* target) {
        target->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(target->hasFocus()) << "the offscreen window did not take the focus";
    }

    // Declared before source and window, so the dataset is destroyed last and outlives everything
    // linked to it.
    std::unique_ptr<MemoryDataSet> ds;
    TDataSource source;
    QWidget window;
    DBEdit* title;
    DBComboBox* genre;
    DBEdit* location;
    xbqt::TTzGrid* grid;
    QLineEdit* other;
    std::vector<std::string> errors;
    xbqt::DataControlErrorHandler previous;
};

TEST(DBEdit, ShowsTheActiveRecordsFieldAndSignalsEveryChange) {
    Editor e(5);
    int changes = 0;
    // Connected after construction, so the first record shown at Open is not counted. Only the
    // later move to row 2 makes the single change.
    QObject::connect(e.title, &DBEdit::Change, [&] { ++changes; });
    EXPECT_EQ(e.title->text(), "Title 00001");
    EXPECT_EQ(e.location->text(), "A01");
    // The limit comes from the TITLE column's size of 50 in MakeDiscs.
    EXPECT_EQ(e.title->maxLength(), 50);
    EXPECT_FALSE(e.title->isReadOnly());
    e.ds->Next();
    EXPECT_EQ(e.title->text(), "Title 00002");
    EXPECT_EQ(e.location->text(), "A02");
    EXPECT_EQ(changes, 1);
    // With the dataset closed there is no record, so the edit is emptied and refuses input.
    e.ds->Close();
    EXPECT_EQ(e.title->text(), "");
    EXPECT_TRUE(e.title->isReadOnly());
}

TEST(DBEdit, TypingEditsTheDatasetAndTheTextReachesTheFieldOnLeaving) {
    Editor e(5);
    e.Focus(e.title);
    int changes = 0;
    QObject::connect(e.title, &DBEdit::Change, [&] { ++changes; });
    // A cursor key alone must leave the dataset in Browse. Only the typed character below starts
    // the edit.
    Editor::Key(e.title, Qt::Key_End);
    EXPECT_EQ(e.ds->State(), DataSetState::Browse) << "moving the cursor is no edit";
    Editor::Type(e.title, QStringLiteral("x"));
    EXPECT_EQ(e.ds->State(), DataSetState::Edit);
    EXPECT_EQ(e.title->text(), "Title 00001x");
    EXPECT_EQ(changes, 1);
    // The dataset's field still holds the old value until the edit loses the focus.
    EXPECT_EQ(e.ds->FieldByName("TITLE").AsString(), "Title 00001") << "not written before leaving";

    e.Focus(e.other);
    EXPECT_EQ(e.ds->FieldByName("TITLE").AsString(), "Title 00001x");
    // Stored reads the row vector itself, which only Post changes, through InternalPost and Store.
    EXPECT_EQ(e.ds->Stored(0, 0), "Title 00001") << "not posted yet";
    e.ds->Post();
    EXPECT_EQ(e.ds->Stored(0, 0), "Title 00001x");
    EXPECT_EQ(e.title->text(), "Title 00001x");
}

TEST(DBEdit, PostCollectsTheTextOfTheControlStillBeingEdited) {
    Editor e(5);
    e.Focus(e.location);
    // Selecting everything first makes the typed "B07" replace "A01" instead of being appended to
    // it.
    e.location->selectAll();
    Editor::Type(e.location, QStringLiteral("B07"));
    EXPECT_EQ(e.ds->State(), DataSetState::Edit);
    e.ds->Post();
    // Column 2 is LOCATION. Post took the text from the edit that still has the focus, with no
    // focus change before it.
    EXPECT_EQ(e.ds->Stored(0, 2), "B07");
    EXPECT_EQ(e.ds->State(), DataSetState::Browse);
}

TEST(DBEdit, MovingInTheGridPostsTheTypedText) {
    Editor e(5);
    e.Focus(e.title);
    e.title->selectAll();
    Editor::Type(e.title, QStringLiteral("Heat"));
    // Moving down in the grid scrolls the dataset, which posts the pending text first. The edit
    // then shows row 2.
    Editor::Key(e.grid, Qt::Key_Down);
    EXPECT_EQ(e.ds->State(), DataSetState::Browse);
    EXPECT_EQ(e.ds->Stored(0, 0), "Heat");
    EXPECT_EQ(e.title->text(), "Title 00002");
}

TEST(DBEdit, EscapeForgetsTheTypedText) {
    Editor e(5);
    e.Focus(e.title);
    Editor::Type(e.title, QStringLiteral("zz"));
    // Escape restores the field's text and clears the link's modified mark, so the Post below
    // writes the original title.
    Editor::Key(e.title, Qt::Key_Escape);
    EXPECT_EQ(e.title->text(), "Title 00001");
    EXPECT_FALSE(e.title->DataLink().IsModified());
    e.ds->Post();
    EXPECT_EQ(e.ds->Stored(0, 0), "Title 00001");
}

TEST(DBEdit, TypingIntoAnEmptyTableStartsANewRecord) {
    Editor e(0);
    EXPECT_EQ(e.title->text(), "");
    e.Focus(e.title);
    Editor::Type(e.title, QStringLiteral("Alien"));
    // With no record to edit, the first keystroke inserts one. Post then appends it through Store
    // with index -1.
    EXPECT_EQ(e.ds->State(), DataSetState::Insert);
    e.ds->Post();
    ASSERT_EQ(e.ds->RowCount(), 1u);
    EXPECT_EQ(e.ds->Stored(0, 0), "Alien");
}

// Each case starts from a fresh three-row editor. Typing "q" and then Backspace would leave the
// same text even if input were accepted, so the check on the Browse state is what shows the key
// was refused.
TEST(DBEdit, ReadOnlyWhenTheFieldOrTheDatasetCannotBeModified) {
    const struct {
        const char* name;
        std::function<void(Editor&)> setUp;
        bool readOnly;   // the edit shows it; otherwise typing is refused with a beep
    } cases[] = {
        {"dataset read-only", [](Editor& e) { e.ds->Close(); e.ds->ReadOnlyData = true; e.ds->Open(); }, true},
        {"field read-only", [](Editor& e) { e.ds->FieldByName("TITLE").ReadOnly = true; e.title->SetDataField("GENRE"); e.title->SetDataField("TITLE"); }, true},
        {"control read-only", [](Editor& e) { e.title->SetReadOnly(true); }, true},
        {"no such field", [](Editor& e) { e.title->SetDataField("NOTHERE"); }, true},
        {"AutoEdit off", [](Editor& e) { e.source.AutoEdit = false; }, false},
    };
    for (const auto& c : cases) {
        Editor e(3);
        c.setUp(e);
        EXPECT_EQ(e.title->isReadOnly(), c.readOnly) << c.name;
        e.Focus(e.title);
        const QString before = e.title->text();
        Editor::Type(e.title, QStringLiteral("q"));
        Editor::Key(e.title, Qt::Key_Backspace);
        EXPECT_EQ(e.title->text(), before) << c.name;
        EXPECT_EQ(e.ds->State(), DataSetState::Browse) << c.name;
        EXPECT_TRUE(e.errors.empty()) << c.name;
    }
}

// The validator rejects an empty title. The failure goes to the collected errors instead of
// escaping, and the typed text stays pending while the field keeps "Title 00001".
TEST(DBEdit, AFieldThatRefusesTheTextIsReportedAndKeepsIt) {
    Editor e(3);
    e.ds->FieldByName("TITLE").OnValidate = [](TField& field) {
        if (field.AsString().empty()) throw EDatabaseError("A title is needed");
    };
    e.Focus(e.title);
    e.title->selectAll();
    Editor::Key(e.title, Qt::Key_Delete);
    EXPECT_EQ(e.title->text(), "");
    e.Focus(e.other);
    EXPECT_EQ(e.errors, std::vector<std::string>{"A title is needed"});
    EXPECT_TRUE(e.title->DataLink().IsModified()) << "the text waits to be corrected";
    EXPECT_EQ(e.ds->FieldByName("TITLE").AsString(), "Title 00001");
}

TEST(DBEdit, FocusControlOfTheFieldFocusesTheEdit) {
    Editor e(3);
    e.Focus(e.other);
    e.ds->FieldByName("LOCATION").FocusControl();
    // Focus changes are applied through the event loop, so events are processed before the check.
    QApplication::processEvents();
    EXPECT_TRUE(e.location->hasFocus());
}

TEST(DBComboBox, KeepsItsItemsSortedWithoutRegardToCase) {
    Editor e(3);
    e.genre->SetItems({QStringLiteral("drama"), QStringLiteral("Comedy"), QStringLiteral("Western"),
                       QStringLiteral("action")});
    // The order ignores case: "action" comes before "Comedy", and "drama" comes before "Western".
    EXPECT_EQ(e.genre->Items(), (QStringList{"action", "Comedy", "drama", "Western"}));
    e.genre->AddItem(QStringLiteral("Biography"));
    e.genre->AddItem(QStringLiteral("zombie"));
    e.genre->AddItem(QStringLiteral("COMEDY"));
    // "COMEDY" compares equal to "Comedy" without regard to case. It is placed after the item that
    // was already there.
    EXPECT_EQ(e.genre->Items(), (QStringList{"action", "Biography", "Comedy", "COMEDY", "drama", "Western", "zombie"}));
    // The lookup also ignores case, so "DRAMA" finds "drama" at index 4. An item not in the list
    // gives -1.
    EXPECT_EQ(e.genre->IndexOfItem(QStringLiteral("DRAMA")), 4);
    EXPECT_EQ(e.genre->IndexOfItem(QStringLiteral("Horror")), -1);
    // Row 1 is odd-numbered, so its GENRE is "Drama". Changing the list leaves the shown text
    // alone.
    EXPECT_EQ(e.genre->currentText(), "Drama") << "the list does not change the field's text";
    EXPECT_EQ(e.ds->State(), DataSetState::Browse);
}

TEST(DBComboBox, ShowsTheFieldAndTypingReachesIt) {
    Editor e(3);
    int changes = 0;
    QObject::connect(e.genre, &DBComboBox::Change, [&] { ++changes; });
    EXPECT_EQ(e.genre->currentText(), "Drama");
    e.ds->Next();
    // Even-numbered rows hold "Comedy".
    EXPECT_EQ(e.genre->currentText(), "Comedy");
    EXPECT_EQ(changes, 1);

    e.Focus(e.genre);
    e.genre->lineEdit()->selectAll();
    Editor::Type(e.genre, QStringLiteral("Horror"));
    EXPECT_EQ(e.ds->State(), DataSetState::Edit);
    EXPECT_EQ(e.genre->currentText(), "Horror");
    EXPECT_EQ(e.genre->Items(), (QStringList{"Comedy", "Drama", "Western"})) << "typing adds no item";
    e.ds->Post();
    // After Next the active row is index 1, and column 1 is GENRE.
    EXPECT_EQ(e.ds->Stored(1, 1), "Horror");
}

TEST(DBComboBox, PickingAnItemWithTheKeysEditsTheDataset) {
    Editor e(3);
    e.Focus(e.genre);
    // The sorted list is Comedy, Drama, Western, so Down from Drama (index 1) picks Western (index
    // 2).
    Editor::Key(e.genre, Qt::Key_Down);   // Drama -> Western
    EXPECT_EQ(e.ds->State(), DataSetState::Edit);
    EXPECT_EQ(e.genre->currentText(), "Western");
    e.Focus(e.other);
    EXPECT_EQ(e.ds->FieldByName("GENRE").AsString(), "Western");
    // Cancel drops the edit, so the box shows the stored "Drama" again and the row itself was
    // never changed.
    e.ds->Cancel();
    EXPECT_EQ(e.genre->currentText(), "Drama");
    EXPECT_EQ(e.ds->Stored(0, 1), "Drama");
}

TEST(DBComboBox, ReadOnlyRefusesTypingAndPicking) {
    Editor e(3);
    e.genre->SetReadOnly(true);
    EXPECT_TRUE(e.genre->lineEdit()->isReadOnly());
    e.Focus(e.genre);
    Editor::Type(e.genre, QStringLiteral("x"));
    Editor::Key(e.genre, Qt::Key_Down);
    // Opening the list by code must not change the value either.
    e.genre->showPopup();
    EXPECT_EQ(e.genre->currentText(), "Drama");
    EXPECT_EQ(e.ds->State(), DataSetState::Browse);
}

}  // namespace
