// Building an index file: the sort of (key, record number) pairs and the
// bottom-up writing of the tree.
//
// The sort keeps every key in arrival order and sorts small entries that
// carry 8 key bytes at a time (most significant first), the record number
// and the key's place: a radix sort on those bytes, a byte at a time from
// the front, that loads the next 8 bytes only for entries still alike, and
// small groups sorted by comparison. Numbers become bits that order as the
// numbers do. So the keys themselves are touched a few times, not at every
// comparison. While the entries fit the memory budget the sort stays in
// memory; beyond it each full set is sorted and written as one run to a
// temporary file, and at the end the runs are merged through a buffer per
// run.
//
// The tree is written in one pass as entries arrive in key order: one node
// buffer per level; a full leaf is written as the next block and its number
// climbs into the level above, which is written in turn when full. So blocks
// 1, 2, ... appear in write order and the root is the last block written.
// The blocks go out in large sequential writes to a new file beside the
// old one, renamed over it at the end, and only once they differ from the
// old file's bytes (an unchanged index is not written at all). At the end, an edge branch
// that got only its one last child takes children from its full left
// neighbour (written again in its place), so every node holds a key and
// every leaf stands at the same depth.
#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "durable_files.h"
#include "engine_state.h"
#include "system_calls.h"
#include "tzcommon.h"
#include "tzndx.h"
#include "xbase.h"

namespace xb {

namespace {

uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

constexpr size_t kWriteBufferBytes = size_t{512} << 10;   // whole blocks
constexpr size_t kMergeBufferBytes = size_t{1} << 20;     // shared by the runs
constexpr size_t kSmallSort = 32;                         // sorted by insertion
constexpr size_t kAhead = 16;                             // keys asked for before they are read

// 8 key bytes from offset on as one number, the first byte most significant;
// past the key's end as 0 (every key has the same length, so they add no
// difference).
uint64_t KeyChunk(const uint8_t* key, size_t offset, size_t keyLength) {
    uint64_t v;
    if (offset + 8 <= keyLength) {
        std::memcpy(&v, key + offset, 8);
    } else {
        uint8_t bytes[8] = {};
        std::memcpy(bytes, key + offset, keyLength - offset);
        std::memcpy(&v, bytes, 8);
    }
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

// The bits of a number key ordered as the index orders the numbers: -0 as
// 0, and every NaN alike after every number.
uint64_t NumberChunk(const uint8_t* key) {
    double v;
    std::memcpy(&v, key, 8);
    if (v != v) return ~uint64_t{0};
    if (v == 0) v = 0;
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
}

// Sorts entries by key, equal keys by record number. The radix sort is
// stable: entries of one key keep the order they arrived in, which for a
// table read in record order is the order of their record numbers already;
// only where it is not are they sorted by record number. Each pass moves
// the entries between the array and the scratch; a group ends in the array.
class EntrySort {
public:
    EntrySort(const uint8_t* keys, size_t keyLength, NdxSortEntry* entries, size_t count, NdxSortEntry* scratch)
        : keys_(keys), keyLength_(keyLength), entries_(entries), count_(count), scratch_(scratch) {}
    // The entries carry their first chunk.
    void Sort() { Range(entries_, count_, 0); }

private:
    const uint8_t* Key(const NdxSortEntry& e) const { return keys_ + static_cast<size_t>(e.at) * keyLength_; }
    bool InScratch(const NdxSortEntry* p) const { return p < entries_ || p >= entries_ + count_; }
    // The same place in the other of the two arrays.
    NdxSortEntry* Other(NdxSortEntry* p) const {
        return InScratch(p) ? entries_ + (p - scratch_) : scratch_ + (p - entries_);
    }
    // A sorted group where it belongs.
    void Place(NdxSortEntry* a, size_t n) {
        if (InScratch(a)) std::memcpy(Other(a), a, n * sizeof(NdxSortEntry));
    }
    // Loads the chunks at offset (the keys lie all over: ask for them ahead).
    void Load(NdxSortEntry* a, size_t n, size_t offset) {
        for (size_t i = 0; i < n && i < kAhead; ++i) __builtin_prefetch(Key(a[i]) + offset);
        for (size_t i = 0; i < n; ++i) {
            if (i + kAhead < n) __builtin_prefetch(Key(a[i + kAhead]) + offset);
            a[i].chunk = KeyChunk(Key(a[i]), offset, keyLength_);
        }
    }
    // Equal keys: by record number, which the arrival order mostly is.
    static void ByRecord(NdxSortEntry* a, size_t n) {
        auto less = [](const NdxSortEntry& x, const NdxSortEntry& y) { return x.recno < y.recno; };
        if (!std::is_sorted(a, a + n, less)) std::sort(a, a + n, less);
    }
    // A small group in the array, alike before offset: an insertion sort by
    // chunk (stable), then each run of equal chunks by the next 8 bytes.
    void Small(NdxSortEntry* a, size_t n, size_t offset) {
        for (size_t i = 1; i < n; ++i) {
            const NdxSortEntry e = a[i];
            size_t j = i;
            for (; j > 0 && a[j - 1].chunk > e.chunk; --j) a[j] = a[j - 1];
            a[j] = e;
        }
        for (size_t i = 0, j = 0; i < n; i = j) {
            for (j = i + 1; j < n && a[j].chunk == a[i].chunk;) ++j;
            if (j - i < 2) continue;
            if (offset + 8 >= keyLength_) {
                ByRecord(a + i, j - i);
            } else {
                Load(a + i, j - i, offset + 8);
                Small(a + i, j - i, offset + 8);
            }
        }
    }
    // Entries alike before offset, in either array; their chunks hold the
    // bytes from offset on.
    void Range(NdxSortEntry* a, size_t n, size_t offset) {
        for (;;) {
            if (n <= kSmallSort) {
                Place(a, n);
                return Small(InScratch(a) ? Other(a) : a, n, offset);
            }
            // The leading bytes every chunk shares are passed over at once.
            uint64_t differ = 0;
            for (size_t i = 1; i < n; ++i) differ |= a[i].chunk ^ a[0].chunk;
            if (differ == 0) {
                offset += 8;
                if (offset >= keyLength_) {   // one key
                    ByRecord(a, n);
                    return Place(a, n);
                }
                Load(a, n, offset);
                continue;
            }
            const int shift = 56 - (std::countl_zero(differ) & ~7);
            uint32_t count[256] = {};
            int low = 255, high = 0;
            for (size_t i = 0; i < n; ++i) {
                const int b = static_cast<int>((a[i].chunk >> shift) & 0xFF);
                ++count[b];
                low = std::min(low, b);
                high = std::max(high, b);
            }
            uint32_t next[256];
            uint32_t sum = 0;
            for (int b = low; b <= high; ++b) {
                next[b] = sum;
                sum += count[b];
            }
            NdxSortEntry* to = Other(a);
            for (size_t i = 0; i < n; ++i) to[next[(a[i].chunk >> shift) & 0xFF]++] = a[i];
            size_t at = 0;
            for (int b = low; b <= high; ++b) {
                if (count[b] > 1)
                    Range(to + at, count[b], offset);
                else if (count[b] == 1)
                    Place(to + at, 1);
                at += count[b];
            }
            return;
        }
    }

    const uint8_t* keys_;
    size_t keyLength_;
    NdxSortEntry* entries_;
    size_t count_;
    NdxSortEntry* scratch_;   // as many
};

}  // namespace

// ---- Sorting ----------------------------------------------------------------------

NdxSorter::NdxSorter(const NdxTree& order, bool unique, size_t entriesPerRun)
    : order_(order), unique_(unique), keyLength_(order.anchor.keyLength) {
    const size_t perEntry = keyLength_ + 2 * sizeof(NdxSortEntry);   // key, entry and its scratch in the sort
    perRun_ = std::max<size_t>(2, entriesPerRun != 0 ? entriesPerRun : kNdxSortMemory / perEntry);
}

NdxSorter::~NdxSorter() {
    Release();
    if (temp_.IsOpen()) temp_.Close();
}

void NdxSorter::Release() {
    memory_ = WorkMemory();
    keys_ = nullptr;
    entries_ = nullptr;
    room_ = used_ = 0;
}

void NdxSorter::Reserve(size_t entries) {
    entries = std::min(entries, perRun_);
    if (entries <= room_) return;
    const size_t keyBytes = (entries * keyLength_ + alignof(NdxSortEntry) - 1) & ~(alignof(NdxSortEntry) - 1);
    WorkMemory memory(keyBytes + entries * sizeof(NdxSortEntry));
    auto* entryStart = reinterpret_cast<NdxSortEntry*>(memory.Data() + keyBytes);
    if (used_ > 0) {
        std::memcpy(memory.Data(), keys_, used_ * keyLength_);
        std::memcpy(entryStart, entries_, used_ * sizeof(NdxSortEntry));
    }
    memory_ = std::move(memory);
    keys_ = memory_.Data();
    entries_ = entryStart;
    room_ = entries;
}

bool NdxSorter::Add(const uint8_t* key, uint32_t recno) {
    if (used_ == perRun_ && !WriteRun()) return false;
    if (used_ == room_) Reserve(std::max<size_t>(1024, 2 * room_));
    const size_t at = used_++;
    sorted_ = false;
    std::memcpy(keys_ + at * keyLength_, key, keyLength_);
    const uint64_t chunk = order_.Character() ? KeyChunk(key, 0, keyLength_) : NumberChunk(key);
    entries_[at] = {chunk, recno, static_cast<uint32_t>(at)};
    return true;
}

void NdxSorter::Sort() {
    if (sorted_) return;
    // The room the sort moves entries through is needed only meanwhile.
    WorkMemory scratch(used_ * sizeof(NdxSortEntry));
    EntrySort(keys_, keyLength_, entries_, used_, reinterpret_cast<NdxSortEntry*>(scratch.Data())).Sort();
    sorted_ = true;
}

template <typename Emit>
int NdxSorter::EmitInOrder(const uint32_t* order, size_t count, Emit&& emit) {
    if (runs_ != 0 || unique_ || !order_.Character() || count != used_ || order == nullptr) return 0;
    std::vector<uint64_t> seen(used_ / 64 + 1);
    for (size_t i = 0; i < used_; ++i) {
        const uint32_t r = order[i];
        if (entries_[i].recno != i + 1 || r == 0 || r > used_ || (seen[r / 64] >> (r % 64) & 1) != 0) return 0;
        seen[r / 64] |= uint64_t{1} << (r % 64);
        // The keys are read in the order's sequence, all over them: ask for
        // the ones a few entries ahead in good time.
        if (i + kAhead < used_ && order[i + kAhead] - 1u < used_) {
            const uint8_t* ahead = keys_ + static_cast<size_t>(order[i + kAhead] - 1) * keyLength_;
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + keyLength_ - 1);
        }
        const uint8_t* key = keys_ + static_cast<size_t>(r - 1) * keyLength_;
        if (i > 0) {
            const int c = std::memcmp(keys_ + static_cast<size_t>(order[i - 1] - 1) * keyLength_, key, keyLength_);
            if (c > 0 || (c == 0 && order[i - 1] > r)) return 0;
        }
        if (!emit(key, r)) return -1;
    }
    return 1;
}

bool NdxSorter::AdoptOrder(const uint32_t* order, size_t count) {
    if (EmitInOrder(order, count, [](const uint8_t*, uint32_t) { return true; }) != 1) return false;
    for (size_t i = 0; i < used_; ++i) entries_[i] = {0, order[i], order[i] - 1};
    sorted_ = true;
    return true;
}

bool NdxSorter::WriteRun() {
    if (!temp_.IsOpen()) {
        tempName_ = UniqueFilename();
        if (tempName_.empty()) return false;
        int rc = temp_.Create(tempName_);
        // The runs' file loses its name at once: it lasts while it is open,
        // and a build that is killed leaves nothing behind.
        EraseFile(tempName_);
        if (rc != 0) {
            ReportError(rc, "File not open " + tempName_);
            return false;
        }
    }
    Sort();
    const size_t slotBytes = keyLength_ + 4;
    const uint64_t start = runStart_.empty() ? 0 : runStart_.back() + runCount_.back() * slotBytes;
    std::vector<uint8_t> buffer;
    buffer.reserve(std::min(kWriteBufferBytes, used_ * slotBytes) + slotBytes);
    uint64_t at = start;
    auto write = [&] {
        int rc = temp_.WriteAt(at, buffer.data(), buffer.size());
        if (rc != 0) {
            ReportError(rc, "Error writing index file: " + tempName_ + " [SeekAndWrite]");
            return false;
        }
        at += buffer.size();
        buffer.clear();
        return true;
    };
    for (size_t i = 0; i < used_; ++i) {
        const NdxSortEntry& e = entries_[i];
        const uint8_t* key = KeyOf(e);
        buffer.insert(buffer.end(), key, key + keyLength_);
        uint8_t recno[4];
        Put32(recno, e.recno);
        buffer.insert(buffer.end(), recno, recno + 4);
        if (buffer.size() >= kWriteBufferBytes && !write()) return false;
    }
    if (!buffer.empty() && !write()) return false;
    runStart_.push_back(start);
    runCount_.push_back(used_);
    ++runs_;
    used_ = 0;
    return true;
}

template <typename Emit>
bool NdxSorter::Finish(Emit&& emit) {
    std::vector<uint8_t> previous;
    bool havePrevious = false;
    auto out = [&](const uint8_t* key, uint32_t recno) {
        if (unique_) {
            if (havePrevious && order_.Compare(previous.data(), key) == 0) return true;
            previous.assign(key, key + keyLength_);
            havePrevious = true;
        }
        return emit(key, recno);
    };
    if (runs_ == 0) {
        Sort();
        for (size_t i = 0; i < used_; ++i) {
            // The keys lie in arrival order, so these are reads all over
            // them: ask for the ones a few entries ahead in good time.
            if (i + kAhead < used_) {
                const uint8_t* ahead = KeyOf(entries_[i + kAhead]);
                __builtin_prefetch(ahead);
                __builtin_prefetch(ahead + keyLength_ - 1);
            }
            if (!out(KeyOf(entries_[i]), entries_[i].recno)) return false;
        }
        return true;
    }
    if (used_ > 0 && !WriteRun()) return false;
    // The merge needs none of the memory of the sort.
    Release();
    return Merge([&](const uint8_t* slot) { return out(slot, Get32(slot + keyLength_)); });
}

// One buffer per run; the heads are kept ordered by key then record number,
// the smallest taken and the run's next head put back by binary search.
bool NdxSorter::Merge(const std::function<bool(const uint8_t*)>& out) {
    const size_t slotBytes = keyLength_ + 4;
    struct Run {
        std::vector<uint8_t> buffer;
        size_t have = 0;      // slots in the buffer
        size_t at = 0;        // next slot in the buffer
        uint64_t next = 0;    // next slot of the run on disk
        uint64_t count = 0;
        uint64_t start = 0;
    };
    size_t perRun = std::max<size_t>(1, (kMergeBufferBytes / runs_) / slotBytes);
    std::vector<Run> runs(runs_);
    auto refill = [&](Run& r) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(perRun, r.count - r.next));
        r.buffer.resize(n * slotBytes);
        long got = temp_.ReadAt(r.start + r.next * slotBytes, r.buffer.data(), n * slotBytes);
        if (got != static_cast<long>(n * slotBytes)) {
            ReportError(kDiskReadError, "Error reading index file: " + tempName_ + " [SeekAndRead]");
            return false;
        }
        r.next += n;
        r.have = n;
        r.at = 0;
        return true;
    };
    auto less = [&](int a, int b) {
        const uint8_t* x = runs[a].buffer.data() + runs[a].at * slotBytes;
        const uint8_t* y = runs[b].buffer.data() + runs[b].at * slotBytes;
        int c = order_.Compare(x, y);
        if (c != 0) return c < 0;
        return Get32(x + keyLength_) < Get32(y + keyLength_);
    };
    std::vector<int> heads;
    for (int i = 0; i < runs_; ++i) {
        runs[i].start = runStart_[i];
        runs[i].count = runCount_[i];
        if (!refill(runs[i])) return false;
        if (runs[i].have > 0) {
            auto it = std::upper_bound(heads.begin(), heads.end(), i, less);
            heads.insert(it, i);
        }
    }
    while (!heads.empty()) {
        int i = heads.front();
        heads.erase(heads.begin());
        Run& r = runs[i];
        if (!out(r.buffer.data() + r.at * slotBytes)) return false;
        if (++r.at == r.have) {
            if (r.next == r.count) continue;
            if (!refill(r)) return false;
        }
        auto it = std::upper_bound(heads.begin(), heads.end(), i, less);
        heads.insert(it, i);
    }
    return true;
}

// ---- Writing the tree ---------------------------------------------------------------

namespace {

// Levels a tree of that many entries may need: 2 + the divisions by keys
// per node that reach 0.
size_t Levels(int64_t entries, const NdxAnchor& anchor) {
    size_t levels = 2;
    for (int64_t n = entries; n > 0; n /= anchor.keysPerNode) ++levels;
    return levels;
}

}  // namespace

NdxFileWriter::~NdxFileWriter() {
    if (temporary_.empty()) return;
    new_.Close();
    Sys().unlink(temporary_.c_str());
}

bool NdxFileWriter::Failed(int code) {
    ReportError(code, "Error writing index file: " + path_ + " [SeekAndWrite]");
    return false;
}

int NdxFileWriter::Start() {
    if (new_.IsOpen()) return kFileOk;
    int fd = -1;
    int rc = CreateTemporaryBeside(path_, temporary_, fd);
    if (rc != kFileOk) {
        temporary_.clear();
        return rc;
    }
    Sys().close(fd);
    rc = new_.Open(temporary_, kReadWriteDenyAll);
    // The bytes matched so far are the new file's as well.
    for (uint64_t at = 0; rc == kFileOk && at < matched_;) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(room_, matched_ - at));
        if (old_.ReadAt(at, compare_, piece) != static_cast<long>(piece)) rc = kDiskReadError;
        if (rc == kFileOk) rc = new_.WriteAt(at, compare_, piece);
        at += piece;
    }
    return rc;
}

bool NdxFileWriter::Same(uint64_t offset, const uint8_t* data, size_t size) {
    if (!old_.IsOpen() || new_.IsOpen()) return false;
    for (size_t done = 0; done < size;) {
        const size_t piece = std::min(room_, size - done);
        if (old_.ReadAt(offset + done, compare_, piece) != static_cast<long>(piece) ||
            std::memcmp(compare_, data + done, piece) != 0)
            return false;
        done += piece;
    }
    matched_ = std::max(matched_, offset + size);
    return true;
}

bool NdxFileWriter::Write(uint64_t offset, const uint8_t* data, size_t size) {
    if (Same(offset, data, size)) return true;
    int rc = Start();
    if (rc == kFileOk) rc = new_.WriteAt(offset, data, size);
    return rc == kFileOk || Failed(rc);
}

bool NdxFileWriter::Finish(const uint8_t* header, uint64_t size) {
    if (!new_.IsOpen() && old_.Size() == static_cast<int64_t>(size) && Same(0, header, kNdxBlockSize)) return true;
    int rc = Start();
    if (rc == kFileOk) rc = new_.WriteAt(0, header, kNdxBlockSize);
    if (rc == kFileOk && new_.Size() > static_cast<int64_t>(size)) rc = new_.Truncate(size);
    if (rc == kFileOk) rc = new_.Flush();
    if (rc == kFileOk) rc = ReplaceFile(temporary_, path_);
    if (rc != kFileOk) return Failed(rc);
    temporary_.clear();
    return true;
}

NdxBuilder::NdxBuilder(NdxTree& tree, NdxFileWriter& out, uint8_t* buffer, size_t room, int64_t recordCount)
    : tree_(tree), out_(out), buffer_(buffer), room_(room / kNdxBlockSize * kNdxBlockSize) {
    levels_.resize(Levels(recordCount, tree.anchor));
    for (NdxNode& n : levels_) n.Clear();
    lastKey_.assign(tree.anchor.keyLength, 0);
}

bool NdxBuilder::FlushBuffer() {
    if (used_ == 0) return true;
    if (!out_.Write(static_cast<uint64_t>(bufferFirst_) * kNdxBlockSize, buffer_, used_)) return false;
    bufferFirst_ += static_cast<uint32_t>(used_ / kNdxBlockSize);
    used_ = 0;
    return true;
}

// Writes the node of one level as the next block and clears it.
bool NdxBuilder::WriteLevel(size_t level) {
    if (used_ == room_ && !FlushBuffer()) return false;
    NdxNode& n = levels_[level];
    n.bytes[2] = n.bytes[3] = 0;
    std::memcpy(buffer_ + used_, n.bytes.data(), kNdxBlockSize);
    used_ += kNdxBlockSize;
    // The last full node of each branch level is kept for the end (leaves
    // are not needed there).
    if (level > 0) {
        if (written_.size() <= level) written_.resize(level + 1);
        written_[level] = n;
        written_[level].block = next_;
    }
    ++next_;
    n.Clear();
    return true;
}

bool NdxBuilder::Add(const uint8_t* key, uint32_t recno) {
    const NdxAnchor& a = tree_.anchor;
    NdxNode& leaf = levels_[0];
    if (leaf.Count() == a.keysPerNode) {
        // The full leaf becomes the next block; its number climbs with its
        // last key.
        std::memcpy(lastKey_.data(), tree_.EntryAt(leaf, leaf.Count() - 1) + 8, a.keyLength);
        uint32_t written = next_;
        if (!WriteLevel(0)) return false;
        size_t level = 1;
        for (;; ++level) {
            if (level >= levels_.size()) {
                levels_.emplace_back();
                levels_.back().Clear();
            }
            NdxNode& up = levels_[level];
            int k = up.Count();
            if (k < a.keysPerNode) {
                uint8_t* e = tree_.EntryAt(up, k);
                Put32(e, written);
                std::memcpy(e + 8, lastKey_.data(), a.keyLength);
                up.SetCount(static_cast<uint16_t>(k + 1));
                break;
            }
            up.Put32(4 + k * a.entryLength, written);
            written = next_;
            if (!WriteLevel(level)) return false;
        }
    }
    int k = leaf.Count();
    uint8_t* e = tree_.EntryAt(leaf, k);
    Put32(e + 4, recno);
    std::memcpy(e + 8, key, a.keyLength);
    leaf.SetCount(static_cast<uint16_t>(k + 1));
    return true;
}

uint32_t NdxBuilder::Finish() {
    const NdxAnchor& a = tree_.anchor;
    const int el = a.entryLength;
    // The right edge of the tree is still in memory: the last leaf and, on
    // every level up to the highest that holds a key, the node that will
    // take the edge node below as its rightmost child. They are written in
    // that order, so their block numbers are known now.
    size_t top = 0;
    for (size_t l = 1; l < levels_.size(); ++l)
        if (levels_[l].Count() > 0) top = l;
    for (size_t l = 1; l <= top; ++l) levels_[l].Put32(4 + levels_[l].Count() * el, next_ + static_cast<uint32_t>(l - 1));

    // An edge branch started by the last climb holds only that one child
    // and no key, and a branch without keys is one that other readers do
    // not follow. It takes the upper children of its left neighbour (the
    // full node written last on its level) instead. From the top down, the
    // neighbour's key is always the last key of the edge node above: it was
    // entered there when the neighbour was written, or it moved there with
    // the neighbour when the level above was evened out.
    std::vector<NdxNode> changed;   // neighbours to write again
    for (size_t l = top; l-- > 1;) {
        NdxNode& edge = levels_[l];
        if (edge.Count() > 0) continue;
        NdxNode& parent = levels_[l + 1];
        if (l >= written_.size() || written_[l].block == 0 || parent.Count() == 0) continue;
        NdxNode& left = written_[l];
        const int k = left.Count();
        const int moved = (k + 2) / 2 - 1;   // children that move; the edge ends with moved + 1
        if (moved < 1) continue;
        uint8_t* parentKey = tree_.EntryAt(parent, parent.Count() - 1) + 8;
        uint32_t edgeChild = edge.Get32(4);
        // Entries k-moved+1 .. k-1 of the neighbour, then its rightmost child
        // keyed with the neighbour's largest key, then the edge's own child.
        std::memcpy(tree_.EntryAt(edge, 0), tree_.EntryAt(left, k - moved + 1), static_cast<size_t>(moved - 1) * el);
        uint8_t* last = tree_.EntryAt(edge, moved - 1);
        std::memset(last, 0, el);
        Put32(last, left.Get32(4 + k * el));
        std::memcpy(last + 8, parentKey, a.keyLength);
        edge.Put32(4 + moved * el, edgeChild);
        edge.SetCount(static_cast<uint16_t>(moved));
        // The neighbour keeps entries 0 .. k-moved-1; the child of entry
        // k-moved becomes its rightmost pointer and that entry's key its
        // largest key, which the parent now holds.
        const int keep = k - moved;
        uint8_t* cut = tree_.EntryAt(left, keep);
        std::memcpy(parentKey, cut + 8, a.keyLength);
        uint32_t rightmost = Get32(cut);
        std::memset(cut, 0, kNdxBlockSize - 4 - static_cast<size_t>(keep) * el);
        left.Put32(4 + keep * el, rightmost);
        left.SetCount(static_cast<uint16_t>(keep));
        changed.push_back(left);
    }

    for (size_t l = 0; l <= top; ++l)
        if (!WriteLevel(l)) return 0;
    if (!FlushBuffer()) return 0;
    for (NdxNode& n : changed) {
        n.bytes[2] = n.bytes[3] = 0;
        if (!out_.Write(static_cast<uint64_t>(n.block) * kNdxBlockSize, n.bytes.data(), kNdxBlockSize)) return 0;
    }
    return next_ - 1;
}

namespace {

// The record numbers of the leaves of an index file written by this
// builder, in block order, which is key order: its leaves are written
// from left to right. Only a hint, checked before use (a damaged file
// gives an order that does not hold). Into `order` (room for `limit`);
// how many, 0 when there are more than `limit`.
size_t LeafOrder(ByteFile& file, const NdxAnchor& anchor, size_t limit, uint8_t* buffer, size_t room, uint32_t* order) {
    const int64_t size = file.Size();
    if (size < static_cast<int64_t>(2 * kNdxBlockSize) || room < kNdxBlockSize) return 0;
    size_t found = 0;
    room = room / kNdxBlockSize * kNdxBlockSize;
    for (uint64_t at = kNdxBlockSize; at < static_cast<uint64_t>(size); at += room) {
        const long got = file.ReadAt(at, buffer, room);
        if (got <= 0) return 0;
        for (long b = 0; b + static_cast<long>(kNdxBlockSize) <= got; b += kNdxBlockSize) {
            const uint8_t* node = buffer + b;
            const int count = node[0] | (node[1] << 8);
            // A leaf's entries point to no child.
            if (count == 0 || count > anchor.keysPerNode || Get32(node + 4) != 0) continue;
            if (found + static_cast<size_t>(count) > limit) return 0;
            for (int k = 0; k < count; ++k) order[found++] = Get32(node + 4 + k * anchor.entryLength + 4);
        }
    }
    return found;
}

}  // namespace

NdxFileBuild::NdxFileBuild(const NdxBuildPlan& plan) : plan_(plan) {
    tree_.name = plan.path;
    tree_.anchor = NdxAnchor::ForKey(plan.anchor.keyType, plan.anchor.keyLength, plan.anchor.unique != 0);
    // The index is built whole in a new file beside the old one, synced and
    // renamed over it: a kill or a failure leaves the old index or the new
    // one, never half of one. The old file is only read, as a hint (its
    // order, its bytes); one that cannot be read is built without.
    if (tree_.file.Open(plan.path, kReadOnlyDenyNone) != 0) tree_.file.Close();
    RemoveStaleTemporaries(plan.path);
    out_ = std::make_unique<NdxFileWriter>(tree_.file, plan.path);
    if (!tree_.file.IsOpen()) {
        const int rc = out_->Start();
        if (rc != 0) {
            ReportError(rc, "File not open " + plan.path);
            return;
        }
    }
    sorter_ = std::make_unique<NdxSorter>(tree_, tree_.anchor.unique != 0, plan.slotsPerRun);
    sorter_->Reserve(static_cast<size_t>(std::max(plan.recordCount, 0)));
    if (plan.progress && plan.progressSteps > 0) {
        interval_ = (static_cast<int64_t>(plan.recordCount) / plan.progressSteps) * 2;
        if (interval_ < 2) interval_ = 2;
    }
    started_ = true;
}

NdxFileBuild::~NdxFileBuild() {
    sorter_.reset();
    out_.reset();       // a new file not put in place goes
    tree_.file.Close();   // the old file, only read
}

bool NdxFileBuild::Add(const uint8_t* key, uint32_t recno) {
    if (interval_ > 0 && ++seen_ % interval_ == 0 && stepsDone_ < plan_.progressSteps) plan_.progress(++stepsDone_);
    return sorter_->Add(key, recno);
}

bool NdxFileBuild::Finish(bool fed, int* runsUsed) {
    if (!started_) return false;
    bool ok = fed;
    {
        NdxSorter& sorter = *sorter_;
        // The builder's buffer and the writer's room to compare, sized for
        // the file at most, taken once the table's blocks are given back.
        const size_t nodes = static_cast<size_t>(std::max(plan_.recordCount, 0)) / tree_.anchor.keysPerNode +
                             Levels(plan_.recordCount, tree_.anchor);
        const size_t room = std::min(kWriteBufferBytes, nodes * kNdxBlockSize);
        const size_t entries = static_cast<size_t>(std::max(plan_.recordCount, 0));
        const bool adopt = ok && sorter.Runs() == 0 && tree_.file.IsOpen() && tree_.anchor.unique == 0 &&
                           tree_.Character();
        // Behind the two buffers, room for the old index's order when it
        // may be taken over.
        WorkMemory buffers(2 * room + (adopt ? entries * sizeof(uint32_t) : 0));
        auto* order = reinterpret_cast<uint32_t*>(buffers.Data() + 2 * room);
        const size_t ordered = adopt ? LeafOrder(tree_.file, tree_.anchor, entries, buffers.Data(), 2 * room, order) : 0;
        uint32_t root = 0;
        bool written = false;
        if (adopt && interval_ == 0) {
            // Rebuilt from a table whose keys kept their order, the index
            // that is there holds the sorted order already: the entries are
            // written in it while it is checked. Where it does not hold, the
            // writing starts again from a sort (the new file begun, if any,
            // goes with its writer).
            out_->SetRoom(buffers.Data() + room, room);
            NdxBuilder builder(tree_, *out_, buffers.Data(), room, plan_.recordCount);
            const int taken =
                sorter.EmitInOrder(order, ordered, [&](const uint8_t* key, uint32_t recno) { return builder.Add(key, recno); });
            if (taken != 0) {
                written = true;
                root = taken > 0 ? builder.Finish() : 0;
                ok = root != 0;
            } else {
                out_ = std::make_unique<NdxFileWriter>(tree_.file, plan_.path);
            }
        }
        if (!written) {
            if (ok && sorter.Runs() == 0) {
                // Taken over as a whole when somebody watches the steps.
                if (!(adopt && interval_ > 0 && sorter.AdoptOrder(order, ordered))) sorter.Sort();
            }
            out_->SetRoom(buffers.Data() + room, room);
            NdxBuilder builder(tree_, *out_, buffers.Data(), room, plan_.recordCount);
            int64_t emitted = 0;
            if (ok) {
                ok = sorter.Finish([&](const uint8_t* key, uint32_t recno) {
                    if (interval_ > 0 && ++emitted % interval_ == 0 && stepsDone_ < plan_.progressSteps)
                        plan_.progress(++stepsDone_);
                    return builder.Add(key, recno);
                });
            }
            while (ok && interval_ > 0 && stepsDone_ < plan_.progressSteps) plan_.progress(++stepsDone_);
            root = ok ? builder.Finish() : 0;
            if (ok && root == 0) ok = false;
        }
        if (runsUsed) *runsUsed = sorter.Runs();
        if (ok) {
            NdxHeader header;
            header.anchor = tree_.anchor;
            header.anchor.root = root;
            header.anchor.nextFree = root + 1;
            header.expression = plan_.expression;
            header.recordCount = plan_.recordCount;
            header.tableName = plan_.tableName;
            uint8_t block[kNdxBlockSize];
            header.EncodeTo(block);
            ok = out_->Finish(block, (static_cast<uint64_t>(root) + 1) * kNdxBlockSize);
        }
    }
    sorter_.reset();
    return ok;
}

bool BuildNdxFile(const NdxBuildPlan& plan,
                  const std::function<bool(const std::function<bool(const uint8_t*, uint32_t)>& add)>& produce,
                  int* runsUsed) {
    NdxFileBuild build(plan);
    if (!build.Started()) return false;
    const bool fed = produce([&](const uint8_t* key, uint32_t recno) { return build.Add(key, recno); });
    return build.Finish(fed, runsUsed);
}

}  // namespace xb
