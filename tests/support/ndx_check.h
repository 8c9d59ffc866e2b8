// An independent structural check of NDX index files, read from the raw
// bytes without the engine: for tests that every index we write is a sound
// B-tree.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ndxcheck {

struct Report {
    std::string problem;            // empty when the file is sound
    uint32_t root = 0;
    uint32_t nextFree = 0;
    int keyLength = 0;
    int keysPerNode = 0;
    int entryLength = 0;
    bool numeric = false;
    bool unique = false;
    int depth = 0;                  // levels from the root to the leaves
    int nodes = 0;                  // nodes reached from the root
    std::string expression;
    // Leaf entries in key order: key bytes and record number.
    std::vector<std::pair<std::string, uint32_t>> entries;
    bool ok() const { return problem.empty(); }
};

// Checks: header sizes agree (entry length, keys per node), root and every
// child inside the file and reached once, counts within capacity, every
// branch holding at least one key and every leaf below the root at least
// one entry, all leaves at one depth, keys in order, each branch key the
// largest key of its subtree, and (strict) every unnamed byte of the nodes
// zero.
Report Check(const std::string& path, bool strict = true);

// Node numbers and key counts per level, root first (for layout tests).
struct NodeInfo {
    uint32_t block = 0;
    int level = 0;
    int count = 0;
    bool leaf = false;
    std::vector<uint32_t> children;   // branch: k + 1 children
    std::vector<std::string> keys;
    std::vector<uint32_t> records;
};
std::vector<NodeInfo> Nodes(const std::string& path);

}  // namespace ndxcheck
