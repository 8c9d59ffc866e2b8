// A small in-memory dataset for the framework's tests: a vector of rows, each
// with a stable id that serves as its bookmark. Rows hold each field's native
// data after a "has a value" byte. A data link and an event log record what
// the framework tells.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dataset.h"

namespace dstest {

using namespace dataset;

// One column of a TMemDataSet; size is used for String columns only (their text length) and is
// passed unchanged to the field definitions.
struct Column {
    std::string name;
    FieldType type;
    int size = 0;
};

// Each record buffer holds the row data (dataSize_ bytes), then the calculated fields
// (CalcFieldsSize()), then 9 info bytes: the row id (4), the bookmark flag (1) and the bookmark
// (4, again the row id). pos_ is the cursor: -1 before the first row, rows_.size() past the last.
class TMemDataSet : public TDataSet {
public:
    // Each column takes one "has a value" byte plus its data. For NAME C 10 and QTY integer: NAME
    // at offset 0 takes 1+11 = 12 bytes, QTY at offset 12 takes 1+4 = 5, so dataSize_ is 17.
    explicit TMemDataSet(std::vector<Column> columns) : columns_(std::move(columns)) {
        int offset = 0;
        for (const Column& c : columns_) {
            offsets_.push_back(offset);
            offset += 1 + DataSizeOf(c);
        }
        dataSize_ = offset;
    }
    // Calling Close here rather than leaving it to the base destructor keeps the virtual calls
    // made during Close going to this class's overrides.
    ~TMemDataSet() override { Close(); }

    // Read only in InternalOpen, so a change takes effect at the next open.
    bool ReadOnlyDataSet = false;
    bool FailNextPost = false;   // the next InternalPost raises
    int Fetches = 0;   // GetRecord calls that filled a buffer

    // ---- Rows (before or after opening) -------------------------------------
    // Adds a row from texts, one per column ("" for no value), written through
    // a scratch buffer in the fields' native forms.
    void AddRow(const std::vector<std::string>& values) {
        // Ids come from nextId_ and are never reused, so a deleted row's bookmark never matches a
        // later row.
        Row row;
        row.id = nextId_++;
        // Zero-filling leaves every column without a value until PutText sets its flag byte.
        row.data.assign(static_cast<size_t>(dataSize_), 0);
        // Extra texts are ignored; missing ones leave their columns without a value.
        for (size_t i = 0; i < columns_.size() && i < values.size(); ++i) PutText(row.data.data(), i, values[i]);
        rows_.push_back(std::move(row));
    }
    size_t RowCount() const { return rows_.size(); }
    // The text of column i of row r as stored (for checking posts).
    std::string StoredText(size_t r, size_t i) const {
        // Reads rows_ directly, so it shows what was committed, not what a record buffer holds.
        const uint8_t* p = rows_[r].data.data() + offsets_[i];
        if (p[0] == 0) return "<null>";
        if (columns_[i].type == FieldType::String) return std::string(reinterpret_cast<const char*>(p + 1));
        if (columns_[i].type == FieldType::Integer) {
            int32_t v;
            std::memcpy(&v, p + 1, 4);
            return std::to_string(v);
        }
        // Types other than String and Integer are not decoded.
        return "<value>";
    }
    int32_t IdAt(size_t r) const { return rows_[r].id; }
    int CursorPos() const { return pos_; }

    // ---- Record number and count ---------------------------------------------
    int32_t RecNo() const override {
        // Returns 0 unless the buffer is on a stored row (flag Current). Otherwise the id is
        // looked up: a row with id 102 at index 2 gives 3.
        if (!Active() || IsEmpty()) return 0;
        // While calculated fields are being computed, the record in question is in CalcBuffer, not
        // the active buffer.
        RecordBuffer b = State() == DataSetState::CalcFields ? CalcBuffer() : ActiveBuffer();
        if (Flag(b) != BookmarkFlag::Current) return 0;
        return IndexOf(Id(b)) + 1;
    }
    void SetRecNo(int32_t value) override {
        CheckBrowseMode();
        // An unchanged number returns before the scroll events fire.
        if (value == RecNo()) return;
        DoBeforeScroll();
        // Out-of-range numbers are clamped: with 10 rows, 0 goes to index 0 and 50 to index 9.
        pos_ = std::clamp(value - 1, 0, static_cast<int>(rows_.size()) - 1);
        Resync(ResyncCenter);
        DoAfterScroll();
    }
    int32_t RecordCount() const override { return Active() ? static_cast<int32_t>(rows_.size()) : 0; }

    int CompareBookmarks(const Bookmark& a, const Bookmark& b) const override {
        // Bookmarks are 4-byte row ids. They compare by the rows' present indexes, so a row
        // inserted near the top with a high id still sorts first; an id no longer stored gives -1
        // and sorts before every row.
        if (a.empty() || b.empty()) return TDataSet::CompareBookmarks(a, b);
        int x = IndexOf(Get32(a.data())), y = IndexOf(Get32(b.data()));
        return x < y ? -1 : x > y ? 1 : 0;
    }
    bool BookmarkValid(const Bookmark& b) const override {
        // A bookmark becomes invalid once its row is deleted.
        return b.size() == 4 && IndexOf(Get32(b.data())) >= 0;
    }

    // ---- Field data ----------------------------------------------------------
    bool GetFieldData(const TField& field, void* buffer) const override {
        // Null in Browse on an empty dataset and in states other than Browse, Edit, Insert and
        // CalcFields.
        RecordBuffer record = FieldBuffer();
        if (record == nullptr) return false;
        // A positive FieldNo is a stored column found through offsets_; otherwise the field is
        // calculated and lives at field.Offset inside the area after the row data.
        const uint8_t* slot = field.FieldNo() > 0
                                  ? record + offsets_[static_cast<size_t>(field.FieldNo() - 1)]
                                  : record + dataSize_ + field.Offset;
        // With a null buffer the call only reports whether the field has a value.
        if (slot[0] == 0) return false;
        if (buffer != nullptr) std::memcpy(buffer, slot + 1, static_cast<size_t>(field.DataSize()));
        return true;
    }
    void SetFieldData(TField& field, const void* buffer) override {
        // Unlike GetFieldData, writes into the active buffer in every state other than CalcFields.
        RecordBuffer record = State() == DataSetState::CalcFields ? CalcBuffer() : ActiveBuffer();
        ASSERT_NE(record, nullptr);
        uint8_t* slot = field.FieldNo() > 0 ? record + offsets_[static_cast<size_t>(field.FieldNo() - 1)]
                                            : record + dataSize_ + field.Offset;
        // A null buffer marks the field as having no value and zeroes its data.
        slot[0] = buffer != nullptr ? 1 : 0;
        if (buffer != nullptr)
            std::memcpy(slot + 1, buffer, static_cast<size_t>(field.DataSize()));
        else
            std::memset(slot + 1, 0, static_cast<size_t>(field.DataSize()));
    }

    // Exposed for the tests.
    using TDataSet::ClearBuffers;
    using TDataSet::CurrentRecord;

protected:
    RecordBuffer AllocRecordBuffer() override {
        // Zero-filled, so a new buffer starts with every field empty and every info byte 0.
        return static_cast<RecordBuffer>(std::calloc(static_cast<size_t>(BufferSize()), 1));
    }
    void FreeRecordBuffer(RecordBuffer& buffer) override {
        std::free(buffer);
        buffer = nullptr;
    }
    GetResult GetRecord(RecordBuffer buffer, GetMode mode, bool) override {
        const int n = static_cast<int>(rows_.size());
        // pos_ never moves past -1 or n. With 3 rows and pos_ 2, Next makes pos_ 3 and returns
        // Eof; a further Next leaves it at 3.
        switch (mode) {
            case GetMode::Next:
                if (pos_ < n) ++pos_;
                if (pos_ >= n) return GetResult::Eof;
                break;
            case GetMode::Prior:
                if (pos_ >= 0) --pos_;
                if (pos_ < 0) return GetResult::Bof;
                break;
            case GetMode::Current:
                if (pos_ < 0) return GetResult::Bof;
                if (pos_ >= n) return GetResult::Eof;
                break;
        }
        const Row& row = rows_[static_cast<size_t>(pos_)];
        // Only the row data is copied; calculated fields are computed afresh just below.
        std::memcpy(buffer, row.data.data(), static_cast<size_t>(dataSize_));
        Put32(buffer + InfoOffset(), row.id);
        buffer[InfoOffset() + 4] = static_cast<uint8_t>(BookmarkFlag::Current);
        Put32(buffer + InfoOffset() + 5, row.id);
        CalculateFields(buffer);
        // Counts only the calls that filled a buffer, not Bof or Eof results.
        ++Fetches;
        return GetResult::Ok;
    }
    uint16_t GetRecordSize() const override { return static_cast<uint16_t>(dataSize_); }
    void InternalOpen() override {
        InternalInitFieldDefs();
        // Fields are created from the definitions only when none exist already.
        if (Fields().Count() == 0) CreateFields();
        BindFields(true);
        // Four bytes, the size of a row id.
        SetBookmarkSize(4);
        SetCanModify(!ReadOnlyDataSet);
        open_ = true;
        // Before the first row, so the first Next fetch lands on row 0.
        pos_ = -1;
    }
    void InternalClose() override {
        BindFields(false);
        open_ = false;
    }
    bool IsCursorOpen() const override { return open_; }
    // First and Last park the cursor on the gap outside the rows; a following Next or Prior fetch
    // then reaches the first or last row.
    void InternalFirst() override { pos_ = -1; }
    void InternalLast() override { pos_ = static_cast<int>(rows_.size()); }
    void InternalInitRecord(RecordBuffer buffer) override { std::memset(buffer, 0, static_cast<size_t>(BufferSize())); }
    // Adds at the end; the append flag is ignored.
    void InternalAddRecord(RecordBuffer buffer, bool) override { InsertRow(buffer, static_cast<int>(rows_.size())); }
    void InternalPost() override {
        if (FailNextPost) {
            // Cleared before throwing so that exactly one post fails.
            FailNextPost = false;
            throw EDatabaseError("write failed");
        }
        RecordBuffer b = ActiveBuffer();
        if (State() == DataSetState::Edit) {
            ASSERT_TRUE(pos_ >= 0 && pos_ < static_cast<int>(rows_.size()));
            ASSERT_EQ(rows_[static_cast<size_t>(pos_)].id, Id(b)) << "the cursor is not on the edited row";
            // Only the row data is stored; the row keeps its id, and calculated fields and info
            // bytes are not saved.
            std::memcpy(rows_[static_cast<size_t>(pos_)].data.data(), b, static_cast<size_t>(dataSize_));
            return;
        }
        // A new record goes at the end, at 0 for a Bof flag, or before the row named by its
        // bookmark for an Inserted flag. If that row is gone, it still goes at the end. Inserting
        // before the row at index 4 puts the new row at 4 and moves the old one to 5.
        int at = static_cast<int>(rows_.size());
        if (Flag(b) == BookmarkFlag::Bof) at = 0;
        if (Flag(b) == BookmarkFlag::Inserted) {
            int i = IndexOf(Get32(b + InfoOffset() + 5));
            if (i >= 0) at = i;
        }
        InsertRow(b, at);
    }
    void InternalDelete() override {
        ASSERT_TRUE(pos_ >= 0 && pos_ < static_cast<int>(rows_.size()));
        rows_.erase(rows_.begin() + pos_);
        // Deleting the last row moves the cursor to the new last row; deleting the only row leaves
        // pos_ at -1.
        if (pos_ >= static_cast<int>(rows_.size())) pos_ = static_cast<int>(rows_.size()) - 1;
    }
    void InternalGotoBookmark(const uint8_t* bookmark) override {
        int i = IndexOf(Get32(bookmark));
        // An unknown id puts the cursor past the end, so the next Current fetch returns Eof.
        pos_ = i >= 0 ? i : static_cast<int>(rows_.size());
    }
    void InternalSetToRecord(RecordBuffer buffer) override { InternalGotoBookmark(buffer + InfoOffset() + 5); }
    void InternalInitFieldDefs() override {
        // The definitions are rebuilt from columns_ at each open.
        FieldDefs().Clear();
        for (const Column& c : columns_) FieldDefs().Add(c.name, c.type, c.size);
    }
    void GetBookmarkData(RecordBuffer buffer, uint8_t* data) const override {
        std::memcpy(data, buffer + InfoOffset() + 5, 4);
    }
    void SetBookmarkData(RecordBuffer buffer, const uint8_t* data) override {
        std::memcpy(buffer + InfoOffset() + 5, data, 4);
    }
    BookmarkFlag GetBookmarkFlag(RecordBuffer buffer) const override { return Flag(buffer); }
    void SetBookmarkFlag(RecordBuffer buffer, BookmarkFlag flag) override {
        buffer[InfoOffset() + 4] = static_cast<uint8_t>(flag);
    }
    void ClearCalcFields(RecordBuffer buffer) override {
        // Only the calculated-field area is cleared; the row data and info bytes stay.
        std::memset(buffer + dataSize_, 0, static_cast<size_t>(CalcFieldsSize()));
    }

private:
    struct Row {
        int32_t id = 0;
        std::vector<uint8_t> data;
    };

    // Data bytes per column, not counting the flag byte. A string gets one byte beyond its size
    // for the terminator, Float and DateTime 8, Boolean 2, and every other type 4.
    static int DataSizeOf(const Column& c) {
        switch (c.type) {
            case FieldType::String: return c.size + 1;
            case FieldType::Float:
            case FieldType::DateTime: return 8;
            case FieldType::Boolean: return 2;
            default: return 4;
        }
    }
    static int32_t Get32(const uint8_t* p) {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    static void Put32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

    int InfoOffset() const { return dataSize_ + CalcFieldsSize(); }
    // The 9 bytes are the id (4), the flag (1) and the bookmark (4).
    int BufferSize() const { return dataSize_ + CalcFieldsSize() + 9; }
    int32_t Id(RecordBuffer b) const { return Get32(b + InfoOffset()); }
    BookmarkFlag Flag(RecordBuffer b) const { return static_cast<BookmarkFlag>(b[InfoOffset() + 4]); }
    // A linear scan that returns -1 when the id is not stored.
    int IndexOf(int32_t id) const {
        for (size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i].id == id) return static_cast<int>(i);
        return -1;
    }
    RecordBuffer FieldBuffer() const {
        switch (State()) {
            case DataSetState::Browse: return IsEmpty() ? nullptr : ActiveBuffer();
            case DataSetState::Edit:
            case DataSetState::Insert: return ActiveBuffer();
            case DataSetState::CalcFields: return CalcBuffer();
            default: return nullptr;
        }
    }
    // at must be between 0 and rows_.size(). The row gets a fresh id, keeps only the data part of
    // the buffer, and the cursor moves onto it.
    void InsertRow(RecordBuffer b, int at) {
        Row row;
        row.id = nextId_++;
        row.data.assign(b, b + dataSize_);
        rows_.insert(rows_.begin() + at, std::move(row));
        pos_ = at;
    }
    void PutText(uint8_t* data, size_t i, const std::string& text) {
        // Empty text leaves the column without a value.
        if (text.empty()) return;
        uint8_t* p = data + offsets_[i];
        p[0] = 1;
        switch (columns_[i].type) {
            case FieldType::String:
                // Text longer than the column is cut at its size; the byte after it stays zero.
                std::memcpy(p + 1, text.data(), std::min(text.size(), static_cast<size_t>(columns_[i].size)));
                break;
            case FieldType::Float: {
                double v = std::strtod(text.c_str(), nullptr);
                std::memcpy(p + 1, &v, 8);
                break;
            }
            case FieldType::Boolean: {
                // Only "1" is true.
                uint16_t v = text == "1" ? 1 : 0;
                std::memcpy(p + 1, &v, 2);
                break;
            }
            default: {   // integer, date (day number), time (ms), memo
                // Text that is not a number stores 0 with the column marked as having a value.
                int32_t v = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
                std::memcpy(p + 1, &v, 4);
                break;
            }
        }
    }

    std::vector<Column> columns_;
    std::vector<int> offsets_;
    int dataSize_ = 0;
    std::vector<Row> rows_;
    // Ids start at 100, so MakeNumbers(3) gives ids 100, 101 and 102.
    int32_t nextId_ = 100;
    int pos_ = -1;
    bool open_ = false;
};

// A view: records everything its data source tells it.
class TLogLink : public TDataLink {
public:
    // One entry per notification, in the order they arrived.
    std::vector<std::string> Log;
    // Only the distances, for tests that check scroll sizes alone.
    std::vector<int> Scrolls;
    TField* FocusField = nullptr;
    bool TakeFocus = true;
    // Runs after the log entry, so a test can write into fields when the link is asked for its
    // data.
    std::function<void()> OnUpdateData;

protected:
    void ActiveChanged() override { Log.push_back(Active() ? "active" : "inactive"); }
    void DataSetChanged() override { Log.push_back("changed"); }
    void DataSetScrolled(int distance) override {
        Scrolls.push_back(distance);
        Log.push_back("scrolled " + std::to_string(distance));
    }
    // "-" stands for a call with no field.
    void RecordChanged(TField* field) override { Log.push_back("record " + (field ? field->FieldName : "-")); }
    void EditingChanged() override { Log.push_back(Editing() ? "editing" : "not editing"); }
    void LayoutChanged() override { Log.push_back("layout"); }
    void UpdateData() override {
        Log.push_back("update data");
        if (OnUpdateData) OnUpdateData();
    }
    void FocusControl(TField** field) override {
        // Takes the field by recording it and setting the pointer to null; with TakeFocus false or
        // a null field, the pointer is left as is.
        if (*field != nullptr && TakeFocus) {
            FocusField = *field;
            *field = nullptr;
        }
    }
};

// The ten-row table most tests use: NAME C 10, QTY integer.
inline std::unique_ptr<TMemDataSet> MakeNumbers(int rows) {
    auto ds = std::make_unique<TMemDataSet>(
        std::vector<Column>{{"NAME", FieldType::String, 10}, {"QTY", FieldType::Integer, 0}});
    // Row i has NAME "row" + i and QTY i.
    for (int i = 1; i <= rows; ++i) ds->AddRow({"row" + std::to_string(i), std::to_string(i)});
    return ds;
}

// The QTY values of the rows a link shows, top to bottom.
inline std::vector<int> LinkRows(TDataLink& link, TDataSet& ds) {
    std::vector<int> rows;
    for (int r = 0; r < link.RecordCount(); ++r) {
        // Makes record r of the link's window the current one, then restores the record it
        // returned, so reading leaves the link's position unchanged.
        int old = link.SetDisplayRecord(r);
        rows.push_back(ds.FieldByName("QTY").AsInteger());
        link.SetDisplayRecord(old);
    }
    return rows;
}

// Appends every dataset event to a log.
inline void LogEvents(TDataSet& ds, std::vector<std::string>& log) {
    // Each handler holds log by reference, so log must outlive any event the dataset still raises.
    auto add = [&log](const char* name) { return [&log, name](TDataSet&) { log.push_back(name); }; };
    ds.BeforeOpen = add("BeforeOpen");
    ds.AfterOpen = add("AfterOpen");
    ds.BeforeClose = add("BeforeClose");
    ds.AfterClose = add("AfterClose");
    ds.BeforeInsert = add("BeforeInsert");
    ds.AfterInsert = add("AfterInsert");
    ds.BeforeEdit = add("BeforeEdit");
    ds.AfterEdit = add("AfterEdit");
    ds.BeforePost = add("BeforePost");
    ds.AfterPost = add("AfterPost");
    ds.BeforeCancel = add("BeforeCancel");
    ds.AfterCancel = add("AfterCancel");
    ds.BeforeDelete = add("BeforeDelete");
    ds.AfterDelete = add("AfterDelete");
    ds.BeforeScroll = add("BeforeScroll");
    ds.AfterScroll = add("AfterScroll");
    ds.OnNewRecord = add("OnNewRecord");
}

}  // namespace dstest
