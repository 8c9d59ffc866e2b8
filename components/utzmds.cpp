// TTzLLDataSet: a virtual file of the engine as a dataset, with its copy on
// disk.
#include "utzmds.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "dbf4.h"
#include "engine_guards.h"
#include "vfiles.h"
#include "xbase.h"

namespace tz {

using dataset::DataSetState;

namespace {

// The system's millisecond tick, the next one to come (so that two
// components opened in the same millisecond get two numbers), top bit clear.
uint32_t NextTick() {
    // Reads the steady clock in milliseconds, cut to 32 bits, so the value wraps around; only its
    // change from one call to the next matters here.
    auto now = [] {
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    };
    // Spins until the reading differs from the first one, so a call can block for up to about one
    // millisecond.
    const uint32_t start = now();
    uint32_t tick = start;
    while (tick == start) tick = now();
    return tick & 0x7FFFFFFFu;
}

// Progress window that advances every `step` records (none when step is 0).
class StepProgress {
public:
    StepProgress(bool show, int32_t count, const std::string& caption) {
        // One step per hundredth of the records: a count of 250 gives step 2. A count under 100
        // gives step 0, so no window is made even when show is true.
        step_ = count / 100;
        if (show && step_ > 0) {
            window_ = xb::NewTzProgress100(caption);
            if (window_) window_->Show(caption);
        }
    }
    // Hides the window when the object leaves scope, which covers a copy loop that stops early on
    // an error.
    ~StepProgress() {
        if (window_) window_->Hide();
    }
    void Record(int32_t recNo) {
        // Only record numbers divisible by the step advance the window; with step 2 these are
        // records 2, 4, 6 and so on.
        if (window_ && step_ > 0 && recNo % step_ == 0) window_->DoProgress();
    }

private:
    int32_t step_ = 0;
    std::unique_ptr<xb::TTzProgress100> window_;
};

// Compares type, length and decimals position by position; field names are not compared, and the
// same fields in another order do not match.
bool SameStructure(const std::vector<xb::FieldDescriptor>& a, const std::vector<xb::FieldDescriptor>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].type != b[i].type || a[i].length != b[i].length || a[i].decimals != b[i].decimals) return false;
    return true;
}

}  // namespace

TTzLLDataSet::TTzLLDataSet() = default;

TTzLLDataSet::~TTzLLDataSet() {
    // Close is wrapped so that no exception leaves the destructor, where it would end the program.
    try {
        Close();
    } catch (...) {
    }
}

// The result goes to PeekVFile and PokeVFile, so they know whether the dataset is in Edit, Insert
// or SetKey state.
bool TTzLLDataSet::EditingView() const {
    const DataSetState s = State();
    return s == DataSetState::Edit || s == DataSetState::Insert || s == DataSetState::SetKey;
}

// ---- Opening and closing ------------------------------------------------------------

int TTzLLDataSet::TziOpen() {
    // A virtual file needs no file name: DbfFileName names only its disk copy.
    if (FDbfFileName.empty()) {
        // A blank name is set only for the call to the base open and is cleared straight after, so
        // WriteToDisk and ReadFromDisk still see no disk copy.
        FDbfFileName = " ";
        const int code = TTzCDataSet::TziOpen();
        FDbfFileName.clear();
        return code;
    }
    return TTzCDataSet::TziOpen();
}

bool TTzLLDataSet::OpenTable(const std::string& fileName) {
    (void)fileName;
    if (DbfFields.empty()) {
        ShowTzMessage("FieldList.Count is <= 0 trying to create a database");
        return false;
    }
    std::vector<xb::FieldDescriptor> structure;
    for (const std::string& entry : DbfFields) {
        TFieldDefinition def;
        // A single bad definition stops the whole open, and no area is made.
        if (!ParseFieldDef(entry, def)) return false;
        // X entries get no place in the virtual record.
        if (def.type == 'X' || def.type == 'x') continue;
        if (def.type == 'M' || def.type == 'm') {
            def.type = 'N';
            def.width = 10;
            def.decimals = 0;
        }
        std::string message;
        // CorrectFieldDef may adjust the definition. Its message is only shown, and the open goes
        // on with the adjusted field.
        if (CorrectFieldDef(Name, def, &message)) ShowTzMessage(message);
        structure.push_back(ToDescriptor(def));
    }
    // Reached when every entry was of type X.
    if (structure.empty()) return false;
    const uint32_t size = xb::WorkRecordSize(structure);
    // FInternalBufferSize is 16 bits wide, so a work record longer than 0xFFFF bytes is refused
    // before any area is opened.
    if (size > 0xFFFF) return false;
    {
        xb::ErrorTrapGuard quiet(false);
        // The buffer gets its size before USE receives its data pointer. It must not be resized
        // while the area is open, or that pointer would dangle; CloseTable clears it only after
        // the area is closed.
        FInternalBuffer.assign(size, 0);
        FInternalBufferSize = static_cast<uint16_t>(size);
        // With tick 12345 and ascending mode the command reads "*12345* VIRTUAL FILE ASCENDING".
        // The tick gives each virtual file its own name.
        std::string command = "*" + std::to_string(NextTick()) + "* VIRTUAL FILE";
        if (FAppendMode == ASCENDING) command += " ASCENDING";
        if (FAppendMode == DESCENDING) command += " DESCENDING";
        xb::USE(command, FInternalBuffer.data(), size);
        if (xb::ErrorCode() == 0) xb::AddStru(structure);
        // A failure after the area was opened closes that area again. The code and message saved
        // beforehand are put back afterwards, so the caller sees the first failure rather than
        // anything USE("") may leave behind.
        if (xb::ErrorCode() != 0 && xb::CurrentArea() != nullptr) {
            const uint16_t code = xb::ErrorCode();
            const std::string message = xb::LastMessage();
            xb::USE("");
            xb::SetErrorCode(code);
            xb::Engine().lastMessage = message;
        }
    }
    // Kept so that ReadFromDisk and WriteToDisk can check the disk copy against the virtual
    // record.
    FStructure = structure;
    FModified = false;
    return xb::ErrorCode() == 0;
}

// After the framework has opened the dataset and fired AfterOpen: the key
// maker (which reads the record through the field objects, so it needs the
// open view), the records of the disk copy, the append mode, the view.
void TTzLLDataSet::DoAfterOpen() {
    TTzCDataSet::DoAfterOpen();
    // The second SelectArea is needed because ReadFromDisk moves between the disk area and the
    // virtual area. Sorted modes are set before loading, after the key maker is installed, so that
    // loaded records are placed by key; LIFO and INSERTION are set only after loading, so the load
    // itself does not run under them.
    if (FDesignTime || !SelectArea("Open")) return;
    if (FAppendMode == ASCENDING || FAppendMode == DESCENDING) xb::Set_VFileMode_To(FAppendMode);
    InstallKeyMaker();
    if (PopulateFromDisk) ReadFromDisk();
    if (!SelectArea("Open")) return;
    if (FAppendMode == LIFO || FAppendMode == INSERTION) xb::Set_VFileMode_To(FAppendMode);
    RefreshView();
}

void TTzLLDataSet::CloseTable() {
    // The disk copy is written before the base class closes and the virtual area goes away,
    // because WriteToDisk reads the records from that area.
    if (SaveToDisk && FModified) WriteToDisk();
    TTzCDataSet::CloseTable();
    if (SelectArea("Close")) xb::USE("");
    FInternalBuffer.clear();
    FInternalBufferSize = 0;
}

// ---- Key maker ------------------------------------------------------------------------

std::string TTzLLDataSet::KeyMakerTrampoline(void* self) { return static_cast<TTzLLDataSet*>(self)->MakeKey(); }

std::string TTzLLDataSet::MakeKey() {
    if (KeyMaker) {
        // SyncBuffers runs before the user's key maker reads the fields, and SyncBuffersX runs
        // afterwards on both the normal path and the exception path.
        SyncBuffers();
        std::string key;
        try {
            key = KeyMaker(*this);
        } catch (...) {
            SyncBuffersX();
            throw;
        }
        SyncBuffersX();
        return key;
    }
    // Without a key maker, the key is the text of field 1. It is empty when the area cannot be
    // selected.
    if (!SelectArea("KeyMaker")) return std::string();
    return xb::FieldText(1);
}

void TTzLLDataSet::InstallKeyMaker() {
    if (!SelectArea("KeyMaker")) return;
    // The engine gets this object as a bare pointer, and KeyMakerTrampoline casts it back to call
    // MakeKey.
    xb::Set_VFileKey_To(&TTzLLDataSet::KeyMakerTrampoline, this);
}

void TTzLLDataSet::SetAppendMode(LStatusType mode) {
    // The mode is stored even when the dataset is closed; DoAfterOpen applies it at the next open.
    FAppendMode = mode;
    if (!Active() || FDesignTime || !SelectArea("AppendMode")) return;
    // A switch to a sorted mode also reinstalls the key maker and sorts the records already held.
    // The other modes only change where later appends go.
    if (mode == ASCENDING || mode == DESCENDING) {
        InstallKeyMaker();
        xb::SortVFile(mode);
        RefreshView();
    } else {
        xb::Set_VFileMode_To(mode);
    }
}

// ---- The steps of posting (no locks) ----------------------------------------------------------

void TTzLLDataSet::s_AppendWithLock() {
    if (!SelectArea("Insert")) return;
    // At Eof, INSERTION is swapped for FIFO for this one Append. ModeBack is declared after the
    // swap, so its destructor puts INSERTION back even if Append throws.
    if (Eof() && FAppendMode == INSERTION) {
        // At the end an insertion goes after the last record.
        struct ModeBack {
            ~ModeBack() { xb::Set_VFileMode_To(INSERTION); }
        };
        xb::Set_VFileMode_To(FIFO);
        ModeBack back;
        xb::Append();
    } else {
        xb::Append();
    }
    // After an engine error, EnsureVisible and AfterWrite are skipped.
    if (PendingError() != 0) return;
    xb::EnsureVisible();
    AfterWrite();
}

void TTzLLDataSet::s_DeleteWithLock() {
    if (!SelectArea("Delete")) return;
    xb::DeleteRec();
    if (PendingError() != 0) return;
    xb::EnsureVisible();
    AfterWrite();
}

void TTzLLDataSet::s_RestoreWithLock() {
    if (!SelectArea("Restore")) return;
    // Unlike the other steps, a recall does not call EnsureVisible.
    xb::RecallRec();
    if (PendingError() == 0) AfterWrite();
}

void TTzLLDataSet::s_ReplaceWithLock() {
    if (!SelectArea("Post")) return;
    xb::Replace();
    if (PendingError() != 0) return;
    xb::EnsureVisible();
    AfterWrite();
}

// ---- Disk copy ------------------------------------------------------------------------------

void TTzLLDataSet::WriteToDisk() {
    // A name of blanks counts as no name.
    if (xb::AllTrim(FDbfFileName).empty() || FArea == 0) return;
    const int virtualArea = FArea;
    if (!CreateTable()) return;
    xb::EngineState& e = xb::Engine();
    // Opened exclusively: the file was made just now, and appending to a
    // shared table needs locks this engine does not have.
    xb::Select(0);
    // Each early return makes the virtual area current again, so the dataset is never left
    // pointing at the disk area.
    if (PendingError() != 0) {
        e.currentArea = virtualArea;
        return;
    }
    xb::USE(FDbfFileName + " EXCLUSIVE");
    if (PendingError() != 0) {
        e.currentArea = virtualArea;
        return;
    }
    const int diskArea = e.currentArea;
    xb::WorkArea* disk = e.areas[static_cast<std::size_t>(diskArea)].get();
    // On a structure mismatch the disk file is closed and the problem is reported as error 266.
    if (disk == nullptr || !SameStructure(disk->fields, FStructure)) {
        xb::USE("");
        e.currentArea = virtualArea;
        xb::ReportError(266, "Database record/buffer size mismatch: " + FDbfFileName + " [WriteToDisk]");
        return;
    }
    // The loop walks the virtual area. FInternalBuffer holds its current record, and that record
    // is copied into the disk work record, limited to the smaller of the two sizes. The disk area
    // is made current only around its Append.
    e.currentArea = virtualArea;
    xb::GoTop();
    {
        StepProgress progress(ShowProgress, xb::RecCount(), "Writing to disk...");
        while (!xb::dEOF() && PendingError() == 0) {
            // Deleted records are left out only when FHideDeletedRecs is set; otherwise they are
            // copied too.
            if (!FHideDeletedRecs || !xb::Deleted()) {
                const std::size_t n = std::min<std::size_t>(disk->workRecordSize, FInternalBuffer.size());
                std::memcpy(disk->workRecord, FInternalBuffer.data(), n);
                e.currentArea = diskArea;
                xb::Append();
                e.currentArea = virtualArea;
                if (PendingError() != 0) break;
            }
            progress.Record(xb::RecNo());
            xb::SKIP(1);
        }
        // The copy loop's error is saved before the disk file is closed, and it is set again if
        // the close left no error code.
        const uint16_t code = xb::ErrorCode();
        e.currentArea = diskArea;
        xb::USE("");
        if (code != 0 && xb::ErrorCode() == 0) xb::SetErrorCode(code);
        e.currentArea = virtualArea;
    }
    // After a failure FModified stays set, so Modified still reports unsaved changes.
    if (PendingError() == 0) FModified = false;
}

void TTzLLDataSet::ReadFromDisk() {
    // A disk copy that does not exist yet is not an error: the virtual file simply starts empty.
    if (xb::AllTrim(FDbfFileName).empty() || FArea == 0 || !xb::FileExists(FDbfFileName)) return;
    const int virtualArea = FArea;
    xb::EngineState& e = xb::Engine();
    xb::Select(0);
    if (PendingError() != 0) {
        e.currentArea = virtualArea;
        return;
    }
    // Unlike WriteToDisk, the copy is opened without EXCLUSIVE.
    xb::USE(FDbfFileName);
    if (PendingError() != 0) {
        e.currentArea = virtualArea;
        return;
    }
    const int diskArea = e.currentArea;
    xb::WorkArea* disk = e.areas[static_cast<std::size_t>(diskArea)].get();
    if (disk == nullptr || !SameStructure(disk->fields, FStructure)) {
        xb::USE("");
        e.currentArea = virtualArea;
        xb::ReportError(266, "Database record/buffer size mismatch: " + FDbfFileName + " [ReadFromDisk]");
        return;
    }
    xb::GoTop();
    {
        StepProgress progress(ShowProgress, xb::RecCount(), "Reading from disk...");
        while (!xb::dEOF() && PendingError() == 0) {
            // This is the reverse of the write loop: the disk record is copied into
            // FInternalBuffer, and Append runs with the virtual area current.
            if (!FHideDeletedRecs || !xb::Deleted()) {
                const std::size_t n = std::min<std::size_t>(disk->workRecordSize, FInternalBuffer.size());
                std::memcpy(FInternalBuffer.data(), disk->workRecord, n);
                e.currentArea = virtualArea;
                xb::Append();
                e.currentArea = diskArea;
                if (PendingError() != 0) break;
            }
            progress.Record(xb::RecNo());
            xb::SKIP(1);
        }
        const uint16_t code = xb::ErrorCode();
        xb::USE("");
        if (code != 0 && xb::ErrorCode() == 0) xb::SetErrorCode(code);
        e.currentArea = virtualArea;
        // The virtual cursor goes to the top only after a load without errors.
        if (PendingError() == 0) xb::GoTop();
    }
    // The records just loaded do not count as changes.
    if (PendingError() == 0) FModified = false;
}

// ---- Peek and poke ------------------------------------------------------------------------

std::string TTzLLDataSet::Peek(int field, int32_t recNo) {
    if (!SelectArea("Peek")) return std::string();
    return xb::PeekVFile(field, recNo, EditingView());
}

void TTzLLDataSet::Poke(const std::string& text, int field, int32_t recNo) {
    if (!SelectArea("Poke")) return;
    xb::PokeVFile(text, field, recNo, EditingView());
    // The dataset is marked modified only when the poke raised no error.
    if (PendingError() == 0) MarkModified();
}

void TTzLLDataSet::PokeValue(const std::string& text, int field, int32_t recNo) {
    // The view is refreshed afterwards so that the field objects show the new text.
    Poke(text, field, recNo);
    RefreshView();
}

}  // namespace tz
