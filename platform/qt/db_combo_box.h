// The data-aware combo box: an editable combo box whose text is bound to one
// field of the active record, with an item list kept sorted (without regard
// to case) to pick from.
//
// Typing, picking an item from the list, the arrow keys and the wheel all
// change the text, so each of them first puts the dataset into edit state
// through the data source (when its AutoEdit allows it) and is refused with
// a beep when the dataset cannot be edited. The text reaches the field when
// the control is left or when the dataset collects the views' pending values
// before a post; Escape forgets the typed text. The list offers no
// completion of its own: the field gets exactly the text shown.
#pragma once

#include <QComboBox>
#include <QStringList>
#include <string>

#include "field_data_link.h"

namespace xbqt {

class DBComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit DBComboBox(QWidget* parent = nullptr);
    ~DBComboBox() override;

    dataset::TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(dataset::TDataSource* source);
    const std::string& DataField() const { return link_.FieldName(); }
    void SetDataField(const std::string& fieldName);
    dataset::TField* Field() const { return link_.Field(); }
    bool ReadOnly() const { return link_.ReadOnly; }
    void SetReadOnly(bool value);
    const FieldDataLink& DataLink() const { return link_; }

    // The item list, sorted without regard to case (equal items keep their
    // order). Replacing it leaves the text as it is.
    QStringList Items() const;
    void SetItems(const QStringList& items);
    // Inserts an item at its sorted place.
    void AddItem(const QString& item);
    // The index of an item equal to `text` without regard to case, or -1.
    int IndexOfItem(const QString& text) const;

    void showPopup() override;

signals:
    // The text changed, by the user or by loading another record.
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
    void ItemPicked(int index);

    FieldDataLink link_;
};

}  // namespace xbqt
