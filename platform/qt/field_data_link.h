// The data link of a control that shows and edits one field of the active
// record (the data-aware edit and combo box).
//
// The control loads its text from the field whenever the record or that
// field changes (OnDataChange), marks the link modified when the user
// changes the text, and writes the text into the field when the dataset asks
// the views for their pending values or the control is left (OnUpdateData).
#pragma once

#include <functional>
#include <string>

#include "dataset.h"

class QWidget;

namespace xbqt {

class FieldDataLink : public dataset::TDataLink {
public:
    // The field's name; the field object is looked up whenever the dataset
    // opens or its fields change, so it may be set at any time.
    void SetFieldName(const std::string& name);
    const std::string& FieldName() const { return fieldName_; }
    dataset::TField* Field() const { return field_; }

    // The control may change the field: the link is active and not
    // read-only, the field exists, is a data field, is not read-only, and
    // the dataset can be modified.
    bool CanModify() const;
    // Puts the dataset into edit state through the data source when it
    // allows it (its AutoEdit); true when the field may now be written. A
    // failure of the dataset goes to the data controls' error handler.
    bool StartEditing();
    // Writes the user's pending text into the field (when there is one);
    // false when the field or the dataset refused it (reported as above).
    bool WritePending();
    // The user changed the control's text since it was loaded.
    bool IsModified() const { return modified_; }
    void MarkModified() { modified_ = true; }
    // Forgets the user's change and loads the field's value again.
    void Reset();

    std::function<void()> OnDataChange;      // load the control from the field
    std::function<void()> OnEditingChange;   // editing or read-only state changed
    std::function<void()> OnUpdateData;      // write the control's text to the field
    std::function<bool()> OnFocusControl;    // take the focus; true when taken

    // Ties the link to its control: `load` (OnDataChange), `readOnly`
    // (OnEditingChange), `store` (OnUpdateData), and `control` takes the focus.
    void Connect(QWidget* control, std::function<void()> load, std::function<void()> readOnly,
                 std::function<void()> store);
    // The control is going: no callback runs any more and the link leaves
    // its data source.
    void Disconnect();

protected:
    void ActiveChanged() override;
    void LayoutChanged() override;
    void RecordChanged(dataset::TField* field) override;
    void EditingChanged() override;
    void UpdateData() override;
    void FocusControl(dataset::TField** field) override;

private:
    void UpdateField();

    std::string fieldName_;
    dataset::TField* field_ = nullptr;
    bool modified_ = false;
};

}  // namespace xbqt
