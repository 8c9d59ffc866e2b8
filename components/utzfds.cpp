// TTzFileDataSet: opening a table file, the lock steps, flushing changes to
// the operating system, and the index commands.
#include "utzfds.h"

#include <unistd.h>

#include <algorithm>

#include "dbf4.h"
#include "engine_guards.h"
#include "tzndx.h"
#include "xbase.h"

namespace tz {

TTzFileDataSet::TTzFileDataSet() = default;

// Any open bulk group is cut to depth 1 so that the single EndBulk call flushes changes still
// pending, however deeply groups were nested, before the table closes. Exceptions are swallowed
// because nothing may leave a destructor.
TTzFileDataSet::~TTzFileDataSet() {
    try {
        if (FBulkDepth > 0) {
            FBulkDepth = 1;
            EndBulk();
        }
        Close();
    } catch (...) {
    }
}

// Exclusive mode only takes effect in the USE clause, so an active dataset is closed, switched and
// reopened. An unchanged value returns early and avoids a needless reopen.
void TTzFileDataSet::SetExclusive(bool value) {
    if (value == FExclusive) return;
    const bool reopen = Active();
    if (reopen) Close();
    FExclusive = value;
    if (reopen) Open();
}

// Read-only chooses the file mode at USE time, so, as with SetExclusive, an active dataset is
// closed and reopened around the change.
void TTzFileDataSet::SetReadOnly(bool value) {
    if (value == FReadOnly) return;
    const bool reopen = Active();
    if (reopen) Close();
    FReadOnly = value;
    if (reopen) Open();
}

// Every command passes through here. While DirectOpenClose(false) has closed the file, the command
// is refused with error 1103 before the base class selects the area.
bool TTzFileDataSet::SelectArea(const char* operation) {
    if (FDirectClosed) {
        xb::ReportError(1103, "Database is not open [" + Name + "." + operation + "]");
        return false;
    }
    return TTzCDataSet::SelectArea(operation);
}

bool TTzFileDataSet::IsTableAlive() { return !FDirectClosed && TTzCDataSet::IsTableAlive(); }

// A closed dataset, or one with no area, counts as sequenced. Being const, it cannot use
// SelectArea, so it makes its own area current under a guard that restores the previous area, and
// answers whether order 0 is active.
bool TTzFileDataSet::IsSequenced() const {
    if (!Active() || FArea == 0) return true;
    xb::CurrentAreaGuard keep;
    xb::Engine().currentArea = FArea;
    return xb::CurrentOrder() == 0;
}

// ---- Opening -----------------------------------------------------------------------

std::string TTzFileDataSet::UseClause(const std::string& fileName) const {
    // For example, "cust.dbf" with Exclusive on and Name " Cust " gives "cust.dbf EXCLUSIVE ALIAS
    // Cust". A blank Name adds no alias.
    std::string clause = fileName;
    if (FExclusive) clause += " EXCLUSIVE";
    if (!xb::AllTrim(Name).empty()) clause += " ALIAS " + xb::AllTrim(Name);
    return clause;
}

bool TTzFileDataSet::OpenTable(const std::string& fileName) {
    // A ".DBF" added to a bare name also finds the lower-case ".dbf" file.
    std::string file = fileName;
    // For example, a missing "orders.DBF" becomes "orders.dbf" when that file exists. Only the
    // last three characters are replaced.
    if (!xb::FileExists(file) && xb::ExtractExtension(file) == "DBF") {
        std::string lower = file.substr(0, file.size() - 3) + "dbf";
        if (xb::FileExists(lower)) file = lower;
    }
    // CreateTable reads FDbfFileName, so it is swapped for this call and then restored. A failed
    // create only shows a message; the USE below still runs, and its error decides the result.
    if (CreateIfNotFound && !xb::FileExists(file)) {
        const std::string saved = FDbfFileName;
        FDbfFileName = file;
        const bool created = CreateTable();
        FDbfFileName = saved;
        if (!created) ShowTzMessage("Could not create \"" + FDbfFileName + "\"");
    }
    xb::EngineState& e = xb::Engine();
    {
        // Both switches hold only for this USE and revert at the end of the block. A read-only
        // open denies other processes everything when exclusive and nothing otherwise; a writable
        // open keeps the current override.
        xb::SwitchGuard<bool> repair(e.repairRecordCount, AutoFixRecCount);
        xb::SwitchGuard<int> mode(e.fileModeOverride,
                                  FReadOnly ? (FExclusive ? xb::kReadOnlyDenyAll : xb::kReadOnlyDenyNone)
                                            : e.fileModeOverride);
        xb::USE(UseClause(file));
    }
    // The file actually opened, which may be the lower-case variant, is kept so DirectOpenClose
    // can reopen the same file. The final result then rests on opening the index list.
    if (PendingError() != 0 || xb::CurrentArea() == nullptr) return false;
    FOpenedFile = file;
    FDirectClosed = false;
    return OpenIndexList();
}

// "2,cust.ndx,NAME" gives order 2, file "cust.ndx", key "NAME". A leading comma leaves the order
// at 0. With no comma at all, the whole entry is the file name and the key is empty. A comma past
// position 0 always makes the first field the order. The key is cut to kMaxSearchKey.
TIndexItem ParseIndexItem(const std::string& entry) {
    TIndexItem item;
    std::string rest = entry;
    const std::size_t first = rest.find(',');
    if (first != std::string::npos && first != 0) {
        item.FOrder = xb::Val(rest.substr(0, first));
        rest = rest.substr(first + 1);
    } else if (first == 0) {
        rest = rest.substr(1);
    }
    const std::size_t second = rest.find(',');
    item.FName = xb::AllTrim(rest.substr(0, second));
    if (second != std::string::npos) item.FKey = xb::AllTrim(rest.substr(second + 1)).substr(0, kMaxSearchKey);
    return item;
}

// The first pass opens each index alone, rebuilding it as the CreateIndex policy allows, then
// closes it again. The second pass opens every index that was not vetoed in one SET INDEX TO,
// sorted by order. The first failure stops both passes and is reported once, at the end.
bool TTzFileDataSet::OpenIndexList() {
    if (FDesignTime || IndexList.empty()) return true;
    std::vector<TIndexItem> items;
    for (const std::string& entry : IndexList) items.push_back(ParseIndexItem(entry));

    // The table is not yet the component's (FArea is set after the open):
    // its area is made current again after every event.
    const int tableArea = xb::Engine().currentArea;
    auto backToTable = [tableArea] { xb::Engine().currentArea = tableArea; };
    int failure = 0;
    std::string failureMessage;
    // An index whose rebuild OnBeforeMakeIndex refused is left out of the final SET INDEX TO.
    std::vector<bool> vetoed(items.size(), false);
    {
        xb::ErrorTrapGuard quiet(false);
        TCreateIndexType policy = CreateIndex;
        if (policy == ciAlways || policy == ciVerifyHeader) {
            // Somebody sharing the table today: do not rebuild under them.
            const std::string semaphore = xb::ChangeExtension(xb::DbfName(), "@S@");
            if (xb::FileExists(semaphore) && !xb::FileDatedToday(semaphore)) xb::EraseFile(semaphore);
            if (xb::FileExists(semaphore)) policy = ciNotFound;
        }
        for (std::size_t i = 0; i < items.size() && failure == 0; ++i) {
            const TIndexItem& item = items[i];
            xb::SetErrorCode(0);
            switch (policy) {
                // Setting code 2 by hand sends every index to the rebuild branch without opening
                // it first.
                case ciAlways: xb::SetErrorCode(2); break;
                case ciVerifyHeader: {
                    xb::IndexDescription info;
                    // The index is opened only if its header counts as many records as the table.
                    // For example, 500 in the header against 502 in the table rebuilds it.
                    if (xb::IndexInfo(item.FName, &info) && info.recordCount == xb::RecCount())
                        xb::Set_Index_To(item.FName);
                    else
                        xb::SetErrorCode(2);
                    break;
                }
                default: xb::Set_Index_To(item.FName); break;
            }
            const int code = xb::ErrorCode();
            // Under ciNever nothing is rebuilt, so any code stays and ends the loop. Otherwise
            // only codes 2, 222 and 223 lead to a rebuild.
            if (policy != ciNever && (code == 2 || code == 222 || code == 223)) {
                xb::SetErrorCode(0);
                xb::LastMessage();
                bool canMake = true;
                if (OnBeforeMakeIndex) OnBeforeMakeIndex(*this, item.FName, canMake);
                // Event handlers may switch areas, and FArea is not set yet, so the table's area
                // is restored from the captured number.
                backToTable();
                if (canMake) {
                    std::unique_ptr<xb::TTzProgress100> progress;
                    if (ShowProgress) {
                        progress = xb::NewTzProgress100("Indexing " + item.FName + "...");
                        if (progress) progress->Show();
                        xb::TTzProgress100* bar = progress.get();
                        // The bar is reached through a raw pointer, so the engine callback is
                        // cleared (below) before the bar's owner leaves scope.
                        xb::SetIndexProgress([bar](int) { if (bar) bar->DoProgress(); }, 100);
                    }
                    xb::MakeIndex(item.FName, item.FKey);
                    const int built = xb::ErrorCode();
                    // The message is read right after the build, before OnAfterMakeIndex can raise
                    // another.
                    const std::string builtMessage = built != 0 ? xb::LastMessage() : std::string();
                    if (ShowProgress) {
                        xb::SetIndexProgress(nullptr, 0);
                        if (progress) progress->Hide();
                    }
                    if (OnAfterMakeIndex) OnAfterMakeIndex(*this, item.FName);
                    backToTable();
                    if (built == 0)
                        xb::Set_Index_To(item.FName);
                    else
                        xb::ReportError(built, builtMessage);
                } else {
                    vetoed[i] = true;
                }
            }
            // Any code still set ends the loop. Each index is closed before the next, so each is
            // checked on its own.
            if (xb::ErrorCode() != 0) {
                failure = xb::ErrorCode();
                failureMessage = xb::LastMessage();
            }
            xb::CloseIndexes();
        }
        if (failure == 0) {
            // Every index once more, each at its own order.
            std::vector<std::size_t> byOrder;
            for (std::size_t i = 0; i < items.size(); ++i)
                if (!vetoed[i]) byOrder.push_back(i);
            std::stable_sort(byOrder.begin(), byOrder.end(),
                             [&](std::size_t a, std::size_t b) { return items[a].FOrder < items[b].FOrder; });
            std::string names;
            for (std::size_t i : byOrder) names += (names.empty() ? "" : " ") + items[i].FName;
            xb::SetErrorCode(0);
            // When every index was vetoed, the names are empty and the table stays with no index
            // open.
            if (!names.empty()) xb::Set_Index_To(names);
            if (xb::ErrorCode() != 0) {
                failure = xb::ErrorCode();
                failureMessage = xb::LastMessage();
                // Closing after a failed SET INDEX TO leaves no partial set of indexes open.
                xb::CloseIndexes();
            }
        }
    }
    if (failure != 0) {
        xb::ReportError(failure, failureMessage);
        return false;
    }
    return true;
}

// Closing remembers the record number and issues an empty USE in the dataset's area, which stays
// active. Reopening repeats OpenTable's USE with the same switches on the same file and reloads
// the indexes, the deleted-record filter and the field properties. It returns to the remembered
// record only if that record still exists: record 40 of a table now holding 30 records is not
// restored.
void TTzFileDataSet::DirectOpenClose(bool open) {
    if (!Active()) {
        xb::ReportError(1103, "DataSet must be active. " + Name);
        return;
    }
    if (!open) {
        if (FDirectClosed || !SelectArea("DirectOpenClose")) return;
        FDirectRecNo = xb::RecNo();
        xb::USE("");
        FDirectClosed = true;
        return;
    }
    if (!FDirectClosed) return;
    xb::EngineState& e = xb::Engine();
    // SelectArea refuses while FDirectClosed is set, so the area is made current directly.
    e.currentArea = FArea;
    e.ansiTables = TableLanguage == tlAnsi;
    {
        xb::SwitchGuard<bool> repair(e.repairRecordCount, AutoFixRecCount);
        xb::SwitchGuard<int> mode(e.fileModeOverride,
                                  FReadOnly ? (FExclusive ? xb::kReadOnlyDenyAll : xb::kReadOnlyDenyNone)
                                            : e.fileModeOverride);
        xb::USE(UseClause(FOpenedFile));
    }
    if (PendingError() != 0) return;
    // The flag is cleared before the steps below because they may go through SelectArea.
    FDirectClosed = false;
    if (!OpenIndexList()) return;
    xb::SetIgnoreDel(FHideDeletedRecs);
    BuildFieldProps();
    if (FDirectRecNo >= 1 && FDirectRecNo <= xb::RecCount()) xb::GO(FDirectRecNo);
    RefreshView();
}

// ---- Locks and posting ----------------------------------------------------------------------

bool TTzFileDataSet::TakeLock(LockKind kind) {
    (void)kind;
    // The base engine grants every lock kind; the kind matters only to subclasses.
    return true;
}

void TTzFileDataSet::ReleaseLock() {}

void TTzFileDataSet::WithLock(LockKind kind, const TLockRetryEvent& retry, const char* name,
                              const std::function<void()>& work) {
    // Read-only datasets skip the write silently. Each retry reselects the area because the retry
    // handler may have switched it.
    if (FReadOnly) return;
    if (!SelectArea(name)) return;
    for (;;) {
        if (TakeLock(kind)) {
            work();
            ReleaseLock();
            return;
        }
        if (!retry) {
            ShowTzMessage(std::string("Lock failed [") + name + "]");
            return;
        }
        bool again = false;
        retry(*this, again);
        if (!again) return;
        if (!SelectArea(name)) return;
    }
}

void TTzFileDataSet::s_AppendWithLock() {
    // If Append leaves an error pending, EnsureVisible and AfterWrite are skipped. The delete,
    // restore and replace bodies below follow the same rule.
    WithLock(LockKind::Append, OnALockFailedOnInsert, "Insert", [this] {
        xb::Append();
        if (PendingError() != 0) return;
        xb::EnsureVisible();
        AfterWrite();
    });
}

void TTzFileDataSet::s_DeleteWithLock() {
    WithLock(LockKind::Record, OnRLockFailedOnDelete, "Delete", [this] {
        xb::DeleteRec();
        if (PendingError() != 0) return;
        xb::EnsureVisible();
        AfterWrite();
    });
}

void TTzFileDataSet::s_RestoreWithLock() {
    WithLock(LockKind::Record, OnRLockFailedOnRestore, "Restore", [this] {
        // DoBeforeRestore runs even when the recall then fails; DoAfterRestore runs only after a
        // successful one. Unlike the other writes, a restore does not call EnsureVisible.
        DoBeforeRestore();
        xb::RecallRec();
        if (PendingError() != 0) return;
        AfterWrite();
        DoAfterRestore();
    });
}

void TTzFileDataSet::s_ReplaceWithLock() {
    WithLock(LockKind::Record, OnRLockFailedOnPost, "Post", [this] {
        xb::Replace();
        if (PendingError() != 0) return;
        xb::EnsureVisible();
        AfterWrite();
    });
}

// ---- Flushing ---------------------------------------------------------------------------------

void TTzFileDataSet::BeginBulk() { ++FBulkDepth; }

// The ended_ flag makes End run once; a second call, or the later destructor, does nothing.
void TTzBulk::End() {
    if (ended_) return;
    ended_ = true;
    dataSet_.EndBulk();
}

// A group that End never finished is flushed here with errors kept quiet, and any failure stays
// pending in the engine.
TTzBulk::~TTzBulk() {
    if (ended_) return;
    try {
        const xb::ErrorTrapGuard quiet(false);
        dataSet_.EndBulk();
    } catch (...) {
        // Only the owner's End() reports; nothing leaves a destructor.
    }
}

// A call at depth 0 is ignored, so an unmatched EndBulk cannot drive the depth negative. Begin,
// Begin, Commit, End (depth 1, no flush), End (depth 0, flushes once).
void TTzFileDataSet::EndBulk() {
    if (FBulkDepth == 0) return;
    if (--FBulkDepth == 0 && FBulkPending) {
        FBulkPending = false;
        FlushToDisk();
    }
}

// Inside a group the flush is only marked pending; the outermost EndBulk performs it.
void TTzFileDataSet::CommitChanges() {
    if (FBulkDepth > 0) {
        FBulkPending = true;
        return;
    }
    FlushToDisk();
}

// The flush is skipped for a directly closed table, a virtual or unopened file, or an error
// already pending, so it never hides an earlier error.
void TTzFileDataSet::FlushToDisk() {
    if (FArea == 0 || FDirectClosed) return;
    xb::EngineState& e = xb::Engine();
    xb::WorkArea* area = e.areas[FArea].get();
    if (area == nullptr || area->virtualFile || !area->file.IsOpen() || xb::ErrorCode() != 0) return;
    {
        const xb::ErrorTrapGuard quiet(false);
        xb::FlushDbf(*area, SyncToDisk);
    }
    const int code = xb::ErrorCode();
    if (code == 0) return;
    const std::string message = xb::LastMessage();
    // The records the failed flush left unsaved are no longer in the table
    // (the engine's count went back): a view that shows one of them is
    // brought back onto a record that is. An edit in progress stays, for
    // the caller to save again or cancel.
    if (State() == dataset::DataSetState::Browse && Active()) {
        // For example, the record count falls from 12 to 10 while the view is on record 12, so it
        // moves to record 10. On a now-empty table the position is left alone.
        xb::SetErrorCode(0);
        const xb::ErrorTrapGuard quiet(false);
        xb::CurrentAreaGuard keep;
        e.currentArea = FArea;
        if (xb::RecNo() > xb::RecCount()) {
            if (xb::RecCount() > 0) xb::GoBottom();
        }
        // A view left with no record to show must not hide the failure of
        // the flush, which is the one to report.
        try {
            if (xb::ErrorCode() == 0) RefreshView();
        } catch (const std::exception&) {
        }
        // Errors met while repositioning are dropped, so the report below carries the flush's own
        // code.
        xb::SetErrorCode(0);
    }
    xb::ReportError(code, message);
}

// ---- Indexes ------------------------------------------------------------------------------------

void TTzFileDataSet::IndexOn(const std::string& expression, const std::string& fileName) {
    if (!SelectArea("IndexOn")) return;
    xb::Index_On(expression, fileName);
    // A successful index is flushed at once, or at the end of a bulk group. The view is refreshed
    // either way.
    if (PendingError() == 0) CommitChanges();
    RefreshView();
}

void TTzFileDataSet::IndexesOn(const std::vector<std::pair<std::string, std::string>>& expressionsAndFiles) {
    if (!SelectArea("IndexesOn")) return;
    std::vector<std::pair<std::string, std::string>> files;
    // The engine takes each pair as (file, expression), the reverse of this method's order.
    for (const auto& [expression, file] : expressionsAndFiles) files.emplace_back(file, expression);
    xb::MakeIndexes(files);
    if (PendingError() == 0) CommitChanges();
    RefreshView();
}

void TTzFileDataSet::IndexOnCB(const TKeyMakerCallback& keyMaker, const std::string& fileName) {
    if (!SelectArea("IndexOnCB")) return;
    // The wrapper hands the dataset to the key maker. An empty key maker yields empty keys. On
    // success, the new file is opened through the same key maker.
    xb::CloseIndexes();
    xb::MakeIndex(
        fileName, [this, keyMaker](void*, int order) { return keyMaker ? keyMaker(*this, order) : std::string(); },
        this, 1);
    if (PendingError() == 0) SetIndexToCB(fileName, keyMaker);
}

void TTzFileDataSet::MakeIndex(const std::string& expression, const std::string& fileName) {
    // The handler may veto the build before any area is selected. The record number taken before
    // the build is restored afterwards if it is still within the table.
    bool canMake = true;
    if (OnBeforeMakeIndex) OnBeforeMakeIndex(*this, fileName, canMake);
    if (!canMake) return;
    if (!SelectArea("MakeIndex")) return;
    const int32_t remembered = xb::RecNo();
    xb::MakeIndex(fileName, expression);
    const int code = PendingError();
    // The error and its message are captured before GO and the after-event, and reported last.
    const std::string message = code != 0 ? xb::LastMessage() : std::string();
    if (remembered >= 1 && remembered <= xb::RecCount()) {
        xb::ErrorTrapGuard quiet(false);
        xb::GO(remembered);
    }
    if (OnAfterMakeIndex) OnAfterMakeIndex(*this, fileName);
    if (code != 0) xb::ReportError(code, message);
}

void TTzFileDataSet::SetIndexTo(const std::string& fileNames) {
    SyncCursor();
    if (!SelectArea("SetIndexTo")) return;
    xb::Set_Index_To(fileNames);
    RefreshView();
}

void TTzFileDataSet::SetIndexToCB(const std::string& fileNames, const TKeyMakerCallback& keyMaker) {
    SyncCursor();
    if (!SelectArea("SetIndexToCB")) return;
    xb::Set_Index_ToCB(
        fileNames, [this, keyMaker](void*, int order) { return keyMaker ? keyMaker(*this, order) : std::string(); },
        this);
    RefreshView();
}

void TTzFileDataSet::SetOrderTo(int order) {
    SyncCursor();
    if (!SelectArea("SetOrderTo")) return;
    xb::Set_Order_To(order);
    RefreshView();
}

int TTzFileDataSet::CurrentOrder() { return SelectArea("CurrentOrder") ? xb::CurrentOrder() : 0; }

// Order 0, an order above kMaxIndexes, or an empty slot gives "". Slots are indexed by the order
// itself.
std::string TTzFileDataSet::Ndx(int order) {
    if (!SelectArea("Ndx")) return std::string();
    xb::AreaIndexes* ext = xb::CurrentIndexes();
    if (ext == nullptr || order < 1 || order > xb::kMaxIndexes || !ext->slot[static_cast<std::size_t>(order)])
        return std::string();
    return ext->slot[static_cast<std::size_t>(order)]->tree.name;
}

void TTzFileDataSet::Reindex() {
    if (!SelectArea("Reindex")) return;
    xb::Reindex();
    if (PendingError() == 0) CommitChanges();
    RefreshView();
}

// kind 0 calls Find, 1 calls FindNear, and any other value calls FindExact. On a pending error the
// view is not moved. At end of file the view goes to the last record instead of refreshing.
bool TTzFileDataSet::Search(const std::string& key, int kind) {
    if (!SelectArea("Find")) return false;
    const std::string cut = key.substr(0, kMaxSearchKey);
    const bool found = kind == 0 ? xb::Find(cut) : kind == 1 ? xb::FindNear(cut) : xb::FindExact(cut);
    if (PendingError() != 0) return found;
    if (xb::dEOF())
        Last();
    else
        RefreshView();
    return found;
}

double TTzFileDataSet::PositionFraction() {
    // Only a browsed record has a place; while a record is edited or added
    // the bar keeps the place it had.
    if (!Active() || IsEmpty() || State() != dataset::DataSetState::Browse || FArea == 0) return FLastFraction;
    // The engine's fraction is clamped to the range 0 to 1 and cached, and the cache answers while
    // there is no browsed record.
    SyncCursor();
    if (!SelectArea("PositionFraction")) return FLastFraction;
    FLastFraction = std::clamp(xb::IndexPositionFraction(), 0.0, 1.0);
    return FLastFraction;
}

void TTzFileDataSet::GoToFraction(double fraction) {
    if (!Active()) return;
    // Browse mode and the before-scroll event come before the area is selected.
    CheckBrowseMode();
    DoBeforeScroll();
    if (!SelectArea("GoToFraction")) return;
    xb::IndexGoFraction(std::clamp(fraction, 0.0, 1.0));
    if (PendingError() != 0) return;
    RefreshView();
}

bool TTzFileDataSet::Find(const std::string& key) { return Search(key, 0); }
bool TTzFileDataSet::FindNear(const std::string& key) { return Search(key, 1); }
bool TTzFileDataSet::FindExact(const std::string& key) { return Search(key, 2); }

void TTzFileDataSet::CloseIndexes() {
    if (!SelectArea("CloseIndexes")) return;
    xb::CloseIndexes();
}

// Returns the new entry's order (the list size plus 1), or 0 when refused. For example, with 2
// entries, "cust.ndx" and "NAME" are stored as "3,cust.ndx,NAME".
int TTzFileDataSet::AddIndex(const std::string& key, const std::string& fileName) {
    if (IndexList.size() >= static_cast<std::size_t>(kMaxIndexList)) {
        xb::ReportError(1103, "Cannot add more than " + std::to_string(kMaxIndexList) + " indexes to the list.");
        return 0;
    }
    // The file must be one we can write: its folder exists and is writable.
    std::string name = xb::AllTrim(fileName);
    std::string path = name;
    // A name without a folder is checked against the table's folder; the stored entry keeps the
    // name as given.
    if (FArea != 0 && !xb::DbfName().empty() && xb::ExtractFolder(path).empty()) {
        xb::CurrentAreaGuard keep;
        xb::Engine().currentArea = FArea;
        path = xb::ExtractFolder(xb::DbfName()) + path;
    }
    std::string folder = xb::ExtractFolder(xb::ExpandPath(path));
    if (name.empty() || name.find_first_of("*?\"<>|") != std::string::npos ||
        (!folder.empty() && ::access(folder.c_str(), W_OK) != 0)) {
        xb::ReportError(220, "\"" + name + "\"\r\nis not a valid file name, or cannot write to disk [AddIndex]");
        return 0;
    }
    if (Active() && xb::Engine().expression.AssignExpr != nullptr) {
        if (!SelectArea("AddIndex")) return 0;
        int code = 0;
        {
            xb::ErrorTrapGuard quiet(false);
            // The key is checked by compiling it when the engine provides a compiler. The compiled
            // form is freed at once, and a null result counts as error 220.
            xb::CompiledExpr* expr = xb::Engine().expression.AssignExpr(key);
            code = xb::ErrorCode() != 0 ? xb::ErrorCode() : expr == nullptr ? 220 : 0;
            if (expr != nullptr && xb::Engine().expression.FreeExpr) xb::Engine().expression.FreeExpr(expr);
            if (code != 0) xb::LastMessage();
        }
        if (code != 0) {
            xb::ReportError(code, "\"" + key + "\"\r\nis not a valid key expression");
            return 0;
        }
    }
    const int order = static_cast<int>(IndexList.size()) + 1;
    IndexList.push_back(std::to_string(order) + "," + name + "," + key);
    // The whole list is reopened, so the new file is built or opened under the CreateIndex policy.
    if (Active() && SelectArea("AddIndex")) {
        xb::CloseIndexes();
        OpenIndexList();
        RefreshView();
    }
    return order;
}

std::string TTzFileDataSet::LUpdate() {
    if (!SelectArea("LUpdate")) return std::string();
    // Only the first 10 characters of the engine's date text are returned.
    return xb::LUpdate().substr(0, 10);
}

bool TTzFileDataSet::Locate(const std::string& keyFields, const std::vector<dataset::Variant>& keyValues,
                            unsigned options) {
    // A keyed search is used only with an index active. It takes just the first value: a string as
    // is, an int as decimal text, a double as left-trimmed fixed-point text, and any other type as
    // an empty key. A partial-key option searches with Find, otherwise with FindExact.
    if (!Active() || !SelectArea("Locate") || xb::CurrentOrder() == 0 || keyValues.empty())
        return TTzCDataSet::Locate(keyFields, keyValues, options);
    std::string key;
    if (const auto* s = std::get_if<std::string>(&keyValues[0])) key = *s;
    else if (const auto* i = std::get_if<int32_t>(&keyValues[0])) key = std::to_string(*i);
    else if (const auto* d = std::get_if<double>(&keyValues[0])) key = xb::TrimLeft(xb::FixedPointText(*d, 0, 6));
    return (options & dataset::LocatePartialKey) ? Find(key) : FindExact(key);
}

// ---- TTzDbf ----------------------------------------------------------------------------------------

std::unique_ptr<TTzDbf> TTzDbf::CreateAndOpen(const std::string& clause, const std::string& name) {
    auto table = std::make_unique<TTzDbf>();
    table->Name = name;
    std::string rest = clause;
    // The upper-cased copy only finds " EXCLUSIVE" regardless of case, and its 10 characters are
    // erased from the original text. For example, "cust.dbf exclusive" opens "cust.dbf" with
    // Exclusive set before Open, so no reopen happens.
    std::string upper = xb::UpperCase(rest);
    const std::size_t at = upper.find(" EXCLUSIVE");
    if (at != std::string::npos) {
        rest.erase(at, 10);
        table->SetExclusive(true);
    }
    table->SetDbfFileName(rest);
    table->Open();
    return table;
}

}  // namespace tz
