// TTzPrimDataset: answers the dataset framework's hooks with the smaller
// protocol of the cursor operations (the Tzi operations), each returning a
// result code, and owns the record buffer layout, bookmarks and the state
// push and pop list.
//
// Record buffer, zero-filled when allocated:
//
//   offset               width               content
//   0                    1                   deleted flag (0 not deleted)
//   1                    FRecSize - 1        field values in field order
//   FRecSize             CalcFieldsSize      per calculated field: 1 flag byte + value
//   +CalcFieldsSize      4 * BlobFieldCount  blob cache slots
//   RecInfoOffset        6                   int32 record number, 1 zero byte,
//                                            1 bookmark flag byte
//   RecInfoOffset + 6    4                   bookmark: int32 record number
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ucommon.h"

namespace tz {

class TTzPrimDataset : public dataset::TDataSet {
public:
    TTzPrimDataset();
    ~TTzPrimDataset() override;

    bool CacheBlobs = true;

    // ---- Push and pop of the active row ------------------------------------
    void PushState();
    void PopState();
    int PushedStateCount() const { return static_cast<int>(FPushList.size()); }
    void ClearPushPopList();
    // Copies the active row, when it is a current row, into buffer (the
    // full record buffer size); false otherwise.
    bool GetCurrentRecord(dataset::RecordBuffer buffer);
    void IgnoreModifications() { SetModified(false); }

    int CompareBookmarks(const dataset::Bookmark& a, const dataset::Bookmark& b) const override;
    bool BookmarkValid(const dataset::Bookmark& bookmark) const override;
    int32_t RecNo() const override;
    void SetRecNo(int32_t value) override;
    int32_t RecordCount() const override;
    bool Locate(const std::string& keyFields, const std::vector<dataset::Variant>& keyValues,
                unsigned options) override;
    dataset::Variant Lookup(const std::string& keyFields, const std::vector<dataset::Variant>& keyValues,
                            const std::string& resultFields) override;
    bool FindFirst();
    bool FindLast();
    bool FindNext();
    bool FindPrior();

    bool GetFieldData(const dataset::TField& field, void* buffer) const override;
    void SetFieldData(dataset::TField& field, const void* buffer) override;

    // Layout of the record buffer (valid while open).
    int RecInfoOffset() const { return FRecInfoOffset; }
    int BookmarkOffset() const { return FRecInfoOffset + 6; }
    int RecordBufferSize() const { return FRecBufSize; }

protected:
    // ---- The Tzi operations ------------------------------------------------
    virtual std::string TziErrorText(int code) = 0;
    virtual bool TziIsEmpty() = 0;
    virtual int TziSetToBegin() = 0;
    virtual int TziSetToEnd() = 0;
    virtual int TziOpen() = 0;
    virtual int TziClose() = 0;
    virtual int32_t TziGetRecordCount() = 0;
    virtual int TziForceReread() = 0;
    virtual int TziAppendRecord(dataset::RecordBuffer buffer) = 0;
    virtual int TziInsertRecord(dataset::RecordBuffer buffer) = 0;
    virtual int TziDeleteRecord() = 0;
    virtual int TziInitRecord(dataset::RecordBuffer buffer) = 0;
    virtual int TziUpdateRecord(dataset::RecordBuffer buffer) = 0;
    virtual uint16_t TziGetRecordSize() = 0;
    virtual uint8_t TziGetAccessMode() = 0;
    virtual int TziGetRecord(dataset::RecordBuffer buffer, int32_t& recNo) = 0;
    virtual int TziGetNextRecord(dataset::RecordBuffer buffer, int32_t& recNo) = 0;
    virtual int TziGetPriorRecord(dataset::RecordBuffer buffer, int32_t& recNo) = 0;
    virtual int TziGetFieldData(const dataset::TField& field, dataset::RecordBuffer buffer, bool& isEmpty,
                                void* destination) = 0;
    virtual int TziSetFieldData(dataset::TField& field, dataset::RecordBuffer buffer, const void* source) = 0;
    virtual int TziSetToRecord(int32_t recNo) = 0;
    virtual bool TziLocate(const std::string& fields, const std::vector<dataset::Variant>& values,
                           unsigned options) = 0;
    virtual bool TziLookup(const std::string& keyFields, const std::vector<dataset::Variant>& keyValues,
                           const std::string& resultFields, dataset::Variant& value) = 0;
    virtual uint16_t TziGetBookmarkSize() { return 4; }
    virtual int TziGotoBookmark(const uint8_t* bookmark) = 0;
    virtual int TziSetToBookmark(uint8_t* bookmark) = 0;
    virtual int TziCompareBookmarks(const uint8_t* a, const uint8_t* b, int& order);

    // Raises a non-zero result as the component's exception.
    void Check(int code);

    // ---- Framework hooks ----------------------------------------------------
    dataset::RecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(dataset::RecordBuffer& buffer) override;
    dataset::GetResult GetRecord(dataset::RecordBuffer buffer, dataset::GetMode mode, bool doCheck) override;
    uint16_t GetRecordSize() const override;
    void OpenCursor(bool infoQuery) override;
    void CloseCursor() override;
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return FCursorOpen; }
    void InternalFirst() override;
    void InternalLast() override;
    void InternalInitRecord(dataset::RecordBuffer buffer) override;
    void InternalAddRecord(dataset::RecordBuffer buffer, bool append) override;
    void InternalPost() override;
    void InternalEdit() override;
    void InternalDelete() override;
    void InternalRefresh() override;
    void InternalGotoBookmark(const uint8_t* bookmark) override;
    void InternalSetToRecord(dataset::RecordBuffer buffer) override;
    void InternalHandleException() override {}
    void GetBookmarkData(dataset::RecordBuffer buffer, uint8_t* data) const override;
    void SetBookmarkData(dataset::RecordBuffer buffer, const uint8_t* data) override;
    dataset::BookmarkFlag GetBookmarkFlag(dataset::RecordBuffer buffer) const override;
    void SetBookmarkFlag(dataset::RecordBuffer buffer, dataset::BookmarkFlag flag) override;
    void ClearCalcFields(dataset::RecordBuffer buffer) override;
    void DoOnNewRecord() override;

    // The buffer a field is read from in the current state (nullptr: none).
    dataset::RecordBuffer FieldBuffer() const;
    int32_t BufferRecNo(dataset::RecordBuffer buffer) const;
    void LayOutBuffers();

    bool FCursorOpen = false;
    bool FBuffersSynced = false;  // between SyncBuffers and SyncBuffersX: fields read the active buffer
    uint16_t FRecordSize = 0;     // data part (deleted flag + fields)
    int FRecInfoOffset = 0;
    int FRecBufSize = 0;

private:
    struct PushEntry {
        int32_t recNo = 0;
        bool modified = false;
        dataset::DataSetState state = dataset::DataSetState::Browse;
        std::vector<uint8_t> buffer;
    };
    std::vector<std::unique_ptr<PushEntry>> FPushList;
    bool FindRecord(bool restart, bool goForward);
};

}  // namespace tz
