// The index engine: NDX files kept as B-trees of 512-byte blocks.
//
// Two layers live here. NdxTree is one index file with its cursor: node
// I/O with every check against a damaged file, keyed descent, walking in key
// order, insertion with splits and removal. It knows nothing of work areas
// and can be driven with keys fed in directly. Above it, the work-area layer
// (MakeIndex, Set_Index_To, Find, the index hooks of the table engine) owns
// up to 16 open indexes per area and computes keys through the expression
// engine's entry points.
//
// The byte layout of the file is written out at the top of tzndx_format.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bytefile.h"
#include "engine_state.h"
#include "work_memory.h"
#include "workarea.h"

namespace xb {

struct CompiledExpr;

constexpr int kNdxBlockSize = 512;
constexpr int kMaxIndexes = 16;
constexpr int kMaxKeyLength = 100;
constexpr int kNdxMaxDepth = 32;   // deeper than any index a table can fill
constexpr int kNdxCacheNodes = 8;  // 4,096 bytes of node cache for the controlling index

// ---- Anchor and header ------------------------------------------------------

struct NdxAnchor {
    uint32_t root = 1;
    uint32_t nextFree = 2;
    char keyType = 'C';
    uint16_t keyLength = 0;
    uint16_t keysPerNode = 0;
    uint16_t numericFlag = 0;
    uint16_t entryLength = 0;
    uint8_t unique = 0;

    void EncodeTo(uint8_t* out24) const;
    static NdxAnchor DecodeFrom(const uint8_t* in24);
    // Fills entry length, keys per node and the numeric flag from the key
    // length and type.
    static NdxAnchor ForKey(char keyType, int keyLength, bool unique);
};

uint16_t NdxEntryLength(int keyLength);        // rounded up to 4, plus 8
uint16_t NdxKeysPerNode(int entryLength);      // floor(504 / entry length)

// Whole-header view used at build time and by IndexInfo.
struct NdxHeader {
    NdxAnchor anchor;
    std::string expression;        // as stored (NUL-terminated text, at most 100 read)
    int32_t recordCount = -1;      // -1 when bytes 488..491 do not complement 492..495
    std::string tableName;         // empty in that case too
    void EncodeTo(uint8_t* out512) const;
    static NdxHeader DecodeFrom(const uint8_t* in512);
};

// Stored form of a key expression: blanks and tabs outside literals removed,
// a-z raised, both quote characters stored as the double quote.
std::string NormaliseKeyExpression(const std::string& text);

// ---- Nodes ------------------------------------------------------------------

struct NdxNode {
    uint32_t block = 0;
    std::array<uint8_t, kNdxBlockSize> bytes{};

    uint16_t Count() const { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }
    void SetCount(uint16_t n) {
        bytes[0] = static_cast<uint8_t>(n);
        bytes[1] = static_cast<uint8_t>(n >> 8);
    }
    bool IsLeaf() const { return Get32(4) == 0; }
    uint32_t Get32(int offset) const;
    void Put32(int offset, uint32_t value);
    void Clear() { bytes.fill(0); }
};

// ---- One index file with its cursor ----------------------------------------

class NdxTree {
public:
    NdxTree() = default;
    NdxTree(const NdxTree&) = delete;
    NdxTree& operator=(const NdxTree&) = delete;

    // Identity used in messages.
    std::string name;
    int area = 0;
    int order = 0;

    ByteFile file;
    NdxAnchor anchor;
    bool anchorChanged = false;

    // Opens and checks the anchor (222 on a damaged one); corrects the next
    // free node from the file size. mode: a ByteFile mode.
    bool Open(const std::string& path, int mode);
    bool ReadAnchor();
    bool WriteAnchor();
    void Close();

    // Key comparison: unsigned bytes over the key length, or doubles.
    int Compare(const uint8_t* a, const uint8_t* b) const;
    int KeyLength() const { return anchor.keyLength; }
    bool Character() const { return anchor.numericFlag == 0; }

    // Node I/O. Every node read is checked (number in range, count within
    // capacity); failures report their error and return false.
    bool ReadNode(uint32_t block, NdxNode& node);
    bool WriteNode(NdxNode& node);
    void EnableCache(bool on);
    void DropCache();
    bool CacheEnabled() const { return cacheOn_; }

    // Entry access in a node of this tree.
    uint8_t* EntryAt(NdxNode& node, int i) const { return node.bytes.data() + 4 + i * anchor.entryLength; }
    const uint8_t* EntryAt(const NdxNode& node, int i) const {
        return node.bytes.data() + 4 + i * anchor.entryLength;
    }
    uint32_t ChildAt(const NdxNode& node, int i) const { return node.Get32(4 + i * anchor.entryLength); }
    uint32_t RecordAt(const NdxNode& node, int i) const { return node.Get32(8 + i * anchor.entryLength); }
    const uint8_t* KeyAt(const NdxNode& node, int i) const { return EntryAt(node, i) + 8; }

    // ---- Cursor ----
    // The path from the root to the current leaf; pos[i] is the entry (or
    // the rightmost child, pos == count) taken in path[i].
    std::vector<NdxNode> path;
    std::vector<int> pos;
    bool bof = true;
    bool eof = true;

    // Descends to the first entry at or above key. Returns false after an
    // error. Afterwards OnEntry() tells whether the cursor stands on an
    // entry; when every key is smaller it stands after the last entry of the
    // rightmost leaf.
    bool Seek(const uint8_t* key);
    bool OnEntry() const;
    // Steps back from "after the last entry" onto the last entry.
    void BackToLastEntry();
    bool First();    // false after an error; empty index: bof and eof
    bool Last();
    // Moves one entry; at the end the cursor stays on the last (first) entry
    // and eof (bof) is set.
    bool Next();
    bool Prior();
    const uint8_t* CurrentKey() const;
    uint32_t CurrentRecord() const;
    // The cursor's place in key order estimated from its path alone: at
    // each level the share of the children left of the one taken, the leaf
    // spread from its first entry (0.0) to its last (1.0 for the last leaf).
    double PathFraction() const;
    // One descent to the entry at that estimated place (0.0 .. 1.0).
    bool SeekFraction(double fraction);
    bool Empty();    // root leaf without keys

    // ---- Maintenance ----
    // Inserts (key, recno) in front of every equal key. Returns 0 when done
    // (or skipped by a unique index), -1 after an error.
    int Insert(const uint8_t* key, uint32_t recno);
    // Removes the entry of recno with that key: 0 done, 1 not found, -1
    // after an error.
    int Remove(const uint8_t* key, uint32_t recno);

    // Reports 222 for a damaged index file and returns false.
    bool Corrupt(const std::string& what);

private:
    bool Push(uint32_t block);
    bool DescendEdge(uint32_t block, bool rightmost);
    int StepLeaf(bool forward);
    int SearchNode(const NdxNode& node, const uint8_t* key) const;
    bool FixKeysAbove(size_t level);
    bool InsertInto(size_t level, int at, const uint8_t* entry, uint32_t rightChild);
    uint32_t AllocateNode();
    bool RemoveFrom(size_t level);
    bool MendLoneChild(size_t level);

    int depth_ = 0;   // levels from the root to the leaves, 0 = not yet learnt
    bool cacheOn_ = false;
    std::array<NdxNode, kNdxCacheNodes> cache_{};
    std::array<uint64_t, kNdxCacheNodes> cacheUse_{};
    uint64_t cacheClock_ = 0;
    int64_t lastFileSize_ = -1;
};

// ---- Building -----------------------------------------------------------------

// Sorts (key, record number) pairs: in memory while they fit the sort's
// memory budget (kNdxSortMemory), otherwise in runs of that size on a
// temporary file that are merged at the end. Equal keys by record number
// ascending, whatever order they arrive in; with unique, later entries of an
// equal key are dropped.
constexpr size_t kNdxSortMemory = size_t{32} << 20;

// One entry of the in-memory sort: 8 key bytes (at the offset the sort has
// reached, most significant first; numbers as ordered bits), the record
// number and where the whole key lies.
struct NdxSortEntry {
    uint64_t chunk;
    uint32_t recno;
    uint32_t at;
};

class NdxSorter {
public:
    // entriesPerRun 0: as many as the memory budget holds.
    NdxSorter(const NdxTree& order, bool unique, size_t entriesPerRun = 0);
    ~NdxSorter();
    NdxSorter(const NdxSorter&) = delete;
    NdxSorter& operator=(const NdxSorter&) = delete;
    // Room for that many entries (within one run), to grow only once.
    void Reserve(size_t entries);
    bool Add(const uint8_t* key, uint32_t recno);
    // Sorts the entries held in memory (Finish does it when not done yet).
    void Sort();
    // Takes `order` (record numbers) as the sorted order of the entries
    // held in memory when it is theirs: every entry once, their keys
    // ascending, equal keys by record number. That order is the only one
    // the sort could give, so it has nothing left to do. Only for keys
    // that are not unique, characters, all in memory, each record once in
    // record-number order. False and nothing changed otherwise.
    bool AdoptOrder(const uint32_t* order, size_t count);
    // The same check made while the entries go to emit(key, recno) in that
    // order, for a caller that writes them as they come: 1 when they all
    // went, 0 when the order does not hold (emit had some of them; the
    // entries are as they were, to be sorted), -1 when emit failed.
    template <typename Emit>
    int EmitInOrder(const uint32_t* order, size_t count, Emit&& emit);
    // Hands every entry in order to emit(key, recno), which returns false
    // to stop; false after an error.
    template <typename Emit>
    bool Finish(Emit&& emit);
    int Runs() const { return runs_; }

private:
    void Release();
    bool WriteRun();
    bool Merge(const std::function<bool(const uint8_t*)>& out);
    const uint8_t* KeyOf(const NdxSortEntry& e) const { return keys_ + static_cast<size_t>(e.at) * keyLength_; }
    const NdxTree& order_;
    bool unique_;
    size_t keyLength_;
    size_t perRun_;
    // The keys in arrival order, then the entries.
    WorkMemory memory_;
    bool sorted_ = true;
    uint8_t* keys_ = nullptr;
    NdxSortEntry* entries_ = nullptr;
    size_t room_ = 0;   // entries the mapping holds
    size_t used_ = 0;
    std::string tempName_;
    ByteFile temp_;
    int runs_ = 0;
    std::vector<uint64_t> runStart_;
    std::vector<uint64_t> runCount_;
};

// Writes a new index file so that a failure or a kill leaves the old file
// or the new one, never a mix: the old file is only read. While the bytes
// written match the old file's, nothing is written; at the first
// difference the new file starts beside the old one (durable_files.h)
// with the bytes matched so far and takes the rest, and at the end it is
// synced and renamed over the old one. So an index rebuilt from an
// unchanged table writes nothing at all and waits for no disk. Failures
// are reported with the index's name.
class NdxFileWriter {
public:
    // old: the index file that was there, open for reading (not open when
    // there was none or it could not be read); path: its name.
    NdxFileWriter(ByteFile& old, std::string path) : old_(old), path_(std::move(path)) {}
    // Removes a new file that was not put in place.
    ~NdxFileWriter();
    NdxFileWriter(const NdxFileWriter&) = delete;
    NdxFileWriter& operator=(const NdxFileWriter&) = delete;
    // Room to read the old file's bytes into, in pieces of `room`; needed
    // before the first write.
    void SetRoom(uint8_t* compare, size_t room) {
        compare_ = compare;
        room_ = room;
    }
    // Starts the new file beside the old one now; 0 or the file error.
    int Start();
    bool Write(uint64_t offset, const uint8_t* data, size_t size);
    // Writes the header block of a file of `size` bytes and puts the new
    // file in the old one's place (synced), unless it is the old file
    // byte for byte.
    bool Finish(const uint8_t* header, uint64_t size);

private:
    bool Same(uint64_t offset, const uint8_t* data, size_t size);
    bool Failed(int code);
    ByteFile& old_;
    std::string path_;
    uint8_t* compare_ = nullptr;
    size_t room_ = 0;
    ByteFile new_;
    std::string temporary_;   // the new file's name until it is in place
    uint64_t matched_ = 0;    // the old file's bytes before this end are the new file's
};

// Writes the tree bottom-up from entries arriving in order: full leaves
// become nodes 1, 2, ... in write order; the branch levels fill as leaves
// are written; the last node written is the root. Nodes go out through a
// buffer of `room` bytes (whole blocks).
class NdxBuilder {
public:
    NdxBuilder(NdxTree& tree, NdxFileWriter& out, uint8_t* buffer, size_t room, int64_t recordCount);
    bool Add(const uint8_t* key, uint32_t recno);
    // Writes what remains; returns the root block, 0 after an error.
    uint32_t Finish();

private:
    bool WriteLevel(size_t level);
    bool FlushBuffer();
    NdxTree& tree_;
    NdxFileWriter& out_;
    std::vector<NdxNode> levels_;
    std::vector<NdxNode> written_;   // per level: the node written last, with its block
    uint32_t next_ = 1;
    uint8_t* buffer_;
    size_t room_;
    size_t used_ = 0;
    uint32_t bufferFirst_ = 1;
    std::vector<uint8_t> lastKey_;
};

// Builds a whole file from entries fed by the caller (used by MakeIndex,
// and directly by tests): header, anchor and tree. produce calls add for each
// (key, recno) in record order. Returns false after an error.
struct NdxBuildPlan {
    std::string path;
    NdxAnchor anchor;              // key type, key length, unique; the rest is derived
    std::string expression;        // stored as given
    int32_t recordCount = 0;
    std::string tableName;
    size_t slotsPerRun = 0;        // entries sorted in memory at a time; 0: the memory budget's
    std::function<void(int)> progress;   // called with the step number
    int progressSteps = 0;
};
bool BuildNdxFile(const NdxBuildPlan& plan,
                  const std::function<bool(const std::function<bool(const uint8_t*, uint32_t)>& add)>& produce,
                  int* runsUsed = nullptr);

// The same build taken in its steps, for a caller that feeds several
// indexes of one table from one pass over its records: made, fed every
// entry with Add in record order, then finished. Nothing is written before
// Finish; one that is dropped unfinished leaves the old file as it was.
class NdxFileBuild {
public:
    explicit NdxFileBuild(const NdxBuildPlan& plan);
    ~NdxFileBuild();
    NdxFileBuild(const NdxFileBuild&) = delete;
    NdxFileBuild& operator=(const NdxFileBuild&) = delete;
    // False when the build could not start (the failure is reported).
    bool Started() const { return started_; }
    bool Add(const uint8_t* key, uint32_t recno);
    // fed: whether every entry came; false after an error.
    bool Finish(bool fed, int* runsUsed = nullptr);

private:
    const NdxBuildPlan& plan_;
    NdxTree tree_;
    std::unique_ptr<NdxFileWriter> out_;
    std::unique_ptr<NdxSorter> sorter_;
    bool started_ = false;
    int64_t interval_ = 0;
    int stepsDone_ = 0;
    int64_t seen_ = 0;
};

// ---- Work-area layer ------------------------------------------------------------

// Caller-supplied key function of the KeyMaker form: returns the key text
// of the current record (at most 100 characters are used).
using KeyMakerFunction = std::function<std::string(void* dataSet, int order)>;

struct IndexOptions {
    bool unique = false;
    bool soundex = false;
    bool descending = false;
    bool nocache = false;
};
// Takes " UNIQUE", " SOUNDEX", " DESCENDING", " NOCACHE" out of a name.
std::string TakeIndexOptions(const std::string& name, IndexOptions* options);
// Trimmed, options removed, ".NDX" added, the table's folder put in front.
std::string IndexFileName(const std::string& name, IndexOptions* options);

struct OpenIndex {
    ~OpenIndex();
    NdxTree tree;
    IndexOptions options;
    std::string expression;        // normalised text as read from the file
    CompiledExpr* expr = nullptr;
    KeyMakerFunction keyMaker;
    void* dataSet = nullptr;
    char keyType = 'C';            // from the compiled expression
    int width = 0;                 // of a numeric result, for the key text
    int decimals = 0;
    std::vector<uint8_t> currentKey;   // key of the entry under the cursor
    std::vector<uint8_t> savedKey;     // key of the record before a rewrite
    bool savedValid = false;
};

struct AreaIndexes : AreaExtension {
    ~AreaIndexes() override;
    std::array<std::unique_ptr<OpenIndex>, kMaxIndexes + 1> slot;   // 1..16
    int controlling = 0;           // order of the controlling index, 0 none
    bool natural = false;          // SET ORDER TO 0
    bool found = false;            // the last search or move
    bool exact = false;            // search keys padded to full length
    bool uniqueDefault = false;
    std::function<void(int)> progress;   // build progress, steps calls in all
    int progressSteps = 0;
    // Shared tables: the semaphore file.
    int semaphoreFd = -1;
    std::string semaphoreName;
    int readDepth = 0;
    int lockDepth = 0;
    uint32_t lastCounter = 0;
};

// Indexes of the current area (created on demand when create is true).
// Inline: each cursor move asks several times.
inline AreaIndexes* CurrentIndexes(bool create = false) {
    WorkArea* area = CurrentArea();
    if (area == nullptr) return nullptr;
    if (!area->indexes && create) area->indexes = std::make_unique<AreaIndexes>();
    return static_cast<AreaIndexes*>(area->indexes.get());
}

inline OpenIndex* ControllingIndex() {
    AreaIndexes* ext = CurrentIndexes();
    if (ext == nullptr || ext->controlling < 1 || ext->controlling > kMaxIndexes) return nullptr;
    return ext->slot[static_cast<std::size_t>(ext->controlling)].get();
}

void InstallIndexEngine();

void MakeIndex(const std::string& fileName, const std::string& expression);
void MakeIndex(const std::string& fileName, const KeyMakerFunction& keyMaker, void* dataSet, int order = 1);
void Index_On(const std::string& expression, const std::string& fileName);
// Index files of the current table, each (file, expression) built as
// MakeIndex builds it, in turn, up to the first failure. Keys that are
// fields of the record come from one pass over the table for all of them
// when they fit in the sort's memory together.
// Leaves every index of the table closed.
void MakeIndexes(const std::vector<std::pair<std::string, std::string>>& files);
void Set_Index_To(const std::string& files);
void Set_Index_ToCB(const std::string& files, const KeyMakerFunction& keyMaker, void* dataSet);
void Set_Order_To(int order);
int CurrentOrder();
void Reindex();
void CloseIndex(int order);
void CloseIndexes();
// Writes what the open index files of the area hold in memory.
void FlushIndexes();
void FlushAreaIndexes(WorkArea& area, bool durable = false);

struct IndexDescription {
    std::string expression;
    int keyLength = 0;
    char keyType = ' ';
    bool unique = false;
    int32_t recordCount = -1;
    std::string tableName;
};
bool IndexInfo(const std::string& fileName, IndexDescription* out);
void SetIndexProgress(std::function<void(int)> callback, int steps);

// Keyed search; each returns the found flag.
bool Find(const std::string& text);
bool FindExact(const std::string& text);
bool FindNear(const std::string& text);
bool Found();
bool SetExact(bool on);        // returns the previous setting

int32_t _FindFirstRec();
int32_t _FindLastRec();
int32_t _FindNextRec();
int32_t _FindPriorRec();
std::string IndexKeyText();
// The current record's place in the controlling order as a fraction from
// 0.0 (first) to 1.0 (last, or end of file), estimated from the index
// cursor's path; in natural order from the record number.
double IndexPositionFraction();
// Goes to the record at that place of the controlling order by one descent
// of the tree (the nearest visible one when it is hidden).
void IndexGoFraction(double fraction);
bool IndexEof();
bool IndexBof();

// Maintenance.
int AppendIndex(const std::string& key, int order);
int DeleteKey(const std::string& key, int order, int32_t recno);
void AppendNewKey();
void CompareKeys();
void SyncIndex(bool all);
void SoftSyncIndex();
void IndexSaveKeys();

// Brackets around index reads and changes of shared tables (the
// semaphore file); nothing happens for exclusive tables.
void SetReadSemaphoreProcNdx(bool begin);
void SetLockSemaphoreProcNdx(bool begin);

// The key of the current record for the index at order (raw key bytes).
std::string ComputeKey(int order);

}  // namespace xb
