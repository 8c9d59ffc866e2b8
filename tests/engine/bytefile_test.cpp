// Byte files: the page cache of a buffered (deny-all) file must always show
// what an unbuffered file shows, and put every change on disk at WriteBack,
// Flush, Truncate and Close.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bytefile.h"
#include "engine_fixture.h"

namespace {

using xb::ByteFile;

std::vector<uint8_t> DiskBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Sets the process-wide budget for its life.
class BudgetScope {
public:
    explicit BudgetScope(std::size_t pages) : saved_(ByteFile::SetCacheBudget(pages)) {}
    ~BudgetScope() { ByteFile::SetCacheBudget(saved_); }
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;

private:
    std::size_t saved_;
};

class ByteFileTest : public ::testing::Test {
protected:
    xbtest::TempDir dir_;
    std::string File(const std::string& name) { return dir_.Path() + "/" + name; }
};

// Random writes, reads, truncations and size queries through a buffered
// file and a plain one, side by side. The small caches make the clock and
// the forward runs give pages back many times over; after every write-back
// the buffered file's disk bytes must equal the plain file's.
TEST_F(ByteFileTest, BufferedFileMatchesPlainFileThroughRandomUse) {
    struct Case {
        unsigned seed;
        bool writeThrough;
        std::size_t cachePages;
        uint64_t span;   // offsets stay mostly below this
        bool grow = false;
        std::size_t budget = 0;
    } cases[] = {
        {1, false, 256, 2u << 20},   // 1 MB of cache over a 2 MB file
        {2, false, 256, 512u << 10}, // everything fits: no eviction
        {3, true, 256, 2u << 20},
        {4, false, 300, 3u << 20},
        {5, false, 256, 40000},      // a handful of pages, many overlapping writes
        {6, false, 256, 3u << 20, true, 1u << 20},   // grows to the file's size
        {7, false, 256, 3u << 20, true, 192},        // grows until the budget is spent
        {8, true, 256, 3u << 20, true, 1u << 20},
        {9, false, 1536, 8u << 20},  // several large-page blocks, then chunks of their own
    };
    constexpr std::size_t kPage = ByteFile::kPageSize;
    for (const Case& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        std::string bufferedPath = File("b" + std::to_string(c.seed));
        std::string plainPath = File("p" + std::to_string(c.seed));
        ByteFile buffered, plain;
        ASSERT_EQ(buffered.Create(bufferedPath), 0);
        ASSERT_EQ(plain.Create(plainPath), 0);
        buffered.SetCachePages(c.cachePages, c.grow);
        const BudgetScope budget(c.grow ? c.budget : 0);
        buffered.SetBuffered(true, c.writeThrough);
        std::mt19937 rng(c.seed);
        auto pick = [&](uint64_t n) { return n == 0 ? 0 : static_cast<uint64_t>(rng() % n); };
        std::vector<uint8_t> data, a, b;
        uint64_t scan = 0, append = 0;
        for (int step = 0; step < 2000; ++step) {
            int64_t size = plain.Size();
            ASSERT_EQ(buffered.Size(), size) << "step " << step;
            int op = static_cast<int>(pick(100));
            if (op < 35) {
                // A write: small and anywhere (past the end too), a whole
                // page, or a large block.
                uint64_t at = pick(c.span + 8192);
                std::size_t n = 1 + pick(700);
                if (op < 5) {
                    at = pick(c.span / kPage + 1) * kPage;
                    n = kPage * (1 + pick(3));
                } else if (op == 5) {
                    n = 300000 + pick(50000);
                }
                data.resize(n);
                for (auto& byte : data) byte = static_cast<uint8_t>(rng());
                ASSERT_EQ(buffered.WriteAt(at, data.data(), n), 0);
                ASSERT_EQ(plain.WriteAt(at, data.data(), n), 0);
            } else if (op < 45) {
                // Appends one after another, like records added to a table.
                if (append < static_cast<uint64_t>(size) || append > static_cast<uint64_t>(size) + 100)
                    append = static_cast<uint64_t>(size);
                int records = 1 + static_cast<int>(pick(op < 38 ? 3000 : 60));
                for (int i = 0; i < records; ++i) {
                    data.assign(93, static_cast<uint8_t>(rng()));
                    ASSERT_EQ(buffered.WriteAt(append, data.data(), 93), 0);
                    ASSERT_EQ(plain.WriteAt(append, data.data(), 93), 0);
                    append += 93;
                }
            } else if (op < 75) {
                // A read anywhere, past the end included.
                uint64_t at = pick(static_cast<uint64_t>(size) + 5000);
                std::size_t n = 1 + pick(op == 45 ? 400000 : 9000);
                a.assign(n, 0xAA);
                b.assign(n, 0xAA);
                long got = buffered.ReadAt(at, a.data(), n);
                ASSERT_EQ(got, plain.ReadAt(at, b.data(), n)) << "step " << step << " at " << at;
                ASSERT_TRUE(a == b) << "step " << step << " read at " << at << " size " << n;
            } else if (op < 88) {
                // A forward scan in record-sized steps.
                if (scan >= static_cast<uint64_t>(size)) scan = pick(static_cast<uint64_t>(size) + 1);
                for (int i = 0; i < 400 && scan < static_cast<uint64_t>(size); ++i, scan += 93) {
                    a.assign(93, 0);
                    b.assign(93, 0);
                    ASSERT_EQ(buffered.ReadAt(scan, a.data(), 93), plain.ReadAt(scan, b.data(), 93));
                    ASSERT_TRUE(a == b) << "step " << step << " scan at " << scan;
                }
            } else if (op < 91) {
                uint64_t to = pick(static_cast<uint64_t>(size) + 20000);
                ASSERT_EQ(buffered.Truncate(to), 0);
                ASSERT_EQ(plain.Truncate(to), 0);
                // Truncate writes what was pending before cutting.
                if (step % 4 == 0) {
                    ASSERT_TRUE(DiskBytes(bufferedPath) == DiskBytes(plainPath)) << "after Truncate, step " << step;
                }
            } else if (op < 93) {
                ASSERT_EQ(buffered.WriteBack(), 0);
                ASSERT_TRUE(DiskBytes(bufferedPath) == DiskBytes(plainPath)) << "after WriteBack, step " << step;
            }
        }
        ASSERT_EQ(buffered.Flush(), 0);
        EXPECT_TRUE(DiskBytes(bufferedPath) == DiskBytes(plainPath)) << "after Flush";
        ASSERT_EQ(buffered.WriteAt(7, "late", 4), 0);
        ASSERT_EQ(plain.WriteAt(7, "late", 4), 0);
        EXPECT_LE(ByteFile::PagesBeyondFloor(), c.grow ? c.budget : 0);
        ASSERT_EQ(buffered.Close(), 0);
        ASSERT_EQ(plain.Close(), 0);
        EXPECT_TRUE(DiskBytes(bufferedPath) == DiskBytes(plainPath)) << "after Close";
        EXPECT_EQ(ByteFile::PagesBeyondFloor(), 0u);
    }
}

// The cache of a file read at random grows past its floor until it holds
// the whole file, and no further; files share the budget for what lies
// beyond their floors, and give it back when they close.
TEST_F(ByteFileTest, CacheGrowsToTheFileWithinTheBudget) {
    constexpr std::size_t kPage = ByteFile::kPageSize;
    constexpr std::size_t kFloor = 256;
    auto makeFile = [&](const std::string& name, std::size_t pages) {
        std::string path = File(name);
        std::ofstream out(path, std::ios::binary);
        for (std::size_t i = 0; i < pages * kPage; ++i) out.put(static_cast<char>(i * 131 + i / kPage));
        return path;
    };
    // Every page of the file read once, in an order that is not forward.
    auto readAll = [&](ByteFile& f, std::size_t pages) {
        for (std::size_t i = 0; i < pages; ++i) {
            const std::size_t page = (i * 7919) % pages;
            uint8_t byte = 0;
            const uint64_t at = page * kPage + 11;
            ASSERT_EQ(f.ReadAt(at, &byte, 1), 1);
            ASSERT_EQ(byte, static_cast<uint8_t>(at * 131 + page)) << "page " << page;
        }
    };
    const std::string big = makeFile("big", 700);
    const std::string other = makeFile("other", 500);
    const std::string third = makeFile("third", 500);
    {
        const BudgetScope budget(1u << 20);
        ByteFile f;
        ASSERT_EQ(f.Open(big, xb::kReadWriteDenyAll), 0);
        f.SetCachePages(kFloor, true);
        f.SetBuffered(true);
        readAll(f, 700);
        readAll(f, 700);
        // 700 pages, in chunks of 64: 704 at most.
        EXPECT_GE(f.CachedPages(), 700u);
        EXPECT_LE(f.CachedPages(), 704u);
        EXPECT_EQ(ByteFile::PagesBeyondFloor(), 448u);
        f.SetBuffered(false);
        EXPECT_EQ(f.CachedPages(), 0u);
        EXPECT_EQ(ByteFile::PagesBeyondFloor(), 0u);
    }
    {
        const BudgetScope budget(320);
        ByteFile a, b, fixed;
        ASSERT_EQ(a.Open(big, xb::kReadOnlyDenyAll), 0);
        ASSERT_EQ(b.Open(other, xb::kReadOnlyDenyAll), 0);
        ASSERT_EQ(fixed.Open(third, xb::kReadOnlyDenyAll), 0);
        a.SetCachePages(kFloor, true);
        b.SetCachePages(kFloor, true);
        fixed.SetCachePages(kFloor);
        for (ByteFile* f : {&a, &b, &fixed}) f->SetBuffered(true);
        readAll(a, 700);
        EXPECT_EQ(a.CachedPages(), kFloor + 320);
        readAll(b, 500);
        EXPECT_EQ(b.CachedPages(), kFloor);
        readAll(fixed, 500);
        EXPECT_EQ(fixed.CachedPages(), kFloor);
        EXPECT_EQ(ByteFile::PagesBeyondFloor(), 320u);
        ASSERT_EQ(a.Close(), 0);
        EXPECT_EQ(ByteFile::PagesBeyondFloor(), 0u);
        readAll(b, 500);
        readAll(b, 500);
        EXPECT_GE(b.CachedPages(), 500u);
        EXPECT_LE(b.CachedPages(), 512u);
        // A moved handle takes its share of the budget along.
        ByteFile moved = std::move(b);
        EXPECT_EQ(ByteFile::PagesBeyondFloor(), 256u);   // four chunks past the floor
        ASSERT_EQ(moved.Close(), 0);
        EXPECT_EQ(ByteFile::PagesBeyondFloor(), 0u);
    }
}

// A walk that goes forward through the file while stepping back a page or
// two now and then (an index's leaves read in key order, with their branch
// nodes between them) goes round in the forward run's pages instead of
// filling the cache; so does a plain forward scan. A page read again from
// far behind is kept.
TEST_F(ByteFileTest, ForwardWalksWithSmallStepsBackKeepTheCacheSmall) {
    constexpr std::size_t kPage = ByteFile::kPageSize;
    constexpr std::size_t kPages = 2000;
    const std::string path = File("walk");
    {
        std::ofstream out(path, std::ios::binary);
        for (std::size_t i = 0; i < kPages * kPage; ++i) out.put(static_cast<char>(i / kPage));
    }
    auto read = [&](ByteFile& f, std::size_t page) {
        uint8_t byte = 0;
        ASSERT_EQ(f.ReadAt(page * kPage + 7, &byte, 1), 1);
        ASSERT_EQ(byte, static_cast<uint8_t>(page));
    };
    // Each round reads the pages `steps` from `base`, then moves `base` on.
    struct Walk {
        std::size_t stride;
        std::vector<int> steps;
    };
    const Walk walks[] = {{1, {0}}, {4, {0, 1, 0, 1, 3, 1, 2, 4, 3}}};
    for (const Walk& walk : walks) {
        SCOPED_TRACE(walk.steps.size());
        ByteFile f;
        ASSERT_EQ(f.Open(path, xb::kReadOnlyDenyAll), 0);
        f.SetBuffered(true);
        for (std::size_t base = 0; base + 8 < kPages; base += walk.stride)
            for (int step : walk.steps) read(f, base + static_cast<std::size_t>(step));
        EXPECT_LE(f.CachedPages(), 4 * ByteFile::kReadAheadPages);
    }
    // Read forward once, then again from the start: the second time the
    // early pages are read back from far behind, and stay.
    ByteFile f;
    ASSERT_EQ(f.Open(path, xb::kReadOnlyDenyAll), 0);
    f.SetBuffered(true);
    for (std::size_t page = 0; page < 200; ++page) read(f, page);
    const std::size_t afterScan = f.CachedPages();
    for (std::size_t page = 0; page < 200; ++page) read(f, page);
    for (std::size_t page = 1000; page < 1400; ++page) read(f, page);
    EXPECT_GE(f.CachedPages(), afterScan);
}

// Pages held in memory move with the handle and reach the disk when the new
// owner closes; turning buffering off writes them too.
TEST_F(ByteFileTest, PendingPagesSurviveMoveAndUnbuffering) {
    std::string path = File("m");
    {
        ByteFile first;
        ASSERT_EQ(first.Create(path), 0);
        first.SetBuffered(true);
        ASSERT_EQ(first.WriteAt(0, "abcdef", 6), 0);
        EXPECT_TRUE(DiskBytes(path).empty());
        ByteFile second;
        second = std::move(first);
        EXPECT_FALSE(first.IsOpen());
        ASSERT_EQ(second.WriteAt(5000, "xyz", 3), 0);
        EXPECT_EQ(second.Size(), 5003);
        second.SetBuffered(false);
        std::vector<uint8_t> disk = DiskBytes(path);
        ASSERT_EQ(disk.size(), 5003u);
        EXPECT_EQ(std::memcmp(disk.data(), "abcdef", 6), 0);
        EXPECT_EQ(disk[100], 0);
        EXPECT_EQ(std::memcmp(disk.data() + 5000, "xyz", 3), 0);
        second.SetBuffered(true);
        ASSERT_EQ(second.WriteAt(1, "Q", 1), 0);
    }
    // The destructor closes, which writes.
    std::vector<uint8_t> disk = DiskBytes(path);
    ASSERT_EQ(disk.size(), 5003u);
    EXPECT_EQ(disk[1], 'Q');
}

// A read-only buffered file serves reads and refuses writes.
TEST_F(ByteFileTest, ReadOnlyBufferedFile) {
    std::string path = File("r");
    {
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 20000; ++i) out.put(static_cast<char>(i * 7));
    }
    ByteFile f;
    ASSERT_EQ(f.Open(path, xb::kReadOnlyDenyAll), 0);
    f.SetBuffered(true);
    uint8_t byte = 0;
    for (int i = 0; i < 20000; i += 997) {
        ASSERT_EQ(f.ReadAt(static_cast<uint64_t>(i), &byte, 1), 1);
        EXPECT_EQ(byte, static_cast<uint8_t>(i * 7));
    }
    EXPECT_EQ(f.ReadAt(20000, &byte, 1), 0);
    EXPECT_EQ(f.WriteAt(0, "x", 1), xb::kAccessDenied);
    EXPECT_EQ(f.Size(), 20000);
}

}  // namespace
