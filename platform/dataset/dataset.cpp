// The dataset: opening and closing, the window of record buffers, moving,
// editing, bookmarks, search, and telling the data sources.
#include "dataset.h"

#include <algorithm>
#include <cstring>

namespace dataset {

using DE = dataset::DataEvent;

namespace {

// Upper bound on any window, whatever a link asks for.
constexpr int kMaxBufferCount = 1024;

std::function<void()>& ProcessMessagesHook() {
    // One hook for the whole process, empty until SetProcessMessages; ProcessMessages does nothing
    // while it is empty.
    static std::function<void()> hook;
    return hook;
}

bool IsEditState(DataSetState s) {
    return s == DataSetState::Edit || s == DataSetState::Insert || s == DataSetState::SetKey;
}

// Only ASCII letters change; every other byte is left as it is.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// Whether the field's value equals the wanted value.
bool Matches(const TField& field, const Variant& wanted, unsigned options) {
    try {
        // An empty wanted value matches only a null field; a null field also matches an empty
        // string.
        if (std::holds_alternative<std::monostate>(wanted)) return field.IsNull();
        if (const auto* text = std::get_if<std::string>(&wanted)) {
            if (field.IsNull()) return text->empty();
            std::string have = field.AsString();
            std::string want = *text;
            if (options & LocateCaseInsensitive) {
                have = Upper(have);
                want = Upper(want);
            }
            // Partial key compares a prefix: "abc" against "AB" under LocateCaseInsensitive
            // becomes "ABC" against "AB" and matches; a field value shorter than the key never
            // matches.
            if (options & LocatePartialKey) return have.compare(0, want.size(), want) == 0;
            return have == want;
        }
        // For integer, double and bool values a null field never matches; a wanted value of any
        // other kind ends in false.
        if (field.IsNull()) return false;
        if (const auto* i = std::get_if<int32_t>(&wanted)) return field.AsInteger() == *i;
        if (const auto* d = std::get_if<double>(&wanted)) return field.AsFloat() == *d;
        if (const auto* b = std::get_if<bool>(&wanted)) return field.AsBoolean() == *b;
    } catch (const EDatabaseError&) {
        // A value that the field cannot be read as does not match.
    }
    return false;
}

// Date, time and date-time fields all come back through AsDateTime; types not listed come back as
// text.
Variant FieldValue(const TField& field) {
    if (field.IsNull()) return std::monostate{};
    switch (field.DataType()) {
        case FieldType::Integer: return field.AsInteger();
        case FieldType::Float: return field.AsFloat();
        case FieldType::Boolean: return field.AsBoolean();
        case FieldType::Date:
        case FieldType::Time:
        case FieldType::DateTime: return field.AsDateTime();
        default: return field.AsString();
    }
}

}  // namespace

void SetProcessMessages(std::function<void()> processMessages) {
    ProcessMessagesHook() = std::move(processMessages);
}

void ProcessMessages() {
    if (ProcessMessagesHook()) ProcessMessagesHook()();
}

// ---- Life ------------------------------------------------------------------------

TDataSet::TDataSet() = default;

TDataSet::~TDataSet() {
    // The class below closes the dataset in its own destructor: its hooks are
    // gone by now. Views are told that the dataset went away.
    state_ = DataSetState::Inactive;
    // Each source's dataSet_ is cleared before its state changes, so its links find no dataset
    // when they react.
    std::vector<TDataSource*> sources = dataSources_;
    dataSources_.clear();
    for (TDataSource* source : sources) {
        source->dataSet_ = nullptr;
        source->SetState(DataSetState::Inactive);
    }
    fields_.Clear();
}

bool TDataSet::Active() const { return state_ != DataSetState::Inactive; }

void TDataSet::SetActive(bool value) {
    // Ignored while a cursor is being opened, so a hook that toggles Active during opening does
    // nothing.
    if (cursorOpening_ || value == Active()) return;
    if (value)
        OpenDataSet();
    else
        CloseDataSet();
}

void TDataSet::OpenCursor(bool infoQuery) {
    // With infoQuery only the field definitions are read; no records are opened.
    if (infoQuery)
        InternalInitFieldDefs();
    else
        InternalOpen();
}

void TDataSet::CloseCursor() { InternalClose(); }

void TDataSet::OpenDataSet() {
    DoBeforeOpen();
    // cursorOpening_ lets UpdateBufferCount work while buffers_ is still empty, and stops
    // SetActive from re-entering.
    cursorOpening_ = true;
    // Fields count as defaults only when none existed before opening; those are destroyed again on
    // close or on failure.
    defaultFields_ = fields_.Count() == 0;
    try {
        OpenCursor(false);
        ownCalcBuffer_ = AllocRecordBuffer();
        calcBuffer_ = ownCalcBuffer_;
        tempBuffer_ = AllocRecordBuffer();
        ClearBuffers();
        // Zero forces SetBufferCount to allocate the buffers and fill the window from the cursor;
        // the state is still Inactive, so it sends no DataSetChange.
        bufferCount_ = 0;
        SetBufferCount(LinkBufferCount());
        bof_ = true;
        // bof_ always holds after opening; eof_ only when no record was fetched.
        eof_ = recordCount_ == 0;
    } catch (...) {
        // On any failure the cursor is closed, buffers freed, default fields dropped and counters
        // reset, and then the first exception propagates.
        cursorOpening_ = false;
        try {
            if (IsCursorOpen()) CloseCursor();
        } catch (...) {
            // The first failure is the one reported.
        }
        FreeBuffers();
        if (defaultFields_) DestroyFields();
        ClearBuffers();
        throw;
    }
    cursorOpening_ = false;
    SetState(DataSetState::Browse);
    DoAfterOpen();
    // AfterScroll fires only when there is a current record.
    if (!IsEmpty()) DoAfterScroll();
}

void TDataSet::CloseDataSet() {
    DoBeforeClose();
    // The state goes Inactive before the cursor closes, so views let go first.
    SetState(DataSetState::Inactive);
    struct Cleanup {
        TDataSet& ds;
        ~Cleanup() {
            ds.FreeBuffers();
            if (ds.defaultFields_) ds.DestroyFields();
            ds.ClearBuffers();
        }
    };
    {
        // Cleanup's destructor frees buffers and fields even when CloseCursor throws.
        Cleanup cleanup{*this};
        CloseCursor();
    }
    DoAfterClose();
}

void TDataSet::FreeBuffers() {
    for (RecordBuffer& buffer : buffers_)
        if (buffer != nullptr) FreeRecordBuffer(buffer);
    buffers_.clear();
    bufferCount_ = 0;
    // calcBuffer_ can point at the temp buffer or at a window buffer, so only ownCalcBuffer_ is
    // freed and calcBuffer_ is just cleared.
    if (ownCalcBuffer_ != nullptr) FreeRecordBuffer(ownCalcBuffer_);
    if (tempBuffer_ != nullptr) FreeRecordBuffer(tempBuffer_);
    ownCalcBuffer_ = nullptr;
    calcBuffer_ = nullptr;
    tempBuffer_ = nullptr;
}

// Empty when the active index is past the filled rows, which holds after ClearBuffers (0 >= 0).
bool TDataSet::IsEmpty() const { return activeRecord_ >= recordCount_; }

void TDataSet::CheckActive() const {
    if (!Active()) throw EDatabaseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckInactive() const {
    if (Active()) throw EDatabaseError("Cannot perform this operation on an open dataset");
}

void TDataSet::CheckCanModify() const {
    if (!CanModify()) throw EDatabaseError("Cannot modify a read-only dataset");
}

// ---- The window of buffers ----------------------------------------------------------

RecordBuffer TDataSet::ActiveBuffer() const {
    if (buffers_.empty()) return nullptr;
    // buffers_ holds bufferCount_ + 1 entries; the last one is the spare used for fetching.
    return buffers_[static_cast<size_t>(activeRecord_)];
}

void TDataSet::ClearBuffers() {
    recordCount_ = 0;
    activeRecord_ = 0;
    // Buffers stay allocated and only the counts go back; currentRecord_ -1 marks that no buffer
    // is known to hold the cursor's record.
    currentRecord_ = -1;
    bof_ = true;
    eof_ = true;
}

void TDataSet::ActivateBuffers() {
    recordCount_ = 1;
    activeRecord_ = 0;
    currentRecord_ = 0;
    bof_ = false;
    eof_ = false;
}

void TDataSet::MoveBuffer(int from, int to) {
    if (from == to) return;
    auto begin = buffers_.begin();
    // Moves one buffer and shifts those between: [a,b,c,d] with 0 to 3 becomes [b,c,d,a], with 3
    // to 0 becomes [d,a,b,c].
    if (from < to)
        std::rotate(begin + from, begin + from + 1, begin + to + 1);
    else
        std::rotate(begin + to, begin + from, begin + from + 1);
}

void TDataSet::SetCurrentRecord(int index) {
    if (currentRecord_ == index) return;
    // Puts the cursor on the buffer's record; the Bof and Eof flags send it to the first or the
    // last record instead.
    RecordBuffer buffer = buffers_[static_cast<size_t>(index)];
    switch (GetBookmarkFlag(buffer)) {
        case BookmarkFlag::Current:
        case BookmarkFlag::Inserted: InternalSetToRecord(buffer); break;
        case BookmarkFlag::Bof: InternalFirst(); break;
        case BookmarkFlag::Eof: InternalLast(); break;
    }
    currentRecord_ = index;
}

// Does nothing on an empty window.
void TDataSet::UpdateCursorPos() {
    if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

bool TDataSet::GetNextRecord() {
    GetMode mode = GetMode::Next;
    if (recordCount_ > 0) {
        // The cursor is set on the last row, so the Next read fetches the record after it.
        SetCurrentRecord(recordCount_ - 1);
        if (state_ == DataSetState::Insert && currentRecord_ == activeRecord_ &&
            GetBookmarkFlag(ActiveBuffer()) == BookmarkFlag::Current)
            mode = GetMode::Current;
    }
    // The record lands in buffers_[recordCount_], the spare or the next free slot.
    const bool ok = GetRecord(buffers_[static_cast<size_t>(recordCount_)], mode, true) == GetResult::Ok;
    if (ok) {
        // The first record activates one row; with room the row is added; in a full window row 0
        // is rotated to the end to become the spare, so every row index drops by one while
        // activeRecord_ keeps its value.
        if (recordCount_ == 0)
            ActivateBuffers();
        else if (recordCount_ < bufferCount_)
            ++recordCount_;
        else
            MoveBuffer(0, recordCount_);
        currentRecord_ = recordCount_ - 1;
    } else {
        // After a failed fetch CursorPosChanged is called and the window stays as it was.
        CursorPosChanged();
    }
    return ok;
}

bool TDataSet::GetPriorRecord() {
    if (recordCount_ > 0) SetCurrentRecord(0);
    const bool ok = GetRecord(buffers_[static_cast<size_t>(recordCount_)], GetMode::Prior, true) == GetResult::Ok;
    if (ok) {
        if (recordCount_ == 0) {
            ActivateBuffers();
        } else {
            // The fetched record moves from the spare slot to the front; in a full window the last
            // row drops into the spare slot and activeRecord_ keeps its index, which now holds the
            // record one earlier.
            MoveBuffer(recordCount_, 0);
            if (recordCount_ < bufferCount_) {
                ++recordCount_;
                ++activeRecord_;
            }
        }
        currentRecord_ = 0;
    } else {
        CursorPosChanged();
    }
    return ok;
}

int TDataSet::GetNextRecords() {
    int n = 0;
    while (recordCount_ < bufferCount_ && GetNextRecord()) ++n;
    return n;
}

int TDataSet::GetPriorRecords() {
    int n = 0;
    while (recordCount_ < bufferCount_ && GetPriorRecord()) ++n;
    return n;
}

// The largest BufferCount of any link of any source, at least 1 and at most kMaxBufferCount.
int TDataSet::LinkBufferCount() const {
    int count = 1;
    for (const TDataSource* source : dataSources_)
        for (const TDataLink* link : source->DataLinks()) count = std::max(count, link->BufferCount());
    return std::min(count, kMaxBufferCount);
}

void TDataSet::UpdateBufferCount() {
    if (buffers_.empty() && !cursorOpening_) return;   // closed: counted at the next open
    if (!IsCursorOpen()) return;
    SetBufferCount(LinkBufferCount());
}

void TDataSet::SetBufferCount(int count) {
    count = std::clamp(count, 1, kMaxBufferCount);
    // The same count with a built window is a no-op; an empty buffers_ is always built.
    if (count == bufferCount_ && !buffers_.empty()) return;
    bool changed = false;
    // Fewer rows: keep the active row inside the window, dropping rows above
    // it first, then rows below it.
    if (recordCount_ > count) {
        // Example: 5 rows, active 4, new count 3: drop = 4 - 2 = 2, so rows 0 and 1 are rotated
        // out, the active index becomes 2 and 3 rows remain.
        const int drop = std::max(0, activeRecord_ - (count - 1));
        for (int i = 0; i < drop; ++i) MoveBuffer(0, bufferCount_);
        activeRecord_ -= drop;
        recordCount_ -= drop;
        // currentRecord_ shifts with the rows, or becomes -1 when its row was dropped.
        if (currentRecord_ >= 0) currentRecord_ = currentRecord_ >= drop ? currentRecord_ - drop : -1;
        if (recordCount_ > count) recordCount_ = count;
        if (currentRecord_ >= count) currentRecord_ = -1;
        changed = true;
    }
    const size_t wanted = static_cast<size_t>(count) + 1;   // the spare at the end
    // Extra buffers are freed from the back, which after the rotation holds the dropped rows.
    while (buffers_.size() > wanted) {
        RecordBuffer buffer = buffers_.back();
        buffers_.pop_back();
        if (buffer != nullptr) FreeRecordBuffer(buffer);
    }
    while (buffers_.size() < wanted) buffers_.push_back(AllocRecordBuffer());
    const bool growing = count > bufferCount_;
    bufferCount_ = count;
    // When growing, records after the window are fetched first, then records before it.
    if (growing && IsCursorOpen()) {
        if (GetNextRecords() > 0) changed = true;
        if (GetPriorRecords() > 0) changed = true;
    }
    // Views hear DataSetChange only when rows changed and the dataset is open.
    if (changed && state_ != DataSetState::Inactive) DataEvent(DE::DataSetChange, 0);
}

// ---- Moving ---------------------------------------------------------------------------

void TDataSet::First() {
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    try {
        InternalFirst();
        GetNextRecord();
        GetNextRecords();
    } catch (...) {
        bof_ = true;
        DataEvent(DE::DataSetChange, 0);
        throw;
    }
    // bof_ is set after the fetches because ActivateBuffers clears it; views hear DataSetChange
    // even when fetching throws.
    bof_ = true;
    DataEvent(DE::DataSetChange, 0);
    DoAfterScroll();
}

void TDataSet::Last() {
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    try {
        InternalLast();
        GetPriorRecord();
        GetPriorRecords();
    } catch (...) {
        eof_ = true;
        DataEvent(DE::DataSetChange, 0);
        throw;
    }
    // eof_ is set last for the same reason, since ActivateBuffers clears it.
    eof_ = true;
    DataEvent(DE::DataSetChange, 0);
    DoAfterScroll();
}

void TDataSet::Next() { MoveBy(1); }

void TDataSet::Prior() { MoveBy(-1); }

int TDataSet::MoveBy(int distance) {
    CheckBrowseMode();
    int moved = 0;
    DoBeforeScroll();
    // Moving toward an end already reached, or a distance of 0, moves nothing and returns 0.
    if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
        bof_ = false;
        eof_ = false;
        const int oldRecordCount = recordCount_;
        int scroll = 0;   // how far the rows moved inside the window
        // Views get DataSetChange when the number of rows changed, otherwise a scroll by how far
        // the rows shifted; they are told even when a fetch throws.
        auto tell = [&] {
            if (recordCount_ != oldRecordCount)
                DataEvent(DE::DataSetChange, 0);
            else
                DataEvent(DE::DataSetScroll, scroll);
        };
        try {
            while (distance > 0) {
                if (activeRecord_ < recordCount_ - 1) {
                    ++activeRecord_;
                } else {
                    const int before = recordCount_;
                    if (!GetNextRecord()) {
                        eof_ = true;
                        break;
                    }
                    // A window that grew puts the active row on the new last row; a full one
                    // shifted every row up by one, counted as -1.
                    if (recordCount_ > before)
                        activeRecord_ = recordCount_ - 1;
                    else
                        --scroll;
                }
                --distance;
                ++moved;
            }
            while (distance < 0) {
                if (activeRecord_ > 0) {
                    --activeRecord_;
                } else {
                    const int before = recordCount_;
                    if (!GetPriorRecord()) {
                        bof_ = true;
                        break;
                    }
                    if (recordCount_ > before) activeRecord_ = 0;
                    // Each record fetched before the window counts +1.
                    ++scroll;
                }
                ++distance;
                --moved;
            }
        } catch (...) {
            tell();
            throw;
        }
        tell();
        DoAfterScroll();
    }
    // moved is signed: MoveBy(5) on the last row with two records after it returns 2 and sets
    // eof_.
    return moved;
}

void TDataSet::Refresh() {
    CheckBrowseMode();
    // The cursor goes to the active row before InternalRefresh, and the window is rebuilt from it
    // even if refreshing throws.
    UpdateCursorPos();
    try {
        InternalRefresh();
    } catch (...) {
        Resync(ResyncNone);
        throw;
    }
    Resync(ResyncNone);
}

void TDataSet::Resync(unsigned options) {
    if (buffers_.empty()) return;
    // The record under the cursor is read into the spare slot.
    RecordBuffer spare = buffers_[static_cast<size_t>(recordCount_)];
    if (options & ResyncExact) {
        CursorPosChanged();
        // With ResyncExact that record must still exist; otherwise the current, next and prior
        // records are tried in turn, and when none exists the window is emptied.
        if (GetRecord(spare, GetMode::Current, true) != GetResult::Ok) throw EDatabaseError("Record not found");
    } else if (GetRecord(spare, GetMode::Current, false) != GetResult::Ok &&
               GetRecord(spare, GetMode::Next, false) != GetResult::Ok &&
               GetRecord(spare, GetMode::Prior, false) != GetResult::Ok) {
        ClearBuffers();
        DataEvent(DE::DataSetChange, 0);
        return;
    }
    // Rows to fetch before the active one: the middle of the window with ResyncCenter (5 rows give
    // 2), otherwise its old index, so it keeps its place in the window.
    int before = (options & ResyncCenter) ? (bufferCount_ - 1) / 2 : activeRecord_;
    // The fetched record moves to the front as the single active row; the window then grows
    // backwards by up to before rows, then fills forward and backward.
    MoveBuffer(recordCount_, 0);
    ActivateBuffers();
    try {
        while (before > 0 && GetPriorRecord()) --before;
        GetNextRecords();
        GetPriorRecords();
    } catch (...) {
        DataEvent(DE::DataSetChange, 0);
        throw;
    }
    DataEvent(DE::DataSetChange, 0);
}

// ---- Editing ----------------------------------------------------------------------------

void TDataSet::CheckBrowseMode() {
    CheckActive();
    // Views first get CheckBrowseMode; an edit is then posted when modified, otherwise cancelled,
    // and SetKey is ended by Post.
    DataEvent(DE::CheckBrowseMode, 0);
    switch (state_) {
        case DataSetState::Edit:
        case DataSetState::Insert:
            UpdateRecord();
            if (modified_)
                Post();
            else
                Cancel();
            break;
        case DataSetState::SetKey: Post(); break;
        default: break;
    }
}

void TDataSet::UpdateRecord() {
    if (!IsEditState(state_)) throw EDatabaseError("Dataset not in edit or insert mode");
    // Links answer this event with UpdateData, writing their pending values into the fields.
    DataEvent(DE::UpdateRecord, 0);
}

void TDataSet::BeginInsertAppend() {
    CheckBrowseMode();
    CheckCanModify();
    if (BeforeInsert) BeforeInsert(*this);
    DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
    // SetState clears modified_; OnNewRecord runs after it.
    SetState(DataSetState::Insert);
    try {
        DoOnNewRecord();
    } catch (...) {
        // If OnNewRecord throws, the insert is undone: cursor back on the active row, Browse again
        // and the window rebuilt.
        UpdateCursorPos();
        SetState(DataSetState::Browse);
        Resync(ResyncNone);
        throw;
    }
    // Values set by OnNewRecord do not count as changes.
    modified_ = false;
    DataEvent(DE::DataSetChange, 0);
    if (AfterInsert) AfterInsert(*this);
    DoAfterScroll();
}

void TDataSet::Insert() {
    BeginInsertAppend();
    // The active record's bookmark is taken before the spare moves in over its slot.
    std::vector<uint8_t> oldCurrent(static_cast<size_t>(bookmarkSize_));
    if (recordCount_ > 0 && bookmarkSize_ > 0) GetBookmarkData(ActiveBuffer(), oldCurrent.data());
    // The spare moves into the active slot and shifts the active row and those after it down; a
    // full window loses its last row into the spare.
    MoveBuffer(recordCount_, activeRecord_);
    CursorPosChanged();
    RecordBuffer buffer = ActiveBuffer();
    InternalInitRecord(buffer);
    ClearCalcFields(buffer);
    SetBookmarkFlag(buffer, BookmarkFlag::Inserted);
    // The new row takes the bookmark of the record it stands before, or the Bof flag in an empty
    // window.
    if (recordCount_ == 0)
        SetBookmarkFlag(buffer, BookmarkFlag::Bof);
    else if (bookmarkSize_ > 0)
        SetBookmarkData(buffer, oldCurrent.data());
    if (recordCount_ < bufferCount_) ++recordCount_;
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::Append() {
    BeginInsertAppend();
    // The new row sits alone in buffer 0 with the Eof flag; records before it are then fetched,
    // pushing it down so that it stays the active last row.
    ClearBuffers();
    RecordBuffer buffer = buffers_[0];
    InternalInitRecord(buffer);
    ClearCalcFields(buffer);
    SetBookmarkFlag(buffer, BookmarkFlag::Eof);
    recordCount_ = 1;
    bof_ = false;
    GetPriorRecords();
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::Edit() {
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) return;
    // An empty window turns Edit into Insert.
    if (recordCount_ == 0) {
        Insert();
        return;
    }
    CheckBrowseMode();
    CheckCanModify();
    if (BeforeEdit) BeforeEdit(*this);
    UpdateCursorPos();
    InternalEdit();
    CalculateFields(ActiveBuffer());
    SetState(DataSetState::Edit);
    DataEvent(DE::RecordChange, 0);
    if (AfterEdit) AfterEdit(*this);
}

void TDataSet::Post() {
    UpdateRecord();
    switch (state_) {
        case DataSetState::Edit:
        case DataSetState::Insert:
            DataEvent(DE::CheckBrowseMode, 0);
            if (BeforePost) BeforePost(*this);
            // Only an edited record needs the cursor moved onto it; after the post the window is
            // rebuilt around the cursor.
            if (state_ == DataSetState::Edit) UpdateCursorPos();
            InternalPost();
            SetState(DataSetState::Browse);
            Resync(ResyncNone);
            DoAfterPost();
            break;
        case DataSetState::SetKey: SetState(DataSetState::Browse); break;
        default: break;
    }
}

void TDataSet::Cancel() {
    switch (state_) {
        case DataSetState::Edit:
        case DataSetState::Insert: {
            DataEvent(DE::CheckBrowseMode, 0);
            if (BeforeCancel) BeforeCancel(*this);
            // Cancelling an insert removes a row, so the scroll hooks fire; cancelling an edit
            // does not fire them.
            const bool scrollEvents = state_ == DataSetState::Insert;
            if (scrollEvents) DoBeforeScroll();
            UpdateCursorPos();
            InternalCancel();
            SetState(DataSetState::Browse);
            Resync(ResyncNone);
            DoAfterCancel();
            if (scrollEvents) DoAfterScroll();
            break;
        }
        case DataSetState::SetKey: SetState(DataSetState::Browse); break;
        default: break;
    }
}

void TDataSet::Delete() {
    CheckActive();
    // In Insert or SetKey, Delete only cancels.
    if (state_ == DataSetState::Insert || state_ == DataSetState::SetKey) {
        Cancel();
        return;
    }
    if (recordCount_ == 0) throw EDatabaseError("Cannot perform this operation on an empty dataset");
    CheckCanModify();
    DataEvent(DE::CheckBrowseMode, 0);
    if (BeforeDelete) BeforeDelete(*this);
    DoBeforeScroll();
    UpdateCursorPos();
    InternalDelete();
    SetState(DataSetState::Browse);
    Resync(ResyncNone);
    if (AfterDelete) AfterDelete(*this);
    DoAfterScroll();
}

// ---- Bookmarks ----------------------------------------------------------------------------

Bookmark TDataSet::GetBookmark() const {
    Bookmark bookmark;
    // Empty when no record is current: closed, empty, no bookmark size, or the active row flagged
    // other than Current.
    const bool available = (state_ == DataSetState::Browse || state_ == DataSetState::Edit ||
                            state_ == DataSetState::Insert) &&
                           !IsEmpty() && bookmarkSize_ > 0 &&
                           GetBookmarkFlag(ActiveBuffer()) == BookmarkFlag::Current;
    if (available) {
        bookmark.resize(static_cast<size_t>(bookmarkSize_));
        GetBookmarkData(ActiveBuffer(), bookmark.data());
    }
    return bookmark;
}

void TDataSet::GotoBookmark(const Bookmark& bookmark) {
    // An empty bookmark is ignored; one of the wrong size throws before anything moves.
    if (bookmark.empty()) return;
    if (static_cast<int>(bookmark.size()) != bookmarkSize_) throw EDatabaseError("Invalid bookmark");
    CheckBrowseMode();
    DoBeforeScroll();
    InternalGotoBookmark(bookmark.data());
    Resync(ResyncExact | ResyncCenter);
    DoAfterScroll();
}

int TDataSet::CompareBookmarks(const Bookmark& a, const Bookmark& b) const {
    // A missing bookmark sorts last.
    if (a.empty() && b.empty()) return 0;
    if (a.empty()) return 1;
    if (b.empty()) return -1;
    const size_t n = std::min(a.size(), b.size());
    int order = std::memcmp(a.data(), b.data(), n);
    // Equal prefixes order by length: {1,2} sorts before {1,2,0}.
    if (order == 0) order = a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// This class treats no bookmark as valid.
bool TDataSet::BookmarkValid(const Bookmark&) const { return false; }

// ---- Search ---------------------------------------------------------------------------------

std::vector<TField*> TDataSet::FieldList(const std::string& names) const {
    std::vector<TField*> list;
    size_t start = 0;
    // Splits on ';' and trims spaces; empty pieces are skipped, so "A; ;B" gives A and B and ""
    // gives none; an unknown name throws.
    while (start <= names.size()) {
        size_t end = names.find(';', start);
        if (end == std::string::npos) end = names.size();
        std::string name = names.substr(start, end - start);
        while (!name.empty() && name.front() == ' ') name.erase(name.begin());
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (!name.empty()) list.push_back(&FieldByName(name));
        start = end + 1;
    }
    return list;
}

// Walks the records from the first one with the temporary buffer, the
// fields reading it, and stops on the first match; the window stays as it
// is, the cursor below stands on the match (or past the end).
bool TDataSet::SilentFind(const std::vector<TField*>& fields, const std::vector<Variant>& values, unsigned options,
                          TField* resultField, Variant* result) {
    if (fields.empty() || fields.size() != values.size())
        throw EDatabaseError("Field names and values of a search do not pair up");
    // The temporary state raises disableCount_, so the walk sends nothing to the views.
    const DataSetState saved = SetTempState(DataSetState::CalcFields);
    struct Restore {
        TDataSet& ds;
        DataSetState saved;
        ~Restore() {
            ds.RestoreState(saved);
            // The destructor restores the state and calls CursorPosChanged, both on return and
            // when a read throws.
            ds.CursorPosChanged();
        }
    } restore{*this, saved};
    InternalFirst();
    while (GetRecord(tempBuffer_, GetMode::Next, true) == GetResult::Ok) {
        // calcBuffer_ follows the temp buffer while the CalcFields state lasts; RestoreState
        // points it back.
        calcBuffer_ = tempBuffer_;
        bool all = true;
        for (size_t i = 0; i < fields.size() && all; ++i) all = Matches(*fields[i], values[i], options);
        if (all) {
            if (resultField != nullptr && result != nullptr) *result = FieldValue(*resultField);
            return true;
        }
    }
    return false;
}

bool TDataSet::Locate(const std::string& keyFields, const std::vector<Variant>& keyValues, unsigned options) {
    CheckBrowseMode();
    std::vector<TField*> fields = FieldList(keyFields);
    DoBeforeScroll();
    const bool found = SilentFind(fields, keyValues, options, nullptr, nullptr);
    // found_ records the outcome either way; the window moves only on a match, rebuilt and
    // centered on it.
    found_ = found;
    if (found) {
        Resync(ResyncExact | ResyncCenter);
        DoAfterScroll();
    }
    return found;
}

Variant TDataSet::Lookup(const std::string& keyFields, const std::vector<Variant>& keyValues,
                         const std::string& resultFields) {
    CheckBrowseMode();
    std::vector<TField*> fields = FieldList(keyFields);
    std::vector<TField*> results = FieldList(resultFields);
    // Exactly one result field; a key that is not found leaves the result empty (monostate).
    if (results.size() != 1) throw EDatabaseError("A lookup returns the value of one field");
    Variant value;
    SilentFind(fields, keyValues, LocateNone, results[0], &value);
    return value;
}

// ---- Views ------------------------------------------------------------------------------------

void TDataSet::DisableControls() {
    // Only the outermost call records the state and resets the event to replay.
    if (disableCount_ == 0) {
        disableState_ = state_;
        enableEvent_ = DE::DataSetChange;
    }
    ++disableCount_;
}

void TDataSet::EnableControls() {
    if (disableCount_ == 0) return;
    if (--disableCount_ > 0) return;
    // At the last matching EnableControls, views hear of a state change missed meanwhile, then get
    // one DataSetChange or LayoutChange if the dataset was open before and still is.
    if (disableState_ != state_) DataEvent(DE::UpdateState, 0);
    if (disableState_ != DataSetState::Inactive && state_ != DataSetState::Inactive) DataEvent(enableEvent_, 0);
}

void TDataSet::AddDataSource(TDataSource* source) {
    if (source == nullptr || std::find(dataSources_.begin(), dataSources_.end(), source) != dataSources_.end())
        return;
    dataSources_.push_back(source);
    UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
    auto it = std::find(dataSources_.begin(), dataSources_.end(), source);
    if (it == dataSources_.end()) return;
    dataSources_.erase(it);
    UpdateBufferCount();
}

void TDataSet::DataEventToSources(dataset::DataEvent event, intptr_t info) {
    if (disableCount_ == 0) {
        // A copy, so handlers may remove sources; removed ones are skipped.
        std::vector<TDataSource*> sources = dataSources_;
        for (TDataSource* source : sources)
            if (std::find(dataSources_.begin(), dataSources_.end(), source) != dataSources_.end())
                source->DataEvent(event, info);
    } else if ((event == DE::UpdateState && state_ == DataSetState::Inactive) || event == DE::LayoutChange) {
        // While disabled, events are dropped; closing or a layout change raises the replayed event
        // to LayoutChange.
        enableEvent_ = DE::LayoutChange;
    }
}

void TDataSet::DataEvent(dataset::DataEvent event, intptr_t info) {
    if (event == DE::FieldChange) {
        const auto* field = reinterpret_cast<const TField*>(info);
        // Only data and internal calculated fields mark the record modified.
        if (field != nullptr && (field->Kind == FieldKind::Data || field->Kind == FieldKind::InternalCalc))
            modified_ = true;
        // Calculated fields are recomputed on every field change except in SetKey.
        if (state_ != DataSetState::SetKey && calcFieldsSize_ > 0 && ActiveBuffer() != nullptr)
            CalculateFields(ActiveBuffer());
    }
    DataEventToSources(event, info);
}

void TDataSet::FieldDataChanged(TField& field) {
    // Writes made during calculation, filtering or NewValue raise no events, so OnCalcFields
    // setting fields does not recurse.
    if (state_ == DataSetState::CalcFields || state_ == DataSetState::InternalCalc ||
        state_ == DataSetState::Filter || state_ == DataSetState::NewValue)
        return;
    DataEvent(DE::FieldChange, reinterpret_cast<intptr_t>(&field));
    if (field.OnChange) field.OnChange(field);
}

std::string TDataSet::GetMemoText(const TField&) const { return std::string(); }

void TDataSet::SetMemoText(TField& field, const std::string&) {
    throw EDatabaseError("Field '" + field.DisplayName() + "' cannot be modified");
}

// ---- States and events ---------------------------------------------------------------------

void TDataSet::SetState(DataSetState value) {
    if (state_ == value) return;
    state_ = value;
    // Every real state change clears modified_.
    modified_ = false;
    DataEvent(DE::UpdateState, 0);
}

// SetTempState and RestoreState must pair: the temporary state sends no UpdateState and keeps
// events from views by raising disableCount_.
DataSetState TDataSet::SetTempState(DataSetState value) {
    const DataSetState old = state_;
    state_ = value;
    ++disableCount_;
    return old;
}

void TDataSet::RestoreState(DataSetState saved) {
    state_ = saved;
    if (disableCount_ > 0) --disableCount_;
    // calcBuffer_ goes back to the dataset's own calc buffer unless the restored state is
    // CalcFields itself.
    if (state_ != DataSetState::CalcFields) calcBuffer_ = ownCalcBuffer_;
}

void TDataSet::CalculateFields(RecordBuffer buffer) {
    if (calcFieldsSize_ <= 0 || buffer == nullptr) return;
    const DataSetState saved = state_;
    // The destructor restores state and calc buffer even when OnCalcFields throws; when the saved
    // state was already CalcFields, calcBuffer_ is left on this buffer.
    struct Restore {
        TDataSet& ds;
        DataSetState saved;
        ~Restore() {
            ds.state_ = saved;
            if (saved != DataSetState::CalcFields) ds.calcBuffer_ = ds.ownCalcBuffer_;
        }
    } restore{*this, saved};
    state_ = DataSetState::CalcFields;
    calcBuffer_ = buffer;
    ClearCalcFields(buffer);
    if (OnCalcFields) OnCalcFields(*this);
}

void TDataSet::DoOnNewRecord() {
    if (OnNewRecord) OnNewRecord(*this);
}

void TDataSet::DoBeforeOpen() {
    if (BeforeOpen) BeforeOpen(*this);
}

void TDataSet::DoAfterOpen() {
    if (AfterOpen) AfterOpen(*this);
}

void TDataSet::DoBeforeClose() {
    if (BeforeClose) BeforeClose(*this);
}

void TDataSet::DoAfterClose() {
    if (AfterClose) AfterClose(*this);
}

void TDataSet::DoAfterScroll() {
    if (AfterScroll) AfterScroll(*this);
}

void TDataSet::DoBeforeScroll() {
    if (BeforeScroll) BeforeScroll(*this);
}

void TDataSet::DoAfterCancel() {
    if (AfterCancel) AfterCancel(*this);
}

void TDataSet::DoAfterPost() {
    if (AfterPost) AfterPost(*this);
}

// ---- Fields -----------------------------------------------------------------------------------

TField* TDataSet::FindField(const std::string& name) const { return fields_.Find(name); }

TField& TDataSet::FieldByName(const std::string& name) const {
    TField* field = fields_.Find(name);
    if (field == nullptr) throw EDatabaseError("Field '" + name + "' not found");
    return *field;
}

TField& TDataSet::AddField(std::unique_ptr<TField> field) {
    // Fields can be added only while closed; the first one added replaces any default fields.
    CheckInactive();
    if (defaultFields_) {
        DestroyFields();
        defaultFields_ = false;
    }
    return fields_.Add(std::move(field), this);
}

void TDataSet::DestroyFields() { fields_.Clear(); }

std::unique_ptr<TField> TDataSet::MakeField(const TFieldDef& def) {
    switch (def.DataType) {
        case FieldType::String: return std::make_unique<TStringField>(def.Size);
        case FieldType::Integer: return std::make_unique<TIntegerField>();
        case FieldType::Float: return std::make_unique<TFloatField>();
        case FieldType::Boolean: return std::make_unique<TBooleanField>();
        case FieldType::Date: return std::make_unique<TDateField>();
        case FieldType::Time: return std::make_unique<TTimeField>();
        case FieldType::DateTime: return std::make_unique<TDateTimeField>();
        case FieldType::Memo: return std::make_unique<TMemoField>();
        // Types without a field class throw.
        default: throw EDatabaseError("Field '" + def.Name + "' is of an unknown type");
    }
}

void TDataSet::CreateFields() {
    for (const TFieldDef& def : fieldDefs_) {
        // Fields already present under the same name are kept; only missing ones are created.
        if (fields_.Find(def.Name) != nullptr) continue;
        std::unique_ptr<TField> field = MakeField(def);
        field->FieldName = def.Name;
        field->Required = def.Required;
        fields_.Add(std::move(field), this);
    }
}

void TDataSet::BindFields(bool binding) {
    int calcSize = 0;
    for (const auto& field : fields_) {
        if (!binding) {
            // Unbinding sets data fields' numbers to 0 and leaves calcFieldsSize_ as it was.
            if (field->Kind == FieldKind::Data) field->fieldNo_ = 0;
            continue;
        }
        if (field->Kind == FieldKind::Data) {
            const TFieldDef* def = fieldDefs_.Find(field->FieldName);
            if (def == nullptr) throw EDatabaseError("Field '" + field->FieldName + "' not found");
            // A data field needs a definition with the same name and the same type.
            if (def->DataType != field->DataType())
                throw EDatabaseError("Type mismatch for field '" + field->FieldName + "'");
            field->fieldNo_ = def->FieldNo;
        } else {
            // Calculated, lookup and internal calculated fields live in the
            // calculated-fields segment: a flag byte and the value each.
            field->fieldNo_ = -(field->index_ + 1);
            field->Offset = calcSize;
            calcSize += 1 + field->DataSize();
        }
    }
    if (binding) calcFieldsSize_ = calcSize;
}

}  // namespace dataset
