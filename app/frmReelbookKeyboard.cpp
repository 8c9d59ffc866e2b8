// The main window's keys: the shortcuts a desktop user looks for, each
// pressing the button it stands for (so a disabled button's key does
// nothing), and named in that button's tooltip.
//
//   Ctrl+F          the search box, its text selected
//   Ctrl+N          New Disk
//   Ctrl+S          Save
//   Enter, Escape   Save, Cancel Changes in the title, genre and location editors
//   Delete          Mark for Deletion in the list of discs (with its question)
//   F5              the reload button
//
// Ctrl+Tab and Ctrl+Shift+Tab leave the list of discs (the grid's own).
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

#include "db_combo_box.h"
#include "db_edit.h"
#include "frmReelbookUnit.h"
#include "tz_grid.h"

namespace {

// Presses the button when it is enabled, as a click would.
void Press(QPushButton* button) {
    if (button->isEnabled()) button->click();
}

bool IsEnter(const QKeyEvent& key) {
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
           (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool IsEscape(const QKeyEvent& key) { return key.key() == Qt::Key_Escape && key.modifiers() == Qt::NoModifier; }

}  // namespace

void TfrmReelbookMain::CreateShortcuts() {
    const struct {
        QKeySequence key;
        QWidget* context;   // the window, or the one widget the key works in
        std::function<void()> action;
    } shortcuts[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_F), this,
         [this] {
             edSearch->setFocus(Qt::ShortcutFocusReason);
             edSearch->selectAll();
         }},
        {QKeySequence(Qt::CTRL | Qt::Key_N), this, [this] { Press(btNew); }},
        {QKeySequence(Qt::CTRL | Qt::Key_S), this, [this] { Press(btSave); }},
        {QKeySequence(Qt::Key_F5), this, [this] { Press(btnReload); }},
        // On a disc already marked the button recalls it: the key does not.
        {QKeySequence(Qt::Key_Delete), VideoNameGrid,
         [this] {
             if (!CurrentDiscMarked()) Press(btDelete);
         }},
    };
    for (const auto& s : shortcuts) {
        auto* shortcut = new QShortcut(s.key, s.context);
        if (s.context != this) shortcut->setContext(Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, s.action);
    }

    // Enter and Escape belong to the editors only: elsewhere a button or a
    // list has its own use for them.
    for (QWidget* editor : {static_cast<QWidget*>(DBEdit1), static_cast<QWidget*>(DBEdit3),
                            static_cast<QWidget*>(DBComboBox1), static_cast<QWidget*>(DBComboBox1->lineEdit())})
        editor->installEventFilter(this);

    edSearch->setToolTip(QStringLiteral("Search (Ctrl+F)"));
    btNew->setToolTip(QStringLiteral("New Disk (Ctrl+N)"));
    btSave->setToolTip(QStringLiteral("Save (Ctrl+S, or Enter in the editor)"));
    btCancel->setToolTip(QStringLiteral("Cancel Changes (Escape in the editor)"));
    btPack->setToolTip(QStringLiteral("Erase Deletes: remove the discs marked for deletion for good"));
    // btDelete's tooltip follows its text (UpdateDeleteButton); the reload
    // button keeps its own hint, "Reload box list".
}

bool TfrmReelbookMain::eventFilter(QObject* watched, QEvent* event) {
    // The key is taken before the editor sees it: an editable combo box
    // would otherwise add its text to its list on Enter, and an edit would
    // undo only its own field on Escape.
    if (event->type() == QEvent::KeyPress) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (IsEnter(key) && btSave->isEnabled()) {
            btSave->click();
            return true;
        }
        if (IsEscape(key) && btCancel->isEnabled()) {
            btCancel->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
