// Building an index file: the sort of (key, record number) pairs into runs
// and their merge, and the bottom-up writing of the tree.
//
// Sort slots hold the key bytes followed by the record number (4 bytes,
// little-endian). Up to slotsPerRun (8,189) slots are sorted in memory;
// beyond that each full set is sorted and written as one run to a temporary
// file, and at the end the runs are merged through a small buffer per run.
//
// The tree is written in one pass as entries arrive in key order: one node
// buffer per level; a full leaf is written as the next block and its number
// climbs into the level above, which is written in turn when full. So blocks
// 1, 2, ... appear in write order and the root is the last block written.
// At the end, an edge branch that got only its one last child takes children
// from its full left neighbour (written again in its place), so every node
// holds a key and every leaf stands at the same depth.
#include <algorithm>
#include <cstring>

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

constexpr size_t kWriteBufferBytes = 65512 / kNdxBlockSize * kNdxBlockSize;
constexpr size_t kMergeBufferBytes = 65502;

}  // namespace

// ---- Sorting ----------------------------------------------------------------------

NdxSorter::NdxSorter(const NdxTree& order, bool unique, size_t slotsPerRun)
    : order_(order),
      unique_(unique),
      slotBytes_(static_cast<size_t>(order.anchor.keyLength) + 4),
      slotsPerRun_(std::max<size_t>(slotsPerRun, 2)) {
    slots_.resize(slotBytes_ * std::min<size_t>(slotsPerRun_, 1024));
}

NdxSorter::~NdxSorter() {
    if (temp_.IsOpen()) temp_.Close();
    if (!tempName_.empty()) EraseFile(tempName_);
}

bool NdxSorter::Add(const uint8_t* key, uint32_t recno) {
    if (used_ == slotsPerRun_ && !WriteRun()) return false;
    if ((used_ + 1) * slotBytes_ > slots_.size())
        slots_.resize(std::min(slots_.size() * 2, slotsPerRun_ * slotBytes_));
    uint8_t* slot = slots_.data() + used_ * slotBytes_;
    std::memcpy(slot, key, slotBytes_ - 4);
    Put32(slot + slotBytes_ - 4, recno);
    ++used_;
    return true;
}

namespace {

// Sorts the slots in place: by key, equal keys by record number.
void SortSlots(const NdxTree& order, std::vector<uint8_t>& slots, size_t used, size_t slotBytes) {
    if (used == 0) return;
    size_t keyLength = slotBytes - 4;
    std::vector<uint32_t> refs(used);
    for (size_t i = 0; i < used; ++i) refs[i] = static_cast<uint32_t>(i);
    const uint8_t* base = slots.data();
    std::sort(refs.begin(), refs.end(), [&](uint32_t a, uint32_t b) {
        const uint8_t* x = base + a * slotBytes;
        const uint8_t* y = base + b * slotBytes;
        int c = order.Compare(x, y);
        if (c != 0) return c < 0;
        return Get32(x + keyLength) < Get32(y + keyLength);
    });
    std::vector<uint8_t> sorted(used * slotBytes);
    for (size_t i = 0; i < used; ++i)
        std::memcpy(sorted.data() + i * slotBytes, base + refs[i] * slotBytes, slotBytes);
    std::memcpy(slots.data(), sorted.data(), sorted.size());
}

}  // namespace

bool NdxSorter::WriteRun() {
    if (!temp_.IsOpen()) {
        tempName_ = UniqueFilename();
        if (tempName_.empty()) return false;
        int rc = temp_.Create(tempName_);
        if (rc != 0) {
            ReportError(rc, "File not open " + tempName_);
            return false;
        }
        temp_.SetBuffered(true);
    }
    SortSlots(order_, slots_, used_, slotBytes_);
    uint64_t start = runStart_.empty() ? 0 : runStart_.back() + runCount_.back() * slotBytes_;
    int rc = temp_.WriteAt(start, slots_.data(), used_ * slotBytes_);
    if (rc != 0) {
        ReportError(rc, "Error writing index file: " + tempName_ + " [SeekAndWrite]");
        return false;
    }
    runStart_.push_back(start);
    runCount_.push_back(used_);
    ++runs_;
    used_ = 0;
    return true;
}

bool NdxSorter::Finish(const std::function<bool(const uint8_t* key, uint32_t recno)>& emit) {
    size_t keyLength = slotBytes_ - 4;
    std::vector<uint8_t> previous;
    bool havePrevious = false;
    auto out = [&](const uint8_t* slot) {
        if (unique_) {
            if (havePrevious && order_.Compare(previous.data(), slot) == 0) return true;
            previous.assign(slot, slot + keyLength);
            havePrevious = true;
        }
        return emit(slot, Get32(slot + keyLength));
    };
    if (runs_ == 0) {
        SortSlots(order_, slots_, used_, slotBytes_);
        for (size_t i = 0; i < used_; ++i)
            if (!out(slots_.data() + i * slotBytes_)) return false;
        return true;
    }
    if (used_ > 0 && !WriteRun()) return false;
    if (temp_.WriteBack() != 0) {
        ReportError(kDiskWriteError, "Error writing index file: " + tempName_ + " [SeekAndWrite]");
        return false;
    }
    temp_.SetBuffered(false);

    // One buffer per run; the heads are kept ordered by key then record
    // number, the smallest taken and the run's next head put back by binary
    // search.
    struct Run {
        std::vector<uint8_t> buffer;
        size_t have = 0;      // slots in the buffer
        size_t at = 0;        // next slot in the buffer
        uint64_t next = 0;    // next slot of the run on disk
        uint64_t count = 0;
        uint64_t start = 0;
    };
    size_t perRun = std::max<size_t>(1, (kMergeBufferBytes / runs_) / slotBytes_);
    std::vector<Run> runs(runs_);
    auto refill = [&](Run& r) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(perRun, r.count - r.next));
        r.buffer.resize(n * slotBytes_);
        long got = temp_.ReadAt(r.start + r.next * slotBytes_, r.buffer.data(), n * slotBytes_);
        if (got != static_cast<long>(n * slotBytes_)) {
            ReportError(kDiskReadError, "Error reading index file: " + tempName_ + " [SeekAndRead]");
            return false;
        }
        r.next += n;
        r.have = n;
        r.at = 0;
        return true;
    };
    auto less = [&](int a, int b) {
        const uint8_t* x = runs[a].buffer.data() + runs[a].at * slotBytes_;
        const uint8_t* y = runs[b].buffer.data() + runs[b].at * slotBytes_;
        int c = order_.Compare(x, y);
        if (c != 0) return c < 0;
        return Get32(x + keyLength) < Get32(y + keyLength);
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
        if (!out(r.buffer.data() + r.at * slotBytes_)) return false;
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

NdxBuilder::NdxBuilder(NdxTree& tree, int64_t recordCount) : tree_(tree) {
    // Levels: 2 + the divisions by keys per node that reach 0.
    size_t levels = 2;
    for (int64_t n = recordCount; n > 0; n /= tree.anchor.keysPerNode) ++levels;
    levels_.resize(levels);
    for (NdxNode& n : levels_) n.Clear();
    lastKey_.assign(tree.anchor.keyLength, 0);
}

bool NdxBuilder::FlushBuffer() {
    if (buffer_.empty()) return true;
    int rc = tree_.file.WriteAt(static_cast<uint64_t>(bufferFirst_) * kNdxBlockSize, buffer_.data(), buffer_.size());
    if (rc != 0) {
        ReportError(rc, "Error writing index file: " + tree_.name + " [SeekAndWrite]");
        return false;
    }
    bufferFirst_ += static_cast<uint32_t>(buffer_.size() / kNdxBlockSize);
    buffer_.clear();
    return true;
}

// Writes the node of one level as the next block and clears it.
bool NdxBuilder::WriteLevel(size_t level) {
    NdxNode& n = levels_[level];
    n.bytes[2] = n.bytes[3] = 0;
    buffer_.insert(buffer_.end(), n.bytes.begin(), n.bytes.end());
    if (written_.size() <= level) written_.resize(level + 1);
    written_[level] = n;
    written_[level].block = next_;
    ++next_;
    n.Clear();
    if (buffer_.size() >= kWriteBufferBytes) return FlushBuffer();
    return true;
}

bool NdxBuilder::Add(const uint8_t* key, uint32_t recno) {
    const NdxAnchor& a = tree_.anchor;
    NdxNode& leaf = levels_[0];
    if (leaf.Count() == a.keysPerNode) {
        // The full leaf becomes the next block; its number climbs.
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
    std::memcpy(lastKey_.data(), key, a.keyLength);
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
        int rc = tree_.file.WriteAt(static_cast<uint64_t>(n.block) * kNdxBlockSize, n.bytes.data(), kNdxBlockSize);
        if (rc != 0) {
            ReportError(rc, "Error writing index file: " + tree_.name + " [SeekAndWrite]");
            return 0;
        }
    }
    return next_ - 1;
}

bool BuildNdxFile(const NdxBuildPlan& plan,
                  const std::function<bool(const std::function<bool(const uint8_t*, uint32_t)>& add)>& produce,
                  int* runsUsed) {
    NdxTree tree;
    tree.name = plan.path;
    tree.anchor = NdxAnchor::ForKey(plan.anchor.keyType, plan.anchor.keyLength, plan.anchor.unique != 0);
    // The index is built whole in a new file beside the old one, synced and
    // renamed over it: a kill or a failure leaves the old index or the new
    // one, never half of one.
    RemoveStaleTemporaries(plan.path);
    int rc = tree.file.CreateBeside(plan.path);
    if (rc != 0) {
        ReportError(rc, "File not open " + plan.path);
        return false;
    }
    const std::string temporary = tree.file.Path();
    tree.file.SetBuffered(true);
    bool ok = true;
    {
        NdxSorter sorter(tree, tree.anchor.unique != 0, plan.slotsPerRun);
        int64_t interval = 0;
        int stepsDone = 0;
        if (plan.progress && plan.progressSteps > 0) {
            interval = (static_cast<int64_t>(plan.recordCount) / plan.progressSteps) * 2;
            if (interval < 2) interval = 2;
        }
        int64_t seen = 0;
        ok = produce([&](const uint8_t* key, uint32_t recno) {
            if (interval > 0 && ++seen % interval == 0 && stepsDone < plan.progressSteps)
                plan.progress(++stepsDone);
            return sorter.Add(key, recno);
        });
        NdxBuilder builder(tree, plan.recordCount);
        int64_t emitted = 0;
        if (ok) {
            ok = sorter.Finish([&](const uint8_t* key, uint32_t recno) {
                if (interval > 0 && ++emitted % interval == 0 && stepsDone < plan.progressSteps)
                    plan.progress(++stepsDone);
                return builder.Add(key, recno);
            });
        }
        while (ok && interval > 0 && stepsDone < plan.progressSteps) plan.progress(++stepsDone);
        if (runsUsed) *runsUsed = sorter.Runs();
        uint32_t root = ok ? builder.Finish() : 0;
        if (ok && root == 0) ok = false;
        if (ok) {
            NdxHeader header;
            header.anchor = tree.anchor;
            header.anchor.root = root;
            header.anchor.nextFree = root + 1;
            header.expression = plan.expression;
            header.recordCount = plan.recordCount;
            header.tableName = plan.tableName;
            uint8_t block[kNdxBlockSize];
            header.EncodeTo(block);
            rc = tree.file.WriteAt(0, block, sizeof block);
            if (rc != 0) {
                ReportError(rc, "Error writing index file: " + plan.path + " [SeekAndWrite]");
                ok = false;
            }
        }
    }
    if (ok) {
        rc = tree.file.Flush();
        if (rc == 0) rc = tree.file.RenameTo(plan.path);
        if (rc != 0) {
            ReportError(rc, "Error writing index file: " + plan.path + " [SeekAndWrite]");
            ok = false;
        }
    }
    rc = tree.file.Close();
    if (ok && rc != 0) {
        ReportError(rc, "Error writing index file: " + plan.path + " [SeekAndWrite]");
        ok = false;
    }
    if (tree.file.Path() == temporary) Sys().unlink(temporary.c_str());
    return ok;
}

}  // namespace xb
