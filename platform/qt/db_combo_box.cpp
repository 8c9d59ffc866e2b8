// The data-aware combo box.
#include "db_combo_box.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>

#include "ansi_text.h"
#include "data_control_errors.h"
#include "db_edit.h"

namespace xbqt {

namespace {

// Case-insensitive order, so "apple" sorts before "Banana"; texts equal except for case compare as
// equal, which lets the stable sort and AddItem keep their arrival order.
bool SortsBefore(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; }

// Keys with which a combo box steps through its items.
bool KeyPicksItem(const QKeyEvent& event) {
    if (event.modifiers() & Qt::AltModifier) return false;   // Alt+Down opens the list
    switch (event.key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: return true;
        default: return false;
    }
}

}  // namespace

// Editable with NoInsert and no completer: typed text is never added to the list or
// auto-completed.
DBComboBox::DBComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    link_.Connect(
        this, [this] { LoadFromField(); }, [this] { UpdateReadOnly(); }, [this] { WriteToField(); });
    // editTextChanged fires for programmatic changes too, whereas textEdited fires only for the
    // user's typing, so only UserEdited starts an edit.
    connect(this, &QComboBox::editTextChanged, this, &DBComboBox::Change);
    connect(lineEdit(), &QLineEdit::textEdited, this, &DBComboBox::UserEdited);
    connect(this, &QComboBox::activated, this, &DBComboBox::ItemPicked);
    UpdateReadOnly();
}

DBComboBox::~DBComboBox() {
    // The callbacks given to link_ in the constructor capture this, so the link is detached while
    // the widget is still whole.
    link_.Disconnect();
}

void DBComboBox::SetDataSource(dataset::TDataSource* source) {
    // Read-only state first, then the new source's field value is loaded.
    link_.SetDataSource(source);
    UpdateReadOnly();
    LoadFromField();
}

void DBComboBox::SetDataField(const std::string& fieldName) { link_.SetFieldName(fieldName); }

void DBComboBox::SetReadOnly(bool value) {
    link_.ReadOnly = value;
    UpdateReadOnly();
}

void DBComboBox::UpdateReadOnly() { lineEdit()->setReadOnly(!link_.CanModify()); }

// ---- Items ---------------------------------------------------------------------

QStringList DBComboBox::Items() const {
    QStringList items;
    for (int i = 0; i < count(); ++i) items.append(itemText(i));
    return items;
}

// Signals are blocked so that clearing and refilling do not run Change or ItemPicked; the old edit
// text is put back, and the index becomes -1 when no item matches it exactly.
void DBComboBox::SetItems(const QStringList& items) {
    QStringList sorted = items;
    std::stable_sort(sorted.begin(), sorted.end(), SortsBefore);
    const QString text = currentText();
    const QSignalBlocker blocker(this);
    clear();
    addItems(sorted);
    setCurrentIndex(findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
    setEditText(text);
}

void DBComboBox::AddItem(const QString& item) {
    // After every equal item, so that equal items keep the order they came in.
    int low = 0;
    int high = count();
    while (low < high) {
        const int middle = (low + high) / 2;
        if (SortsBefore(item, itemText(middle)))
            high = middle;
        else
            low = middle + 1;
    }
    const QString text = currentText();
    const QSignalBlocker blocker(this);
    insertItem(low, item);
    // Inserting can change the current item, for example into an empty list, so the text shown
    // before is restored.
    if (currentText() != text) setEditText(text);
}

// Linear, case-insensitive, first match; unlike the exact, case-sensitive lookup used when
// loading.
int DBComboBox::IndexOfItem(const QString& text) const {
    for (int i = 0; i < count(); ++i)
        if (QString::compare(itemText(i), text, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// ---- The field ---------------------------------------------------------------------

void DBComboBox::LoadFromField() {
    QString text;
    dataset::TField* field = link_.Field();
    if (field != nullptr) {
        RunDataAction([&] {
            // The edit form (Text) while focused and modifiable, the display form otherwise; a
            // failure goes to the error handler and leaves the text empty.
            const bool editable = hasFocus() && link_.CanModify();
            text = AnsiToQString(editable ? field->Text() : field->DisplayText());
        });
        // Setting the length again would drop the selection and the cursor.
        const int length = field->DataType() == dataset::FieldType::String && field->Size() > 0 ? field->Size() : 32767;
        if (length != lineEdit()->maxLength()) lineEdit()->setMaxLength(length);
    }
    // Returning here keeps the cursor and selection when nothing changed.
    if (text == currentText()) return;
    const int index = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index != currentIndex()) setCurrentIndex(index);
    setEditText(text);
}

void DBComboBox::WriteToField() {
    if (dataset::TField* field = link_.Field()) field->SetText(QStringToAnsi(currentText()));
}

// Text typed or dropped into the edit part: the dataset goes into edit state
// (which reloads the field), then the user's text is put back.
void DBComboBox::UserEdited(const QString& text) {
    // Only the first user edit starts editing; later keystrokes just mark the link modified.
    if (!link_.Editing()) {
        const int cursor = lineEdit()->cursorPosition();
        // When editing is refused, Reset puts the field's value back over the typed text.
        if (!link_.StartEditing()) {
            QApplication::beep();
            link_.Reset();
            return;
        }
        // Starting the edit reloads the field through LoadFromField, overwriting the typed text,
        // so the text and its cursor are restored.
        if (currentText() != text) {
            setEditText(text);
            lineEdit()->setCursorPosition(cursor);
        }
    }
    link_.MarkModified();
}

// An item picked from the list, with the arrow keys or with the wheel.
void DBComboBox::ItemPicked(int index) {
    const QString text = itemText(index);
    if (!link_.Editing()) {
        if (!link_.StartEditing()) {
            QApplication::beep();
            link_.Reset();
            return;
        }
        if (currentText() != text) {
            setCurrentIndex(index);
            setEditText(text);
        }
    }
    link_.MarkModified();
}

void DBComboBox::showPopup() {
    // The list is refused while the field cannot be modified, so a pick cannot change the value.
    if (!link_.CanModify()) {
        QApplication::beep();
        return;
    }
    QComboBox::showPopup();
}

void DBComboBox::keyPressEvent(QKeyEvent* event) {
    // Escape with unsaved changes restores the field's text and is consumed; otherwise Escape
    // passes on to QComboBox.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && link_.IsModified()) {
        link_.Reset();
        lineEdit()->selectAll();
        event->accept();
        return;
    }
    // A text-changing or item-stepping key that cannot start editing is swallowed with a beep, so
    // neither the text nor the item changes.
    if ((KeyChangesText(*event) || KeyPicksItem(*event)) && !link_.StartEditing()) {
        QApplication::beep();
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void DBComboBox::focusInEvent(QFocusEvent* event) {
    QComboBox::focusInEvent(event);
    // Reloads in the edit form now that focus is in, unless the user's changes are pending.
    if (!link_.IsModified()) LoadFromField();
}

void DBComboBox::focusOutEvent(QFocusEvent* event) {
    // Losing focus to the control's own popup or to a window switch does not count as leaving, so
    // the text and selection are kept.
    const bool leaving =
        event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason;
    if (leaving && !link_.WritePending()) lineEdit()->selectAll();
    if (leaving && !link_.IsModified()) LoadFromField();
    QComboBox::focusOutEvent(event);
}

}  // namespace xbqt
