/*
 * Adapts a record source reached through Tzi calls, each returning a status code, to the
 * dataset::TDataSet framework. The base class drives opening, fetching, posting and scrolling;
 * these overrides turn each step into Tzi calls, and Check turns bad codes into ETzDataSetError. A
 * record buffer holds the source's record bytes, then calculated-field slots, then four bytes per
 * blob field, then an info area: record number in its first four bytes, bookmark flag in its
 * sixth. Bookmarks are four-byte integers compared numerically, and bookmark work is refused while
 * FCursorOpen is false. PushState and PopState keep a stack of full buffer copies with their
 * states.
 */
#include "tzprimds.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tz {

using dataset::BookmarkFlag;
using dataset::DataSetState;
using dataset::GetMode;
using dataset::GetResult;
using dataset::RecordBuffer;

namespace {

// memcpy reads a host-order int32 from any address, so bookmark and info bytes need no alignment.
int32_t Get32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void Put32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

TTzPrimDataset::TTzPrimDataset() = default;

TTzPrimDataset::~TTzPrimDataset() = default;

// kTziOk passes silently. Open failure, Bof and Eof are reported by their numeric code, and every
// other code by TziErrorText.
void TTzPrimDataset::Check(int code) {
    if (code == kTziOk) return;
    if (code == kTziNoFileName) throw ETzDataSetError("The FileName property of the dataset not set");
    if (code == kTziOpenFailed || code == kTziBof || code == kTziEof)
        throw ETzDataSetError("Dataset error: " + std::to_string(code));
    throw ETzDataSetError("Dataset error: " + TziErrorText(code));
}

// Example: bookmarks holding 7 and 3 give order 1. The result is always kTziOk.
int TTzPrimDataset::TziCompareBookmarks(const uint8_t* a, const uint8_t* b, int& order) {
    const int32_t x = Get32(a), y = Get32(b);
    order = x < y ? -1 : x > y ? 1 : 0;
    return kTziOk;
}

// ---- Buffers ------------------------------------------------------------------

void TTzPrimDataset::LayOutBuffers() {
    // Calculated fields: a flag byte and the value each.
    int calc = 0;
    // Calc slot offsets are relative to the end of the record bytes. Example: FRecordSize 100, one
    // 8-byte calculated field (slot 9 bytes) and two blob fields give FRecInfoOffset 117 and
    // FRecBufSize 127.
    for (const auto& field : Fields()) {
        if (field->Calculated() || field->Kind == dataset::FieldKind::InternalCalc) {
            field->Offset = calc;
            calc += 1 + field->DataSize();
        }
    }
    SetCalcFieldsSize(calc);
    FRecInfoOffset = FRecordSize + calc + 4 * BlobFieldCount();
    FRecBufSize = FRecInfoOffset + 6 + 4;
}

// Lays out lazily when no size is known yet. calloc zeroes the buffer, so record number and flag
// read as 0 until GetRecord fills them.
RecordBuffer TTzPrimDataset::AllocRecordBuffer() {
    if (FRecBufSize == 0) LayOutBuffers();
    return static_cast<RecordBuffer>(std::calloc(static_cast<std::size_t>(FRecBufSize), 1));
}

void TTzPrimDataset::FreeRecordBuffer(RecordBuffer& buffer) {
    std::free(buffer);
    buffer = nullptr;
}

// A null buffer counts as record 0, which no fetched record carries since PopState treats only 1
// and above as a row.
int32_t TTzPrimDataset::BufferRecNo(RecordBuffer buffer) const {
    return buffer ? Get32(buffer + FRecInfoOffset) : 0;
}

void TTzPrimDataset::GetBookmarkData(RecordBuffer buffer, uint8_t* data) const {
    std::memcpy(data, buffer + BookmarkOffset(), 4);
}

void TTzPrimDataset::SetBookmarkData(RecordBuffer buffer, const uint8_t* data) {
    std::memcpy(buffer + BookmarkOffset(), data, 4);
}

BookmarkFlag TTzPrimDataset::GetBookmarkFlag(RecordBuffer buffer) const {
    return static_cast<BookmarkFlag>(buffer[FRecInfoOffset + 5]);
}

void TTzPrimDataset::SetBookmarkFlag(RecordBuffer buffer, BookmarkFlag flag) {
    buffer[FRecInfoOffset + 5] = static_cast<uint8_t>(flag);
}

// Zeroed flag bytes make every calculated field read as empty until it is set again.
void TTzPrimDataset::ClearCalcFields(RecordBuffer buffer) {
    std::memset(buffer + FRecordSize, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

uint16_t TTzPrimDataset::GetRecordSize() const { return FRecordSize; }

// ---- Opening and closing ------------------------------------------------------

void TTzPrimDataset::OpenCursor(bool infoQuery) {
    // FCursorOpen is set before the base OpenCursor runs, so bookmark calls made while opening
    // work. A throw there closes the source and clears the flag before rethrowing.
    dataset::ProcessMessages();
    Check(TziOpen());
    FCursorOpen = true;
    try {
        dataset::TDataSet::OpenCursor(infoQuery);
    } catch (...) {
        FCursorOpen = false;
        TziClose();
        throw;
    }
}

// The push list is cleared after the base close but before TziClose. The flag is dropped last.
void TTzPrimDataset::CloseCursor() {
    dataset::TDataSet::CloseCursor();
    ClearPushPopList();
    TziClose();
    FCursorOpen = false;
}

// Modification is allowed only when TziGetAccessMode returns 2. Buffers are laid out after fields
// are bound because calc slot sizes come from the fields. The source is then rewound.
void TTzPrimDataset::InternalOpen() {
    FRecordSize = TziGetRecordSize();
    SetBookmarkSize(TziGetBookmarkSize());
    SetCanModify(TziGetAccessMode() == 2);
    InternalInitFieldDefs();
    if (Fields().Count() == 0) CreateFields();
    BindFields(true);
    LayOutBuffers();
    TziSetToBegin();
}

void TTzPrimDataset::InternalClose() {
    BindFields(false);
    SetCanModify(false);
}

// ---- Fetching -------------------------------------------------------------------

GetResult TTzPrimDataset::GetRecord(RecordBuffer buffer, GetMode mode, bool doCheck) {
    // On success with a buffer, the info area gets the record number, a zero byte and the Current
    // flag. Calculated fields are cleared and recomputed, and the source is moved to the buffer's
    // bookmark. Bof and Eof return without Check; other codes throw only when doCheck is set.
    int32_t recNo = 0;
    int code;
    switch (mode) {
        case GetMode::Next: code = TziGetNextRecord(buffer, recNo); break;
        case GetMode::Prior: code = TziGetPriorRecord(buffer, recNo); break;
        default: code = TziGetRecord(buffer, recNo); break;
    }
    if (code == kTziOk) {
        if (buffer != nullptr) {
            Put32(buffer + FRecInfoOffset, recNo);
            buffer[FRecInfoOffset + 4] = 0;
            buffer[FRecInfoOffset + 5] = static_cast<uint8_t>(BookmarkFlag::Current);
            ClearCalcFields(buffer);
            CalculateFields(buffer);
            TziSetToBookmark(buffer + BookmarkOffset());
        }
        return GetResult::Ok;
    }
    if (code == kTziBof) return GetResult::Bof;
    if (code == kTziEof) return GetResult::Eof;
    if (doCheck) Check(code);
    return GetResult::Error;
}

void TTzPrimDataset::InternalFirst() { Check(TziSetToBegin()); }

void TTzPrimDataset::InternalLast() { Check(TziSetToEnd()); }

void TTzPrimDataset::InternalRefresh() { Check(TziForceReread()); }

// The whole buffer, info area included, is zeroed before the source fills in its defaults.
void TTzPrimDataset::InternalInitRecord(RecordBuffer buffer) {
    std::memset(buffer, 0, static_cast<std::size_t>(FRecBufSize));
    Check(TziInitRecord(buffer));
}

void TTzPrimDataset::InternalAddRecord(RecordBuffer buffer, bool append) {
    Check(append ? TziAppendRecord(buffer) : TziInsertRecord(buffer));
}

// Edit state updates the current row; any other state posts as an insert.
void TTzPrimDataset::InternalPost() {
    if (State() == DataSetState::Edit)
        Check(TziUpdateRecord(ActiveBuffer()));
    else
        Check(TziInsertRecord(ActiveBuffer()));
}

// Rereads the current row into the active buffer before editing starts.
void TTzPrimDataset::InternalEdit() {
    int32_t recNo = 0;
    Check(TziGetRecord(ActiveBuffer(), recNo));
}

void TTzPrimDataset::InternalDelete() { Check(TziDeleteRecord()); }

void TTzPrimDataset::InternalGotoBookmark(const uint8_t* bookmark) { Check(TziGotoBookmark(bookmark)); }

void TTzPrimDataset::InternalSetToRecord(RecordBuffer buffer) { InternalGotoBookmark(buffer + BookmarkOffset()); }

void TTzPrimDataset::DoOnNewRecord() {
    // With no rows in the source, stale buffers are cleared before the base class prepares the new
    // record.
    if (TziGetRecordCount() < 1) ClearBuffers();
    dataset::TDataSet::DoOnNewRecord();
}

// ---- Bookmarks, record number and count --------------------------------------

int TTzPrimDataset::CompareBookmarks(const dataset::Bookmark& a, const dataset::Bookmark& b) const {
    // A missing bookmark sorts last.
    if (a.empty() && b.empty()) return 0;
    // Example: an empty bookmark against a filled one gives 1. With the cursor closed or a
    // bookmark shorter than four bytes, the two compare equal.
    if (a.empty()) return 1;
    if (b.empty()) return -1;
    if (!FCursorOpen || a.size() < 4 || b.size() < 4) return 0;
    int order = 0;
    const_cast<TTzPrimDataset*>(this)->TziCompareBookmarks(a.data(), b.data(), order);
    return order;
}

bool TTzPrimDataset::BookmarkValid(const dataset::Bookmark& bookmark) const {
    // The bookmark must name a record from 1 to the record count; only then is the source moved
    // there and read with a null buffer. That move shifts the source cursor, so CursorPosChanged
    // is always called.
    if (!FCursorOpen || bookmark.size() < 4) return false;
    auto* self = const_cast<TTzPrimDataset*>(this);
    int32_t recNo = 0;
    bool valid = Get32(bookmark.data()) >= 1 && Get32(bookmark.data()) <= self->TziGetRecordCount() &&
                 self->TziGotoBookmark(bookmark.data()) == kTziOk &&
                 self->TziGetRecord(nullptr, recNo) == kTziOk;
    self->CursorPosChanged();
    return valid;
}

// During calculation, the number comes from the calc buffer instead of the active one.
int32_t TTzPrimDataset::RecNo() const {
    if (!Active()) return 0;
    RecordBuffer buffer = State() == DataSetState::CalcFields ? CalcBuffer() : ActiveBuffer();
    return BufferRecNo(buffer);
}

void TTzPrimDataset::SetRecNo(int32_t value) {
    CheckBrowseMode();
    // Asking for the current number fires no scroll events.
    if (value == RecNo()) return;
    DoBeforeScroll();
    Check(TziSetToRecord(value));
    Resync(dataset::ResyncCenter);
    DoAfterScroll();
}

int32_t TTzPrimDataset::RecordCount() const {
    if (!Active()) return 0;
    return const_cast<TTzPrimDataset*>(this)->TziGetRecordCount();
}

// ---- Search ------------------------------------------------------------------------

bool TTzPrimDataset::Locate(const std::string& keyFields, const std::vector<dataset::Variant>& keyValues,
                            unsigned options) {
    // BeforeScroll always fires, but resync and AfterScroll happen only on a match.
    CheckBrowseMode();
    DoBeforeScroll();
    bool found = TziLocate(keyFields, keyValues, options);
    if (found) {
        Resync(dataset::ResyncExact | dataset::ResyncCenter);
        DoAfterScroll();
    }
    return found;
}

// Returns whatever TziLookup leaves in value; no code is checked.
dataset::Variant TTzPrimDataset::Lookup(const std::string& keyFields, const std::vector<dataset::Variant>& keyValues,
                                        const std::string& resultFields) {
    dataset::Variant value;
    TziLookup(keyFields, keyValues, resultFields, value);
    return value;
}

// Restart rewinds to the start or end, then one step is taken. AfterScroll fires either way, and
// Found tells whether the step landed on a record.
bool TTzPrimDataset::FindRecord(bool restart, bool goForward) {
    CheckBrowseMode();
    DoBeforeScroll();
    SetFound(false);
    if (restart) Check(goForward ? TziSetToBegin() : TziSetToEnd());
    int32_t recNo = 0;
    int code = goForward ? TziGetNextRecord(nullptr, recNo) : TziGetPriorRecord(nullptr, recNo);
    bool found = code == kTziOk;
    if (found) {
        Resync(dataset::ResyncExact | dataset::ResyncCenter);
        SetFound(true);
    }
    DoAfterScroll();
    return found;
}

bool TTzPrimDataset::FindFirst() { return FindRecord(true, true); }
bool TTzPrimDataset::FindLast() { return FindRecord(true, false); }
bool TTzPrimDataset::FindNext() { return FindRecord(false, true); }
bool TTzPrimDataset::FindPrior() { return FindRecord(false, false); }

// ---- Field data ---------------------------------------------------------------------

RecordBuffer TTzPrimDataset::FieldBuffer() const {
    // Synced buffers short-circuit the state switch. In Browse, an empty source or no fetched rows
    // gives null, which GetFieldData reports as no value.
    if (FBuffersSynced && ActiveBuffer() != nullptr) return ActiveBuffer();
    switch (State()) {
        case DataSetState::Browse:
            if (const_cast<TTzPrimDataset*>(this)->TziIsEmpty()) return nullptr;
            return BufferRecordCount() > 0 ? ActiveBuffer() : nullptr;
        case DataSetState::Edit:
        case DataSetState::Insert:
        case DataSetState::BlockRead:
            return ActiveBuffer();
        case DataSetState::CalcFields:
            return CalcBuffer();
        default:
            return nullptr;
    }
}

bool TTzPrimDataset::GetFieldData(const dataset::TField& field, void* buffer) const {
    RecordBuffer record = FieldBuffer();
    if (record == nullptr) return false;
    // Fields numbered zero or below live in the calc area. A zero flag byte means null, and a null
    // buffer only tests for a value.
    if (field.FieldNo() <= 0) {
        const DataSetState s = State();
        if (s != DataSetState::Browse && s != DataSetState::Edit && s != DataSetState::Insert &&
            s != DataSetState::CalcFields && s != DataSetState::BlockRead)
            return false;
        const uint8_t* slot = record + FRecordSize + field.Offset;
        if (slot[0] == 0) return false;
        if (buffer != nullptr) std::memcpy(buffer, slot + 1, static_cast<std::size_t>(field.DataSize()));
        return true;
    }
    bool isEmpty = false;
    auto* self = const_cast<TTzPrimDataset*>(this);
    self->Check(self->TziGetFieldData(field, record, isEmpty, buffer));
    return !isEmpty;
}

void TTzPrimDataset::SetFieldData(dataset::TField& field, const void* buffer) {
    const DataSetState s = State();
    // Listed states may write; any other state, or a missing buffer, throws.
    if (s != DataSetState::Edit && s != DataSetState::Insert && s != DataSetState::SetKey &&
        s != DataSetState::CalcFields && s != DataSetState::Filter && s != DataSetState::NewValue &&
        s != DataSetState::InternalCalc)
        throw dataset::EDatabaseError("Dataset not in edit or insert mode");
    RecordBuffer record = s == DataSetState::CalcFields ? CalcBuffer() : ActiveBuffer();
    if (record == nullptr) throw dataset::EDatabaseError("Dataset not in edit or insert mode");
    // Calc slots get flag 1 and the value, or flag 0 and zeroed bytes when buffer is null.
    if (field.FieldNo() <= 0) {
        uint8_t* slot = record + FRecordSize + field.Offset;
        slot[0] = buffer != nullptr ? 1 : 0;
        const std::size_t size = static_cast<std::size_t>(field.DataSize());
        if (buffer != nullptr)
            std::memcpy(slot + 1, buffer, size);
        else
            std::memset(slot + 1, 0, size);
    } else {
        if (s == DataSetState::CalcFields) throw dataset::EDatabaseError("Dataset not in edit or insert mode");
        // Read-only fields may still be written while setting a key or a filter. InternalCalc
        // kinds never reach the source.
        if (field.ReadOnly && s != DataSetState::SetKey && s != DataSetState::Filter)
            throw dataset::EDatabaseError("Field '" + field.DisplayName() + "' cannot be modified");
        if (field.Kind != dataset::FieldKind::InternalCalc) Check(TziSetFieldData(field, record, buffer));
    }
    // The field object runs its validation before and tells the views after.
}

// ---- Push and pop ----------------------------------------------------------------------

void TTzPrimDataset::PushState() {
    // Saves the full buffer, FRecBufSize bytes, along with record number, state and the modified
    // flag.
    CheckActive();
    auto entry = std::make_unique<PushEntry>();
    RecordBuffer active = ActiveBuffer();
    entry->recNo = BufferRecNo(active);
    entry->modified = Modified();
    entry->state = State();
    entry->buffer.assign(active, active + FRecBufSize);
    FPushList.push_back(std::move(entry));
}

// An empty stack does nothing. The source is repositioned only for record numbers of 1 or more,
// then the buffer, state and modified flag are restored.
void TTzPrimDataset::PopState() {
    if (FPushList.empty()) return;
    std::unique_ptr<PushEntry> entry = std::move(FPushList.back());
    FPushList.pop_back();
    if (entry->recNo >= 1) TziSetToRecord(entry->recNo);
    if (RecordBuffer active = ActiveBuffer())
        std::memcpy(active, entry->buffer.data(), entry->buffer.size());
    if (entry->state != State()) SetState(entry->state);
    SetModified(entry->modified);
}

void TTzPrimDataset::ClearPushPopList() {
    while (!FPushList.empty()) {
        std::unique_ptr<PushEntry> entry = std::move(FPushList.back());
        FPushList.pop_back();
        // Each entry gives back the state it saved, without touching rows
        // that may no longer be there.
        if (Active() && entry->state != State() && State() != DataSetState::Inactive) SetState(entry->state);
    }
}

// Only a buffer flagged Current is reread. UpdateCursorPos first moves the source to the active
// record.
bool TTzPrimDataset::GetCurrentRecord(RecordBuffer buffer) {
    if (!Active() || BufferRecordCount() == 0 || buffer == nullptr) return false;
    RecordBuffer active = ActiveBuffer();
    if (GetBookmarkFlag(active) != BookmarkFlag::Current) return false;
    UpdateCursorPos();
    int32_t recNo = 0;
    if (TziGetRecord(buffer, recNo) != kTziOk) return false;
    return true;
}

}  // namespace tz
