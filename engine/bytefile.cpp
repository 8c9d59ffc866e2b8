// Byte files over POSIX descriptors, with share modes emulated by flock and
// an optional page cache for files nobody else may open.
#include "bytefile.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "durable_files.h"
#include "system_calls.h"

namespace xb {

namespace {
// Pending pages are written back in runs of at most this many pages per call.
constexpr int kMaxIov = 64;
// Moves a vector of buffers past the bytes one call transferred.
void SkipTransferred(iovec*& iov, int& count, std::size_t done) {
    while (count > 0 && done >= iov->iov_len) {
        done -= iov->iov_len;
        ++iov;
        --count;
    }
    if (count > 0) {
        iov->iov_base = static_cast<uint8_t*>(iov->iov_base) + done;
        iov->iov_len -= done;
    }
}

// Pages that caches may hold beyond their floor of kCachePages, all files
// together, and the pages they hold now.
std::size_t DefaultBudget() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0) return 0;
    return static_cast<std::size_t>(static_cast<uint64_t>(pages) * static_cast<uint64_t>(size) / 4 /
                                    ByteFile::kPageSize);
}
std::size_t& Budget() {
    static std::size_t budget = DefaultBudget();
    return budget;
}
std::size_t beyondFloor = 0;

}  // namespace

std::size_t ByteFile::SetCacheBudget(std::size_t pages) {
    std::size_t old = Budget();
    Budget() = pages;
    return old;
}

std::size_t ByteFile::PagesBeyondFloor() { return beyondFloor; }

void PageMap::Grow() {
    std::vector<Entry> old = std::move(table_);
    std::size_t size = old.empty() ? 64 : old.size() * 2;
    table_.assign(size, Entry{});
    shift_ = 64;
    for (std::size_t s = size; s > 1; s >>= 1) --shift_;
    count_ = 0;
    for (const Entry& e : old)
        if (e.slot != kEmpty) Put(e.page, e.slot);
}

void PageMap::Put(uint64_t page, uint32_t slot) {
    if ((count_ + 1) * 2 > table_.size()) Grow();
    std::size_t mask = table_.size() - 1;
    for (std::size_t i = Home(page);; i = (i + 1) & mask) {
        if (table_[i].slot == kEmpty) {
            table_[i] = Entry{page, slot};
            ++count_;
            return;
        }
        if (table_[i].page == page) {
            table_[i].slot = slot;
            return;
        }
    }
}

void PageMap::Erase(uint64_t page) {
    if (table_.empty()) return;
    std::size_t mask = table_.size() - 1;
    std::size_t i = Home(page);
    for (;; i = (i + 1) & mask) {
        if (table_[i].slot == kEmpty) return;
        if (table_[i].page == page) break;
    }
    // Backward shift: later entries of the probe run move into the hole
    // unless their home lies cyclically after it.
    for (std::size_t j = i;;) {
        j = (j + 1) & mask;
        if (table_[j].slot == kEmpty) break;
        std::size_t home = Home(table_[j].page);
        bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        if (!stays) {
            table_[i] = table_[j];
            i = j;
        }
    }
    table_[i] = Entry{};
    --count_;
}

int FileErrorFromErrno(int err) {
    switch (err) {
        case 0: return kFileOk;
        case ENOENT: return kFileNotFound;
        case ENOTDIR: return kPathNotFound;
        case EMFILE:
        case ENFILE: return kTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR: return kAccessDenied;
        case EBADF: return kInvalidHandle;
        case EWOULDBLOCK: return kSharingViolation;
        case ENOSPC: return kDiskWriteError;
        default: return kDiskReadError;
    }
}

ByteFile::~ByteFile() { Close(); }

ByteFile::ByteFile(ByteFile&& other) noexcept { *this = std::move(other); }

ByteFile& ByteFile::operator=(ByteFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        mode_ = other.mode_;
        path_ = std::move(other.path_);
        buffered_ = other.buffered_;
        writeThrough_ = other.writeThrough_;
        chunks_ = std::move(other.chunks_);
        ownChunks_ = std::move(other.ownChunks_);
        arenas_ = std::move(other.arenas_);
        arenaChunksLeft_ = std::exchange(other.arenaChunksLeft_, 0);
        slots_ = std::move(other.slots_);
        where_ = std::move(other.where_);
        dirty_ = std::move(other.dirty_);
        free_ = std::move(other.free_);
        stream_ = std::move(other.stream_);
        nextWrite_ = other.nextWrite_;
        cachePages_ = other.cachePages_;
        growable_ = other.growable_;
        extraPages_ = other.extraPages_;
        other.extraPages_ = 0;
        hand_ = other.hand_;
        lastPage_ = other.lastPage_;
        lastSlot_ = other.lastSlot_;
        nextLoad_ = other.nextLoad_;
        streamHit_ = other.streamHit_;
        size_ = other.size_;
        diskSize_ = other.diskSize_;
        other.fd_ = -1;
        other.buffered_ = false;
        other.DropCache();
    }
    return *this;
}

static int LockFor(int fd, int mode) {
    bool denyAll = mode == kReadOnlyDenyAll || mode == kReadWriteDenyAll;
    if (flock(fd, (denyAll ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? kSharingViolation : FileErrorFromErrno(errno);
    return kFileOk;
}

int ByteFile::Open(const std::string& path, int mode) {
    Close();
    bool readOnly = mode == kReadOnlyDenyAll || mode == kReadOnlyDenyNone;
    int fd = Sys().open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC, 0);
    if (fd < 0) return FileErrorFromErrno(errno);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Sys().close(fd);
        return kAccessDenied;
    }
    int lock = LockFor(fd, mode);
    if (lock != kFileOk) {
        Sys().close(fd);
        return lock;
    }
    fd_ = fd;
    mode_ = mode;
    path_ = path;
    return kFileOk;
}

int ByteFile::Create(const std::string& path) {
    Close();
    // Take the lock before truncating, so that a table another program holds
    // is never emptied under it.
    int fd = Sys().open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return FileErrorFromErrno(errno);
    int lock = LockFor(fd, kReadWriteDenyAll);
    if (lock != kFileOk || Sys().ftruncate(fd, 0) != 0) {
        int code = lock != kFileOk ? lock : FileErrorFromErrno(errno);
        Sys().close(fd);
        return code;
    }
    fd_ = fd;
    mode_ = kReadWriteDenyAll;
    path_ = path;
    return kFileOk;
}

int ByteFile::CreateBeside(const std::string& target) {
    Close();
    std::string name;
    int fd = -1;
    int code = CreateTemporaryBeside(target, name, fd);
    if (code != kFileOk) return code;
    code = LockFor(fd, kReadWriteDenyAll);
    if (code != kFileOk) {
        Sys().close(fd);
        Sys().unlink(name.c_str());
        return code;
    }
    // The file that takes the target's place keeps who may read it.
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) (void)::fchmod(fd, st.st_mode & 07777);
    fd_ = fd;
    mode_ = kReadWriteDenyAll;
    path_ = name;
    return kFileOk;
}

int ByteFile::RenameTo(const std::string& target) {
    if (fd_ < 0) return kInvalidHandle;
    if (Sys().rename(path_.c_str(), target.c_str()) != 0) return FileErrorFromErrno(errno);
    path_ = target;
    return SyncFolder(FolderOf(target));
}

int ByteFile::Close() {
    if (fd_ < 0) return kFileOk;
    int code = WriteBack();
    if (Sys().close(fd_) != 0 && code == kFileOk) code = FileErrorFromErrno(errno);
    fd_ = -1;
    DropCache();
    buffered_ = false;
    writeThrough_ = false;
    return code;
}

void ByteFile::SetBuffered(bool on, bool writeThrough) {
    // Pages changed in memory are written before the file stops keeping
    // them (or starts writing through).
    if (!on || writeThrough) WriteBack();
    if (!on) DropCache();
    buffered_ = on;
    writeThrough_ = on && writeThrough;
}

void ByteFile::DropCache() {
    beyondFloor -= extraPages_;
    extraPages_ = 0;
    chunks_.clear();
    ownChunks_.clear();
    arenas_.clear();
    arenaChunksLeft_ = 0;
    slots_.clear();
    where_.Clear();
    dirty_.clear();
    free_.clear();
    stream_.clear();
    hand_ = 0;
    lastPage_ = ~uint64_t(0);
    nextLoad_ = ~uint64_t(0);
    streamHit_ = ~uint64_t(0);
    nextWrite_ = ~uint64_t(0);
    size_ = -1;
    diskSize_ = -1;
}

int ByteFile::LearnSizes() {
    if (size_ >= 0) return kFileOk;
    struct stat st {};
    if (fstat(fd_, &st) != 0) return FileErrorFromErrno(errno);
    size_ = diskSize_ = st.st_size;
    return kFileOk;
}

namespace {
// Writes the whole of iov (partial writes continue where they stopped).
int WriteVector(int fd, struct iovec* iov, int count, uint64_t at) {
    while (count > 0 && iov->iov_len == 0) {
        ++iov;
        --count;
    }
    while (count > 0) {
        ssize_t n = Sys().pwritev(fd, iov, count, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int code = n < 0 ? FileErrorFromErrno(errno) : kDiskWriteError;
            return code == kDiskReadError ? kDiskWriteError : code;
        }
        at += static_cast<uint64_t>(n);
        SkipTransferred(iov, count, static_cast<std::size_t>(n));
    }
    return kFileOk;
}
}  // namespace

int ByteFile::WriteBack() {
    if (dirty_.empty() || fd_ < 0) return kFileOk;
    std::sort(dirty_.begin(), dirty_.end(),
              [this](uint32_t a, uint32_t b) { return slots_[a].page < slots_[b].page; });
    int code = kFileOk;
    std::size_t i = 0;
    while (i < dirty_.size() && code == kFileOk) {
        // One run of consecutive pages, cut at the size this handle sees.
        struct iovec iov[kMaxIov];
        int count = 0;
        uint64_t first = slots_[dirty_[i]].page;
        uint64_t end = 0;
        while (i < dirty_.size() && count < kMaxIov && slots_[dirty_[i]].page == first + count) {
            uint64_t start = slots_[dirty_[i]].page * kPageSize;
            if (static_cast<int64_t>(start) < size_) {
                std::size_t n = std::min<uint64_t>(kPageSize, static_cast<uint64_t>(size_) - start);
                iov[count].iov_base = SlotData(dirty_[i]);
                iov[count].iov_len = n;
                end = start + n;
            } else {
                iov[count].iov_base = SlotData(dirty_[i]);
                iov[count].iov_len = 0;
            }
            ++count;
            ++i;
        }
        code = WriteVector(fd_, iov, count, first * kPageSize);
        if (code == kFileOk && static_cast<int64_t>(end) > diskSize_) diskSize_ = static_cast<int64_t>(end);
    }
    for (uint32_t slot : dirty_) slots_[slot].dirty = false;
    dirty_.clear();
    if (code != kFileOk) {
        // What could not be written is lost, as with an unbuffered write;
        // start again from what the system has.
        DropCache();
    }
    return code;
}

long ByteFile::FreeSlot(bool streamed) {
    if (streamed) {
        // Going forward, the pages of the run before are done with: reuse
        // their slots (a whole scan then needs 256 KB, not a cache full of
        // fresh memory). Entries whose slot went elsewhere meanwhile are
        // skipped.
        while (stream_.size() >= kReadAheadPages) {
            auto [slot, generation] = stream_.front();
            stream_.pop_front();
            Slot& s = slots_[slot];
            if (!s.streamed || s.generation != generation) continue;
            uint64_t page = s.page;
            if (s.dirty) {
                int code = WriteBack();
                if (code != kFileOk) return -1;
            }
            where_.Erase(page);
            if (lastPage_ == page) lastPage_ = ~uint64_t(0);
            return slot;
        }
    }
    if (!free_.empty()) {
        uint32_t slot = free_.back();
        free_.pop_back();
        return slot;
    }
    if (slots_.size() < cachePages_ || MayGrow()) {
        // Not zeroed: every page is filled from the file or cleared when
        // it is given out.
        if (slots_.size() % kChunkPages == 0) {
            chunks_.push_back(NewChunk(streamed));
            if (slots_.size() >= cachePages_) {
                extraPages_ += kChunkPages;
                beyondFloor += kChunkPages;
            }
        }
        slots_.emplace_back();
        return static_cast<long>(slots_.size() - 1);
    }
    // Clock: a page read or written since the hand last passed gets another
    // round.
    for (;;) {
        uint32_t slot = static_cast<uint32_t>(hand_);
        hand_ = (hand_ + 1) % slots_.size();
        Slot& s = slots_[slot];
        if (s.referenced) {
            s.referenced = false;
            continue;
        }
        if (s.dirty) {
            // Writing every pending page at once keeps the writes in long
            // runs; the pages stay cached, now clean.
            int code = WriteBack();
            if (code != kFileOk) return -1;
        }
        where_.Erase(s.page);
        if (lastPage_ == s.page) lastPage_ = ~uint64_t(0);
        return slot;
    }
}

uint8_t* ByteFile::NewChunk(bool streamed) {
    // The first 4 MB are chunks of their own: most files are read in a few
    // places only, and a report reads a part of its table. Once a cache
    // read at random grows past them, a block while the file has a whole
    // block's worth beyond the pages held; the rest in chunks of their own,
    // so that the memory held stays close to what is read. A cache that
    // grows going forward (an index walked in order) may stop anywhere: it
    // takes chunks of its own.
    const int64_t held = static_cast<int64_t>(chunks_.size() * kChunkBytes);
    if (arenaChunksLeft_ == 0 && !streamed && held >= kOwnBytes &&
        std::max(size_, diskSize_) - held >= static_cast<int64_t>(kArenaBytes)) {
        arenas_.emplace_back(kArenaBytes);
        arenaChunksLeft_ = kArenaBytes / kChunkBytes;
    }
    if (arenaChunksLeft_ > 0) {
        const std::size_t given = kArenaBytes / kChunkBytes - arenaChunksLeft_--;
        return arenas_.back().Data() + given * kChunkBytes;
    }
    ownChunks_.emplace_back(new uint8_t[kChunkBytes]);
    return ownChunks_.back().get();
}

bool ByteFile::MayGrow() {
    if (!growable_) return false;
    // The rest of a chunk already held is used first.
    if (slots_.size() % kChunkPages != 0) return true;
    // One more chunk while the file has pages the cache cannot hold yet and
    // the budget has room for it.
    const int64_t size = std::max(size_, diskSize_);
    if (size <= 0) return false;
    const uint64_t filePages = (static_cast<uint64_t>(size) + kPageSize - 1) / kPageSize;
    return slots_.size() < filePages && beyondFloor + kChunkPages <= Budget();
}

void ByteFile::Install(uint64_t page, uint32_t slot, bool streamed) {
    Slot& s = slots_[slot];
    s.page = page;
    s.dirty = false;
    s.referenced = true;
    s.streamed = streamed;
    ++s.generation;
    if (streamed) stream_.emplace_back(slot, s.generation);
    where_.Put(page, slot);
}

int ByteFile::LoadRun(uint64_t page, std::size_t count, uint32_t* slots) {
    // Slots next to each other in memory take one piece of the read.
    struct iovec iov[kReadAheadPages];
    int pieces = 0;
    for (std::size_t i = 0; i < count; ++i) {
        uint8_t* at = SlotData(slots[i]);
        if (pieces > 0 && static_cast<uint8_t*>(iov[pieces - 1].iov_base) + iov[pieces - 1].iov_len == at) {
            iov[pieces - 1].iov_len += kPageSize;
        } else {
            iov[pieces].iov_base = at;
            iov[pieces].iov_len = kPageSize;
            ++pieces;
        }
    }
    std::size_t want = count * kPageSize;
    std::size_t done = 0;
    struct iovec* v = iov;
    int left = pieces;
    while (done < want) {
        ssize_t n = Sys().preadv(fd_, v, left, static_cast<off_t>(page * kPageSize + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FileErrorFromErrno(errno);
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
        SkipTransferred(v, left, static_cast<std::size_t>(n));
    }
    // Past the end of the file the pages hold zeros.
    for (std::size_t i = done / kPageSize; i < count; ++i) {
        std::size_t from = i == done / kPageSize ? done % kPageSize : 0;
        std::memset(SlotData(slots[i]) + from, 0, kPageSize - from);
    }
    return kFileOk;
}

long ByteFile::PageSlot(uint64_t page, bool load) {
    if (page == lastPage_) {
        slots_[lastSlot_].referenced = true;
        return lastSlot_;
    }
    long found = where_.Find(page);
    if (found >= 0) {
        Slot& s = slots_[static_cast<std::size_t>(found)];
        // A page met going forward and then again out of that order (a new
        // index node read back) is in use: keep it out of the forward round.
        // Going on forward stays within a few pages of the furthest page met
        // so, whatever was read in between (a leaf walk climbs through branch
        // nodes, and the nodes of one level lie a few pages apart).
        if (s.streamed) {
            if (page == lastPage_ + 1 || (page + kStreamJitter >= streamHit_ && page <= streamHit_ + kStreamJitter))
                streamHit_ = std::max(streamHit_, page);
            else
                s.streamed = false;
        }
        s.referenced = true;
        lastPage_ = page;
        lastSlot_ = static_cast<uint32_t>(found);
        return lastSlot_;
    }
    uint64_t start = page * kPageSize;
    if (!load || static_cast<int64_t>(start) >= diskSize_) {
        // Nothing of this page is on disk (or all of it is about to be
        // overwritten): no read.
        bool forward = page == nextWrite_ || page == nextLoad_;
        long slot = FreeSlot(forward);
        if (slot < 0) return -1;
        std::memset(SlotData(static_cast<uint32_t>(slot)), 0, kPageSize);
        Install(page, static_cast<uint32_t>(slot), forward);
        nextWrite_ = page + 1;
    } else {
        // Reads going forward through the file load a run of pages at once.
        std::size_t count = 1;
        bool forward = page == nextLoad_;
        if (forward) {
            uint64_t diskPages = (static_cast<uint64_t>(diskSize_) + kPageSize - 1) / kPageSize;
            count = static_cast<std::size_t>(std::min<uint64_t>(kReadAheadPages, diskPages - page));
            for (std::size_t i = 1; i < count; ++i) {
                if (where_.Find(page + i) >= 0) {
                    count = i;
                    break;
                }
            }
        }
        uint32_t slots[kReadAheadPages];
        for (std::size_t i = 0; i < count; ++i) {
            long slot = FreeSlot(forward);
            if (slot < 0) {
                // A failed write-back empties the cache; otherwise give the
                // slots taken so far back.
                for (std::size_t j = 0; j < i && !slots_.empty(); ++j) {
                    where_.Erase(page + j);
                    free_.push_back(slots[j]);
                }
                return -1;
            }
            slots[i] = static_cast<uint32_t>(slot);
            // Installed at once so that the next FreeSlot cannot hand it out.
            Install(page + i, slots[i], forward);
        }
        int code = LoadRun(page, count, slots);
        if (code != kFileOk) {
            for (std::size_t i = 0; i < count; ++i) {
                where_.Erase(page + i);
                free_.push_back(slots[i]);
            }
            return -1;
        }
        nextLoad_ = page + count;
        if (forward) streamHit_ = page;
    }
    lastPage_ = page;
    lastSlot_ = static_cast<uint32_t>(where_.Find(page));
    return lastSlot_;
}

int ByteFile::DirectWrite(uint64_t offset, const void* data, std::size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    std::size_t left = size;
    uint64_t at = offset;
    while (left > 0) {
        ssize_t n = Sys().pwrite(fd_, p, left, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int code = n < 0 ? FileErrorFromErrno(errno) : kDiskWriteError;
            return code == kDiskReadError ? kDiskWriteError : code;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
        at += static_cast<uint64_t>(n);
    }
    return kFileOk;
}

void ByteFile::UpdateCached(uint64_t offset, const void* data, std::size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint64_t end = offset + size;
    for (uint64_t page = offset / kPageSize; page * kPageSize < end; ++page) {
        long slot = where_.Find(page);
        if (slot < 0) continue;
        uint64_t start = page * kPageSize;
        uint64_t from = std::max(start, offset);
        uint64_t to = std::min(start + kPageSize, end);
        std::memcpy(SlotData(static_cast<uint32_t>(slot)) + (from - start), p + (from - offset), to - from);
    }
}

long ByteFile::ReadAt(uint64_t offset, void* buffer, std::size_t size) {
    if (fd_ < 0) return -1;
    std::size_t within = static_cast<std::size_t>(offset % kPageSize);
    if (offset / kPageSize == lastPage_ && within + size <= kPageSize &&
        static_cast<int64_t>(offset + size) <= size_) {
        // The common case: a record or a node in the page met last.
        slots_[lastSlot_].referenced = true;
        std::memcpy(buffer, SlotData(lastSlot_) + within, size);
        return static_cast<long>(size);
    }
    if (buffered_) {
        if (LearnSizes() != kFileOk) return -1;
        if (static_cast<int64_t>(offset) >= size_) return 0;
        if (size > static_cast<uint64_t>(size_) - offset) size = static_cast<std::size_t>(size_ - offset);
        if (size <= kReadAheadPages * kPageSize) {
            uint8_t* out = static_cast<uint8_t*>(buffer);
            std::size_t done = 0;
            while (done < size) {
                uint64_t at = offset + done;
                uint64_t page = at / kPageSize;
                std::size_t within = static_cast<std::size_t>(at % kPageSize);
                std::size_t n = std::min(kPageSize - within, size - done);
                long slot = PageSlot(page, true);
                if (slot < 0) return -1;
                std::memcpy(out + done, SlotData(static_cast<uint32_t>(slot)) + within, n);
                done += n;
            }
            return static_cast<long>(size);
        }
        // A large read goes straight to the file, once it is up to date.
        if (WriteBack() != kFileOk) return -1;
    }
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = Sys().pread(fd_, static_cast<uint8_t*>(buffer) + done, size - done,
                            static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

int ByteFile::WriteAt(uint64_t offset, const void* data, std::size_t size) {
    if (fd_ < 0) return kInvalidHandle;
    if (mode_ == kReadOnlyDenyAll || mode_ == kReadOnlyDenyNone) return kAccessDenied;
    if (!buffered_) return DirectWrite(offset, data, size);
    int code = LearnSizes();
    if (code != kFileOk) return code;
    uint64_t end = offset + size;
    if (writeThrough_ || size > kReadAheadPages * kPageSize) {
        // Straight to the system; cached pages (clean or not) take the same
        // bytes so that they stay what the file holds.
        code = DirectWrite(offset, data, size);
        if (code != kFileOk) return code;
        UpdateCached(offset, data, size);
        if (static_cast<int64_t>(end) > diskSize_) diskSize_ = static_cast<int64_t>(end);
    } else {
        // The new size first: a write-back on the way (a full cache) cuts
        // pages at it, and must keep what this write has already put in.
        if (static_cast<int64_t>(end) > size_) size_ = static_cast<int64_t>(end);
        const uint8_t* p = static_cast<const uint8_t*>(data);
        std::size_t done = 0;
        while (done < size) {
            uint64_t at = offset + done;
            uint64_t page = at / kPageSize;
            std::size_t within = static_cast<std::size_t>(at % kPageSize);
            std::size_t n = std::min(kPageSize - within, size - done);
            // A page written whole need not be read first.
            long slot = PageSlot(page, n != kPageSize);
            if (slot < 0) return kDiskWriteError;
            Slot& s = slots_[static_cast<std::size_t>(slot)];
            std::memcpy(SlotData(static_cast<uint32_t>(slot)) + within, p + done, n);
            if (!s.dirty) {
                s.dirty = true;
                dirty_.push_back(static_cast<uint32_t>(slot));
            }
            done += n;
        }
    }
    if (static_cast<int64_t>(end) > size_) size_ = static_cast<int64_t>(end);
    return kFileOk;
}

int ByteFile::Truncate(uint64_t size) {
    if (fd_ < 0) return kInvalidHandle;
    int code = WriteBack();
    if (code != kFileOk) return code;
    // Rare (Pack and Zap): start the cache again rather than trim it.
    DropCache();
    if (Sys().ftruncate(fd_, static_cast<off_t>(size)) != 0) return FileErrorFromErrno(errno);
    return kFileOk;
}

int64_t ByteFile::Size() {
    if (fd_ < 0) return -1;
    if (buffered_) return LearnSizes() == kFileOk ? size_ : -1;
    struct stat st {};
    if (fstat(fd_, &st) != 0) return -1;
    return st.st_size;
}

int ByteFile::Flush() {
    if (fd_ < 0) return kInvalidHandle;
    int code = WriteBack();
    if (code != kFileOk) return code;
    if (Sys().fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) return FileErrorFromErrno(errno);
    return kFileOk;
}

}  // namespace xb
