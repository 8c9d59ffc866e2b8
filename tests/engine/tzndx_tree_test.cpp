// The NDX tree with keys fed in directly: the bottom-up build, insertion
// with splits, removal, walking and keyed descent, and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <random>

#include "engine_state.h"
#include "ndx_check.h"
#include "tzcommon.h"
#include "tzndx.h"

namespace xb {
namespace {

namespace fs = std::filesystem;

class NdxTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetEngine();
        SetErrorTrap(false);
        dir_ = fs::temp_directory_path() / ("ndxtree_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

// Pads with spaces or cuts to exactly n bytes, the fixed width every character key is fed at:
// Pad("A", 50) is "A" and 49 spaces.
std::string Pad(const std::string& s, size_t n) {
    std::string out = s;
    out.resize(n, ' ');
    return out;
}

// An 'N' key of length 8 is fed as the raw 8 bytes of the double in host byte order, with no
// conversion.
std::string NumKey(double v) {
    std::string k(8, '\0');
    std::memcpy(k.data(), &v, 8);
    return k;
}

// Builds a file from (key, recno) pairs fed in the given order.
bool BuildPairs(const std::string& path, char type, int keyLength,
                const std::vector<std::pair<std::string, uint32_t>>& entries, bool unique = false,
                size_t slotsPerRun = 8189, int* runs = nullptr) {
    // The builder pulls keys through the callback; when add refuses a key, the feed stops and the
    // callback reports failure. When runs is given, it receives the count of runs the builder
    // reports.
    NdxBuildPlan plan;
    plan.path = path;
    plan.anchor = NdxAnchor::ForKey(type, keyLength, unique);
    // Fixed expression and table name, which HeaderBytes reads back at offsets 24 and 496.
    plan.expression = "UPPER(TITLE)";
    plan.recordCount = static_cast<int32_t>(entries.size());
    plan.tableName = "reelbook.dbf";
    plan.slotsPerRun = slotsPerRun;
    return BuildNdxFile(
        plan,
        [&](const std::function<bool(const uint8_t*, uint32_t)>& add) {
            for (const auto& [key, recno] : entries)
                if (!add(reinterpret_cast<const uint8_t*>(key.data()), recno)) return false;
            return true;
        },
        runs);
}

// Builds a file from keys fed in record order (record i + 1 has keys[i]).
bool Build(const std::string& path, char type, int keyLength, const std::vector<std::string>& keys,
           bool unique = false, size_t slotsPerRun = 8189, int* runs = nullptr) {
    std::vector<std::pair<std::string, uint32_t>> entries;
    for (size_t i = 0; i < keys.size(); ++i) entries.emplace_back(keys[i], static_cast<uint32_t>(i + 1));
    return BuildPairs(path, type, keyLength, entries, unique, slotsPerRun, runs);
}

std::vector<std::string> Titles(int n, int keyLength = 50) {
    std::vector<std::string> keys;
    // The seed depends only on n and keyLength (120 titles of length 50 give seed 890), so each
    // call gives the same keys. Six letters and 1 to 12 characters give many duplicate keys.
    std::mt19937 rng(n * 7 + keyLength);
    for (int i = 0; i < n; ++i) {
        std::string t;
        int len = 1 + rng() % 12;
        for (int j = 0; j < len; ++j) t += static_cast<char>('A' + rng() % 6);
        keys.push_back(Pad(t, keyLength));
    }
    return keys;
}

// Reference order: by key, equal keys by record number (a fresh build).
std::vector<std::pair<std::string, uint32_t>> Sorted(const std::vector<std::string>& keys) {
    std::vector<std::pair<std::string, uint32_t>> v;
    for (size_t i = 0; i < keys.size(); ++i) v.emplace_back(keys[i], static_cast<uint32_t>(i + 1));
    // Pairs sort by key bytes, then by record number. This matches a fresh build, not a tree after
    // later inserts of equal keys.
    std::sort(v.begin(), v.end());
    return v;
}

TEST_F(NdxTreeTest, NineTitlesBuildTwoLeavesAndARoot) {
    std::vector<std::string> keys;
    for (char c = 'A'; c <= 'I'; ++c) keys.push_back(Pad(std::string(1, c), 50));
    ASSERT_TRUE(Build(Path("t.ndx"), 'C', 50, keys));
    ndxcheck::Report r = ndxcheck::Check(Path("t.ndx"));
    ASSERT_TRUE(r.ok()) << r.problem;
    EXPECT_EQ(r.root, 3u);
    EXPECT_EQ(r.nextFree, 4u);
    auto nodes = ndxcheck::Nodes(Path("t.ndx"));
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].block, 3u);
    ASSERT_EQ(nodes[0].count, 1);
    EXPECT_EQ(nodes[0].keys[0], keys[7]);   // the last key of node 1
    EXPECT_EQ(nodes[0].children, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(nodes[1].block, 1u);
    EXPECT_EQ(nodes[1].count, 8);
    EXPECT_EQ(nodes[2].block, 2u);
    EXPECT_EQ(nodes[2].count, 1);
}

// 1024 bytes is the 512-byte header plus one 512-byte leaf; that empty leaf is the root, block 1.
TEST_F(NdxTreeTest, EmptyBuildHasOneEmptyRootLeaf) {
    ASSERT_TRUE(Build(Path("e.ndx"), 'C', 50, {}));
    EXPECT_EQ(fs::file_size(Path("e.ndx")), 1024u);
    ndxcheck::Report r = ndxcheck::Check(Path("e.ndx"));
    ASSERT_TRUE(r.ok()) << r.problem;
    EXPECT_EQ(r.root, 1u);
    EXPECT_EQ(r.nextFree, 2u);
    EXPECT_TRUE(r.entries.empty());
}

TEST_F(NdxTreeTest, HeaderBytes) {
    ASSERT_TRUE(Build(Path("h.ndx"), 'C', 50, Titles(120)));
    std::ifstream in(Path("h.ndx"), std::ios::binary);
    std::vector<uint8_t> b(512);
    in.read(reinterpret_cast<char*>(b.data()), 512);
    // Little-endian read. The top byte is widened to uint32_t before the 24-bit shift, so it
    // cannot overflow an int.
    auto u32 = [&](int at) { return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24); };
    EXPECT_EQ(b[9], 'C');
    EXPECT_EQ(b[12], 50);
    EXPECT_EQ(b[14], 8);
    EXPECT_EQ(b[16], 0);
    EXPECT_EQ(b[18], 60);
    EXPECT_EQ(b[23], 0);
    EXPECT_STREQ(reinterpret_cast<char*>(&b[24]), "UPPER(TITLE)");
    EXPECT_EQ(u32(488), 0xFFFFFF87u);
    EXPECT_EQ(u32(492), 120u);
    EXPECT_STREQ(reinterpret_cast<char*>(&b[496]), "reelbook.dbf");
    // "UPPER(TITLE)" is 12 bytes at 24, with its terminator at 36, so zeros must run from 37 up to
    // 488. Likewise "reelbook.dbf" at 496 ends with its terminator at 508, leaving 509..511.
    for (int i = 24 + 13; i < 488; ++i) ASSERT_EQ(b[i], 0) << i;
    for (int i = 509; i < 512; ++i) ASSERT_EQ(b[i], 0) << i;
}

// Every size around the level boundaries, for the three catalogue key forms.
TEST_F(NdxTreeTest, BuiltTreesAreSoundAtEverySize) {
    struct Form {
        char type;
        int length;
    };
    for (Form form : {Form{'C', 50}, Form{'C', 12}, Form{'N', 8}}) {
        for (int n : {0, 1, 7, 8, 9, 16, 17, 63, 64, 65, 72, 73, 80, 81, 300, 651, 2000}) {
            std::vector<std::string> keys;
            if (form.type == 'N') {
                std::mt19937 rng(n);
                // Values run from -20.5 to 28.5 with many repeats. Only the count is compared for
                // 'N', since Sorted orders raw double bytes, not numbers.
                for (int i = 0; i < n; ++i) keys.push_back(NumKey(static_cast<double>(rng() % 50) - 20.5));
            } else {
                keys = Titles(n, form.length);
            }
            std::string path = Path("s.ndx");
            ASSERT_TRUE(Build(path, form.type, form.length, keys));
            ndxcheck::Report r = ndxcheck::Check(path);
            ASSERT_TRUE(r.ok()) << form.type << form.length << " n=" << n << ": " << r.problem;
            if (form.type != 'N') EXPECT_EQ(r.entries, Sorted(keys)) << n;
            else EXPECT_EQ(r.entries.size(), keys.size());
        }
    }
}

// Every size from just below to just past each point where the last leaf
// starts a new node on a level above (k keys per node: k (k + 1)^j and its
// multiples), for the three catalogue key forms. Every node the checker
// visits holds a key, the leaves stand at one depth, every block written
// is reached from the root, and the depth is the smallest that holds them.
TEST_F(NdxTreeTest, BuiltTreeShapesAroundLevelBoundaries) {
    struct Form {
        char type;
        int length;
        std::vector<int> boundaries;
    };
    // Boundaries for k keys per node. For k=8: 8, 72 = 8*9, 144 = 2*72, 648 = 8*81, 5832 = 8*729.
    // For k=25: 25, 650 = 25*26, 1300, 16900 = 25*676. For k=31: 31, 992 = 31*32, 1984.
    const Form forms[] = {
        {'C', 50, {8, 72, 144, 648, 5832}},   // 8 keys per node
        {'C', 12, {25, 650, 1300, 16900}},    // 25
        {'N', 8, {31, 992, 1984}},            // 31
    };
    for (const Form& form : forms) {
        const int k = NdxKeysPerNode(NdxEntryLength(form.length));
        for (int boundary : form.boundaries) {
            for (int n = boundary - 2; n <= boundary + k + 2; ++n) {
                std::vector<std::string> keys;
                if (form.type == 'N') {
                    // 7919 and 5000 share no factor, so (i * 7919) % 5000 is distinct for every i
                    // below 5000, and these numeric keys never repeat.
                    for (int i = 0; i < n; ++i) keys.push_back(NumKey(static_cast<double>((i * 7919) % 5000)));
                } else {
                    keys = Titles(n, form.length);
                }
                std::string path = Path("b.ndx");
                ASSERT_TRUE(Build(path, form.type, form.length, keys));
                ndxcheck::Report r = ndxcheck::Check(path);
                ASSERT_TRUE(r.ok()) << form.type << form.length << " n=" << n << ": " << r.problem;
                ASSERT_EQ(r.entries.size(), keys.size()) << n;
                // Blocks 1 to nextFree - 1 are all written, so the node count equals that range
                // exactly when no block is orphaned.
                EXPECT_EQ(r.nodes, static_cast<int>(r.nextFree) - 1) << n;
                int depth = 1;
                // cover is the most entries a tree of this depth holds: k for one leaf, times k +
                // 1 per level. For k=8 and n=73: 8 < 73 gives depth 2, 72 < 73 gives depth 3, then
                // cover is 648 and the loop stops.
                for (long long cover = k; cover < n; cover *= k + 1) ++depth;
                EXPECT_EQ(r.depth, depth) << form.type << form.length << " n=" << n;
            }
        }
    }
}

TEST_F(NdxTreeTest, RunsOnATemporaryFileGiveTheSameFile) {
    std::vector<std::string> keys = Titles(3000);
    int runs = 0;
    ASSERT_TRUE(Build(Path("mem.ndx"), 'C', 50, keys, false, 8189, &runs));
    // 3000 keys fit in 8189 slots, so no runs are written. With 97 slots, 3000 / 97 rounds up to
    // 31 runs, hence more than 30.
    EXPECT_EQ(runs, 0);
    ASSERT_TRUE(Build(Path("runs.ndx"), 'C', 50, keys, false, 97, &runs));
    EXPECT_GT(runs, 30);
    std::ifstream a(Path("mem.ndx"), std::ios::binary), b(Path("runs.ndx"), std::ios::binary);
    std::string x((std::istreambuf_iterator<char>(a)), {}), y((std::istreambuf_iterator<char>(b)), {});
    EXPECT_TRUE(x == y);
    // A unique build through runs has to drop duplicate keys across run boundaries, so the result
    // is checked for soundness.
    ASSERT_TRUE(Build(Path("uruns.ndx"), 'C', 50, keys, true, 97, &runs));
    ndxcheck::Report r = ndxcheck::Check(Path("uruns.ndx"));
    ASSERT_TRUE(r.ok()) << r.problem;
}

// 64-bit FNV-1a of a whole file.
uint64_t FileDigest(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ULL;
    return h;
}

// The files stay byte for byte what earlier versions of the builder wrote
// (the digests were taken from them), whether the sort stays in memory or
// goes through runs on a temporary file: entries in key order, equal keys
// by record number whatever order they are fed in, the first record of a
// key in a unique index, numbers by value (-0 equal to 0, NaN after every
// number), key bytes compared unsigned.
TEST_F(NdxTreeTest, FilesAreByteForByteThoseOfEarlierBuilds) {
    using Entries = std::vector<std::pair<std::string, uint32_t>>;
    auto inRecordOrder = [](const std::vector<std::string>& keys) {
        Entries e;
        for (size_t i = 0; i < keys.size(); ++i) e.emplace_back(keys[i], static_cast<uint32_t>(i + 1));
        return e;
    };
    Entries backwards = inRecordOrder(Titles(2000));
    // Record numbers go from 2000 down to 1, so equal keys arrive in descending record order and
    // the build must still order them ascending.
    for (auto& [key, recno] : backwards) recno = 2001 - recno;
    Entries numbers;
    {
        std::mt19937 rng(5);
        const double specials[] = {0.0, -0.0, 1e308, -1e308, 5e-324, -5e-324,
                                   std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()};
        for (uint32_t n = 1; n <= 3000; ++n) {
            // Every seventh record takes one of the special values. The rest are quarters from
            // -200/4 = -50 to 199/4 = 49.75.
            double v = n % 7 == 0 ? specials[rng() % 10] : static_cast<double>(static_cast<int>(rng() % 400) - 200) / 4;
            numbers.emplace_back(NumKey(v), n);
        }
    }
    Entries longKeys;
    {
        // One long shared start, then bytes of every value, 0 and 0x80..0xFF
        // included.
        std::mt19937 rng(9);
        for (uint32_t n = 1; n <= 2500; ++n) {
            std::string key(100, 'Q');
            // The start index is 88, 89 or 90, so the last 12, 11 or 10 bytes are random and the
            // first 88 or more are all 'Q'.
            for (int i = 88 + static_cast<int>(rng() % 3); i < 100; ++i) key[i] = static_cast<char>(rng() % 256);
            longKeys.emplace_back(key, n);
        }
    }
    struct Case {
        const char* what;
        char type;
        int keyLength;
        bool unique;
        Entries entries;
        uint64_t digest;
    };
    const Case cases[] = {
        {"titles", 'C', 50, false, inRecordOrder(Titles(3000)), 14642326388095890174ULL},
        {"titles, unique", 'C', 50, true, inRecordOrder(Titles(3000)), 6331118521094196945ULL},
        {"locations", 'C', 12, false, inRecordOrder(Titles(4000, 12)), 11088911349800199742ULL},
        {"record numbers fed backwards", 'C', 50, false, backwards, 9003960090280227115ULL},
        {"numbers", 'N', 8, false, numbers, 13721253382909438261ULL},
        {"numbers, unique", 'N', 8, true, numbers, 6543450608592356749ULL},
        {"long keys", 'C', 100, false, longKeys, 10292708623221404702ULL},
    };
    // Each build writes over the file before it, the first over a longer
    // one that is no index at all.
    std::ofstream(Path("d.ndx"), std::ios::binary) << std::string(1 << 20, '\xFF');
    // The digest covers the whole file, so a build that left any of the earlier 1 MiB of 0xFF
    // bytes past its own end would not match.
    for (const Case& c : cases) {
        for (size_t slotsPerRun : {size_t{0}, size_t{97}}) {
            // runs starts at -1, so a 97-slot build passes only when the builder reports a
            // positive count. A 0-slot build must report zero or leave the value negative.
            int runs = -1;
            ASSERT_TRUE(BuildPairs(Path("d.ndx"), c.type, c.keyLength, c.entries, c.unique, slotsPerRun, &runs));
            EXPECT_EQ(runs > 0, slotsPerRun != 0) << c.what;
            EXPECT_EQ(FileDigest(Path("d.ndx")), c.digest) << c.what << ", " << runs << " runs";
        }
    }
}

TEST_F(NdxTreeTest, UniqueKeepsTheFirstRecordOfAKey) {
    // Records 1 and 2 share "A". Only record 1 survives, so the entries are records 1 and 3.
    ASSERT_TRUE(Build(Path("u.ndx"), 'C', 50, {Pad("A", 50), Pad("A", 50), Pad("B", 50)}, true));
    ndxcheck::Report r = ndxcheck::Check(Path("u.ndx"));
    ASSERT_TRUE(r.ok()) << r.problem;
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[0].second, 1u);
    EXPECT_EQ(r.entries[1].second, 3u);
    EXPECT_TRUE(r.unique);
}

// Opens for read-write with deny-all sharing. One flag switches both the file's buffering and the
// tree's cache together. ok holds the Open result and must be checked before the tree is used.
struct OpenTree {
    NdxTree tree;
    explicit OpenTree(const std::string& path, bool buffered = false) {
        ok = tree.Open(path, kReadWriteDenyAll);
        tree.file.SetBuffered(buffered);
        tree.EnableCache(buffered);
    }
    bool ok = false;
};

TEST_F(NdxTreeTest, NinthInsertSplitsTheRootLeaf) {
    ASSERT_TRUE(Build(Path("i.ndx"), 'C', 50, {}));
    {
        OpenTree t(Path("i.ndx"));
        ASSERT_TRUE(t.ok);
        // Keys 1..8 in an order, then the ninth in the lower half.
        const char* order[] = {"B", "D", "F", "H", "J", "L", "N", "P", "E"};
        // Insert returns 0 on success. The first eight inserts fill the empty root leaf and the
        // ninth overflows it.
        uint32_t recno = 1;
        for (const char* k : order) {
            std::string key = Pad(k, 50);
            ASSERT_EQ(t.tree.Insert(reinterpret_cast<const uint8_t*>(key.data()), recno++), 0);
        }
        t.tree.Close();
    }
    ndxcheck::Report r = ndxcheck::Check(Path("i.ndx"));
    ASSERT_TRUE(r.ok()) << r.problem;
    EXPECT_EQ(r.root, 3u);
    EXPECT_EQ(r.nextFree, 4u);
    auto nodes = ndxcheck::Nodes(Path("i.ndx"));
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[1].block, 1u);
    EXPECT_EQ(nodes[1].count, 5);   // B D F H + E
    EXPECT_EQ(nodes[2].block, 2u);
    EXPECT_EQ(nodes[2].count, 4);   // J L N P
    // The separator is the last key of the original left half, H, not the inserted E, which landed
    // below it.
    EXPECT_EQ(nodes[0].keys[0], Pad("H", 50));
    EXPECT_EQ(nodes[0].children, (std::vector<uint32_t>{1, 2}));
}

// A fresh build orders equal keys by record number, but an inserted record 3 with key A01 is
// reached before record 1, which already had that key.
TEST_F(NdxTreeTest, NewEqualKeysStandBeforeOlderOnes) {
    ASSERT_TRUE(Build(Path("d.ndx"), 'C', 12, {Pad("A01", 12), Pad("B02", 12)}));
    OpenTree t(Path("d.ndx"));
    ASSERT_TRUE(t.ok);
    std::string key = Pad("A01", 12);
    ASSERT_EQ(t.tree.Insert(reinterpret_cast<const uint8_t*>(key.data()), 3), 0);
    ASSERT_TRUE(t.tree.Seek(reinterpret_cast<const uint8_t*>(key.data())));
    EXPECT_EQ(t.tree.CurrentRecord(), 3u);
    ASSERT_TRUE(t.tree.Next());
    EXPECT_EQ(t.tree.CurrentRecord(), 1u);
}

// Random inserts and removals against a model, the structure checked as
// the tree grows and shrinks.
TEST_F(NdxTreeTest, InsertAndRemoveKeepASoundTree) {
    for (int variant = 0; variant < 6; ++variant) {
        // Variants 0 to 2 run key lengths 50, 12 and 100 unbuffered; 3 to 5 repeat them buffered.
        int keyLength = std::vector<int>{50, 12, 100}[variant % 3];
        bool buffered = variant >= 3;   // with the read window and the node cache
        ASSERT_TRUE(Build(Path("r.ndx"), 'C', keyLength, {}));
        std::vector<std::pair<std::string, uint32_t>> model;   // in index order
        std::mt19937 rng(keyLength);
        OpenTree t(Path("r.ndx"), buffered);
        ASSERT_TRUE(t.ok);
        uint32_t next = 1;
        for (int round = 0; round < 6; ++round) {
            bool growing = round % 2 == 0;
            for (int i = 0; i < 400; ++i) {
                // Even rounds insert all 400 times. Odd rounds insert one time in four and
                // otherwise remove a random entry, so the tree shrinks.
                if (growing || model.empty() || rng() % 4 == 0) {
                    // A letter from A to T and a number from 0 to 29 give at most 600 distinct
                    // keys, so equal keys pile up across records.
                    std::string key = Pad(std::string(1, 'A' + rng() % 20) + std::to_string(rng() % 30), keyLength);
                    ASSERT_EQ(t.tree.Insert(reinterpret_cast<const uint8_t*>(key.data()), next), 0);
                    // lower_bound on the key alone puts the new entry before every equal key, the
                    // same place the tree puts it (see NewEqualKeysStandBeforeOlderOnes).
                    auto at = std::lower_bound(model.begin(), model.end(), key,
                                               [](const auto& e, const std::string& k) { return e.first < k; });
                    model.insert(at, {key, next});
                    ++next;
                } else {
                    size_t victim = rng() % model.size();
                    auto e = model[victim];
                    ASSERT_EQ(t.tree.Remove(reinterpret_cast<const uint8_t*>(e.first.data()), e.second), 0);
                    model.erase(model.begin() + victim);
                }
            }
            // The checker reads the file by path, so the tree's buffered writes are written back
            // before each check.
            t.tree.file.WriteBack();
            ndxcheck::Report r = ndxcheck::Check(Path("r.ndx"));
            ASSERT_TRUE(r.ok()) << "length " << keyLength << " round " << round << ": " << r.problem;
            ASSERT_EQ(r.entries, model);
        }
        // Empty it completely: the index starts again at node 1.
        while (!model.empty()) {
            // Removing from the back takes the highest entries first, so the tree collapses from
            // its right side.
            auto e = model.back();
            ASSERT_EQ(t.tree.Remove(reinterpret_cast<const uint8_t*>(e.first.data()), e.second), 0);
            model.pop_back();
        }
        EXPECT_EQ(t.tree.anchor.root, 1u);
        EXPECT_EQ(t.tree.anchor.nextFree, 2u);
        std::string missing = Pad("ZZ", keyLength);
        // Remove returns 1 when the key and record are absent, against 0 on success.
        EXPECT_EQ(t.tree.Remove(reinterpret_cast<const uint8_t*>(missing.data()), 1), 1);
        t.tree.Close();
    }
}

TEST_F(NdxTreeTest, WalkingAndSeeking) {
    std::vector<std::string> keys = Titles(700, 12);
    ASSERT_TRUE(Build(Path("w.ndx"), 'C', 12, keys));
    auto expected = Sorted(keys);
    OpenTree t(Path("w.ndx"));
    ASSERT_TRUE(t.ok);
    ASSERT_TRUE(t.tree.First());
    std::vector<uint32_t> forward;
    // The Next call on the last entry sets eof and still returns true, leaving the position on
    // that entry.
    while (!t.tree.eof) {
        forward.push_back(t.tree.CurrentRecord());
        ASSERT_TRUE(t.tree.Next());
    }
    EXPECT_EQ(t.tree.CurrentRecord(), expected.back().second);   // stays on the last entry
    ASSERT_EQ(forward.size(), expected.size());
    for (size_t i = 0; i < forward.size(); ++i) ASSERT_EQ(forward[i], expected[i].second);
    ASSERT_TRUE(t.tree.Last());
    std::vector<uint32_t> backward;
    while (!t.tree.bof) {
        backward.push_back(t.tree.CurrentRecord());
        ASSERT_TRUE(t.tree.Prior());
    }
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, forward);
    // "0" sorts before every letter key, so it lands on the first entry; "Z" sorts after all keys,
    // so Seek succeeds but leaves no current entry.
    for (const char* probe : {"A", "C", "CA", "F", "FFFFFFFFFFFF", "0", "Z"}) {
        std::string key = Pad(probe, 12);
        ASSERT_TRUE(t.tree.Seek(reinterpret_cast<const uint8_t*>(key.data())));
        // Seek lands on the first entry whose key is at least the probe. Among equal keys in a
        // fresh build, that is the lowest record number.
        auto at = std::lower_bound(expected.begin(), expected.end(), key,
                                   [](const auto& e, const std::string& k) { return e.first < k; });
        if (at == expected.end()) {
            EXPECT_FALSE(t.tree.OnEntry()) << probe;
        } else {
            ASSERT_TRUE(t.tree.OnEntry()) << probe;
            EXPECT_EQ(t.tree.CurrentRecord(), at->second) << probe;
        }
    }
}

// ---- Damaged files --------------------------------------------------------------

void Poke32(const std::string& path, size_t at, uint32_t v) {
    // Opening for both input and output keeps the rest of the file; the value is written
    // little-endian at the byte offset.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    f.write(b, 4);
}
void Poke16(const std::string& path, size_t at, uint16_t v) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    char b[2] = {char(v), char(v >> 8)};
    f.write(b, 2);
}

// Walks, searches and inserts on a damaged file; the test passes when every
// run ends with error 222 (or refuses to open) and nothing crashes or hangs.
int Exercise(const std::string& path) {
    NdxTree tree;
    // The code is cleared first, so a code left by an earlier run cannot be taken for this file's
    // result.
    SetErrorCode(0);
    if (!tree.Open(path, kReadWriteDenyAll)) return ErrorCode();
    int steps = 0;
    if (tree.First()) {
        // The cap stops a cycle from walking forever; an intact file here has only 200 entries.
        while (!tree.eof && steps < 100000) {
            if (!tree.Next()) break;
            ++steps;
        }
    }
    if (ErrorCode() != 0) return ErrorCode();
    // The key length is read from the possibly damaged header, as are Seek and Insert, so each
    // must fail with a code rather than crash.
    std::string key = Pad("M", tree.anchor.keyLength);
    if (tree.Seek(reinterpret_cast<const uint8_t*>(key.data())))
        tree.Insert(reinterpret_cast<const uint8_t*>(key.data()), 1);
    return ErrorCode();
}

TEST_F(NdxTreeTest, DamagedFilesGiveError222) {
    // 200 keys exceed 72 = 8 * 9 but fit in 648, so the built tree is 3 levels deep.
    std::vector<std::string> keys = Titles(200, 50);   // depth 3 with 8 keys per node
    struct Damage {
        const char* what;
        std::function<void(const std::string&, const ndxcheck::Report&)> apply;
        int code;
    };
    std::vector<Damage> damages = {
        {"child outside the file", [](const std::string& p, const ndxcheck::Report& r) { Poke32(p, r.root * 512 + 4, 9999); }, 222},
        {"count above capacity", [](const std::string& p, const ndxcheck::Report& r) { Poke16(p, r.root * 512, 9); }, 222},
        {"huge count", [](const std::string& p, const ndxcheck::Report& r) { Poke16(p, r.root * 512, 0xFFFF); }, 222},
        {"cycle to the root", [](const std::string& p, const ndxcheck::Report& r) { Poke32(p, r.root * 512 + 4, r.root); }, 222},
        {"leaf at another depth",
         [](const std::string& p, const ndxcheck::Report& r) {
             // The root's first child points straight at a leaf (node 1).
             Poke32(p, r.root * 512 + 4, 1);
         },
         222},
        {"entry length not matching", [](const std::string& p, const ndxcheck::Report&) { Poke16(p, 18, 64); }, 222},
        {"key length zero", [](const std::string& p, const ndxcheck::Report&) { Poke16(p, 12, 0); }, 222},
        {"key length too long", [](const std::string& p, const ndxcheck::Report&) { Poke16(p, 12, 400); Poke16(p, 18, 408); }, 222},
        {"root outside", [](const std::string& p, const ndxcheck::Report&) { Poke32(p, 0, 123456); }, 222},
        {"root zero", [](const std::string& p, const ndxcheck::Report&) { Poke32(p, 0, 0); }, 222},
        {"truncated to 1023 bytes", [](const std::string& p, const ndxcheck::Report&) { fs::resize_file(p, 1023); }, 222},
    };
    for (const Damage& d : damages) {
        std::string path = Path("bad.ndx");
        // Each damage is applied to a freshly built file, so damages never combine.
        ASSERT_TRUE(Build(path, 'C', 50, keys));
        ndxcheck::Report r = ndxcheck::Check(path);
        ASSERT_TRUE(r.ok());
        ASSERT_GE(r.depth, 3);
        d.apply(path, r);
        EXPECT_EQ(Exercise(path), d.code) << d.what;
        // The last message must name the damaged file's path.
        EXPECT_NE(LastMessage().find(path), std::string::npos) << d.what;
    }
}

TEST_F(NdxTreeTest, NormalisedExpression) {
    // Spaces and tabs outside quotes are dropped and the rest uppercased. Quoted text keeps its
    // case and spaces, and single quotes become double.
    EXPECT_EQ(NormaliseKeyExpression("upper( title )"), "UPPER(TITLE)");
    EXPECT_EQ(NormaliseKeyExpression("name + 'a b'\t+ \"x y\""), "NAME+\"a b\"+\"x y\"");
}

}  // namespace
}  // namespace xb
