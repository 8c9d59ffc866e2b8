// Byte files with share modes, over POSIX file descriptors.
//
// Open modes are the platform's numbers: 16 read-only deny all, 18
// read/write deny all, 64 read-only deny none, 66 read/write deny none.
// Deny-all opens take an exclusive flock, deny-none opens a shared one; a
// conflict fails at once with the sharing-violation code 32, so a table that
// one program holds exclusively cannot be opened (and damaged) by another.
// flock locks belong to the open file description, so two opens in the same
// process conflict exactly as two processes do.
//
// A file opened deny-all may buffer: it keeps a cache of 4 KB pages of the
// file. Every buffered file may keep up to kCachePages of them; beyond that
// the cache of a larger file grows, a chunk at a time, until it holds the
// whole file, as long as all the files of the process together stay within
// a budget of memory (a quarter of the machine's memory by default), so
// that a large index searched at random stops going to the system for its
// nodes. A cache never holds more pages than its file has (rounded up to
// a chunk of 256 KB), and gives its memory back when the file closes or
// stops buffering. Past its first 4 MB, the cache of a large file read at
// random takes its chunks from 2 MB blocks on large pages (work_memory.h):
// a whole table read in an index's order then costs a handful of page
// faults, not one for each of its pages. Reads are served from the pages;
// a miss loads one page, or a run of pages when the reads go forward
// through the file. Writes change the cached pages and stay in memory until
// Flush, Truncate, Close or WriteBack (or until the cache runs out of clean
// pages), so bytes are never read back stale. Nobody else can see the file
// meanwhile, so nobody can tell. A write-through buffered file writes every
// change to the system at once and caches only for reads: for files whose
// changes must reach the disk when the caller writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "work_memory.h"

namespace xb {

enum FileMode : int {
    kReadOnlyDenyAll = 16,
    kReadWriteDenyAll = 18,
    kReadOnlyDenyNone = 64,
    kReadWriteDenyNone = 66,
};

// Operating-system style codes returned by the file operations.
enum FileError : int {
    kFileOk = 0,
    kFileNotFound = 2,
    kPathNotFound = 3,
    kTooManyOpenFiles = 4,
    kAccessDenied = 5,
    kInvalidHandle = 6,
    kSharingViolation = 32,
    kDiskReadError = 100,
    kDiskWriteError = 101,
};

// Page number -> cache slot: open addressing with linear probing (a lookup
// on every page touched must cost next to nothing).
class PageMap {
public:
    long Find(uint64_t page) const {
        if (table_.empty()) return -1;
        for (std::size_t i = Home(page);; i = (i + 1) & (table_.size() - 1)) {
            if (table_[i].slot == kEmpty) return -1;
            if (table_[i].page == page) return table_[i].slot;
        }
    }
    void Put(uint64_t page, uint32_t slot);
    void Erase(uint64_t page);
    void Clear() {
        table_.clear();
        count_ = 0;
    }

private:
    static constexpr uint32_t kEmpty = ~uint32_t(0);
    struct Entry {
        uint64_t page = 0;
        uint32_t slot = kEmpty;
    };
    std::size_t Home(uint64_t page) const {
        return static_cast<std::size_t>((page * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    void Grow();
    std::vector<Entry> table_;
    std::size_t count_ = 0;
    int shift_ = 64;
};

class ByteFile {
public:
    ByteFile() = default;
    ~ByteFile();
    ByteFile(const ByteFile&) = delete;
    ByteFile& operator=(const ByteFile&) = delete;
    ByteFile(ByteFile&& other) noexcept;
    ByteFile& operator=(ByteFile&& other) noexcept;

    // 0 or an error code (2, 3, 5, 32, ...).
    int Open(const std::string& path, int mode);
    // Creates or truncates, read/write deny all.
    int Create(const std::string& path);
    // Creates a new temporary file beside `target` (durable_files.h names
    // it), read/write deny all, with the target's permissions when it
    // exists: a whole file is built there and then put in the target's place
    // with RenameTo.
    int CreateBeside(const std::string& target);
    // Renames the open file over `target` and syncs the folder, keeping it
    // open (and locked) under its new name. Once the rename is done the
    // handle carries the new name, also when the folder sync then fails.
    int RenameTo(const std::string& target);
    int Close();
    bool IsOpen() const { return fd_ >= 0; }
    int Mode() const { return mode_; }
    const std::string& Path() const { return path_; }

    // Reads up to size bytes at offset; returns the count read or -1.
    long ReadAt(uint64_t offset, void* buffer, std::size_t size);
    // 0 or an error code; a short write is kDiskWriteError.
    int WriteAt(uint64_t offset, const void* data, std::size_t size);
    int Truncate(uint64_t size);
    // Size as this handle sees it (pending writes included); -1 on failure.
    int64_t Size();
    // Writes pending bytes and asks the system to put them on disk.
    int Flush();
    // Writes pending bytes without fsync.
    int WriteBack();

    // Buffering is only sound while nobody else can open the file (deny-all).
    void SetBuffered(bool on, bool writeThrough = false);
    bool Buffered() const { return buffered_; }

    static constexpr std::size_t kPageSize = 4096;
    static constexpr std::size_t kCachePages = 8192;     // 32 MB per file, always allowed
    static constexpr std::size_t kReadAheadPages = 64;   // 256 KB for forward reads

    // Another floor of pages for this file (tests; files known to be
    // small); with grow the cache may still grow beyond it within the
    // budget, otherwise it stays within it.
    void SetCachePages(std::size_t pages, bool grow = false) {
        cachePages_ = pages < 4 * kReadAheadPages ? 4 * kReadAheadPages : pages;
        growable_ = grow;
    }
    // Pages this file's cache holds memory for.
    std::size_t CachedPages() const { return slots_.size(); }

    // The process-wide budget of pages that caches may hold beyond
    // kCachePages each; returns the previous one. The pages now held beyond
    // kCachePages, by all files together.
    static std::size_t SetCacheBudget(std::size_t pages);
    static std::size_t PagesBeyondFloor();

private:
    struct Slot {
        uint64_t page = 0;
        bool dirty = false;
        bool referenced = false;
        bool streamed = false;   // loaded or appended going forward: reused first
        uint32_t generation = 0; // counts the pages the slot has held
    };
    int LearnSizes();
    uint8_t* SlotData(uint32_t slot) { return chunks_[slot / kChunkPages] + (slot % kChunkPages) * kPageSize; }
    // The slot holding page, loading it when load is set (otherwise a miss
    // gives a zeroed page); -1 after an error.
    long PageSlot(uint64_t page, bool load);
    long FreeSlot(bool streamed);
    bool MayGrow();
    int LoadRun(uint64_t page, std::size_t count, uint32_t* slots);
    uint8_t* NewChunk(bool streamed);
    void Install(uint64_t page, uint32_t slot, bool streamed);
    int DirectWrite(uint64_t offset, const void* data, std::size_t size);
    void UpdateCached(uint64_t offset, const void* data, std::size_t size);
    void DropCache();

    static constexpr std::size_t kChunkPages = 64;
    static constexpr std::size_t kChunkBytes = kChunkPages * kPageSize;
    // A cache's first chunks are its own; past them, a cache read at random
    // takes its chunks from blocks of this size on large pages (filled page
    // by page, it would cost a fault for every page).
    static constexpr int64_t kOwnBytes = int64_t{4} << 20;
    static constexpr std::size_t kArenaBytes = std::size_t{2} << 20;
    int fd_ = -1;
    int mode_ = 0;
    std::string path_;
    bool buffered_ = false;
    bool writeThrough_ = false;
    std::size_t cachePages_ = kCachePages;
    bool growable_ = true;          // may grow past cachePages_ towards the file's size
    std::size_t extraPages_ = 0;    // pages of this cache beyond cachePages_, within the budget
    // Page cache: slots in chunks allocated as they are first needed, each
    // a chunk of its own (small files) or a part of a large-page block.
    std::vector<uint8_t*> chunks_;
    std::vector<std::unique_ptr<uint8_t[]>> ownChunks_;
    std::vector<WorkMemory> arenas_;
    std::size_t arenaChunksLeft_ = 0;   // chunks of the last block not given out yet
    std::vector<Slot> slots_;
    PageMap where_;
    std::vector<uint32_t> dirty_;
    std::vector<uint32_t> free_;
    // Slots of pages met going forward, oldest first (with the slot's
    // generation then): a scan or a run of appends goes round in these
    // instead of filling the whole cache.
    std::deque<std::pair<uint32_t, uint32_t>> stream_;
    uint64_t nextWrite_ = ~uint64_t(0);  // the page after the last one appended
    std::size_t hand_ = 0;
    uint64_t lastPage_ = ~uint64_t(0);   // the page of the last hit, looked at first
    uint32_t lastSlot_ = 0;
    uint64_t nextLoad_ = ~uint64_t(0);   // the page after the last one loaded
    // The last page met going forward: a walk that reads other pages in
    // between (an index's branch nodes) still goes forward through these.
    uint64_t streamHit_ = ~uint64_t(0);
    static constexpr uint64_t kStreamJitter = 4;
    // Sizes as this handle sees the file and as the system has it; -1
    // while not known.
    int64_t size_ = -1;
    int64_t diskSize_ = -1;
};

// Maps errno to the codes above.
int FileErrorFromErrno(int err);

}  // namespace xb
