// The data-aware edit.
#include "db_edit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>

#include "ansi_text.h"
#include "data_control_errors.h"

namespace xbqt {

// True for the standard editing shortcuts, for the Backspace and Delete keys, and for any key
// whose text begins with a printable character. A Ctrl combination such as Ctrl+A produces a
// control character, so it does not count.
bool KeyChangesText(const QKeyEvent& event) {
    static const QKeySequence::StandardKey changing[] = {
        QKeySequence::Paste,           QKeySequence::Cut,
        QKeySequence::Undo,            QKeySequence::Redo,
        QKeySequence::Delete,          QKeySequence::Backspace,
        QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord,
        QKeySequence::DeleteEndOfLine, QKeySequence::DeleteCompleteLine,
    };
    for (QKeySequence::StandardKey key : changing)
        if (event.matches(key)) return true;
    if (event.key() == Qt::Key_Backspace || event.key() == Qt::Key_Delete) return true;
    const QString text = event.text();
    return !text.isEmpty() && text.at(0).isPrint();
}

// The three callbacks tie the link to this edit. UpdateReadOnly runs now, so a new edit with no
// data source starts out read-only.
DBEdit::DBEdit(QWidget* parent) : QLineEdit(parent) {
    link_.Connect(
        this, [this] { LoadFromField(); }, [this] { UpdateReadOnly(); }, [this] { WriteToField(); });
    // textChanged fires for every change, including loads through setText; textEdited fires only
    // for the user's own edits.
    connect(this, &QLineEdit::textChanged, this, &DBEdit::Change);
    connect(this, &QLineEdit::textEdited, this, &DBEdit::UserEdited);
    UpdateReadOnly();
}

DBEdit::~DBEdit() {
    link_.Disconnect();
}

// The read-only state is settled first, because the load picks Text or DisplayText depending on
// whether the field can be modified.
void DBEdit::SetDataSource(dataset::TDataSource* source) {
    link_.SetDataSource(source);
    UpdateReadOnly();
    LoadFromField();
}

void DBEdit::SetDataField(const std::string& fieldName) { link_.SetFieldName(fieldName); }

void DBEdit::SetReadOnly(bool value) {
    link_.ReadOnly = value;
    UpdateReadOnly();
}

// This calls the base class setter directly; the edit's own SetReadOnly sets the link's flag
// instead.
void DBEdit::UpdateReadOnly() { QLineEdit::setReadOnly(!link_.CanModify()); }

// The field's text; the display text unless the user is about to edit it.
void DBEdit::LoadFromField() {
    QString text;
    dataset::TField* field = link_.Field();
    if (field != nullptr) {
        RunDataAction([&] {
            // The editable text is shown only when the edit has the focus and may change the
            // field; otherwise the formatted display text is shown.
            const bool editable = hasFocus() && link_.CanModify();
            text = AnsiToQString(editable ? field->Text() : field->DisplayText());
        });
        // Setting the length again would drop the selection and the cursor.
        const int length = field->DataType() == dataset::FieldType::String && field->Size() > 0 ? field->Size() : 32767;
        if (length != maxLength()) setMaxLength(length);
        Qt::Alignment horizontal = Qt::AlignLeft;
        if (field->FieldAlignment == dataset::Alignment::Right) horizontal = Qt::AlignRight;
        if (field->FieldAlignment == dataset::Alignment::Center) horizontal = Qt::AlignHCenter;
        if (alignment() != (horizontal | Qt::AlignVCenter)) setAlignment(horizontal | Qt::AlignVCenter);
    }
    // Comparing first avoids setText, which would move the cursor and emit Change again.
    if (text != this->text()) setText(text);
}

void DBEdit::WriteToField() {
    if (dataset::TField* field = link_.Field()) field->SetText(QStringToAnsi(text()));
}

// A change that did not come through a key (paste from the menu, a drop,
// undo): the dataset goes into edit state now, which reloads the field, so
// the user's text is put back afterwards.
void DBEdit::UserEdited(const QString& text) {
    if (!link_.Editing()) {
        const int cursor = cursorPosition();
        // When editing is refused, Reset loads the field's value again, which undoes the user's
        // change.
        if (!link_.StartEditing()) {
            QApplication::beep();
            link_.Reset();
            return;
        }
        if (this->text() != text) {
            setText(text);
            setCursorPosition(cursor);
        }
    }
    link_.MarkModified();
}

void DBEdit::keyPressEvent(QKeyEvent* event) {
    // Escape is taken only while there is typed text; otherwise it goes to the base handler.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && link_.IsModified()) {
        link_.Reset();
        selectAll();
        event->accept();
        return;
    }
    // A read-only edit skips this check because QLineEdit already ignores editing keys.
    if (!isReadOnly() && KeyChangesText(*event) && !link_.StartEditing()) {
        QApplication::beep();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void DBEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // Reloading on focus switches from the display text to the editable text, unless the user's
    // text is still pending.
    if (!link_.IsModified()) LoadFromField();
}

void DBEdit::focusOutEvent(QFocusEvent* event) {
    // Losing focus to a popup or to another window does not count as leaving. The text is selected
    // only when writing the pending value succeeded or nothing was pending.
    const bool leaving =
        event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason;
    if (leaving && !link_.WritePending()) selectAll();
    if (leaving && !link_.IsModified()) LoadFromField();
    QLineEdit::focusOutEvent(event);
}

}  // namespace xbqt
