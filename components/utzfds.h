// TTzFileDataSet and TTzDbf: a dBase table file as a dataset, with its
// index list, index commands, keyed search and the lock steps of posting.
//
// Every successful change (Post, AppendRec, ReplaceRec, DeleteRec,
// RecallRec, Pack, Zap) is handed to the operating system before the call
// returns: changed index pages first, then the records, then the header
// that counts them, so that a process killed at any moment leaves a table
// whose header never counts a record that is not in the file. With
// SyncToDisk on (the default) the files are also forced to the disk.
// BeginBulk/EndBulk (or TTzBulk) group many changes under one flush.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scroll_position_source.h"
#include "utzcds.h"

namespace tz {

class TTzFileDataSet;

using TMakeIndexEvent = std::function<void(TTzFileDataSet&, const std::string& fileName, bool& canMake)>;
using TAfterMakeIndexEvent = std::function<void(TTzFileDataSet&, const std::string& fileName)>;
using TLockRetryEvent = std::function<void(TTzFileDataSet&, bool& retry)>;
using TKeyMakerCallback = std::function<std::string(TTzFileDataSet&, int order)>;

// One IndexList entry: "<order>,<file>,<key expression>".
struct TIndexItem {
    int FOrder = 0;
    std::string FName;
    std::string FKey;
};
TIndexItem ParseIndexItem(const std::string& entry);

class TTzFileDataSet : public TTzCDataSet, public dataset::ScrollPositionSource {
public:
    TTzFileDataSet();
    ~TTzFileDataSet() override;

    // ---- The active record's place in the current order (for a grid's
    // proportional scroll bar) -----------------------------------------------
    // From the index path in index order, from the record number in natural
    // order; 0 while closed or empty.
    double PositionFraction() override;
    // The record at that place of the order, by one descent of the index.
    void GoToFraction(double fraction) override;

    // ---- Properties ---------------------------------------------------------
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool value);
    void SetReadOnly(bool value) override;
    bool CreateIfNotFound = true;
    TCreateIndexType CreateIndex = ciNotFound;
    std::vector<std::string> IndexList;
    bool AutoFixRecCount = false;
    bool SyncToDisk = true;
    TMakeIndexEvent OnBeforeMakeIndex;
    TAfterMakeIndexEvent OnAfterMakeIndex;
    TLockRetryEvent OnALockFailedOnInsert, OnRLockFailedOnPost, OnRLockFailedOnDelete, OnRLockFailedOnRestore;

    // ---- Grouping changes under one flush ------------------------------------
    void BeginBulk();
    void EndBulk();                 // flushes what the group changed
    int BulkDepth() const { return FBulkDepth; }
    // Hands the table and its open indexes to the operating system now
    // (and to the disk with SyncToDisk).
    void FlushToDisk();

    // ---- Indexes and search ------------------------------------------------------
    void IndexOn(const std::string& expression, const std::string& fileName);
    void IndexOnCB(const TKeyMakerCallback& keyMaker, const std::string& fileName);
    // Builds each (expression, file) as IndexOn does, from one pass over
    // the table where the keys are fields; leaves no index open.
    void IndexesOn(const std::vector<std::pair<std::string, std::string>>& expressionsAndFiles);
    void MakeIndex(const std::string& expression, const std::string& fileName);
    void SetIndexTo(const std::string& fileNames);
    void SetIndexToCB(const std::string& fileNames, const TKeyMakerCallback& keyMaker);
    void SetIndexToLFN(const std::string& fileNames) { SetIndexTo(fileNames); }
    void SetOrderTo(int order);
    int CurrentOrder();
    std::string Ndx(int order);
    void Reindex();
    bool Find(const std::string& key);
    bool FindNear(const std::string& key);
    bool FindExact(const std::string& key);
    void CloseIndexes();
    int AddIndex(const std::string& key, const std::string& fileName);
    std::string LUpdate();
    bool Locate(const std::string& keyFields, const std::vector<dataset::Variant>& keyValues,
                unsigned options) override;
    bool IsSequenced() const override;

    // Closes (false) or reopens (true) the table file while the dataset
    // stays active, e.g. to let another program at it.
    void DirectOpenClose(bool open);

    bool SelectArea(const char* operation) override;
    bool OpenTable(const std::string& fileName) override;
    void s_AppendWithLock() override;
    void s_DeleteWithLock() override;
    void s_RestoreWithLock() override;
    void s_ReplaceWithLock() override;
    bool IsTableAlive() override;

protected:
    enum class LockKind { Append, Record };
    // Locks of this engine always succeed; a subclass may refuse them.
    virtual bool TakeLock(LockKind kind);
    virtual void ReleaseLock();
    void CommitChanges() override;
    // Runs work under a lock, asking `retry` while the lock is refused.
    void WithLock(LockKind kind, const TLockRetryEvent& retry, const char* name, const std::function<void()>& work);
    bool OpenIndexList();
    bool Search(const std::string& key, int kind);
    std::string UseClause(const std::string& fileName) const;

    bool FExclusive = false;
    double FLastFraction = 0.0;
    int FBulkDepth = 0;
    bool FBulkPending = false;
    bool FDirectClosed = false;
    int32_t FDirectRecNo = 0;
    std::string FOpenedFile;
};

class TTzDbf : public TTzFileDataSet {
public:
    TTzDbf() = default;
    // "<file>[ EXCLUSIVE]": the clause names the file, EXCLUSIVE sets
    // Exclusive; the table is opened.
    static std::unique_ptr<TTzDbf> CreateAndOpen(const std::string& clause, const std::string& name = "");
};

// Groups the changes of its life under one flush. The owner ends the group
// with End(), which flushes and reports a failed flush as every command
// does (an EVezerError in exception mode): only then are the changes
// saved. A group left without End() (an exception on its way up) is ended
// by the destructor, which still hands the changes to the system but never
// throws: a failure it meets stays the engine's pending error.
class TTzBulk {
public:
    explicit TTzBulk(TTzFileDataSet& dataSet) : dataSet_(dataSet) { dataSet_.BeginBulk(); }
    ~TTzBulk();
    TTzBulk(const TTzBulk&) = delete;
    TTzBulk& operator=(const TTzBulk&) = delete;
    void End();

private:
    TTzFileDataSet& dataSet_;
    bool ended_ = false;
};

}  // namespace tz
