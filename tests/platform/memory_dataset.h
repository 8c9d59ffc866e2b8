// A small in-memory dataset for the data-aware controls' tests: rows of
// string fields plus a deleted mark, in a vector. Its record buffer starts
// with the deleted mark, as the table components' does, so ActiveDeleted()
// works as theirs through a link's SetDisplayRecord. Fetches counts every
// record copied into a buffer (a grid must not walk the table).
//
// Buffer: [deleted 1] [per field: has-value 1, characters size + 1]
//         [calculated fields] [row index 4] [bookmark flag 1]
// The bookmark is the row index (rows are never removed here).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dataset.h"
#include "scroll_position_source.h"

namespace qttest {

using namespace dataset;

class MemoryDataSet : public TDataSet {
public:
    struct Column {
        std::string name;
        int size;
    };
    // Each slot takes 2 + size bytes: the has-value byte, size characters and a terminating zero.
    // For MakeDiscs, TITLE starts at 1, GENRE at 53 and LOCATION at 85, and dataSize_ is 99.
    explicit MemoryDataSet(std::vector<Column> columns) : columns_(std::move(columns)) {
        int offset = 1;
        for (const Column& c : columns_) {
            offsets_.push_back(offset);
            offset += 2 + c.size;
        }
        dataSize_ = offset;
    }
    // Closing here, while this class's part still exists, lets Close reach this class's
    // InternalClose and FreeRecordBuffer.
    ~MemoryDataSet() override { Close(); }

    bool ReadOnlyData = false;
    int Fetches = 0;

    void AddRow(const std::vector<std::string>& values, bool deleted = false) {
        rows_.push_back(Row{values, deleted});
        // Missing values become empty strings, and values beyond the column count are dropped.
        rows_.back().values.resize(columns_.size());
    }
    size_t RowCount() const { return rows_.size(); }
    const std::string& Stored(size_t row, size_t column) const { return rows_[row].values[column]; }
    void SetDeleted(size_t row, bool deleted) { rows_[row].deleted = deleted; }
    int CursorRow() const { return pos_; }

    bool ActiveDeleted() const {
        RecordBuffer b = Active() && BufferRecordCount() > 0 ? ActiveBuffer() : nullptr;
        return b != nullptr && b[0] != 0;
    }
    // The row index of the active record (0-based), -1 when there is none.
    int ActiveRow() const {
        if (!Active() || IsEmpty()) return -1;
        // The row index is stored after the calculated fields, in the buffer's info area written
        // by Fill.
        return Get32(ActiveBuffer() + InfoOffset());
    }

    int32_t RecNo() const override { return ActiveRow() + 1; }
    void SetRecNo(int32_t value) override {
        CheckBrowseMode();
        DoBeforeScroll();
        // The value is clamped to an existing row: 0 gives row 0, and anything past the end gives
        // the last row.
        pos_ = std::clamp(value - 1, 0, static_cast<int>(rows_.size()) - 1);
        Resync(ResyncCenter);
        DoAfterScroll();
    }
    // Rows marked deleted are counted too.
    int32_t RecordCount() const override { return Active() ? static_cast<int32_t>(rows_.size()) : 0; }

    // In Browse on an empty table there is no buffer, so every field reads as having no value. A
    // null buffer only asks whether a value is present.
    bool GetFieldData(const TField& field, void* buffer) const override {
        RecordBuffer record = FieldBuffer();
        if (record == nullptr || field.FieldNo() <= 0) return false;
        const uint8_t* slot = record + offsets_[static_cast<size_t>(field.FieldNo() - 1)];
        if (slot[0] == 0) return false;
        if (buffer != nullptr) std::memcpy(buffer, slot + 1, static_cast<size_t>(field.DataSize()));
        return true;
    }
    void SetFieldData(TField& field, const void* buffer) override {
        RecordBuffer record = ActiveBuffer();
        uint8_t* slot = record + offsets_[static_cast<size_t>(field.FieldNo() - 1)];
        // The slot is cleared first, so a null buffer leaves the has-value byte at zero, which
        // means no value.
        std::memset(slot, 0, static_cast<size_t>(field.DataSize()) + 1);
        if (buffer != nullptr) {
            slot[0] = 1;
            std::memcpy(slot + 1, buffer, static_cast<size_t>(field.DataSize()));
        }
    }

protected:
    RecordBuffer AllocRecordBuffer() override {
        // calloc zeroes the whole buffer, including the row index and the bookmark flag.
        return static_cast<RecordBuffer>(std::calloc(static_cast<size_t>(BufferSize()), 1));
    }
    void FreeRecordBuffer(RecordBuffer& buffer) override {
        std::free(buffer);
        buffer = nullptr;
    }
    // pos_ runs from -1, before the first row, to n, after the last. With 3 rows, Next from 2
    // moves to 3 and returns Eof, and a later Prior comes back to 2. Fetches counts only
    // successful copies.
    GetResult GetRecord(RecordBuffer buffer, GetMode mode, bool) override {
        const int n = static_cast<int>(rows_.size());
        if (mode == GetMode::Next) {
            if (pos_ < n) ++pos_;
            if (pos_ >= n) return GetResult::Eof;
        } else if (mode == GetMode::Prior) {
            if (pos_ >= 0) --pos_;
            if (pos_ < 0) return GetResult::Bof;
        } else if (pos_ < 0 || pos_ >= n) {
            return pos_ < 0 ? GetResult::Bof : GetResult::Eof;
        }
        Fill(buffer, pos_);
        ++Fetches;
        return GetResult::Ok;
    }
    uint16_t GetRecordSize() const override { return static_cast<uint16_t>(dataSize_); }
    void InternalOpen() override {
        InternalInitFieldDefs();
        if (Fields().Count() == 0) CreateFields();
        BindFields(true);
        SetBookmarkSize(4);
        // Modifiability is fixed at open time from ReadOnlyData.
        SetCanModify(!ReadOnlyData);
        open_ = true;
        pos_ = -1;
    }
    void InternalClose() override {
        BindFields(false);
        open_ = false;
    }
    bool IsCursorOpen() const override { return open_; }
    void InternalFirst() override { pos_ = -1; }
    // The position after the last row makes the next Prior fetch the last row.
    void InternalLast() override { pos_ = static_cast<int>(rows_.size()); }
    void InternalInitRecord(RecordBuffer buffer) override { std::memset(buffer, 0, static_cast<size_t>(dataSize_)); }
    void InternalAddRecord(RecordBuffer buffer, bool) override { Store(buffer, -1); }
    void InternalPost() override {
        // In Edit the row at pos_ is overwritten. In Insert a new row is appended. Store moves
        // pos_ to the written row in both cases.
        Store(ActiveBuffer(), State() == DataSetState::Edit ? pos_ : -1);
    }
    // At the start of an edit, the active buffer is reloaded from the stored row.
    void InternalEdit() override { Fill(ActiveBuffer(), pos_); }
    // Rows are only marked, never removed, so the row-index bookmarks stay valid.
    void InternalDelete() override { rows_[static_cast<size_t>(pos_)].deleted = true; }
    // Nothing is needed here because rows change only through Store.
    void InternalCancel() override {}
    void InternalGotoBookmark(const uint8_t* bookmark) override { pos_ = Get32(bookmark); }
    void InternalSetToRecord(RecordBuffer buffer) override { pos_ = Get32(buffer + InfoOffset()); }
    void InternalInitFieldDefs() override {
        FieldDefs().Clear();
        for (const Column& c : columns_) FieldDefs().Add(c.name, FieldType::String, c.size);
    }
    void GetBookmarkData(RecordBuffer buffer, uint8_t* data) const override {
        std::memcpy(data, buffer + InfoOffset(), 4);
    }
    void SetBookmarkData(RecordBuffer buffer, const uint8_t* data) override {
        std::memcpy(buffer + InfoOffset(), data, 4);
    }
    BookmarkFlag GetBookmarkFlag(RecordBuffer buffer) const override {
        // The flag byte follows the 4-byte row index.
        return static_cast<BookmarkFlag>(buffer[InfoOffset() + 4]);
    }
    void SetBookmarkFlag(RecordBuffer buffer, BookmarkFlag flag) override {
        buffer[InfoOffset() + 4] = static_cast<uint8_t>(flag);
    }

private:
    struct Row {
        std::vector<std::string> values;
        bool deleted = false;
    };

    static int32_t Get32(const uint8_t* p) {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    int InfoOffset() const { return dataSize_ + CalcFieldsSize(); }
    // The extra 5 bytes are the 4-byte row index and the 1-byte bookmark flag.
    int BufferSize() const { return InfoOffset() + 5; }
    RecordBuffer FieldBuffer() const {
        switch (State()) {
            case DataSetState::Browse: return IsEmpty() ? nullptr : ActiveBuffer();
            case DataSetState::Edit:
            case DataSetState::Insert: return ActiveBuffer();
            default: return nullptr;
        }
    }
    void Fill(RecordBuffer buffer, int index) {
        const Row& row = rows_[static_cast<size_t>(index)];
        std::memset(buffer, 0, static_cast<size_t>(dataSize_));
        buffer[0] = row.deleted ? 1 : 0;
        for (size_t i = 0; i < columns_.size(); ++i) {
            uint8_t* slot = buffer + offsets_[i];
            const std::string& value = row.values[i];
            slot[0] = 1;
            // Values longer than the column are cut to its size. The memset above leaves the
            // terminating zero after each value. Every field is marked as having a value, even an
            // empty string.
            std::memcpy(slot + 1, value.data(), std::min(value.size(), static_cast<size_t>(columns_[i].size)));
        }
        std::memcpy(buffer + InfoOffset(), &index, 4);
        buffer[InfoOffset() + 4] = static_cast<uint8_t>(BookmarkFlag::Current);
    }
    // Writes the buffer's fields into row `index`, or a new row at the end.
    void Store(RecordBuffer buffer, int index) {
        if (index < 0) {
            rows_.push_back(Row{std::vector<std::string>(columns_.size()), false});
            index = static_cast<int>(rows_.size()) - 1;
        }
        Row& row = rows_[static_cast<size_t>(index)];
        for (size_t i = 0; i < columns_.size(); ++i)
            row.values[i] = reinterpret_cast<const char*>(buffer + offsets_[i] + 1);
        pos_ = index;
    }

    std::vector<Column> columns_;
    std::vector<int> offsets_;
    int dataSize_ = 0;
    std::vector<Row> rows_;
    // -1 means before the first row, and rows_.size() means after the last.
    int pos_ = -1;
    bool open_ = false;
};

// The same with a proportional scroll position in row order.
class PositionedDataSet : public MemoryDataSet, public dataset::ScrollPositionSource {
public:
    using MemoryDataSet::MemoryDataSet;
    ~PositionedDataSet() override { Close(); }

    std::vector<double> Jumps;   // every GoToFraction

    // The active row is scaled over the rows. With 5 rows, row 2 gives 2/4 = 0.5. With fewer than
    // 2 rows, or no active row, the result is 0.
    double PositionFraction() override {
        const int n = static_cast<int>(RowCount());
        return n > 1 && ActiveRow() >= 0 ? double(ActiveRow()) / (n - 1) : 0.0;
    }
    void GoToFraction(double fraction) override {
        Jumps.push_back(fraction);
        const int n = static_cast<int>(RowCount());
        // The fraction is clamped to 0..1 and rounded to a row. With 5 rows, 0.6 gives 0.6 · 4 =
        // 2.4, which becomes row 2, or RecNo 3.
        SetRecNo(static_cast<int32_t>(std::lround(std::clamp(fraction, 0.0, 1.0) * (n - 1))) + 1);
    }
};

// A table of `rows` rows: TITLE "Title 00001" ..., GENRE, LOCATION.
template <class DataSet = MemoryDataSet>
std::unique_ptr<DataSet> MakeDiscs(int rows) {
    auto ds = std::make_unique<DataSet>(
        std::vector<MemoryDataSet::Column>{{"TITLE", 50}, {"GENRE", 30}, {"LOCATION", 12}});
    char title[32];
    char location[8];
    for (int i = 1; i <= rows; ++i) {
        std::snprintf(title, sizeof title, "Title %05d", i);
        // The letter advances every 80 rows: row 1 gives A01, row 80 gives A80 and row 81 gives
        // B01.
        std::snprintf(location, sizeof location, "%c%02d", 'A' + (i - 1) / 80 % 26, (i - 1) % 80 + 1);
        // Odd rows get "Drama" and even rows get "Comedy".
        ds->AddRow({title, i % 2 ? "Drama" : "Comedy", location});
    }
    return ds;
}

}  // namespace qttest
