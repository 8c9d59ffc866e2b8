// The B-tree of one index file: keyed descent, walking in key order,
// insertion with node splits and removal of entries.
//
// The cursor keeps the whole path from the root (copies of the nodes and
// the position taken in each), so moving to a neighbouring leaf climbs the
// path instead of searching again. Every descent checks what it reads: a
// child outside the file, a node that is already on the path (a cycle), a
// leaf at another depth than the first leaf met, or keys that go backwards
// while walking are reported as a damaged file (222).
#include <algorithm>
#include <cstring>

#include "engine_state.h"
#include "tzcommon.h"
#include "tzndx.h"

namespace xb {

int NdxTree::SearchNode(const NdxNode& node, const uint8_t* key) const {
    int k = node.Count();
    if (k == 0) return 0;
    if (Compare(key, KeyAt(node, 0)) <= 0) return 0;
    if (Compare(key, KeyAt(node, k - 1)) > 0) return k;
    int lo = 0, hi = k - 1;   // KeyAt(hi) >= key, KeyAt(lo) < key
    while (hi - lo > 1) {
        int mid = lo + (hi - lo) / 2;
        if (Compare(KeyAt(node, mid), key) >= 0)
            hi = mid;
        else
            lo = mid;
    }
    return hi;
}

// Reads block onto the end of the path with the checks of every descent:
// no child 0, no node twice on one path, leaves all at one depth.
bool NdxTree::Push(uint32_t block) {
    if (block == 0) return Corrupt("branch without child");
    for (const NdxNode& n : path)
        if (n.block == block) return Corrupt("node " + std::to_string(block) + " reached twice");
    if (path.size() >= static_cast<size_t>(kNdxMaxDepth)) return Corrupt("too many levels");
    NdxNode node;
    if (!ReadNode(block, node)) return false;
    int level = static_cast<int>(path.size()) + 1;
    if (node.IsLeaf()) {
        if (depth_ == 0)
            depth_ = level;
        else if (level != depth_)
            return Corrupt("leaves at different depths");
    } else if (depth_ != 0 && level >= depth_) {
        return Corrupt("leaves at different depths");
    }
    path.push_back(node);
    pos.push_back(0);
    return true;
}

bool NdxTree::Seek(const uint8_t* key) {
    path.clear();
    pos.clear();
    uint32_t block = anchor.root;
    for (;;) {
        if (!Push(block)) return false;
        NdxNode& node = path.back();
        int p = SearchNode(node, key);
        pos.back() = p;
        if (node.IsLeaf()) break;
        block = ChildAt(node, p);
    }
    // A leaf whose keys are all below the search key while a branch above
    // promised more (stale keys from another engine): the first key at or
    // above it is in the next leaf.
    if (!OnEntry() && path.size() > 1) {
        int r = StepLeaf(true);
        if (r < 0) return false;
    }
    // The flags describe this position, not an earlier walk: standing on an
    // entry clears both; standing after the last entry is the end.
    bof = false;
    eof = !OnEntry();
    return true;
}

bool NdxTree::OnEntry() const { return !path.empty() && pos.back() < path.back().Count(); }

void NdxTree::BackToLastEntry() {
    if (!path.empty() && pos.back() >= path.back().Count() && path.back().Count() > 0)
        pos.back() = path.back().Count() - 1;
}

const uint8_t* NdxTree::CurrentKey() const {
    if (!OnEntry()) return nullptr;
    return KeyAt(path.back(), pos.back());
}

uint32_t NdxTree::CurrentRecord() const {
    if (!OnEntry()) return 0;
    return RecordAt(path.back(), pos.back());
}

double NdxTree::PathFraction() const {
    double fraction = 0, share = 1;
    for (size_t l = 0; l < path.size(); ++l) {
        const NdxNode& n = path[l];
        int k = n.Count();
        if (!n.IsLeaf()) {
            int children = k + 1;
            int p = std::min(std::max(pos[l], 0), k);
            fraction += share * p / children;
            share /= children;
        } else if (k > 1) {
            int p = std::min(std::max(pos[l], 0), k - 1);
            fraction += share * p / (k - 1);
        }
    }
    return std::min(std::max(fraction, 0.0), 1.0);
}

bool NdxTree::SeekFraction(double fraction) {
    if (!(fraction >= 0)) fraction = 0;   // NaN too
    if (fraction > 1) fraction = 1;
    path.clear();
    pos.clear();
    uint32_t block = anchor.root;
    for (;;) {
        if (!Push(block)) return false;
        NdxNode& n = path.back();
        int k = n.Count();
        if (n.IsLeaf()) {
            pos.back() = k > 1 ? static_cast<int>(fraction * (k - 1) + 0.5) : 0;
            break;
        }
        int children = k + 1;
        int p = std::min(static_cast<int>(fraction * children), k);
        fraction = fraction * children - p;
        if (fraction > 1) fraction = 1;
        pos.back() = p;
        block = ChildAt(n, p);
    }
    bof = false;
    eof = !OnEntry();
    if (eof && path.size() > 1) {
        // An empty leaf below the root (left by another engine).
        int r = StepLeaf(true);
        if (r < 0) return false;
        if (r == 0) return Last();
        eof = false;
    } else if (eof) {
        bof = true;
    }
    return true;
}

bool NdxTree::DescendEdge(uint32_t block, bool rightmost) {
    for (;;) {
        if (!Push(block)) return false;
        NdxNode& node = path.back();
        int k = node.Count();
        if (node.IsLeaf()) {
            pos.back() = rightmost ? (k > 0 ? k - 1 : 0) : 0;
            return true;
        }
        pos.back() = rightmost ? k : 0;
        block = ChildAt(node, pos.back());
    }
}

// Moves the cursor onto the edge entry of the neighbouring leaf: 1 moved,
// 0 no neighbour (cursor unchanged), -1 error. Each round raises the
// position at some level and resets the levels below, so it ends.
int NdxTree::StepLeaf(bool forward) {
    std::vector<NdxNode> savePath = path;
    std::vector<int> savePos = pos;
    for (;;) {
        int l = static_cast<int>(path.size()) - 2;
        if (forward) {
            while (l >= 0 && pos[l] >= path[l].Count()) --l;
        } else {
            while (l >= 0 && pos[l] <= 0) --l;
        }
        if (l < 0) {
            path = std::move(savePath);
            pos = std::move(savePos);
            return 0;
        }
        pos[l] += forward ? 1 : -1;
        path.resize(l + 1);
        pos.resize(l + 1);
        if (!DescendEdge(ChildAt(path[l], pos[l]), !forward)) return -1;
        if (path.back().Count() > 0) return 1;
        // An empty leaf that is not the root (left by another engine): go on.
    }
}

bool NdxTree::First() {
    path.clear();
    pos.clear();
    if (!DescendEdge(anchor.root, false)) return false;
    bof = eof = false;
    if (path.back().Count() == 0) {
        int r = path.size() > 1 ? StepLeaf(true) : 0;
        if (r < 0) return false;
        if (r == 0) bof = eof = true;
    }
    return true;
}

bool NdxTree::Last() {
    path.clear();
    pos.clear();
    if (!DescendEdge(anchor.root, true)) return false;
    bof = eof = false;
    if (path.back().Count() == 0) {
        int r = path.size() > 1 ? StepLeaf(false) : 0;
        if (r < 0) return false;
        if (r == 0) bof = eof = true;
    }
    return true;
}

bool NdxTree::Next() {
    if (!OnEntry()) {
        eof = true;
        return true;
    }
    if (pos.back() + 1 < path.back().Count()) {
        ++pos.back();
        bof = eof = false;
        return true;
    }
    std::vector<uint8_t> previous(CurrentKey(), CurrentKey() + anchor.keyLength);
    int r = StepLeaf(true);
    if (r < 0) return false;
    if (r == 0) {
        eof = true;
        return true;
    }
    if (Compare(CurrentKey(), previous.data()) < 0) return Corrupt("keys out of order");
    bof = eof = false;
    return true;
}

bool NdxTree::Prior() {
    if (!OnEntry()) {
        bof = true;
        return true;
    }
    if (pos.back() > 0) {
        --pos.back();
        bof = eof = false;
        return true;
    }
    std::vector<uint8_t> previous(CurrentKey(), CurrentKey() + anchor.keyLength);
    int r = StepLeaf(false);
    if (r < 0) return false;
    if (r == 0) {
        bof = true;
        return true;
    }
    pos.back() = path.back().Count() - 1;
    if (Compare(CurrentKey(), previous.data()) > 0) return Corrupt("keys out of order");
    bof = eof = false;
    return true;
}

bool NdxTree::Empty() {
    NdxNode root;
    if (!ReadNode(anchor.root, root)) return false;
    return root.IsLeaf() && root.Count() == 0;
}

// ---- Insertion ------------------------------------------------------------------

namespace {

// Puts entry at position at of a node that has room; when rightChild is not
// 0 the child at position at + 1 (an entry or the rightmost pointer) becomes
// rightChild.
void PutEntry(NdxTree& t, NdxNode& n, int at, const uint8_t* entry, uint32_t rightChild) {
    int el = t.anchor.entryLength;
    int k = n.Count();
    bool branch = !n.IsLeaf() || rightChild != 0;
    uint8_t* base = n.bytes.data() + 4;
    size_t tail = static_cast<size_t>(k - at) * el + (branch ? 4 : 0);
    std::memmove(base + (at + 1) * el, base + at * el, tail);
    std::memcpy(base + at * el, entry, el);
    n.SetCount(static_cast<uint16_t>(k + 1));
    if (rightChild != 0) n.Put32(4 + (at + 1) * el, rightChild);
}

}  // namespace

bool NdxTree::FixKeysAbove(size_t level) {
    // The largest key under path[level] changed: the nearest ancestor that
    // holds a key for this subtree (not through its rightmost pointer) gets
    // the new one.
    NdxNode& n = path[level];
    int k = n.Count();
    if (k == 0) return true;
    std::vector<uint8_t> key;
    if (n.IsLeaf()) {
        key.assign(KeyAt(n, k - 1), KeyAt(n, k - 1) + anchor.keyLength);
    } else {
        return true;   // callers pass the key of a branch themselves
    }
    for (size_t l = level; l-- > 0;) {
        NdxNode& p = path[l];
        if (pos[l] < p.Count()) {
            uint8_t* dst = EntryAt(p, pos[l]) + 8;
            if (std::memcmp(dst, key.data(), anchor.keyLength) != 0) {
                std::memcpy(dst, key.data(), anchor.keyLength);
                return WriteNode(p);
            }
            return true;
        }
    }
    return true;
}

static bool SetKeyAbove(NdxTree& t, size_t level, const uint8_t* key) {
    for (size_t l = level; l-- > 0;) {
        NdxNode& p = t.path[l];
        if (t.pos[l] < p.Count()) {
            std::memcpy(t.EntryAt(p, t.pos[l]) + 8, key, t.anchor.keyLength);
            return t.WriteNode(p);
        }
    }
    return true;
}

bool NdxTree::InsertInto(size_t level, int at, const uint8_t* entry, uint32_t rightChild) {
    NdxNode& n = path[level];
    int k = n.Count();
    int el = anchor.entryLength;
    bool leaf = n.IsLeaf() && rightChild == 0;
    if (k < anchor.keysPerNode && 508 - k * el > 3) {
        PutEntry(*this, n, at, entry, rightChild);
        if (!WriteNode(n)) return false;
        pos[level] = at;
        if (leaf && at == k && level > 0) return FixKeysAbove(level);
        return true;
    }

    // Split: the upper half moves to a new right neighbour.
    NdxNode right;
    right.block = AllocateNode();
    int moved = k / 2;
    int leftCount = k - moved;
    std::memcpy(right.bytes.data() + 4, n.bytes.data() + 4 + leftCount * el,
                static_cast<size_t>(moved) * el + (leaf ? 0 : 4));
    right.SetCount(static_cast<uint16_t>(moved));
    std::memset(n.bytes.data() + 4 + leftCount * el, 0, kNdxBlockSize - 4 - leftCount * el);
    n.SetCount(static_cast<uint16_t>(leftCount));
    std::vector<uint8_t> leftMax(anchor.keyLength);
    if (!leaf) {
        // The left branch gives up its last entry; that entry's child becomes
        // its rightmost pointer and its key the largest key of the left half.
        int g = leftCount - 1;
        std::memcpy(leftMax.data(), KeyAt(n, g), anchor.keyLength);
        uint32_t child = ChildAt(n, g);
        std::memset(EntryAt(n, g), 0, el);
        n.Put32(4 + g * el, child);
        n.SetCount(static_cast<uint16_t>(g));
        // Child positions 0..leftCount-1 stayed left, the rest went right.
        if (at <= leftCount - 1)
            PutEntry(*this, n, at, entry, rightChild);
        else
            PutEntry(*this, right, at - leftCount, entry, rightChild);
    } else {
        if (at < leftCount)
            PutEntry(*this, n, at, entry, 0);
        else
            PutEntry(*this, right, at - leftCount, entry, 0);
        std::memcpy(leftMax.data(), KeyAt(n, n.Count() - 1), anchor.keyLength);
    }
    if (!WriteNode(n) || !WriteNode(right)) return false;

    std::vector<uint8_t> up(el, 0);
    uint32_t leftBlock = n.block;
    up[0] = static_cast<uint8_t>(leftBlock);
    up[1] = static_cast<uint8_t>(leftBlock >> 8);
    up[2] = static_cast<uint8_t>(leftBlock >> 16);
    up[3] = static_cast<uint8_t>(leftBlock >> 24);
    std::memcpy(up.data() + 8, leftMax.data(), anchor.keyLength);

    if (level == 0) {
        // Root split: a new root with one entry for the old root and the new
        // node as its rightmost child.
        NdxNode root;
        root.block = AllocateNode();
        std::memcpy(root.bytes.data() + 4, up.data(), el);
        root.Put32(4 + el, right.block);
        root.SetCount(1);
        if (!WriteNode(root)) return false;
        anchor.root = root.block;
        if (depth_ != 0) ++depth_;
        return true;
    }
    // A leaf that took the new entry at its end on the rightmost path
    // changes no key above; otherwise the parent gets the left half's entry
    // in front of the one that now leads to the right half.
    return InsertInto(level - 1, pos[level - 1], up.data(), right.block);
}

int NdxTree::Insert(const uint8_t* key, uint32_t recno) {
    if (!Seek(key)) return -1;
    size_t leafLevel = path.size() - 1;
    NdxNode& leaf = path[leafLevel];
    int at = pos[leafLevel];
    if (anchor.unique && at < leaf.Count() && Compare(KeyAt(leaf, at), key) == 0) return 0;
    std::vector<uint8_t> entry(anchor.entryLength, 0);
    entry[4] = static_cast<uint8_t>(recno);
    entry[5] = static_cast<uint8_t>(recno >> 8);
    entry[6] = static_cast<uint8_t>(recno >> 16);
    entry[7] = static_cast<uint8_t>(recno >> 24);
    std::memcpy(entry.data() + 8, key, anchor.keyLength);
    uint32_t before = anchor.nextFree;
    if (!InsertInto(leafLevel, at, entry.data(), 0)) return -1;
    if (anchorChanged && !WriteAnchor()) return -1;
    // After a split the saved path no longer matches the file: find the new
    // entry again (it is the first of its key).
    if (anchor.nextFree != before) {
        if (!Seek(key)) return -1;
        while (OnEntry() && CurrentRecord() != recno && Compare(CurrentKey(), key) == 0) {
            if (!Next()) return -1;
            if (eof) break;
        }
    }
    bof = eof = false;
    return 0;
}

// ---- Removal --------------------------------------------------------------------

bool NdxTree::RemoveFrom(size_t level) {
    NdxNode& n = path[level];
    int k = n.Count();
    int at = pos[level];
    int el = anchor.entryLength;
    uint8_t* base = n.bytes.data() + 4;
    if (n.IsLeaf()) {
        std::memmove(base + at * el, base + (at + 1) * el, static_cast<size_t>(k - at - 1) * el);
        std::memset(base + (k - 1) * el, 0, el);
        n.SetCount(static_cast<uint16_t>(k - 1));
        if (k - 1 > 0) {
            if (!WriteNode(n)) return false;
            if (at == k - 1) return FixKeysAbove(level);
            return true;
        }
    } else if (at < k) {
        // An entry goes; the rightmost pointer moves down with the rest.
        std::memmove(base + at * el, base + (at + 1) * el, static_cast<size_t>(k - at - 1) * el + 4);
        std::memset(base + (k - 1) * el + 4, 0, el);
        n.SetCount(static_cast<uint16_t>(k - 1));
        if (!WriteNode(n)) return false;
        return k - 1 > 0 || MendLoneChild(level);
    } else if (k > 0) {
        // The rightmost child goes: the last entry's child takes its place and
        // the entry's key is now the largest of this node.
        std::vector<uint8_t> key(KeyAt(n, k - 1), KeyAt(n, k - 1) + anchor.keyLength);
        std::memset(base + (k - 1) * el + 4, 0, el);
        n.SetCount(static_cast<uint16_t>(k - 1));
        if (!WriteNode(n)) return false;
        if (!SetKeyAbove(*this, level, key.data())) return false;
        return k - 1 > 0 || MendLoneChild(level);
    }
    // The node is empty now.
    if (level == 0) {
        // The root emptied: the index starts again from node 1.
        NdxNode first;
        first.block = 1;
        if (!WriteNode(first)) return false;
        anchor.root = 1;
        anchor.nextFree = 2;
        anchorChanged = true;
        depth_ = 1;
        DropCache();
        return true;
    }
    n.Clear();
    if (!WriteNode(n)) return false;
    return RemoveFrom(level - 1);
}

// path[level] is a branch left with one child and no key, which other
// readers do not follow. The root gives way to its child; any other node
// gives its child to a neighbour with room (and leaves the tree, which may
// leave its parent in the same state), or takes one from a full neighbour.
// Nodes only change places within their level, so every leaf keeps its depth.
bool NdxTree::MendLoneChild(size_t level) {
    NdxNode& n = path[level];
    const int el = anchor.entryLength;
    const uint32_t lone = ChildAt(n, 0);
    if (level == 0) {
        anchor.root = lone;
        anchorChanged = true;
        if (depth_ > 0) --depth_;
        n.Clear();
        return WriteNode(n);
    }
    NdxNode& p = path[level - 1];
    const int pp = pos[level - 1];
    const int pk = p.Count();
    const bool fromLeft = pp > 0;
    if (!fromLeft && pk == 0) return Corrupt("branch without keys");
    NdxNode sib;
    if (!ReadNode(ChildAt(p, fromLeft ? pp - 1 : pp + 1), sib)) return false;
    if (sib.IsLeaf()) return Corrupt("leaves at different depths");
    const int sk = sib.Count();
    uint8_t* sbase = sib.bytes.data() + 4;
    uint8_t* pbase = p.bytes.data() + 4;
    if (sk < anchor.keysPerNode && 508 - sk * el > 3) {
        if (fromLeft) {
            // The neighbour's rightmost child gets the key the parent holds
            // for the neighbour; the lone child becomes its rightmost.
            uint8_t* e = sbase + sk * el;
            std::memset(e + 4, 0, el - 4);
            std::memcpy(e + 8, KeyAt(p, pp - 1), anchor.keyLength);
            sib.Put32(4 + (sk + 1) * el, lone);
            sib.SetCount(static_cast<uint16_t>(sk + 1));
            // The neighbour now covers this node's place in the parent.
            p.Put32(4 + pp * el, sib.block);
            std::memmove(pbase + (pp - 1) * el, pbase + pp * el, static_cast<size_t>(pk - pp) * el + 4);
        } else {
            // The lone child, keyed with this node's key, goes in front.
            std::memmove(sbase + el, sbase, static_cast<size_t>(sk) * el + 4);
            std::memset(sbase, 0, el);
            sib.Put32(4, lone);
            std::memcpy(sbase + 8, KeyAt(p, 0), anchor.keyLength);
            sib.SetCount(static_cast<uint16_t>(sk + 1));
            std::memmove(pbase, pbase + el, static_cast<size_t>(pk - 1) * el + 4);
        }
        std::memset(pbase + (pk - 1) * el + 4, 0, el);
        p.SetCount(static_cast<uint16_t>(pk - 1));
        n.Clear();
        if (!WriteNode(sib) || !WriteNode(n) || !WriteNode(p)) return false;
        return pk - 1 > 0 || MendLoneChild(level - 1);
    }
    if (sk < 2) return Corrupt("branch without keys");
    if (fromLeft) {
        // The neighbour's rightmost child comes over with the neighbour's
        // key; the neighbour's last entry gives its child and key up.
        std::memmove(n.bytes.data() + 4 + el, n.bytes.data() + 4, 4);
        uint8_t* e = n.bytes.data() + 4;
        std::memset(e, 0, el);
        n.Put32(4, sib.Get32(4 + sk * el));
        std::memcpy(e + 8, KeyAt(p, pp - 1), anchor.keyLength);
        n.SetCount(1);
        std::memcpy(EntryAt(p, pp - 1) + 8, KeyAt(sib, sk - 1), anchor.keyLength);
        std::memset(sbase + (sk - 1) * el + 4, 0, el);
        sib.SetCount(static_cast<uint16_t>(sk - 1));
    } else {
        // The neighbour's first child comes over; this node's key becomes
        // the entry of the lone child and the first key of the neighbour
        // the parent's key for this node.
        uint8_t* e = n.bytes.data() + 4;
        std::memset(e, 0, el);
        n.Put32(4, lone);
        std::memcpy(e + 8, KeyAt(p, 0), anchor.keyLength);
        n.Put32(4 + el, ChildAt(sib, 0));
        n.SetCount(1);
        std::memcpy(EntryAt(p, 0) + 8, KeyAt(sib, 0), anchor.keyLength);
        std::memmove(sbase, sbase + el, static_cast<size_t>(sk - 1) * el + 4);
        std::memset(sbase + (sk - 1) * el + 4, 0, el);
        sib.SetCount(static_cast<uint16_t>(sk - 1));
    }
    return WriteNode(n) && WriteNode(sib) && WriteNode(p);
}

int NdxTree::Remove(const uint8_t* key, uint32_t recno) {
    if (!Seek(key)) return -1;
    for (;;) {
        if (!OnEntry() || Compare(CurrentKey(), key) != 0) return 1;
        if (CurrentRecord() == recno) break;
        if (!Next()) return -1;
        if (eof) return 1;
    }
    if (!RemoveFrom(path.size() - 1)) return -1;
    if (anchorChanged && !WriteAnchor()) return -1;
    path.clear();
    pos.clear();
    return 0;
}

}  // namespace xb
