// The data link of a one-field control.
#include "field_data_link.h"

#include <QWidget>

#include "data_control_errors.h"

namespace xbqt {

void FieldDataLink::SetFieldName(const std::string& name) {
    // Setting the same name again does nothing, so typed text is not dropped by UpdateField
    // clearing modified_.
    if (name == fieldName_) return;
    fieldName_ = name;
    UpdateField();
}

void FieldDataLink::UpdateField() {
    dataset::TDataSet* ds = DataSet();
    dataset::TField* field = nullptr;
    // The field stays null when the link is inactive, has no dataset or no name, or when FindField
    // finds nothing.
    if (Active() && ds != nullptr && !fieldName_.empty()) field = ds->FindField(fieldName_);
    field_ = field;
    modified_ = false;
    // The read-only state is refreshed before the load, so the control picks its text with the new
    // state.
    if (OnEditingChange) OnEditingChange();
    if (OnDataChange) OnDataChange();
}

bool FieldDataLink::CanModify() const {
    dataset::TDataSet* ds = DataSet();
    return Active() && !ReadOnly && field_ != nullptr && ds != nullptr && field_->Kind == dataset::FieldKind::Data &&
           !field_->ReadOnly && ds->CanModify();
}

bool FieldDataLink::StartEditing() {
    if (Editing()) return true;
    if (!CanModify()) return false;
    RunDataAction([this] { Edit(); });
    // Edit may fail (RunDataAction reports it), or AutoEdit may leave the dataset as it was, so
    // Editing() is asked again.
    return Editing();
}

bool FieldDataLink::WritePending() {
    // Nothing pending counts as success.
    if (!modified_) return true;
    return RunDataAction([this] { UpdateRecord(); });
}

void FieldDataLink::Reset() {
    // A null field means the whole record, so this always reloads and clears modified_.
    RecordChanged(nullptr);
}

void FieldDataLink::ActiveChanged() { UpdateField(); }

void FieldDataLink::LayoutChanged() {
    UpdateField();
    TDataLink::LayoutChanged();
}

void FieldDataLink::RecordChanged(dataset::TField* field) {
    // A change to another field is ignored.
    if (field != nullptr && field != field_) return;
    modified_ = false;
    if (OnDataChange) OnDataChange();
}

void FieldDataLink::EditingChanged() {
    if (OnEditingChange) OnEditingChange();
}

void FieldDataLink::UpdateData() {
    if (!modified_) return;
    if (field_ != nullptr && OnUpdateData) OnUpdateData();
    // modified_ is cleared even when there is no field to write to.
    modified_ = false;
}

void FieldDataLink::FocusControl(dataset::TField** field) {
    if (field == nullptr || *field == nullptr || *field != field_) return;
    // Clearing *field tells the caller that this control took the focus.
    if (OnFocusControl && OnFocusControl()) *field = nullptr;
}

void FieldDataLink::Connect(QWidget* control, std::function<void()> load, std::function<void()> readOnly,
                            std::function<void()> store) {
    OnDataChange = std::move(load);
    OnEditingChange = std::move(readOnly);
    OnUpdateData = std::move(store);
    OnFocusControl = [control] {
        control->setFocus(Qt::OtherFocusReason);
        return true;
    };
}

void FieldDataLink::Disconnect() {
    OnDataChange = nullptr;
    OnEditingChange = nullptr;
    OnUpdateData = nullptr;
    OnFocusControl = nullptr;
    // The callbacks are cleared first, so leaving the source calls nothing on a control that is
    // going away.
    SetDataSource(nullptr);
}

}  // namespace xbqt
