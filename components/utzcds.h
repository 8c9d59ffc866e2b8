// TTzDataSet: the cursor operations on the engine's current record of the
// component's own work area, and the conversions work record <-> record
// buffer <-> field objects. TTzCDataSet: the xBase command methods.
//
// Work record (the engine's converted record; layout fixed by the engine):
//   byte 0 deleted mark (0/1); each field at its offset: C a length byte and
//   the characters, D a length byte and up to 10 characters of date text in
//   the engine's date format, N/F with decimals an 8-byte double, without a
//   32-bit integer, L one byte 0/1, M a 32-bit block number.
// Field values in the record buffer (see tzprimds.h for the whole buffer):
//   C width + 1 (length byte, characters), D 8 (date-time double), N/F with
//   decimals 8 (double), without 4 (int32), L 2 (first byte 0/1), M 4.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tzprimds.h"

namespace tz {

class TTzDataSet : public TTzPrimDataset {
public:
    TTzDataSet();
    ~TTzDataSet() override;

    // ---- Properties ---------------------------------------------------------
    const std::string& DbfFileName() const { return FDbfFileName; }
    // Trimmed; ".DBF" added unless the name ends in a full stop or has an
    // extension; reopens the table when active.
    void SetDbfFileName(const std::string& name);
    std::vector<std::string> DbfFields;          // only used to create a table
    TTzTableLanguage TableLanguage = tlOem;
    bool HideDeletedRecs() const { return FHideDeletedRecs; }
    void SetHideDeletedRecs(bool value);
    bool ShowProgress = true;
    dataset::DataSetNotifyEvent BeforeRestore, AfterRestore;
    bool ActiveDeleted() const;
    int CurrentArea() const { return FArea; }
    const TDbfFieldProps* FieldProps() const { return FDbfFieldProps.get(); }
    int NumberOfDbfFields() const { return FDbfFieldProps ? static_cast<int>(FDbfFieldProps->FFields.size()) : 0; }

    // Set by the desktop program: what "ask the application to terminate"
    // does after an operation on a closed table was reported. Empty: nothing.
    static std::function<void()> OnTerminateRequest;

    // ---- Virtual operations -------------------------------------------------
    // Makes the component's area current and sets the table language; false
    // (after reporting 1103) when the table is not open.
    virtual bool SelectArea(const char* operation);
    virtual void DoBeforeRestore();
    virtual void DoAfterRestore();
    virtual void SyncAfterScroll();
    virtual bool IsVirtualFile() const { return false; }
    virtual void MarkModified() {}
    virtual void CloseTable();
    virtual bool OpenTable(const std::string& fileName);
    virtual void s_AppendWithLock();
    virtual void s_DeleteWithLock();
    virtual void s_RestoreWithLock();
    virtual void s_ReplaceWithLock();
    virtual bool IsTableAlive();

    void Post() override;
    // The active buffer saved aside and filled from the work record, and back.
    void SyncBuffers();
    void SyncBuffersX();

    // The view onto the engine's current record (after every command).
    void RefreshView();
    // The engine onto the view's active record.
    void SyncCursor();

protected:
    // Hands what the last successful change wrote to the operating system
    // (disk tables; nothing for virtual files).
    virtual void CommitChanges() {}
    // After a successful data change: MarkModified and CommitChanges.
    void AfterWrite();
    bool s_IsEmptyDbf();

    // ---- Tzi operations on the engine ------------------------------------------
    std::string TziErrorText(int code) override;
    bool TziIsEmpty() override;
    int TziSetToBegin() override;
    int TziSetToEnd() override;
    int TziOpen() override;
    int TziClose() override;
    int32_t TziGetRecordCount() override;
    int TziForceReread() override;
    int TziAppendRecord(dataset::RecordBuffer buffer) override;
    int TziInsertRecord(dataset::RecordBuffer buffer) override;
    int TziDeleteRecord() override;
    int TziInitRecord(dataset::RecordBuffer buffer) override;
    int TziUpdateRecord(dataset::RecordBuffer buffer) override;
    uint16_t TziGetRecordSize() override;
    uint8_t TziGetAccessMode() override { return 2; }
    int TziGetRecord(dataset::RecordBuffer buffer, int32_t& recNo) override;
    int TziGetNextRecord(dataset::RecordBuffer buffer, int32_t& recNo) override;
    int TziGetPriorRecord(dataset::RecordBuffer buffer, int32_t& recNo) override;
    int TziGetFieldData(const dataset::TField& field, dataset::RecordBuffer buffer, bool& isEmpty,
                        void* destination) override;
    int TziSetFieldData(dataset::TField& field, dataset::RecordBuffer buffer, const void* source) override;
    int TziSetToRecord(int32_t recNo) override { return SafeGo(recNo); }
    bool TziLocate(const std::string& fields, const std::vector<dataset::Variant>& values,
                   unsigned options) override;
    bool TziLookup(const std::string& keyFields, const std::vector<dataset::Variant>& keyValues,
                   const std::string& resultFields, dataset::Variant& value) override;
    int TziGotoBookmark(const uint8_t* bookmark) override;
    int TziSetToBookmark(uint8_t* bookmark) override;
    int SafeGo(int32_t n);

    void InternalCancel() override;
    void InternalInitFieldDefs() override;
    std::unique_ptr<dataset::TField> MakeField(const dataset::TFieldDef& def) override;
    void DoAfterScroll() override;
    void DoAfterCancel() override;

    // ---- Conversions ------------------------------------------------------------
    void WorkRecordToBuffer(dataset::RecordBuffer buffer);
    // All fields (field < 0) or field n (0-based) of the buffer into the work record.
    void BufferToWorkRecord(dataset::RecordBuffer buffer, int field = -1);
    void BuildFieldProps();
    // The engine's error after a failed operation, 0 when there is none.
    static int PendingError();

    uint8_t FArea = 0;
    uint16_t FRecSize = 0;
    bool FDesignTime = false;
    bool FBofCrack = false;
    bool FEofCrack = false;
    std::string FDbfFileName;
    bool FHideDeletedRecs = false;
    std::unique_ptr<TDbfFieldProps> FDbfFieldProps;
    std::vector<int> FieldOffsets;
    std::vector<uint8_t> FSaveBuffer;
    bool FReading = false;   // the form is being read: no reopen on DbfFileName
};

class TTzCDataSet : public TTzDataSet {
public:
    TTzCDataSet();
    ~TTzCDataSet() override;

    bool ReadOnly() const { return FReadOnly; }
    virtual void SetReadOnly(bool value) { FReadOnly = value; }
    bool CanModify() const override { return Active() && !FReadOnly; }
    bool AlwaysSyncBuffers = false;
    std::function<void()> FRelateCB;
    std::function<bool()> FWhileCB;
    std::function<bool()> FFilterCB;
    std::function<bool()> FCopyToWhile;

    // ---- Records and the table -----------------------------------------------
    void AppendBlank();
    void AppendRec();
    void ReplaceRec();
    void Replace() { ReplaceRec(); }
    void DeleteRec();
    void RecallRec();
    bool Pack();
    bool Zap();
    void ClearRecord();
    bool Deleted();

    // ---- Cursor ---------------------------------------------------------------------
    void Go(int32_t n);
    void Skip(int32_t n);
    void GoTop();
    void GoBottom();
    bool dBOF() const { return Bof(); }
    bool dEOF() const { return Eof(); }
    int32_t RecCount();
    int32_t FilteredRecCount();

    // ---- Structure queries --------------------------------------------------------------
    uint8_t FieldCount();
    std::string Field(int n);
    char FieldType(int n);
    int FieldLen(int n);
    int FieldDec(int n);
    int FieldNo(const std::string& name);
    uint8_t* FieldAddress(int n);
    uint16_t RecSize();
    std::string Alias();
    std::vector<std::string> GetStoredFieldList(bool sorted = false) const;
    std::vector<std::string> GetCurrentFieldList(bool sorted = false);

    // ---- Field access by name ----------------------------------------------------------
    std::string GetField(const std::string& name);
    std::string GetCField(const std::string& name) { return GetField(name); }
    std::string GetDField(const std::string& name);
    bool GetLField(const std::string& name);
    int32_t GetLongField(const std::string& name);
    double GetRealField(const std::string& name);
    void SetCField(const std::string& name, const std::string& value);
    void SetDField(const std::string& name, const std::string& value) { SetCField(name, value); }
    void SetLField(const std::string& name, bool value);
    void SetLongField(const std::string& name, int32_t value);
    void SetRealField(const std::string& name, double value);

    // ---- State push and pop ------------------------------------------------------------
    void PushRecord() { PushState(); }
    void PopRecord() { PopState(); }
    int PushedRecordCount() const { return PushedStateCount(); }

    // Creates the table file DbfFileName from DbfFields (an existing file is
    // overwritten); true on success.
    bool CreateTable();

    void SyncAfterScroll() override;
    void CloseTable() override;

protected:
    dataset::TField& FieldByShortName(const std::string& name);
    // Puts the view into edit state unless it is in edit, insert or set key.
    void EnsureEditing();
    bool FReadOnly = false;
};

}  // namespace tz
