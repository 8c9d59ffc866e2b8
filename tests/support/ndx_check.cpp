/*
 * Checks an index file's B-tree from its raw bytes. Run reads the whole file and rejects header
 * sizes that disagree. A Walker then descends depth-first from the root, checking each node and
 * collecting the leaf entries into the Report in key order. Only the first problem is kept, and
 * the walk stops there. Check and Nodes run the same walk: strict for the report, non-strict to
 * collect the nodes.
 */
#include "ndx_check.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

namespace ndxcheck {

namespace {

// Reads little-endian values, so bytes 01 02 00 00 give 513. A read past the end gives 0, which a
// short file then fails in a later range check instead of reading out of bounds.
uint32_t U32(const std::vector<uint8_t>& f, size_t at) {
    if (at + 4 > f.size()) return 0;
    return f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (static_cast<uint32_t>(f[at + 3]) << 24);
}
uint16_t U16(const std::vector<uint8_t>& f, size_t at) {
    if (at + 2 > f.size()) return 0;
    return static_cast<uint16_t>(f[at] | (f[at + 1] << 8));
}

// seen catches a block reached twice, such as a cycle; nodes, when set, receives each node before
// its children are visited.
struct Walker {
    const std::vector<uint8_t>& f;
    Report& r;
    bool strict;
    std::set<uint32_t> seen;
    std::vector<NodeInfo>* nodes = nullptr;

    // Numeric keys are compared as 8-byte doubles in host byte order; all other keys are compared
    // byte by byte over the full key length.
    int Cmp(const std::string& a, const std::string& b) const {
        if (r.numeric) {
            double x, y;
            std::memcpy(&x, a.data(), 8);
            std::memcpy(&y, b.data(), 8);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        return std::memcmp(a.data(), b.data(), r.keyLength);
    }
    // Keeps only the first problem, and returning false lets every caller end the walk at once.
    bool Fail(const std::string& what) {
        if (r.problem.empty()) r.problem = what;
        return false;
    }
    // Returns the largest key of the subtree (empty for an empty subtree).
    bool Visit(uint32_t block, int level, std::string* maxKey) {
        // A node lies at its number times 512. Block 0 is the header, and Run has already checked
        // that every block below nextFree fits in the file.
        if (block == 0 || block >= r.nextFree) return Fail("child " + std::to_string(block) + " outside the file");
        if (!seen.insert(block).second) return Fail("node " + std::to_string(block) + " reached twice");
        if (level > 64) return Fail("too deep");
        size_t base = static_cast<size_t>(block) * 512;
        int k = U16(f, base);
        if (k > r.keysPerNode) return Fail("node " + std::to_string(block) + " count above capacity");
        if (U16(f, base + 2) != 0) return Fail("node " + std::to_string(block) + " changed mark on disk");
        // A node is a leaf when the child pointer at offset 4 is zero: the first entry's pointer,
        // or, when there are no keys, the spot a trailing pointer would take.
        bool leaf = U32(f, base + 4) == 0;
        // A branch without keys (one child through its rightmost pointer)
        // is a node other readers do not follow.
        if (!leaf && k == 0) return Fail("branch " + std::to_string(block) + " without keys");
        ++r.nodes;
        NodeInfo info;
        info.block = block;
        info.level = level;
        info.count = k;
        info.leaf = leaf;
        // Covers the count words, k entries and, for a branch, the trailing child pointer. A key
        // length of 10 gives 20-byte entries, so a branch with 3 keys uses 4 + 60 + 4 = 68 bytes.
        size_t used = 4 + static_cast<size_t>(k) * r.entryLength + (leaf ? 0 : 4);
        if (strict) {
            for (size_t i = used; i < 512; ++i)
                if (f[base + i] != 0) return Fail("node " + std::to_string(block) + " has junk after its entries");
            for (int i = 0; i < k; ++i)
                for (int j = 8 + r.keyLength; j < r.entryLength; ++j)
                    if (f[base + 4 + i * r.entryLength + j] != 0)
                        return Fail("node " + std::to_string(block) + " has junk in an entry's padding");
        }
        std::string previous;
        for (int i = 0; i < k; ++i) {
            size_t e = base + 4 + static_cast<size_t>(i) * r.entryLength;
            std::string key(reinterpret_cast<const char*>(&f[e + 8]), r.keyLength);
            if (i > 0 && Cmp(previous, key) > 0) return Fail("node " + std::to_string(block) + " keys out of order");
            previous = key;
            info.keys.push_back(key);
            if (leaf) {
                if (U32(f, e) != 0) return Fail("leaf " + std::to_string(block) + " with a child");
                info.records.push_back(U32(f, e + 4));
            } else {
                info.children.push_back(U32(f, e));
                if (U32(f, e + 4) != 0 && strict) return Fail("branch entry with a record number");
            }
        }
        // The trailing pointer is child k+1, which covers the keys above the node's last key.
        if (!leaf) info.children.push_back(U32(f, base + 4 + static_cast<size_t>(k) * r.entryLength));
        if (nodes) nodes->push_back(info);
        if (leaf) {
            // The first leaf reached fixes the depth, counting the root as level 1. Only a root
            // leaf may be empty, as in an empty index.
            if (r.depth == 0) r.depth = level;
            if (r.depth != level) return Fail("leaves at different depths");
            if (k == 0 && level != 1) return Fail("empty leaf below the root");
            for (int i = 0; i < k; ++i) {
                if (!r.entries.empty() && Cmp(r.entries.back().first, info.keys[i]) > 0)
                    return Fail("keys out of order across leaves");
                r.entries.emplace_back(info.keys[i], info.records[i]);
            }
            *maxKey = k > 0 ? info.keys.back() : std::string();
            return true;
        }
        // Child c's largest key must equal branch key c. The last child has no key of its own and
        // supplies the branch's largest key to its parent.
        for (size_t c = 0; c < info.children.size(); ++c) {
            std::string sub;
            if (!Visit(info.children[c], level + 1, &sub)) return false;
            if (sub.empty()) return Fail("empty subtree under branch " + std::to_string(block));
            if (c < info.keys.size() && Cmp(sub, info.keys[c]) != 0)
                return Fail("branch " + std::to_string(block) + " key " + std::to_string(c) +
                            " is not the largest key of its subtree");
            *maxKey = sub;
        }
        return true;
    }
};

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Report Run(const std::string& path, bool strict, std::vector<NodeInfo>* nodes) {
    Report r;
    std::vector<uint8_t> f = ReadAll(path);
    if (f.size() < 1024) {
        r.problem = "file shorter than 1024 bytes";
        return r;
    }
    // Header fields sit at fixed offsets. The key expression is NUL-terminated within 100 bytes.
    r.root = U32(f, 0);
    r.nextFree = U32(f, 4);
    r.keyLength = U16(f, 12);
    r.keysPerNode = U16(f, 14);
    r.numeric = U16(f, 16) != 0;
    r.entryLength = U16(f, 18);
    r.unique = f[23] != 0;
    r.expression = std::string(reinterpret_cast<const char*>(&f[24]), strnlen(reinterpret_cast<const char*>(&f[24]), 100));
    // An entry holds a 4-byte child, a 4-byte record number and the key padded to a multiple of 4,
    // and 504 bytes of each node hold entries. A key length of 10 gives 12 + 8 = 20 bytes, so
    // 504/20 = 25 keys per node.
    if (r.keyLength < 1 || r.keyLength > 100) r.problem = "key length out of range";
    else if (r.entryLength != (r.keyLength + 3) / 4 * 4 + 8) r.problem = "entry length does not fit the key length";
    else if (r.keysPerNode != 504 / r.entryLength) r.problem = "keys per node does not fit the entry length";
    else if (r.numeric && r.keyLength != 8) r.problem = "numeric key not 8 bytes";
    else if (r.nextFree * 512ull > f.size()) r.problem = "next free node beyond the file";
    else if (r.root < 1 || r.root >= r.nextFree) r.problem = "root outside the file";
    if (!r.problem.empty()) return r;
    Walker w{f, r, strict, {}, nodes};
    std::string maxKey;
    w.Visit(r.root, 1, &maxKey);
    // The walk leaves entries sorted, so equal keys are neighbours and one pass over adjacent
    // pairs finds any duplicate.
    if (r.problem.empty() && r.unique) {
        for (size_t i = 1; i < r.entries.size(); ++i)
            if (w.Cmp(r.entries[i - 1].first, r.entries[i].first) == 0) r.problem = "unique index with equal keys";
    }
    return r;
}

}  // namespace

Report Check(const std::string& path, bool strict) { return Run(path, strict, nullptr); }

// Returns the nodes in depth-first order, each before its children. If the walk stops on a
// problem, only the nodes read up to that point come back.
std::vector<NodeInfo> Nodes(const std::string& path) {
    std::vector<NodeInfo> nodes;
    Run(path, false, &nodes);
    return nodes;
}

}  // namespace ndxcheck
