// TTzCDataSet: the xBase command methods, field access by name and table
// creation from the DbfFields list.
#include <algorithm>
#include <cstring>

#include "dbf4.h"
#include "engine_guards.h"
#include "utzcds.h"
#include "xbase.h"

namespace tz {

using dataset::DataSetState;
using dataset::FieldType;

TTzCDataSet::TTzCDataSet() = default;

TTzCDataSet::~TTzCDataSet() = default;

// Two cases depend on AlwaysSyncBuffers and on the view holding records. An inserting view copies
// its active buffer into the work record. A browsing view calls UpdateCursorPos. Other states
// leave the engine alone. FRelateCB then runs in every case, even when the view is inactive or
// empty.
void TTzCDataSet::SyncAfterScroll() {
    if (AlwaysSyncBuffers && Active() && BufferRecordCount() > 0) {
        if (State() == DataSetState::Insert)
            BufferToWorkRecord(ActiveBuffer());
        else if (State() == DataSetState::Browse)
            UpdateCursorPos();
    }
    if (FRelateCB) FRelateCB();
}

void TTzCDataSet::CloseTable() {
    // Only the relate, filter and while callbacks are dropped; FCopyToWhile stays set.
    FRelateCB = nullptr;
    FFilterCB = nullptr;
    FWhileCB = nullptr;
}

void TTzCDataSet::EnsureEditing() {
    const DataSetState s = State();
    // Edit is called only from other states such as Browse, so a pending insert or key entry is
    // not turned into an edit of the current record.
    if (s != DataSetState::Edit && s != DataSetState::Insert && s != DataSetState::SetKey) Edit();
}

// ---- Records and the table -----------------------------------------------------------

void TTzCDataSet::AppendBlank() {
    if (!SelectArea("AppendBlank")) return;
    // The engine's record is cleared before Append, so the new record is blank; AppendRec below
    // appends whatever the work record already holds.
    xb::ClearRecord();
    xb::Append();
    // On an engine error the method returns before AfterWrite and RefreshView, so nothing is
    // marked modified or committed and the view keeps showing its old record.
    if (PendingError() != 0) return;
    xb::EnsureVisible();
    AfterWrite();
    // The view is refreshed last, after the change was committed, so it shows the engine's current
    // record.
    RefreshView();
}

void TTzCDataSet::AppendRec() {
    if (!SelectArea("AppendRec")) return;
    xb::Append();
    if (PendingError() != 0) return;
    xb::EnsureVisible();
    AfterWrite();
    RefreshView();
}

void TTzCDataSet::ReplaceRec() {
    if (!SelectArea("ReplaceRec")) return;
    xb::Replace();
    if (PendingError() != 0) return;
    xb::EnsureVisible();
    AfterWrite();
    RefreshView();
}

void TTzCDataSet::DeleteRec() {
    // The engine is first put on the view's active record, so the record deleted is the one the
    // user sees, not wherever the engine last stood.
    SyncCursor();
    if (!SelectArea("DeleteRec")) return;
    xb::DeleteRec();
    if (PendingError() != 0) return;
    xb::EnsureVisible();
    AfterWrite();
    RefreshView();
}

void TTzCDataSet::RecallRec() {
    SyncCursor();
    if (!SelectArea("RecallRec")) return;
    // DoBeforeRestore runs before the recall; if the engine then reports an error, DoAfterRestore
    // and the refresh are skipped.
    DoBeforeRestore();
    xb::RecallRec();
    if (PendingError() != 0) return;
    AfterWrite();
    DoAfterRestore();
    RefreshView();
}

bool TTzCDataSet::Pack() {
    if (!SelectArea("Pack")) return false;
    // The view is refreshed whether or not the pack succeeded. The result is the engine's own
    // answer: true with a pending error still returns true, but skips AfterWrite.
    const bool done = xb::Pack();
    if (done && PendingError() == 0) AfterWrite();
    RefreshView();
    return done;
}

bool TTzCDataSet::Zap() {
    if (!SelectArea("Zap")) return false;
    xb::GoTop();
    const bool done = xb::Zap();
    if (done && PendingError() == 0) AfterWrite();
    RefreshView();
    return done;
}

// ClearRecord first puts the view in edit state. It copies the active buffer into the work record,
// lets the engine clear that record and copies the result back. Only when controls are enabled
// does it send the layout event and set the modified flag.
void TTzCDataSet::ClearRecord() {
    CheckActive();
    EnsureEditing();
    dataset::RecordBuffer active = ActiveBuffer();
    if (!SelectArea("ClearRecord") || active == nullptr) return;
    BufferToWorkRecord(active);
    xb::ClearRecord();
    WorkRecordToBuffer(active);
    if (!ControlsDisabled()) {
        DataEventToSources(dataset::DataEvent::LayoutChange, 0);
        SetModified(true);
    }
}

bool TTzCDataSet::Deleted() {
    SyncCursor();
    if (!SelectArea("Deleted")) return false;
    return xb::Deleted();
}

// ---- Cursor ------------------------------------------------------------------------------

void TTzCDataSet::Go(int32_t n) {
    if (!SelectArea("Go")) return;
    xb::GO(n);
    RefreshView();
}

// A nonzero count moves the view with MoveBy. Only n == 0 goes straight to the engine with SKIP(0)
// followed by a view refresh.
void TTzCDataSet::Skip(int32_t n) {
    if (n != 0) {
        MoveBy(n);
        return;
    }
    if (!SelectArea("Skip")) return;
    xb::SKIP(0);
    RefreshView();
}

// GoTop and GoBottom go through the view's First and Last, not through engine commands.
void TTzCDataSet::GoTop() { First(); }

void TTzCDataSet::GoBottom() { Last(); }

int32_t TTzCDataSet::RecCount() {
    if (!SelectArea("RecCount")) return 0;
    return xb::RecCount();
}

// The whole table is walked from the top, counting records that FFilterCB accepts, or every record
// when it is unset. The walk stops at EOF or on an engine error. Example: five records with the
// filter accepting records 2 and 4 give 2. The view is not refreshed.
int32_t TTzCDataSet::FilteredRecCount() {
    if (!SelectArea("FilteredRecCount")) return 0;
    const int32_t remembered = xb::RecNo();
    int32_t count = 0;
    xb::GoTop();
    while (!xb::dEOF() && PendingError() == 0) {
        if (!FFilterCB || FFilterCB()) ++count;
        xb::SKIP(1);
    }
    // The engine returns to the remembered record only when it lies in 1..RecCount; a remembered
    // 0, as on an empty table, leaves it at EOF.
    if (remembered >= 1 && remembered <= xb::RecCount()) xb::GO(remembered);
    return count;
}

// ---- Structure queries ------------------------------------------------------------------

uint8_t TTzCDataSet::FieldCount() { return SelectArea("FieldCount") ? xb::FieldCount() : 0; }
std::string TTzCDataSet::Field(int n) { return SelectArea("Field") ? xb::Field(n) : std::string(); }
char TTzCDataSet::FieldType(int n) { return SelectArea("FieldType") ? xb::FieldType(n) : ' '; }
int TTzCDataSet::FieldLen(int n) { return SelectArea("FieldLen") ? xb::FieldLen(n) : 0; }
int TTzCDataSet::FieldDec(int n) { return SelectArea("FieldDec") ? xb::FieldDec(n) : 0; }
int TTzCDataSet::FieldNo(const std::string& name) {
    // Names are cut to 10 characters, dBase's limit, so "CUSTOMERNAME" is looked up as
    // "CUSTOMERNA"; FieldByShortName below does the same.
    return SelectArea("FieldNo") ? xb::FieldNo(name.substr(0, 10)) : 0;
}
uint8_t* TTzCDataSet::FieldAddress(int n) { return SelectArea("FieldAddress") ? xb::FieldAddress(n) : nullptr; }
uint16_t TTzCDataSet::RecSize() { return SelectArea("RecSize") ? xb::RecSize() : 0; }
std::string TTzCDataSet::Alias() {
    if (!SelectArea("Alias")) return std::string();
    std::string alias = xb::DbfAlias();
    // Aliases longer than 64 characters are cut to 64.
    return alias.size() > 64 ? alias.substr(0, 64) : alias;
}

std::vector<std::string> TTzCDataSet::GetStoredFieldList(bool sorted) const {
    // The list written for CreateTable is returned, not the open table's structure; no area is
    // selected.
    std::vector<std::string> list = DbfFields;
    if (sorted) std::sort(list.begin(), list.end());
    return list;
}

std::vector<std::string> TTzCDataSet::GetCurrentFieldList(bool sorted) {
    std::vector<std::string> list;
    if (!SelectArea("GetCurrentFieldList")) return list;
    const int count = xb::FieldCount();
    for (int n = 1; n <= count; ++n) {
        // Field numbers are 1-based, and each entry reads "name, type, length, decimals", e.g.
        // "amount, N, 10, 2".
        list.push_back(xb::LowerCase(xb::Field(n)) + ", " + std::string(1, xb::FieldType(n)) + ", " +
                       std::to_string(xb::FieldLen(n)) + ", " + std::to_string(xb::FieldDec(n)));
    }
    if (sorted) std::sort(list.begin(), list.end());
    return list;
}

// ---- Field access by name ---------------------------------------------------------------

dataset::TField& TTzCDataSet::FieldByShortName(const std::string& name) { return FieldByName(name.substr(0, 10)); }

// Text is returned in xBase style, padded to the field's Size. Text already at least that wide is
// returned whole.
std::string TTzCDataSet::GetField(const std::string& name) {
    dataset::TField& f = FieldByShortName(name);
    const int size = f.Size();
    auto pad = [](std::string text, int width, bool right) {
        if (static_cast<int>(text.size()) >= width) return text;
        const std::string fill(static_cast<std::size_t>(width) - text.size(), ' ');
        return right ? fill + text : text + fill;
    };
    switch (f.DataType()) {
        case FieldType::Integer:
        // Numbers are right-aligned, so "12.5" at size 8 becomes "    12.5"; a null number becomes
        // all spaces.
        case FieldType::Float: return pad(f.IsNull() ? std::string() : f.DisplayText(), size, true);
        case FieldType::Boolean: return f.AsBoolean() ? "T" : "F";
        case FieldType::Date:
        case FieldType::Time:
        case FieldType::DateTime: {
            std::string text = f.Text();
            // Date text that is neither 8 nor 10 characters long, such as an empty date, is
            // replaced by the engine's blank date.
            if (text.size() != 8 && text.size() != 10) text = xb::BlankDate();
            return text;
        }
        case FieldType::Memo: return f.AsString();
        default: return pad(f.AsString(), size, false);
    }
}

// Only the first 10 characters are kept, the longest date text GetField returns.
std::string TTzCDataSet::GetDField(const std::string& name) { return GetField(name).substr(0, 10); }

bool TTzCDataSet::GetLField(const std::string& name) { return FieldByShortName(name).AsBoolean(); }

int32_t TTzCDataSet::GetLongField(const std::string& name) { return FieldByShortName(name).AsInteger(); }

double TTzCDataSet::GetRealField(const std::string& name) { return FieldByShortName(name).AsFloat(); }

void TTzCDataSet::SetCField(const std::string& name, const std::string& value) {
    dataset::TField& f = FieldByShortName(name);
    // Each setter puts a browsing view into edit state before writing, so the change stays pending
    // until it is posted or cancelled.
    EnsureEditing();
    f.SetText(value);
}

void TTzCDataSet::SetLField(const std::string& name, bool value) {
    dataset::TField& f = FieldByShortName(name);
    EnsureEditing();
    f.SetAsBoolean(value);
}

void TTzCDataSet::SetLongField(const std::string& name, int32_t value) {
    dataset::TField& f = FieldByShortName(name);
    EnsureEditing();
    f.SetAsInteger(value);
}

void TTzCDataSet::SetRealField(const std::string& name, double value) {
    dataset::TField& f = FieldByShortName(name);
    EnsureEditing();
    f.SetAsFloat(value);
}

// ---- Creating the table ---------------------------------------------------------------------

bool TTzCDataSet::CreateTable() {
    // An empty list is reported and fails. An entry that does not parse returns false without a
    // message here.
    if (DbfFields.empty()) {
        ShowTzMessage("FieldList.Count is <= 0 trying to create a database");
        return false;
    }
    std::vector<xb::FieldDescriptor> fields;
    for (const std::string& entry : DbfFields) {
        TFieldDefinition def;
        if (!ParseFieldDef(entry, def)) return false;
        // Entries of type X are skipped and create no column.
        if (def.type == 'X' || def.type == 'x') continue;
        // A virtual file gets a memo field as numeric, width 10 with no decimals.
        if (IsVirtualFile() && (def.type == 'M' || def.type == 'm')) {
            def.type = 'N';
            def.width = 10;
            def.decimals = 0;
        }
        std::string message;
        // CorrectFieldDef may adjust the definition; its message is shown only when it reports a
        // correction.
        if (CorrectFieldDef(Name, def, &message)) ShowTzMessage(message);
        fields.push_back(ToDescriptor(def));
    }
    xb::ErrorTrapGuard quiet(false);
    xb::CreateDbf(FDbfFileName, fields);
    // Success means only that the engine has no pending error after CreateDbf.
    return PendingError() == 0;
}

}  // namespace tz
