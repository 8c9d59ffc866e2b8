// Our own dataset framework: a dataset keeps a small window of record
// buffers for its views, moves through records one at a time, edits,
// inserts, posts and cancels, and asks the dataset class below it for all of
// that through the protected hooks declared here. Views (a grid, edit
// controls) follow it through data sources and data links.
//
// Plain C++: nothing here knows the engine or the windowing toolkit.
//
// The window of buffers: Buffer(0 .. BufferCount()) where the last slot
// is a spare the framework uses for inserts and for checking; RecordCount of
// the window (how many rows are filled) is BufferRecordCount(); the active
// row is ActiveRecord(). The calculation buffer and a temporary buffer are
// kept apart from the window.
//
// Date values: a date-time is a double holding days since 1899-12-30 (the
// fraction is the time of day). The field data of a date field is a 32-bit
// day number counted so that 1899-12-30 is day 693594 (kZeroDateDayNumber);
// the data of a time field is the 32-bit millisecond of the day; the data of
// a date-time field is a double holding total milliseconds since day 0 of
// that count.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "dataset_fields.h"

namespace dataset {

class TDataSet;
class TDataSource;
class TDataLink;

enum class DataSetState {
    Inactive,
    Browse,
    Edit,
    Insert,
    SetKey,
    CalcFields,
    Filter,
    NewValue,
    BlockRead,
    InternalCalc,
};

// What a view is told (TDataLink receives these through its data source).
enum class DataEvent {
    FieldChange,      // info: the TField* that changed
    RecordChange,     // info: the TField* or nullptr
    DataSetChange,
    DataSetScroll,    // info: how far the rows moved inside the window
                      // (-1: each row moved one slot towards index 0, after
                      // a fetch at the bottom); a link receives, through
                      // DataSetScrolled, how far its own window scrolled
    LayoutChange,
    UpdateRecord,
    UpdateState,
    CheckBrowseMode,
    FocusControl,     // info: TField**
};

enum class GetMode { Current, Next, Prior };
enum class GetResult { Ok, Bof, Eof, Error };
enum class BookmarkFlag : uint8_t { Current = 0, Bof = 1, Eof = 2, Inserted = 3 };

enum ResyncOption : unsigned { ResyncNone = 0, ResyncExact = 1, ResyncCenter = 2 };
enum LocateOption : unsigned { LocateNone = 0, LocateCaseInsensitive = 1, LocatePartialKey = 2 };

using RecordBuffer = uint8_t*;
// A bookmark is the dataset's own bytes; an empty bookmark is a missing one.
using Bookmark = std::vector<uint8_t>;
// Values handed to Locate and returned by Lookup; monostate is null.
using Variant = std::variant<std::monostate, std::string, int32_t, double, bool>;

// The dataset framework's error ("Dataset not in edit or insert mode",
// "Field 'X' cannot be modified", "Field 'X' not found", ...).
class EDatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Lets the windowing layer process pending window messages when a dataset
// asks for it (opening a table, long walks). Empty: nothing happens.
void SetProcessMessages(std::function<void()> processMessages);
void ProcessMessages();

using DataSetNotifyEvent = std::function<void(TDataSet&)>;

class TDataSet {
public:
    TDataSet();
    virtual ~TDataSet();
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    // ---- Name, state --------------------------------------------------------
    std::string Name;
    DataSetState State() const { return state_; }
    bool Active() const;
    void SetActive(bool value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    bool Modified() const { return modified_; }
    bool IsEmpty() const;
    virtual bool CanModify() const { return canModify_; }

    // ---- Moving -------------------------------------------------------------
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);        // returns the distance moved
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    void Refresh();
    void Resync(unsigned options);   // ResyncOption bits
    void UpdateCursorPos();          // move the cursor below to the active row
    void CursorPosChanged() { currentRecord_ = -1; }

    // ---- Editing ------------------------------------------------------------
    void Append();
    void Insert();
    void Edit();
    virtual void Post();
    void Cancel();
    void Delete();
    void CheckBrowseMode();
    void UpdateRecord();             // views hand their pending text to the fields

    // ---- Record number, count, bookmarks ------------------------------------
    virtual int32_t RecNo() const { return -1; }
    virtual void SetRecNo(int32_t value) { (void)value; }
    virtual int32_t RecordCount() const { return -1; }
    Bookmark GetBookmark() const;
    void GotoBookmark(const Bookmark& bookmark);
    virtual int CompareBookmarks(const Bookmark& a, const Bookmark& b) const;
    virtual bool BookmarkValid(const Bookmark& bookmark) const;
    virtual bool IsSequenced() const { return true; }

    // ---- Search -------------------------------------------------------------
    // keyFields: field names separated by ';'.
    virtual bool Locate(const std::string& keyFields, const std::vector<Variant>& keyValues,
                        unsigned options);
    virtual Variant Lookup(const std::string& keyFields, const std::vector<Variant>& keyValues,
                           const std::string& resultFields);
    bool Found() const { return found_; }

    // ---- Views --------------------------------------------------------------
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }

    // ---- Fields -------------------------------------------------------------
    TFieldDefs& FieldDefs() { return fieldDefs_; }
    const TFieldDefs& FieldDefs() const { return fieldDefs_; }
    TFields& Fields() { return fields_; }
    const TFields& Fields() const { return fields_; }
    int FieldCount() const { return static_cast<int>(fields_.Count()); }
    TField* FindField(const std::string& name) const;
    TField& FieldByName(const std::string& name) const;   // raises "Field 'X' not found"
    // Declares a persistent field before the dataset opens (as a form does);
    // the dataset owns it. Without any, default fields are made from the
    // field definitions when the dataset opens.
    TField& AddField(std::unique_ptr<TField> field);

    // ---- Events -------------------------------------------------------------
    DataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    DataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    DataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    DataSetNotifyEvent BeforeDelete, AfterDelete;
    DataSetNotifyEvent BeforeScroll, AfterScroll;
    DataSetNotifyEvent OnNewRecord, OnCalcFields;

    // ---- The window of buffers (read by views and by the dataset below) -----
    int BufferCount() const { return bufferCount_; }
    int BufferRecordCount() const { return recordCount_; }   // filled rows
    int ActiveRecord() const { return activeRecord_; }
    RecordBuffer ActiveBuffer() const;
    RecordBuffer Buffer(int index) const { return buffers_[static_cast<size_t>(index)]; }
    RecordBuffer CalcBuffer() const { return calcBuffer_; }
    RecordBuffer TempBuffer() const { return tempBuffer_; }
    int BookmarkSize() const { return bookmarkSize_; }
    int CalcFieldsSize() const { return calcFieldsSize_; }
    int BlobFieldCount() const { return blobFieldCount_; }

    // Data sources register here; views reach the dataset through them.
    void AddDataSource(TDataSource* source);
    void RemoveDataSource(TDataSource* source);
    // Tells every data source (unless controls are disabled).
    void DataEventToSources(DataEvent event, intptr_t info);

    // Fields call these to read and write their data. buffer: the field's
    // native data (see the top of this file for dates); nullptr asks only
    // whether there is a value. Returns false when the field has no value.
    virtual bool GetFieldData(const TField& field, void* buffer) const = 0;
    virtual void SetFieldData(TField& field, const void* buffer) = 0;
    // Called by a field after a successful write (tells views, sets Modified).
    void FieldDataChanged(TField& field);

    // Text of a memo field (the field data is the dataset's own handle).
    // Default: no text; writing raises "Field 'X' cannot be modified".
    virtual std::string GetMemoText(const TField& field) const;
    virtual void SetMemoText(TField& field, const std::string& text);

protected:
    // ---- Hooks the dataset class below answers --------------------------------
    virtual RecordBuffer AllocRecordBuffer() = 0;          // zero-filled
    virtual void FreeRecordBuffer(RecordBuffer& buffer) = 0; // sets it to nullptr
    virtual GetResult GetRecord(RecordBuffer buffer, GetMode mode, bool doCheck) = 0;
    virtual uint16_t GetRecordSize() const = 0;
    virtual void OpenCursor(bool infoQuery);   // default: InternalOpen
    virtual void CloseCursor();                // default: InternalClose
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual bool IsCursorOpen() const = 0;
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual void InternalInitRecord(RecordBuffer buffer) = 0;
    virtual void InternalAddRecord(RecordBuffer buffer, bool append) = 0;
    virtual void InternalPost() = 0;
    virtual void InternalEdit() {}
    virtual void InternalInsert() {}
    virtual void InternalDelete() = 0;
    virtual void InternalCancel() {}
    virtual void InternalRefresh() {}
    virtual void InternalGotoBookmark(const uint8_t* bookmark) = 0;
    virtual void InternalSetToRecord(RecordBuffer buffer) = 0;
    virtual void InternalInitFieldDefs() = 0;
    virtual void InternalHandleException() {}
    virtual void GetBookmarkData(RecordBuffer buffer, uint8_t* data) const = 0;
    virtual void SetBookmarkData(RecordBuffer buffer, const uint8_t* data) = 0;
    virtual BookmarkFlag GetBookmarkFlag(RecordBuffer buffer) const = 0;
    virtual void SetBookmarkFlag(RecordBuffer buffer, BookmarkFlag flag) = 0;
    virtual void ClearCalcFields(RecordBuffer buffer) { (void)buffer; }
    virtual void CalculateFields(RecordBuffer buffer);     // runs OnCalcFields in CalcFields state
    virtual void DoOnNewRecord();
    // Opening and closing: BeforeOpen fires before the cursor opens;
    // DoAfterOpen runs when the open is complete (state Browse, the window
    // filled, the first row active) and fires AfterOpen; DoBeforeClose runs
    // while everything is still open (state Browse or editing) and fires
    // BeforeClose; AfterClose fires after the cursor closed.
    virtual void DoBeforeOpen();
    virtual void DoAfterOpen();
    virtual void DoBeforeClose();
    virtual void DoAfterClose();
    virtual void DoAfterScroll();
    virtual void DoBeforeScroll();
    virtual void DoAfterCancel();
    virtual void DoAfterPost();
    virtual void DataEvent(DataEvent event, intptr_t info);
    // Fields of the definitions: made when none were declared.
    virtual void CreateFields();
    // True when the fields were made from the definitions at open (they are
    // freed again after the close); DestroyFields frees all fields.
    bool DefaultFields() const { return defaultFields_; }
    void DestroyFields();
    virtual void BindFields(bool binding);
    // Field class for a definition (the dataset below may pick its own).
    virtual std::unique_ptr<TField> MakeField(const TFieldDef& def);

    // ---- Helpers for the dataset class below ----------------------------------
    void SetState(DataSetState value);
    // Switches to a temporary state (calculated fields, new value ...) and back.
    DataSetState SetTempState(DataSetState value);
    void RestoreState(DataSetState saved);
    void SetBookmarkSize(int size) { bookmarkSize_ = size; }
    void SetCanModify(bool value) { canModify_ = value; }
    void SetCalcFieldsSize(int size) { calcFieldsSize_ = size; }
    void SetModified(bool value) { modified_ = value; }
    void SetFound(bool value) { found_ = value; }
    void ClearBuffers();                       // no rows in the window
    void ActivateBuffers();                    // one row (the active one)
    // The number of rows the views ask for changed (links call it).
    void UpdateBufferCount();
    void CheckActive() const;                  // raises when inactive
    void CheckInactive() const;
    void SetBofEof(bool bof, bool eof) { bof_ = bof; eof_ = eof; }
    int CurrentRecord() const { return currentRecord_; }

    friend class TDataSource;
    friend class TDataLink;
    friend class TField;

private:
    // Internal machinery (window management); see dataset.cpp.
    void OpenDataSet();
    void CloseDataSet();
    bool GetNextRecord();
    bool GetPriorRecord();
    int GetNextRecords();
    int GetPriorRecords();
    void SetBufferCount(int count);
    void SetCurrentRecord(int index);
    void MoveBuffer(int from, int to);
    void BeginInsertAppend();
    void EndInsertAppend();
    void FreeBuffers();
    void CheckCanModify() const;
    int LinkBufferCount() const;
    std::vector<TField*> FieldList(const std::string& names) const;
    bool SilentFind(const std::vector<TField*>& fields, const std::vector<Variant>& values,
                    unsigned options, TField* resultField, Variant* result);

    DataSetState state_ = DataSetState::Inactive;
    bool bof_ = true;
    bool eof_ = true;
    bool modified_ = false;
    bool found_ = false;
    bool canModify_ = false;
    bool cursorOpening_ = false;
    int disableCount_ = 0;
    DataSetState disableState_ = DataSetState::Inactive;
    dataset::DataEvent enableEvent_ = dataset::DataEvent::DataSetChange;
    int bufferCount_ = 0;
    int recordCount_ = 0;
    int activeRecord_ = 0;
    int currentRecord_ = -1;
    int bookmarkSize_ = 0;
    int calcFieldsSize_ = 0;
    int blobFieldCount_ = 0;
    std::vector<RecordBuffer> buffers_;
    RecordBuffer calcBuffer_ = nullptr;      // the buffer being calculated
    RecordBuffer ownCalcBuffer_ = nullptr;   // calcBuffer_ outside calculations
    RecordBuffer tempBuffer_ = nullptr;
    TFieldDefs fieldDefs_;
    TFields fields_;
    bool defaultFields_ = false;
    std::vector<TDataSource*> dataSources_;
};

// ---- Data sources and data links ---------------------------------------------

class TDataSource {
public:
    TDataSource() = default;
    ~TDataSource();
    TDataSource(const TDataSource&) = delete;
    TDataSource& operator=(const TDataSource&) = delete;

    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* dataSet);
    DataSetState State() const { return state_; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    bool AutoEdit = true;
    // Puts the dataset into edit state when AutoEdit allows (a view's key press).
    void Edit();

    std::function<void(TDataSource&, TField*)> OnDataChange;   // field or nullptr
    std::function<void(TDataSource&)> OnStateChange;
    std::function<void(TDataSource&)> OnUpdateData;

    void AddDataLink(TDataLink* link);
    void RemoveDataLink(TDataLink* link);
    const std::vector<TDataLink*>& DataLinks() const { return links_; }

private:
    friend class TDataSet;
    void DataEvent(DataEvent event, intptr_t info);
    void NotifyLinks(dataset::DataEvent event, intptr_t info);
    void SetState(DataSetState value);

    TDataSet* dataSet_ = nullptr;
    DataSetState state_ = DataSetState::Inactive;
    bool enabled_ = true;
    std::vector<TDataLink*> links_;
};

// What a view derives from to follow a dataset. A link has its own window of
// BufferCount rows over the dataset's buffers: ActiveRecord() is the active
// row's index inside that window, RecordCount() the rows it shows.
class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return dataSource_; }
    void SetDataSource(TDataSource* source);
    TDataSet* DataSet() const;
    bool Active() const { return active_; }
    bool Editing() const { return editing_; }
    bool ReadOnly = false;
    int BufferCount() const { return bufferCount_; }
    void SetBufferCount(int count);
    int ActiveRecord() const;
    // Makes that row of the link's window the dataset's active one (a grid
    // clicking row k): a move of the dataset with its scroll events; rows
    // outside the window are ignored.
    void SetActiveRecord(int row);
    // For painting: makes the fields read that row of the link's window, with
    // no move and no events; returns the row to put back afterwards.
    int SetDisplayRecord(int row);
    int RecordCount() const;
    bool Edit();                        // puts the dataset into edit state when allowed
    void UpdateRecord();                // asks the view for its pending value (UpdateData)

protected:
    virtual void ActiveChanged() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(int distance) { (void)distance; DataSetChanged(); }
    virtual void RecordChanged(TField* field) { (void)field; }
    virtual void EditingChanged() {}
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void UpdateData() {}
    virtual void FocusControl(TField** field) { (void)field; }
    virtual void CheckBrowseMode() {}

private:
    friend class TDataSource;
    friend class TDataSet;
    void DataEvent(DataEvent event, intptr_t info);
    void UpdateState();
    void UpdateRange();
    TDataSource* dataSource_ = nullptr;
    bool active_ = false;
    bool editing_ = false;
    bool updating_ = false;
    int bufferCount_ = 1;
    int firstRecord_ = 0;
};

}  // namespace dataset
