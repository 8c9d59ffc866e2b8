// TTzDataSet: opening, the cursor operations and the field conversions.
#include "utzcds.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "dbf4.h"
#include "engine_guards.h"
#include "tzcommon.h"
#include "xbase.h"

namespace tz {

using dataset::DataSetState;
using dataset::FieldType;
using dataset::RecordBuffer;

// Static and shared by every instance; SelectArea calls it after reporting a dataset without an
// area.
std::function<void()> TTzDataSet::OnTerminateRequest;

namespace {

// memcpy copies in native byte order and needs no alignment of p.
int32_t Get32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Width of a field's value in the record buffer.
int BufferWidth(const TDTField& f, bool virtualFile) {
    // C 10 takes 11 bytes (length byte plus text), D an 8-byte double, N and F a double with
    // decimals or an int32 without, L a flag byte plus a zero byte, M a 4-byte value. Other types
    // take 4 bytes in a virtual file, else their DBF length.
    switch (f.FType) {
        case 'C': return f.FLen + 1;
        case 'D': return 8;
        case 'N': case 'F': return f.FDec > 0 ? 8 : 4;
        case 'L': return 2;
        case 'M': return 4;
        default: return virtualFile ? 4 : f.FLen;
    }
}

// A double rounded to `decimals` as the engine's Str would show it.
double RoundThroughText(double value, int decimals) {
    if (!std::isfinite(value)) return value;
    // 3.14159 with 2 decimals is printed as "3.14" and read back as 3.14; if nothing parses, back
    // keeps the original value.
    std::string text = xb::FixedPointText(value, 0, decimals);
    double back = value;
    std::from_chars(text.data() + (text.find_first_not_of(' ') == std::string::npos ? 0 : text.find_first_not_of(' ')),
                    text.data() + text.size(), back);
    return back;
}

std::string VariantText(const dataset::Variant& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* i = std::get_if<int32_t>(&v)) return std::to_string(*i);
    // 2.5 becomes "2.500000"; booleans give T or F, and any other alternative an empty text.
    if (const auto* d = std::get_if<double>(&v)) return xb::TrimLeft(xb::FixedPointText(*d, 0, 6));
    if (const auto* b = std::get_if<bool>(&v)) return *b ? "T" : "F";
    return std::string();
}

}  // namespace

TTzDataSet::TTzDataSet() = default;

TTzDataSet::~TTzDataSet() = default;

// Each operation returns this engine code, 0 when the last engine call succeeded.
int TTzDataSet::PendingError() { return xb::ErrorCode(); }

// ---- Properties ---------------------------------------------------------------

void TTzDataSet::SetDbfFileName(const std::string& name) {
    std::string trimmed = xb::AllTrim(name);
    // "orders" becomes "orders.DBF"; "orders." and "orders.dat" are kept, and an empty name stays
    // empty.
    if (!trimmed.empty() && trimmed.back() != '.' && xb::ExtractExtension(trimmed).empty()) trimmed += ".DBF";
    if (trimmed == FDbfFileName) return;
    // The old table is closed before the name changes and the new one opened after; while FReading
    // is set only the name is stored.
    const bool reopen = Active() && !FReading;
    if (reopen) Close();
    FDbfFileName = trimmed;
    if (reopen) Open();
}

void TTzDataSet::SetHideDeletedRecs(bool value) {
    if (value == FHideDeletedRecs) return;
    FHideDeletedRecs = value;
    // Inactive or at design time only the flag is stored; TziOpen applies it when the table opens.
    if (!Active() || FDesignTime) return;
    // The engine is moved to the active row first so the view is rebuilt around it.
    SyncCursor();
    if (!SelectArea("HideDeletedRecs")) return;
    xb::SetIgnoreDel(value);
    xb::EnsureVisible();
    RefreshView();
}

bool TTzDataSet::ActiveDeleted() const {
    // Byte 0 of a row buffer is its deleted flag, so an inactive or empty dataset reports false.
    RecordBuffer b = Active() && BufferRecordCount() > 0 ? ActiveBuffer() : nullptr;
    return b != nullptr && b[0] != 0;
}

// ---- Virtual operations ---------------------------------------------------------

bool TTzDataSet::SelectArea(const char* operation) {
    xb::EngineState& e = xb::Engine();
    if (FArea != 0) {
        // Select is skipped when the area is already current, but the language flag is set on
        // every call because the engine state is shared by all datasets.
        if (e.currentArea != FArea) xb::Select(FArea);
        e.ansiTables = TableLanguage == tlAnsi;
        return true;
    }
    // Without an area the error is reported as 1103, the terminate callback runs, and the caller
    // must stop.
    xb::ReportError(1103, "Database is not open [" + Name + "." + operation + "]");
    if (OnTerminateRequest) OnTerminateRequest();
    return false;
}

void TTzDataSet::DoBeforeRestore() {
    if (BeforeRestore) BeforeRestore(*this);
}

void TTzDataSet::DoAfterRestore() {
    if (AfterRestore) AfterRestore(*this);
}

// Empty here; DoAfterScroll and DoAfterCancel call it on every scroll and cancel.
void TTzDataSet::SyncAfterScroll() {}

void TTzDataSet::CloseTable() {}

bool TTzDataSet::OpenTable(const std::string& fileName) {
    xb::USE(fileName);
    return PendingError() == 0;
}

// The write wrappers share one order: select the area, run the engine command, stop at the first
// engine error, keep the row visible, then mark and commit through AfterWrite.
void TTzDataSet::s_AppendWithLock() {
    if (!SelectArea("Append")) return;
    xb::Append();
    if (PendingError() != 0) return;
    xb::EnsureVisible();
    AfterWrite();
}

void TTzDataSet::s_DeleteWithLock() {
    if (!SelectArea("Delete")) return;
    xb::DeleteRec();
    if (PendingError() != 0) return;
    xb::EnsureVisible();
    AfterWrite();
}

void TTzDataSet::s_RestoreWithLock() {
    if (!SelectArea("Restore")) return;
    // Recall leaves the position alone, so EnsureVisible is not called here.
    xb::RecallRec();
    if (PendingError() == 0) AfterWrite();
}

void TTzDataSet::s_ReplaceWithLock() {
    if (!SelectArea("Post")) return;
    xb::Replace();
    if (PendingError() != 0) return;
    xb::EnsureVisible();
    AfterWrite();
}

bool TTzDataSet::IsTableAlive() { return FArea != 0 && xb::Engine().areas[FArea] != nullptr; }

void TTzDataSet::AfterWrite() {
    MarkModified();
    CommitChanges();
}

bool TTzDataSet::s_IsEmptyDbf() {
    if (!SelectArea("IsEmpty")) return true;
    // An empty table, or one whose rows are all hidden, is at both BOF and EOF; a missing area
    // also counts as empty.
    return xb::dBOF() && xb::dEOF();
}

void TTzDataSet::Post() {
    const DataSetState s = State();
    // Post outside Edit, Insert and SetKey does nothing at all.
    if (s != DataSetState::Edit && s != DataSetState::Insert && s != DataSetState::SetKey) return;
    dataset::TDataSet::Post();
    // When the table is empty after posting (the new row hidden, say) the buffers are resynced
    // without positioning.
    if (s_IsEmptyDbf()) Resync(dataset::ResyncNone);
}

void TTzDataSet::SyncBuffers() {
    RecordBuffer active = Active() ? ActiveBuffer() : nullptr;
    if (active == nullptr) return;
    // The active buffer is saved whole, then overwritten from the engine's work record;
    // SyncBuffersX must follow to put the saved copy back.
    FSaveBuffer.assign(active, active + FRecBufSize);
    WorkRecordToBuffer(active);
    FBuffersSynced = true;
}

void TTzDataSet::SyncBuffersX() {
    FBuffersSynced = false;
    RecordBuffer active = Active() ? ActiveBuffer() : nullptr;
    // A saved copy of another size (taken before a reopen changed the layout) is not restored.
    if (active == nullptr || FSaveBuffer.size() != static_cast<std::size_t>(FRecBufSize)) return;
    std::memcpy(active, FSaveBuffer.data(), FSaveBuffer.size());
}

void TTzDataSet::RefreshView() {
    if (PendingError() != 0 || !Active()) return;
    const DataSetState s = State();
    if (s == DataSetState::Edit || s == DataSetState::Insert || s == DataSetState::SetKey) {
        // Cancelling moves the engine back to the row being edited: the
        // command's position is taken again afterwards.
        if (!SelectArea("RefreshView")) return;
        // Position is read before Cancel, which moves the engine back to the edited row.
        const int32_t where = xb::RecNo();
        const bool atEnd = xb::dEOF();
        Cancel();
        if (!SelectArea("RefreshView")) return;
        // A valid row is gone to again; a position past the end is rebuilt with GoBottom and
        // SKIP(1) so the engine is at EOF again.
        if (!atEnd && where >= 1 && where <= xb::RecCount()) {
            xb::GO(where);
        } else if (atEnd && xb::RecCount() > 0) {
            xb::GoBottom();
            xb::SKIP(1);
        }
        if (PendingError() != 0) return;
    }
    if (s_IsEmptyDbf()) {
        // An empty view clears the active buffer and sets both cracks, so the next read reports
        // BOF or EOF.
        if (RecordBuffer active = BufferRecordCount() > 0 ? ActiveBuffer() : nullptr)
            std::memset(active, 0, static_cast<std::size_t>(FRecBufSize));
        FBofCrack = FEofCrack = true;
        Resync(dataset::ResyncNone);
    } else {
        FBofCrack = FEofCrack = false;
        // Otherwise the cracks are cleared and the buffers are rebuilt around the current row.
        Resync(dataset::ResyncExact);
    }
    DoAfterScroll();
}

void TTzDataSet::SyncCursor() {
    // With no buffered rows there is no cursor position to update.
    if (!Active() || BufferRecordCount() == 0) return;
    UpdateCursorPos();
}

void TTzDataSet::DoAfterScroll() {
    SyncAfterScroll();
    dataset::TDataSet::DoAfterScroll();
}

void TTzDataSet::DoAfterCancel() {
    SyncAfterScroll();
    dataset::TDataSet::DoAfterCancel();
}

void TTzDataSet::InternalCancel() {
    // Cancelling zeroes the active buffer, deleted flag included.
    if (RecordBuffer active = ActiveBuffer()) std::memset(active, 0, static_cast<std::size_t>(FRecBufSize));
}

// ---- Opening and closing -----------------------------------------------------------

void TTzDataSet::BuildFieldProps() {
    auto props = std::make_unique<TDbfFieldProps>();
    const int count = xb::FieldCount();
    // Field offsets are measured from the address of field 0, the start of the work record.
    uint8_t* base = xb::FieldAddress(0);
    props->FUserRecPtr = base;
    for (int n = 1; n <= count; ++n) {
        TDTField f;
        f.FName = xb::Field(n);
        f.FType = xb::FieldType(n);
        f.FLen = xb::FieldLen(n);
        f.FDec = xb::FieldDec(n);
        uint8_t* at = xb::FieldAddress(n);
        // A field without an address gets offset 0.
        f.FOff = static_cast<uint16_t>(at != nullptr && base != nullptr ? at - base : 0);
        props->FFields.push_back(f);
    }
    FDbfFieldProps = std::move(props);
    // Zeroing FRecSize makes the next TziGetRecordSize rebuild FieldOffsets for the new fields.
    FRecSize = 0;
}

int TTzDataSet::TziOpen() {
    if (FDbfFileName.empty()) return kTziNoFileName;
    FDbfFieldProps.reset();
    FRecSize = 0;
    xb::EngineState& e = xb::Engine();
    // The caller's area is restored whenever the open fails.
    const int remembered = e.currentArea;
    xb::Select(FArea);
    if (PendingError() != 0) {
        e.currentArea = remembered;
        return PendingError();
    }
    e.ansiTables = TableLanguage == tlAnsi;
    // On success the area is kept, the hide-deleted setting applied and the descriptors copied
    // from the engine.
    if (OpenTable(FDbfFileName) && PendingError() == 0 && xb::CurrentArea() != nullptr) {
        xb::SetIgnoreDel(FHideDeletedRecs);
        FArea = static_cast<uint8_t>(e.currentArea);
        BuildFieldProps();
        FBofCrack = FEofCrack = false;
        return kTziOk;
    }
    const int code = PendingError();
    // Nothing of a failed open may stay in the area it took.
    if (xb::CurrentArea() != nullptr && FArea == 0) {
        xb::ErrorTrapGuard quiet(false);
        xb::CloseArea();
        xb::SetErrorCode(static_cast<uint16_t>(code));
    }
    e.currentArea = remembered;
    // A failure without an engine code reports kTziOpenFailed (1401).
    return code != 0 ? code : kTziOpenFailed;
}

int TTzDataSet::TziClose() {
    if (FArea == 0) return kTziOk;
    if (SelectArea("Close")) {
        CloseTable();
        xb::USE("");
    }
    // FArea is cleared even when the area could not be selected, so the dataset counts as closed.
    FArea = 0;
    return kTziOk;
}

// ---- Field definitions ------------------------------------------------------------------

uint16_t TTzDataSet::TziGetRecordSize() {
    // Computed once per field set: C 10, N 5,0 and D give offsets 1, 12 and 16 and a size of 24,
    // byte 0 being the deleted flag.
    if (FRecSize == 0 && FDbfFieldProps) {
        FieldOffsets.clear();
        int size = 1;
        for (const TDTField& f : FDbfFieldProps->FFields) {
            FieldOffsets.push_back(size);
            size += BufferWidth(f, IsVirtualFile());
        }
        FRecSize = static_cast<uint16_t>(size);
    }
    return FRecSize;
}

void TTzDataSet::InternalInitFieldDefs() {
    // Field definitions come only from an open table's descriptors.
    if (!FDbfFieldProps) throw dataset::EDatabaseError(Name + ".DbfFields undefined. Set Active to TRUE");
    FieldDefs().Clear();
    int number = 0;
    for (const TDTField& f : FDbfFieldProps->FFields) {
        ++number;
        dataset::TFieldDef* def = nullptr;
        switch (f.FType) {
            case 'C': def = &FieldDefs().Add(f.FName, FieldType::String, f.FLen); break;
            case 'D': def = &FieldDefs().Add(f.FName, FieldType::Date); break;
            case 'N':
            case 'F':
                // N and F become Float with decimals and Integer without; the DBF width becomes
                // the size.
                def = &FieldDefs().Add(f.FName, f.FDec > 0 ? FieldType::Float : FieldType::Integer, f.FLen);
                def->Precision = f.FDec;
                break;
            case 'L': def = &FieldDefs().Add(f.FName, FieldType::Boolean); break;
            case 'M':
                // A memo of a virtual file is shown as its 4-byte integer value, matching
                // BufferWidth.
                def = &FieldDefs().Add(f.FName, IsVirtualFile() ? FieldType::Integer : FieldType::Memo);
                break;
            default: def = &FieldDefs().Add(f.FName, FieldType::String, f.FLen); break;
        }
        // FieldNo is the descriptor's index + 1; the field data methods use it to find the
        // descriptor and offset.
        def->FieldNo = number;
    }
}

std::unique_ptr<dataset::TField> TTzDataSet::MakeField(const dataset::TFieldDef& def) {
    std::unique_ptr<dataset::TField> field;
    switch (def.DataType) {
        case FieldType::Integer: field = std::make_unique<TTzIntegerField>(); break;
        case FieldType::Float: field = std::make_unique<TTzFloatField>(); break;
        case FieldType::Date: field = std::make_unique<TTzDateField>(); break;
        // Other types come from the framework; these three are named and sized here.
        default: return dataset::TDataSet::MakeField(def);
    }
    field->FieldName = def.Name;
    field->SetSize(def.Size);
    return field;
}

// ---- Conversions ---------------------------------------------------------------------------

void TTzDataSet::WorkRecordToBuffer(RecordBuffer buffer) {
    if (buffer == nullptr || !FDbfFieldProps || FDbfFieldProps->FUserRecPtr == nullptr) return;
    // Makes sure FieldOffsets exists before it is indexed.
    TziGetRecordSize();
    const uint8_t* work = FDbfFieldProps->FUserRecPtr;
    buffer[0] = work[0];
    const auto& fields = FDbfFieldProps->FFields;
    for (std::size_t i = 0; i < fields.size() && i < FieldOffsets.size(); ++i) {
        const TDTField& f = fields[i];
        const uint8_t* src = work + f.FOff;
        uint8_t* dst = buffer + FieldOffsets[i];
        switch (f.FType) {
            case 'C': {
                // The length byte is capped at FLen and the text's tail zero-filled, so stale
                // bytes never follow the text.
                const uint8_t len = src[0] <= f.FLen ? src[0] : static_cast<uint8_t>(f.FLen);
                dst[0] = len;
                std::memcpy(dst + 1, src + 1, len);
                std::memset(dst + 1 + len, 0, f.FLen - len);
                break;
            }
            case 'D': {
                // Date text is capped at 10 characters.
                const std::size_t len = src[0] <= 10 ? src[0] : 10;
                std::string text(reinterpret_cast<const char*>(src + 1), len);
                std::string trimmed = xb::TrimLeft(text);
                double value = 0;
                // Blank or invalid dates are stored as 0 (empty); a date that passes DateCheck yet
                // converts to 0 raises an exception.
                if (!xb::IsBlankDate(text) && !xb::TrimRight(text).empty() && !xb::IsBlankDate(trimmed) &&
                    xb::DateCheck(trimmed)) {
                    value = EngineDateToDateTime(trimmed);
                    if (value == 0) throw ETzDataSetError(" Invalid (validated) date " + text);
                }
                std::memcpy(dst, &value, 8);
                break;
            }
            case 'N':
            case 'F':
                if (f.FDec > 0) {
                    double value;
                    std::memcpy(&value, src, 8);
                    // Doubles are rounded to the column's decimals as the engine would print them.
                    value = RoundThroughText(value, f.FDec);
                    std::memcpy(dst, &value, 8);
                } else {
                    std::memcpy(dst, src, 4);
                }
                break;
            case 'L':
                dst[0] = src[0];
                dst[1] = 0;
                break;
            case 'M': std::memcpy(dst, src, 4); break;
            default: break;
        }
    }
}

void TTzDataSet::BufferToWorkRecord(RecordBuffer buffer, int field) {
    if (buffer == nullptr || !FDbfFieldProps || FDbfFieldProps->FUserRecPtr == nullptr) return;
    TziGetRecordSize();
    uint8_t* work = FDbfFieldProps->FUserRecPtr;
    work[0] = buffer[0];
    const auto& fields = FDbfFieldProps->FFields;
    // field < 0 writes all fields; a field index writes only that one.
    const std::size_t first = field < 0 ? 0 : static_cast<std::size_t>(field);
    const std::size_t last = field < 0 ? fields.size() : first + 1;
    for (std::size_t i = first; i < last && i < fields.size() && i < FieldOffsets.size(); ++i) {
        const TDTField& f = fields[i];
        uint8_t* dst = work + f.FOff;
        const uint8_t* src = buffer + FieldOffsets[i];
        switch (f.FType) {
            case 'C': {
                // Only the length and text are written; work-record bytes beyond the new length
                // are left as they were.
                const uint8_t len = src[0] <= f.FLen ? src[0] : static_cast<uint8_t>(f.FLen);
                dst[0] = len;
                std::memcpy(dst + 1, src + 1, len);
                break;
            }
            case 'D': {
                double value;
                std::memcpy(&value, src, 8);
                std::string text = DateTimeToEngineDate(value);
                // An empty or out-of-calendar date shows a message and is written as the blank
                // date.
                if (text.empty() || !xb::DateCheck(text)) {
                    ShowTzMessage("        Invalid date       ");
                    text = xb::BlankDate();
                }
                if (text.size() > 10) text.resize(10);
                dst[0] = static_cast<uint8_t>(text.size());
                std::memcpy(dst + 1, text.data(), text.size());
                break;
            }
            case 'N':
            case 'F': std::memcpy(dst, src, f.FDec > 0 ? 8 : 4); break;
            // Any non-zero flag becomes 1.
            case 'L': dst[0] = src[0] != 0 ? 1 : 0; break;
            case 'M': std::memcpy(dst, src, 4); break;
            default: break;
        }
    }
}

int TTzDataSet::TziGetFieldData(const dataset::TField& field, RecordBuffer buffer, bool& isEmpty,
                                void* destination) {
    isEmpty = false;
    const int n = field.FieldNo();
    // A field that is not a table field (a calculated one, say) returns success with nothing
    // written.
    if (!FDbfFieldProps || n < 1 || n > static_cast<int>(FDbfFieldProps->FFields.size())) return kTziOk;
    TziGetRecordSize();
    const TDTField& f = FDbfFieldProps->FFields[static_cast<std::size_t>(n - 1)];
    const uint8_t* src = buffer + FieldOffsets[static_cast<std::size_t>(n - 1)];
    if (f.FType == 'D') {
        double value;
        std::memcpy(&value, src, 8);
        // A date value of 0 is reported as empty and nothing is written.
        isEmpty = value == 0;
        if (destination == nullptr || isEmpty) return kTziOk;
        switch (field.DataType()) {
            case FieldType::Date: {
                int32_t day = dataset::DateTimeToDayNumber(value);
                std::memcpy(destination, &day, 4);
                break;
            }
            case FieldType::Time: {
                // The fraction of the day becomes milliseconds, so noon gives half of
                // kMillisecondsPerDay.
                double frac = value - std::floor(value);
                int32_t ms = static_cast<int32_t>(std::llround(frac * dataset::kMillisecondsPerDay));
                std::memcpy(destination, &ms, 4);
                break;
            }
            default: {
                // Any other type receives milliseconds counted from the framework's zero day
                // number, as a double.
                double ms = (value + dataset::kZeroDateDayNumber) * dataset::kMillisecondsPerDay;
                std::memcpy(destination, &ms, 8);
                break;
            }
        }
        return kTziOk;
    }
    if (destination == nullptr) return kTziOk;
    const std::size_t size = static_cast<std::size_t>(field.DataSize());
    // Non-text destinations are zeroed first so a narrower write leaves no stray bytes.
    if (f.FType != 'C') std::memset(destination, 0, size);
    switch (f.FType) {
        case 'C': {
            // Read for every text of every row shown: the blanks that pad
            // the text are passed over eight at a time.
            const uint8_t* text = src + 1;
            // "AB" followed by 14 blanks in a C 16 field: the last 8 bytes are all blanks, so len
            // becomes 8; "AB" plus 6 blanks stops the word loop, and the byte loop leaves len 2.
            std::size_t len = src[0] <= f.FLen ? src[0] : f.FLen;
            constexpr uint64_t kBlanks = 0x2020202020202020ULL;
            for (uint64_t word; len >= 8; len -= 8) {
                std::memcpy(&word, text + len - 8, sizeof word);
                if (word != kBlanks) break;
            }
            while (len > 0 && text[len - 1] == ' ') --len;
            // At most size - 1 bytes are copied and the rest zeroed, so the text is always
            // NUL-terminated when size is positive.
            const std::size_t room = size > 0 ? size - 1 : 0;
            const std::size_t copied = len < room ? len : room;
            std::memcpy(destination, text, copied);
            std::memset(static_cast<uint8_t*>(destination) + copied, 0, size - copied);
            break;
        }
        case 'N':
        case 'F':
            if (f.FDec > 0) {
                double value;
                std::memcpy(&value, src, 8);
                if (field.DataType() == FieldType::Integer) {
                    // An Integer field over a column with decimals receives the value rounded to
                    // the nearest whole number.
                    int32_t whole = static_cast<int32_t>(std::llround(value));
                    std::memcpy(destination, &whole, 4);
                } else {
                    std::memcpy(destination, &value, 8);
                }
            } else {
                int32_t whole = Get32(src);
                if (field.DataType() == FieldType::Float) {
                    double value = whole;
                    std::memcpy(destination, &value, 8);
                } else {
                    std::memcpy(destination, &whole, 4);
                }
            }
            break;
        case 'L': {
            uint16_t value = src[0] != 0 ? 1 : 0;
            // One byte is written when the field's data size is under 2.
            std::memcpy(destination, &value, field.DataSize() >= 2 ? 2 : 1);
            break;
        }
        case 'M': std::memcpy(destination, src, 4); break;
        default: break;
    }
    return kTziOk;
}

int TTzDataSet::TziSetFieldData(dataset::TField& field, RecordBuffer buffer, const void* source) {
    const int n = field.FieldNo();
    if (!FDbfFieldProps || n < 1 || n > static_cast<int>(FDbfFieldProps->FFields.size())) return kTziOk;
    TziGetRecordSize();
    const std::size_t index = static_cast<std::size_t>(n - 1);
    const TDTField& f = FDbfFieldProps->FFields[index];
    const TDTField probe = f;
    uint8_t* dst = buffer + FieldOffsets[index];
    const int width = BufferWidth(probe, IsVirtualFile());
    // A null source zeroes the field's bytes, which reads back as an empty date, 0 or an empty
    // text.
    if (source == nullptr) {
        std::memset(dst, 0, static_cast<std::size_t>(width));
    } else {
        switch (f.FType) {
            case 'C': {
                const char* text = static_cast<const char*>(source);
                // The text is measured up to the field's data size, then cut to the column's
                // width.
                std::size_t len = strnlen(text, static_cast<std::size_t>(field.DataSize()));
                if (len > f.FLen) len = f.FLen;
                dst[0] = static_cast<uint8_t>(len);
                std::memcpy(dst + 1, text, len);
                std::memset(dst + 1 + len, 0, f.FLen - len);
                break;
            }
            case 'D': {
                double value = 0;
                switch (field.DataType()) {
                    case FieldType::Date: {
                        int32_t day;
                        std::memcpy(&day, source, 4);
                        value = dataset::DayNumberToDateTime(day);
                        break;
                    }
                    case FieldType::Time: {
                        int32_t ms;
                        std::memcpy(&ms, source, 4);
                        // A Time value carries only the fraction of a day, leaving the date part
                        // 0.
                        value = ms / dataset::kMillisecondsPerDay;
                        break;
                    }
                    default: {
                        double ms;
                        std::memcpy(&ms, source, 8);
                        // Rounded to whole milliseconds first; a non-finite value stores 0, the
                        // empty date.
                        ms = std::round(ms);
                        value = std::isfinite(ms) ? ms / dataset::kMillisecondsPerDay - dataset::kZeroDateDayNumber : 0;
                        break;
                    }
                }
                std::memcpy(dst, &value, 8);
                break;
            }
            case 'N':
            case 'F':
                if (f.FDec > 0) {
                    double value;
                    if (field.DataType() == FieldType::Integer) {
                        int32_t whole;
                        std::memcpy(&whole, source, 4);
                        value = whole;
                    } else {
                        std::memcpy(&value, source, 8);
                    }
                    std::memcpy(dst, &value, 8);
                } else {
                    int32_t whole;
                    if (field.DataType() == FieldType::Float) {
                        double value;
                        std::memcpy(&value, source, 8);
                        // 2.5 rounds to 3; a non-finite value or one outside the int32 range
                        // stores 0.
                        whole = std::isfinite(value) && std::fabs(value) < 2147483647.0
                                    ? static_cast<int32_t>(std::llround(value))
                                    : 0;
                    } else {
                        std::memcpy(&whole, source, 4);
                    }
                    std::memcpy(dst, &whole, 4);
                }
                break;
            case 'L': {
                uint16_t value;
                std::memcpy(&value, source, 2);
                dst[0] = value != 0 ? 1 : 0;
                dst[1] = 0;
                break;
            }
            case 'M': std::memcpy(dst, source, 4); break;
            default: break;
        }
    }
    // Each field set is written through to the engine's work record at once.
    BufferToWorkRecord(buffer, static_cast<int>(index));
    return kTziOk;
}

// ---- Cursor operations ---------------------------------------------------------------------

std::string TTzDataSet::TziErrorText(int code) {
    (void)code;
    // The code argument is ignored; the text comes from the engine's last error code and message,
    // empty when neither is set.
    if (xb::Engine().lastErrorCode == 0 && xb::Engine().lastMessage.empty()) return std::string();
    return xb::ErrorText(xb::Engine().lastErrorCode) + "\r\n" + xb::Engine().lastMessage;
}

bool TTzDataSet::TziIsEmpty() {
    // At design time the table never counts as empty; without an area it always does.
    if (FDesignTime) return false;
    if (FArea == 0) return true;
    return s_IsEmptyDbf();
}

int TTzDataSet::TziSetToBegin() {
    if (!SelectArea("First")) return PendingError();
    // The BOF crack makes the next TziGetNextRecord read the top row with SKIP(0) instead of
    // skipping past it.
    if (xb::RecCount() > 0) xb::GoTop();
    FBofCrack = true;
    FEofCrack = false;
    return PendingError();
}

int TTzDataSet::TziSetToEnd() {
    if (!SelectArea("Last")) return PendingError();
    if (xb::RecCount() > 0) xb::GoBottom();
    // The EOF crack makes the next TziGetPriorRecord read the bottom row without skipping.
    FEofCrack = true;
    FBofCrack = false;
    return PendingError();
}

int32_t TTzDataSet::TziGetRecordCount() {
    // At design time one row is reported.
    if (FDesignTime) return 1;
    if (FArea == 0) return 0;
    if (!SelectArea("RecordCount")) return 0;
    return xb::RecCount();
}

int TTzDataSet::TziForceReread() {
    if (!SelectArea("Refresh")) return PendingError();
    // SKIP(0) rereads the current record into the work record.
    xb::SKIP(0);
    return PendingError();
}

int TTzDataSet::TziAppendRecord(RecordBuffer buffer) {
    // A new row is never written as deleted.
    buffer[0] = 0;
    BufferToWorkRecord(buffer);
    s_AppendWithLock();
    FBofCrack = FEofCrack = false;
    return PendingError();
}

// Inserts are appended too, so new rows always go to the end of the table.
int TTzDataSet::TziInsertRecord(RecordBuffer buffer) { return TziAppendRecord(buffer); }

int TTzDataSet::TziDeleteRecord() {
    s_DeleteWithLock();
    return PendingError();
}

int TTzDataSet::TziInitRecord(RecordBuffer buffer) {
    (void)buffer;
    if (!SelectArea("Insert")) return PendingError();
    // Clears the engine's work record; the framework's buffer is not touched here.
    xb::ClearRecord();
    return PendingError();
}

int TTzDataSet::TziUpdateRecord(RecordBuffer buffer) {
    // On a crack there is no current row to rewrite.
    if (FBofCrack) return kTziBof;
    if (FEofCrack) return kTziEof;
    if (!SelectArea("Post")) return PendingError();
    // The engine may have moved since editing began (views fetch rows):
    // the row's own record is the one rewritten.
    const int32_t n = BufferRecNo(buffer);
    // A buffer of record 7 while the engine stands on 9 moves the engine to 7; a number outside 1
    // to RecCount leaves the engine where it is.
    if (n >= 1 && n != xb::RecNo() && n <= xb::RecCount()) {
        xb::GO(n);
        if (PendingError() != 0) return PendingError();
    }
    BufferToWorkRecord(buffer);
    s_ReplaceWithLock();
    return PendingError();
}

int TTzDataSet::TziGetRecord(RecordBuffer buffer, int32_t& recNo) {
    if (FBofCrack) return kTziBof;
    if (FEofCrack) return kTziEof;
    if (!SelectArea("GetRecord")) return PendingError();
    // An empty table or a position past the last record reads as EOF.
    if (xb::RecCount() == 0 || (xb::dEOF() && xb::RecNo() > xb::RecCount())) return kTziEof;
    if (buffer != nullptr) {
        // The record is reread before copying so the buffer gets the stored values.
        xb::SKIP(0);
        if (PendingError() != 0) return PendingError();
        WorkRecordToBuffer(buffer);
    }
    recNo = xb::RecNo();
    return kTziOk;
}

int TTzDataSet::TziGetNextRecord(RecordBuffer buffer, int32_t& recNo) {
    if (FEofCrack) return kTziEof;
    if (!SelectArea("Next")) return PendingError();
    // After TziSetToBegin the engine already stands on the first row, so it is read in place
    // rather than skipped.
    if (FBofCrack) {
        xb::SKIP(0);
        FBofCrack = false;
    } else if (!xb::dEOF()) {
        xb::SKIP(1);
    }
    if (PendingError() != 0) return PendingError();
    if (!xb::dEOF()) {
        if (buffer != nullptr) WorkRecordToBuffer(buffer);
        recNo = xb::RecNo();
        return kTziOk;
    }
    // Stepping past the end steps back so the engine stays on the last record, then sets the EOF
    // crack.
    if (!xb::dBOF()) xb::SKIP(-1);
    FEofCrack = true;
    return PendingError() != 0 ? PendingError() : kTziEof;
}

int TTzDataSet::TziGetPriorRecord(RecordBuffer buffer, int32_t& recNo) {
    if (FBofCrack) return kTziBof;
    if (!SelectArea("Prior")) return PendingError();
    // After TziSetToEnd the engine already stands on the last row, so it is read in place.
    if (FEofCrack) {
        xb::SKIP(0);
        FEofCrack = false;
    } else if (!xb::dBOF()) {
        xb::SKIP(-1);
    }
    if (PendingError() != 0) return PendingError();
    // Reaching BOF sets the crack so further reads backwards return kTziBof at once.
    if (xb::dBOF()) {
        FBofCrack = true;
        return kTziBof;
    }
    if (buffer != nullptr) WorkRecordToBuffer(buffer);
    recNo = xb::RecNo();
    return kTziOk;
}

int TTzDataSet::SafeGo(int32_t n) {
    if (!SelectArea("Go")) return PendingError();
    // A number outside 1 to RecCount (a row since removed, say) goes to the end as TziSetToEnd
    // does.
    if (n >= 1 && n <= xb::RecCount()) {
        xb::GO(n);
        FBofCrack = FEofCrack = false;
        return PendingError();
    }
    return TziSetToEnd();
}

// The bookmark's first 4 bytes are the record number written by TziSetToBookmark.
int TTzDataSet::TziGotoBookmark(const uint8_t* bookmark) { return SafeGo(Get32(bookmark)); }

int TTzDataSet::TziSetToBookmark(uint8_t* bookmark) {
    int32_t n = 1;
    // At design time or without an area the bookmark holds record 1.
    if (!FDesignTime && FArea != 0 && SelectArea("Bookmark")) n = xb::RecNo();
    std::memcpy(bookmark, &n, 4);
    return kTziOk;
}

bool TTzDataSet::TziLocate(const std::string& fields, const std::vector<dataset::Variant>& values, unsigned options) {
    if (!SelectArea("Locate")) return false;
    std::string joined;
    // Values are joined with semicolons: {"SMITH", 3} becomes "SMITH;3".
    for (std::size_t i = 0; i < values.size(); ++i) joined += (i ? ";" : "") + VariantText(values[i]);
    std::string engineOptions;
    if (options & dataset::LocateCaseInsensitive) engineOptions += " NOCASE";
    // Without the partial-key option the engine is asked for exact matches.
    if (!(options & dataset::LocatePartialKey)) engineOptions += " EXACT";
    const int32_t before = xb::RecNo();
    const bool found = xb::Locate(fields, joined, engineOptions);
    if (found) {
        FBofCrack = FEofCrack = false;
    } else if (PendingError() == 0 && before >= 1 && before <= xb::RecCount()) {
        xb::GO(before);   // a failed search leaves the view where it was
    }
    return found;
}

bool TTzDataSet::TziLookup(const std::string& keyFields, const std::vector<dataset::Variant>& keyValues,
                           const std::string& resultFields, dataset::Variant& value) {
    value = std::monostate{};
    if (!SelectArea("Lookup")) return false;
    const int32_t remembered = xb::RecNo();
    std::string joined;
    for (std::size_t i = 0; i < keyValues.size(); ++i) joined += (i ? ";" : "") + VariantText(keyValues[i]);
    const bool found = xb::Locate(keyFields, joined, " EXACT");
    // A match is loaded into the calculation buffer under the CalcFields state, so calculated
    // fields can serve as the result too.
    if (found && CalcBuffer() != nullptr) {
        const DataSetState saved = SetTempState(DataSetState::CalcFields);
        try {
            WorkRecordToBuffer(CalcBuffer());
            ClearCalcFields(CalcBuffer());
            CalculateFields(CalcBuffer());
            if (dataset::TField* f = FindField(resultFields)) {
                if (f->IsNull())
                    value = std::monostate{};
                else if (f->DataType() == FieldType::Integer)
                    value = f->AsInteger();
                else if (f->DataType() == FieldType::Float)
                    value = f->AsFloat();
                else if (f->DataType() == FieldType::Boolean)
                    value = f->AsBoolean();
                else
                    value = f->AsString();
            }
        } catch (...) {
            // On an exception the state and position are restored before it is rethrown.
            RestoreState(saved);
            SafeGo(remembered);
            throw;
        }
        RestoreState(saved);
    }
    // The engine always returns to the row it was on, found or not.
    SafeGo(remembered);
    return found;
}

}  // namespace tz
