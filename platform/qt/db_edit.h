// The data-aware edit: a line edit bound to one field of the active record.
//
// It shows the field's text (its display text while it does not have the
// focus). Typing puts the dataset into edit state through the data source
// when the source's AutoEdit allows it; keys that would change the text are
// swallowed (with a beep) when the dataset cannot be edited. The typed text
// reaches the field when the control is left or when the dataset collects
// the views' pending values before a post. Escape forgets the typed text.
// The edit is read-only when the field or the dataset cannot be modified.
#pragma once

#include <QLineEdit>
#include <string>

#include "field_data_link.h"

namespace xbqt {

class DBEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DBEdit(QWidget* parent = nullptr);
    ~DBEdit() override;

    dataset::TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(dataset::TDataSource* source);
    const std::string& DataField() const { return link_.FieldName(); }
    void SetDataField(const std::string& fieldName);
    dataset::TField* Field() const { return link_.Field(); }
    // The control's own read-only setting (besides the field's and the
    // dataset's).
    bool ReadOnly() const { return link_.ReadOnly; }
    void SetReadOnly(bool value);
    const FieldDataLink& DataLink() const { return link_; }

signals:
    // The text changed, by the user or by loading another record (the
    // window re-checks its buttons on it).
    void Change();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void LoadFromField();
    void UpdateReadOnly();
    void WriteToField();
    void UserEdited(const QString& text);

    FieldDataLink link_;
};

// Whether a key press would change the text of a line edit.
bool KeyChangesText(const QKeyEvent& event);

}  // namespace xbqt
