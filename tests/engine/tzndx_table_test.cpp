// Indexes over tables: building, opening, order, keyed search, walking in
// key order and the upkeep of every open index through the table commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

#include "dbf4.h"
#include "engine_fixture.h"
#include "engine_guards.h"
#include "engine_state.h"
#include "ndx_check.h"
#include "riradaze.h"
#include "system_calls.h"
#include "tzndx.h"
#include "xbase.h"


namespace {

using xbtest::FieldDef;
namespace fs = std::filesystem;


class IndexTableTest : public xbtest::EngineTest {
protected:
    void SetUp() override {
        xbtest::EngineTest::SetUp();
        xb::InstallExpressionEngine();
        xb::InstallIndexEngine();
    }
    // The catalogue's table: TITLE C 50, GENRE C 30, LOCATION C 12, OEM.
    std::string Catalogue(const std::vector<std::vector<std::string>>& rows) {
        std::string path = dir_.File("reelbook.dbf");
        xb::CreateDbf(path, {FieldDef("TITLE", 'C', 50), FieldDef("GENRE", 'C', 30), FieldDef("LOCATION", 'C', 12)});
        xb::USE(path + " EXCLUSIVE");
        for (const auto& row : rows) AddRow(row);
        EXPECT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
        return path;
    }
    void AddRow(const std::vector<std::string>& row) {
        xb::ClearRecord();
        for (size_t i = 0; i < row.size(); ++i) xb::SetFieldText(static_cast<int>(i + 1), row[i]);
        xb::Append();
    }
    std::string Title() { return xb::TrimRight(xb::FieldText(1)); }
    std::string Location() { return xb::TrimRight(xb::FieldText(3)); }
    // Titles in the current order from the top.
    std::vector<std::string> Walk(int field = 1) {
        std::vector<std::string> out;
        xb::GoTop();
        while (!xb::dEOF() && out.size() < 10000) {
            out.push_back(xb::TrimRight(xb::FieldText(field)));
            xb::SKIP(1);
        }
        return out;
    }
    void ExpectSound(const std::string& file) {
        xb::FlushIndexes();
        ndxcheck::Report r = ndxcheck::Check(dir_.File(file));
        EXPECT_TRUE(r.ok()) << file << ": " << r.problem;
    }
};

const std::vector<std::vector<std::string>> kDiscs = {
    {"Summer Road", "Drama", "B03"},   {"alien", "Science Fiction", "A012"}, {"Blue River", "Drama", "A01"},
    {"Ghost House", "Horror", "A02"}, {"Zorro", "Western", "C10"},          {"Blue River", "Family", "B01"},
};

TEST_F(IndexTableTest, CatalogueOrdersAndSearch) {
    Catalogue(kDiscs);
    xb::Index_On("UPPER(TITLE)", "VideoTitle.ndx");
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    xb::MakeIndex("videolocation.ndx", "UPPER(LOCATION)");
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    ExpectSound("VideoTitle.ndx");
    ExpectSound("videolocation.ndx");

    xb::Set_Index_To("VideoTitle.ndx videolocation.ndx");
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    EXPECT_EQ(xb::CurrentOrder(), 1);
    EXPECT_EQ(Walk(), (std::vector<std::string>{"alien", "Blue River", "Blue River", "Ghost House", "Summer Road", "Zorro"}));
    xb::GoTop();
    xb::SKIP(1);
    EXPECT_EQ(xb::RecNo(), 3);   // equal keys by record number
    xb::SKIP(1);
    EXPECT_EQ(xb::RecNo(), 6);
    xb::Set_Order_To(2);
    EXPECT_EQ(xb::RecNo(), 6);   // the current record is kept
    EXPECT_EQ(xb::CurrentOrder(), 2);
    xb::SKIP(1);
    EXPECT_EQ(Location(), "B03");
    EXPECT_EQ(Walk(3), (std::vector<std::string>{"A01", "A012", "A02", "B01", "B03", "C10"}));
    xb::GoBottom();
    EXPECT_EQ(Location(), "C10");
    xb::SKIP(-1);
    EXPECT_EQ(Location(), "B03");

    // Find on the location index.
    EXPECT_TRUE(xb::Find("A01"));
    EXPECT_EQ(Location(), "A01");
    EXPECT_TRUE(xb::Found());
    EXPECT_TRUE(xb::FindExact("A01"));
    EXPECT_FALSE(xb::FindExact("A0"));
    EXPECT_TRUE(xb::Find("A0"));
    EXPECT_FALSE(xb::Find("ZZZ"));
    EXPECT_TRUE(xb::dEOF());
    EXPECT_EQ(xb::RecNo(), 7);
    xb::SKIP(-1);   // from end of file back onto the last key
    EXPECT_EQ(Location(), "C10");
    EXPECT_FALSE(xb::FindNear("ZZZ"));
    EXPECT_FALSE(xb::dEOF());
    EXPECT_EQ(Location(), "C10");
    EXPECT_FALSE(xb::FindNear("B02"));
    EXPECT_EQ(Location(), "B03");
    xb::GO(2);
    EXPECT_FALSE(xb::Find(""));
    EXPECT_EQ(xb::RecNo(), 2);

    xb::Set_Order_To(1);
    EXPECT_TRUE(xb::FindNear("BLUE"));
    EXPECT_EQ(xb::RecNo(), 3);
    EXPECT_FALSE(xb::FindNear("M"));
    EXPECT_EQ(Title(), "Summer Road");

    xb::Set_Order_To(0);
    EXPECT_EQ(xb::CurrentOrder(), 0);
    EXPECT_FALSE(xb::Find("A"));
    EXPECT_EQ(xb::ErrorCode(), 254);
    EXPECT_EQ(xb::LastMessage(), "Cannot use Find() with index order 0 (natural order) [Find]");
    EXPECT_EQ(Walk(), (std::vector<std::string>{"Summer Road", "alien", "Blue River", "Ghost House", "Zorro", "Blue River"}));
    xb::Set_Order_To(17);
    EXPECT_EQ(xb::ErrorCode(), 220);

    xb::Set_Index_To("VideoTitle.ndx VideoTitle.ndx");
    EXPECT_EQ(xb::ErrorCode(), 220);
    xb::Set_Index_To("");
    EXPECT_EQ(xb::CurrentOrder(), 0);
    EXPECT_EQ(xb::ControllingIndex(), nullptr);
}

TEST_F(IndexTableTest, AppendsSplitAndKeepEqualKeysNewestFirst) {
    Catalogue({});
    xb::Index_On("UPPER(TITLE)", "VideoTitle.ndx");
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    for (const char* t : {"B", "D", "F", "H", "J", "L", "N", "P", "E"}) AddRow({t, "Drama", "A01"});
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    ExpectSound("VideoTitle.ndx");
    xb::FlushIndexes();
    ndxcheck::Report r = ndxcheck::Check(dir_.File("VideoTitle.ndx"));
    EXPECT_EQ(r.root, 3u);
    EXPECT_EQ(r.nextFree, 4u);
    auto nodes = ndxcheck::Nodes(dir_.File("VideoTitle.ndx"));
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[1].count, 5);
    EXPECT_EQ(nodes[2].count, 4);

    AddRow({"h", "Drama", "A02"});   // record 10, equal key to record 4
    EXPECT_EQ(xb::RecNo(), 10);
    xb::SKIP(1);
    EXPECT_EQ(xb::RecNo(), 4);
    EXPECT_TRUE(xb::Find("H"));
    EXPECT_EQ(xb::RecNo(), 10);
    ExpectSound("VideoTitle.ndx");
}

// Table sizes whose last leaf starts a new branch of the title index (8
// keys per node) or of the location index (25): every rebuild keeps every
// entry reachable through branches that hold keys.
TEST_F(IndexTableTest, RebuildsAtLevelBoundariesKeepEveryEntry) {
    struct Case {
        int rows;
        int deleted;   // records 1.. marked before the pack
    };
    for (Case c : {Case{73, 0}, Case{74, 1}, Case{80, 0}, Case{651, 0}, Case{652, 1}, Case{675, 0}}) {
        SCOPED_TRACE(c.rows);
        xb::CloseAll();
        std::vector<std::vector<std::string>> rows;
        for (int i = 1; i <= c.rows; ++i)
            rows.push_back({"Title " + std::to_string((i * 37) % 1009), "g", "L" + std::to_string(i)});
        Catalogue(rows);
        xb::Index_On("UPPER(TITLE)", "VideoTitle.ndx");
        xb::MakeIndex("videolocation.ndx", "UPPER(LOCATION)");
        xb::Set_Index_To("VideoTitle.ndx videolocation.ndx");
        ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
        auto count = [&](const char* file) {
            xb::FlushIndexes();
            ndxcheck::Report r = ndxcheck::Check(dir_.File(file));
            EXPECT_TRUE(r.ok()) << file << ": " << r.problem;
            return r.entries.size();
        };
        EXPECT_EQ(count("VideoTitle.ndx"), static_cast<size_t>(c.rows));
        EXPECT_EQ(count("videolocation.ndx"), static_cast<size_t>(c.rows));
        xb::Reindex();
        ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
        EXPECT_EQ(count("VideoTitle.ndx"), static_cast<size_t>(c.rows));
        for (int n = 1; n <= c.deleted; ++n) {
            xb::GO(n);
            xb::DeleteRec();
        }
        xb::Pack();
        ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
        EXPECT_EQ(count("VideoTitle.ndx"), static_cast<size_t>(c.rows - c.deleted));
        EXPECT_EQ(count("videolocation.ndx"), static_cast<size_t>(c.rows - c.deleted));
        EXPECT_EQ(Walk().size(), static_cast<size_t>(c.rows - c.deleted));
    }
}

TEST_F(IndexTableTest, EditingMovesOnlyChangedKeys) {
    Catalogue(kDiscs);
    xb::MakeIndex("VideoTitle.ndx", "UPPER(TITLE)");
    xb::MakeIndex("videolocation.ndx", "UPPER(LOCATION)");
    xb::Set_Index_To("VideoTitle.ndx videolocation.ndx");
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    xb::FlushIndexes();
    auto before = xbtest::ReadBytes(dir_.File("VideoTitle.ndx"));
    auto beforeLoc = xbtest::ReadBytes(dir_.File("videolocation.ndx"));
    xb::GO(5);
    xb::SetFieldText(2, "Comedy");
    xb::Replace();
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    xb::FlushIndexes();
    EXPECT_EQ(xbtest::ReadBytes(dir_.File("VideoTitle.ndx")), before);
    EXPECT_EQ(xbtest::ReadBytes(dir_.File("videolocation.ndx")), beforeLoc);

    xb::SetFieldText(1, "Aardvark");
    xb::Replace();
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    EXPECT_EQ(Walk(), (std::vector<std::string>{"Aardvark", "alien", "Blue River", "Blue River", "Ghost House", "Summer Road"}));
    xb::FlushIndexes();
    EXPECT_NE(xbtest::ReadBytes(dir_.File("VideoTitle.ndx")), before);
    EXPECT_EQ(xbtest::ReadBytes(dir_.File("videolocation.ndx")), beforeLoc);
    ExpectSound("VideoTitle.ndx");

    // Deleted records stay in the indexes until the table is packed.
    xb::GO(1);
    xb::DeleteRec();
    EXPECT_EQ(Walk().size(), 6u);
    ASSERT_TRUE(xb::Pack());
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    EXPECT_EQ(Walk(), (std::vector<std::string>{"Aardvark", "alien", "Blue River", "Blue River", "Ghost House"}));
    xb::Set_Order_To(2);
    EXPECT_EQ(Walk(3), (std::vector<std::string>{"A01", "A012", "A02", "B01", "C10"}));
    ExpectSound("VideoTitle.ndx");
    ExpectSound("videolocation.ndx");

    ASSERT_TRUE(xb::Zap());
    xb::FlushIndexes();
    for (const char* f : {"VideoTitle.ndx", "videolocation.ndx"}) {
        ndxcheck::Report r = ndxcheck::Check(dir_.File(f));
        ASSERT_TRUE(r.ok()) << r.problem;
        EXPECT_EQ(r.root, 1u);
        EXPECT_TRUE(r.entries.empty());
    }
}

TEST_F(IndexTableTest, RewritingTheOnlyKeyRestartsTheIndex) {
    Catalogue({{"Only", "Drama", "A01"}});
    xb::Index_On("UPPER(TITLE)", "VideoTitle.ndx");
    // Grow it past one node first so that the restart is visible.
    for (int i = 0; i < 20; ++i) AddRow({"T" + std::to_string(i), "Drama", "A01"});
    for (int n = 21; n >= 2; --n) {
        xb::GO(n);
        xb::DeleteRec();
    }
    ASSERT_TRUE(xb::Pack());
    xb::GO(1);
    xb::SetFieldText(1, "Changed");
    xb::Replace();
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    xb::FlushIndexes();
    ndxcheck::Report r = ndxcheck::Check(dir_.File("VideoTitle.ndx"));
    ASSERT_TRUE(r.ok()) << r.problem;
    EXPECT_EQ(r.root, 1u);
    EXPECT_EQ(r.nextFree, 2u);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].first.substr(0, 7), "CHANGED");
}

TEST_F(IndexTableTest, UniqueAndBuildFailures) {
    Catalogue({{"A", "x", "1"}, {"A", "y", "2"}, {"B", "z", "3"}});
    xb::Index_On("UPPER(TITLE)", "u.ndx UNIQUE");
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    ndxcheck::Report r = ndxcheck::Check(dir_.File("u.ndx"));
    ASSERT_TRUE(r.ok()) << r.problem;
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[0].second, 1u);
    EXPECT_EQ(r.entries[1].second, 3u);
    AddRow({"A", "w", "4"});   // a unique index keeps the first record of a key
    xb::Set_Index_To("");
    EXPECT_EQ(ndxcheck::Check(dir_.File("u.ndx")).entries.size(), 2u);
    xb::IndexDescription d;
    ASSERT_TRUE(xb::IndexInfo(dir_.File("u.ndx"), &d));
    EXPECT_EQ(d.expression, "UPPER(TITLE)");
    EXPECT_EQ(d.keyLength, 50);
    EXPECT_EQ(d.keyType, 'C');
    EXPECT_TRUE(d.unique);
    EXPECT_EQ(d.recordCount, 3);
    EXPECT_EQ(d.tableName, "reelbook.dbf");

    xb::MakeIndex("x.ndx", std::string(101, 'A'));
    EXPECT_EQ(xb::ErrorCode(), 300);
    EXPECT_NE(xb::LastMessage().find("Expression length exceeds 100 bytes"), std::string::npos);
    xb::MakeIndex("x.ndx", "");
    EXPECT_EQ(xb::ErrorCode(), 254);
    xb::GO(1);
    xb::SetFieldText(1, "");
    xb::Replace();
    xb::Set_Index_To("");
    xb::GO(1);
    xb::MakeIndex("x.ndx", "TRIM(TITLE)");
    EXPECT_EQ(xb::ErrorCode(), 266);
    EXPECT_NE(xb::LastMessage().find("Incorrect key length: Must be 1 to 100."), std::string::npos);

    xb::ExpressionEntryPoints saved = xb::Engine().expression;
    xb::Engine().expression = {};
    xb::MakeIndex("x.ndx", "TITLE");
    EXPECT_EQ(xb::ErrorCode(), 221);
    EXPECT_NE(xb::LastMessage().find("RIRadaze unit not linked in. [MakeIndex]"), std::string::npos);
    xb::Engine().expression = saved;
}

TEST_F(IndexTableTest, LargerTablesStaySound) {
    Catalogue({});
    xb::Index_On("UPPER(TITLE)", "VideoTitle.ndx");
    xb::MakeIndex("videolocation.ndx", "UPPER(LOCATION)");
    xb::Set_Index_To("VideoTitle.ndx videolocation.ndx");
    std::vector<std::string> titles;
    for (int i = 0; i < 600; ++i) {
        std::string t = "T" + std::to_string((i * 7919) % 1000);
        titles.push_back(t);
        AddRow({t, "g", std::string(1, 'A' + i % 26) + std::to_string(i % 80)});
    }
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    ExpectSound("VideoTitle.ndx");
    ExpectSound("videolocation.ndx");
    std::sort(titles.begin(), titles.end());
    std::vector<std::string> walked = Walk();
    ASSERT_EQ(walked.size(), titles.size());
    for (size_t i = 0; i < walked.size(); ++i) ASSERT_EQ(walked[i], titles[i]) << i;
    // A rebuild gives the same order.
    xb::Reindex();
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    EXPECT_EQ(Walk(), titles);
    ExpectSound("VideoTitle.ndx");
}

// The index files of an exclusive table keep changed nodes in memory: a
// flush of the table puts them on disk, and writing through puts every
// change there at once, as unbuffered files would.
TEST_F(IndexTableTest, IndexChangesReachTheDiskAtFlushAndWithWriteThrough) {
    Catalogue({});
    xb::Index_On("UPPER(TITLE)", "VideoTitle.ndx");
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    for (int i = 0; i < 300; ++i) AddRow({"T" + std::to_string((i * 7919) % 1000), "g", "A1"});
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    xb::FlushDbf(*xb::CurrentArea());
    ndxcheck::Report r = ndxcheck::Check(dir_.File("VideoTitle.ndx"));
    ASSERT_TRUE(r.ok()) << r.problem;
    EXPECT_EQ(r.entries.size(), 300u);

    {
        xb::SwitchGuard<bool> through(xb::Engine().writeThrough, true);
        for (int i = 0; i < 100; ++i) AddRow({"W" + std::to_string((i * 31) % 97), "g", "A1"});
    }
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    r = ndxcheck::Check(dir_.File("VideoTitle.ndx"));
    ASSERT_TRUE(r.ok()) << r.problem;
    EXPECT_EQ(r.entries.size(), 400u);
}

// Keys that are one character field, as it is or changed in case, are
// byte for byte the keys the general evaluator gives (here through LEFT of
// the whole field, which gives the same text): every byte value, NUL
// included, in an OEM table under both OEM code pages and in an ANSI
// table. The entries of the two files must be the same bytes.
TEST_F(IndexTableTest, KeysOfOneFieldAreTheEvaluatorsBytes) {
    struct Case {
        bool ansi;
        int dateFormat;   // 8 switches the OEM page to 866
    };
    for (Case c : {Case{false, 0}, Case{false, 8}, Case{true, 0}}) {
        SCOPED_TRACE(std::string(c.ansi ? "ANSI" : "OEM") + " date format " + std::to_string(c.dateFormat));
        xb::CloseAll();
        xb::Engine().ansiTables = c.ansi;
        xb::SetDateFormat(c.dateFormat);
        std::string path = Catalogue({});
        for (int r = 0; r < 600; ++r) {
            std::string title, location;
            for (int j = 0; j <= r % 50; ++j) title += static_cast<char>((r * 7 + j * 13) % 255 + 1);
            for (int j = 0; j < 3; ++j) location += static_cast<char>((r * 11 + j * 97) % 255 + 1);
            if (r % 5 == 4) title = xb::TrimRight(xb::FieldText(1));   // a key met before
            AddRow({title, "g", location});
        }
        ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
        xb::CloseAll();
        std::vector<uint8_t> bytes = xbtest::ReadBytes(path);
        const size_t header = bytes[8] | (bytes[9] << 8), length = bytes[10] | (bytes[11] << 8);
        bytes[header + 2 * length + 1 + 3] = 0;   // NUL bytes inside a title and a location
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(header + 3 * length + 81), 12, 0);
        xbtest::WriteBytes(path, bytes);
        xb::USE(path + " EXCLUSIVE");
        ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
        const std::pair<const char*, const char*> forms[] = {
            {"TITLE", "LEFT(TITLE,50)"},
            {"UPPER(TITLE)", "UPPER(LEFT(TITLE,50))"},
            {"LOWER(TITLE)", "LOWER(LEFT(TITLE,50))"},
            {"UPPER(LOWER(LOCATION))", "UPPER(LOWER(LEFT(LOCATION,12)))"},
        };
        for (const auto& [field, evaluated] : forms) {
            xb::MakeIndex("field.ndx", field);
            xb::MakeIndex("evaluated.ndx", evaluated);
            ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
            std::vector<uint8_t> a = xbtest::ReadBytes(dir_.File("field.ndx"));
            std::vector<uint8_t> b = xbtest::ReadBytes(dir_.File("evaluated.ndx"));
            ASSERT_EQ(a.size(), b.size()) << field;
            EXPECT_TRUE(std::equal(a.begin(), a.begin() + 24, b.begin())) << field;   // the anchor
            EXPECT_TRUE(std::equal(a.begin() + 512, a.end(), b.begin() + 512)) << field;
            ExpectSound("field.ndx");
        }
        xb::CloseAll();
    }
    xb::Engine().ansiTables = false;
}

// Counts the writes to files (and cuts) while installed; past `allowed`
// of them every write fails.
class CountedWrites {
public:
    explicit CountedWrites(int allowed = -1) {
        count = 0;
        limit = allowed;
        xb::SystemCalls calls = xb::RealSystemCalls();
        calls.pwrite = [](int fd, const void* data, size_t size, off_t at) -> ssize_t {
            return Allowed() ? xb::RealSystemCalls().pwrite(fd, data, size, at) : (errno = EIO, -1);
        };
        calls.pwritev = [](int fd, const struct iovec* iov, int n, off_t at) -> ssize_t {
            return Allowed() ? xb::RealSystemCalls().pwritev(fd, iov, n, at) : (errno = EIO, -1);
        };
        calls.ftruncate = [](int fd, off_t size) { return Allowed() ? xb::RealSystemCalls().ftruncate(fd, size) : (errno = EIO, -1); };
        saved_ = xb::InstallSystemCalls(calls);
    }
    ~CountedWrites() { xb::InstallSystemCalls(saved_); }
    static inline int count = 0;

private:
    static bool Allowed() { return ++count, limit < 0 || count <= limit; }
    static inline int limit = -1;
    xb::SystemCalls saved_{};
};

// An index built again writes nothing at all from an unchanged table, and
// after a change the bytes of a fresh build. A build whose writes fail
// leaves the old index as it was.
TEST_F(IndexTableTest, RebuildWritesOnlyWhatChanges) {
    Catalogue({});
    for (int i = 0; i < 9000; ++i) AddRow({"T" + std::to_string((i * 7919) % 20000), "g", "A1"});
    xb::MakeIndex("t.ndx", "UPPER(TITLE)");
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    const std::vector<uint8_t> built = xbtest::ReadBytes(dir_.File("t.ndx"));
    ASSERT_GT(built.size(), size_t{1} << 19);   // written in more than one piece
    {
        CountedWrites counted;
        xb::MakeIndex("t.ndx", "UPPER(TITLE)");
        EXPECT_EQ(CountedWrites::count, 0);
    }
    EXPECT_EQ(xbtest::ReadBytes(dir_.File("t.ndx")), built);

    xb::GO(4500);
    xb::SetFieldText(1, "ZZZ");
    xb::Replace();
    xb::MakeIndex("fresh.ndx", "UPPER(TITLE)");
    {
        CountedWrites counted;
        xb::MakeIndex("t.ndx", "UPPER(TITLE)");
        EXPECT_GT(CountedWrites::count, 0);
    }
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    EXPECT_EQ(xbtest::ReadBytes(dir_.File("t.ndx")), xbtest::ReadBytes(dir_.File("fresh.ndx")));

    // A build whose writes fail at any one of them (in the copy of the
    // bytes matched so far, amid the tree, at the header) leaves the old
    // index whole and no new file; with every write allowed it is the
    // fresh build.
    const std::vector<uint8_t> before = xbtest::ReadBytes(dir_.File("t.ndx"));
    xb::GO(4501);
    xb::SetFieldText(1, "ZZZ2");
    xb::Replace();
    xb::FlushDbf(*xb::CurrentArea());
    int allowed = 0;
    for (;; ++allowed) {
        {
            CountedWrites failing(allowed);
            xb::MakeIndex("t.ndx", "UPPER(TITLE)");
        }
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(dir_.File("t.ndx")).parent_path()))
            EXPECT_NE(entry.path().filename().string().rfind(".t.ndx.", 0), 0u) << entry.path();
        if (xb::ErrorCode() == 0) break;
        ASSERT_EQ(xbtest::ReadBytes(dir_.File("t.ndx")), before) << allowed;
    }
    EXPECT_GE(allowed, 3);
    xb::MakeIndex("fresh.ndx", "UPPER(TITLE)");
    EXPECT_EQ(xbtest::ReadBytes(dir_.File("t.ndx")), xbtest::ReadBytes(dir_.File("fresh.ndx")));
}

// Several indexes built from one pass over the table are the files each
// build alone makes, over stale indexes too; none is left open. When writes
// fail, the indexes before the failing one are in place, it and those
// after it are as they were, and the failure names it.
TEST_F(IndexTableTest, IndexesBuiltTogetherAreTheFilesBuiltAlone) {
    Catalogue({});
    for (int i = 0; i < 6000; ++i)
        AddRow({"T" + std::to_string((i * 7919) % 20000), "g", std::string(1, static_cast<char>('A' + i % 26)) + std::to_string(i % 60)});
    const std::vector<std::pair<std::string, std::string>> both = {{"t.ndx", "UPPER(TITLE)"}, {"l.ndx", "UPPER(LOCATION)"}};
    auto expectFresh = [&](const char* what) {
        for (const auto& [file, expression] : both) {
            std::filesystem::remove(dir_.File("fresh.ndx"));
            xb::MakeIndex("fresh.ndx", expression);
            EXPECT_EQ(xbtest::ReadBytes(dir_.File(file)), xbtest::ReadBytes(dir_.File("fresh.ndx"))) << what << " " << file;
        }
    };
    xb::MakeIndexes(both);
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    EXPECT_EQ(xb::ControllingIndex(), nullptr);
    expectFresh("no index there");
    xb::MakeIndexes({{"t.ndx", "UPPER(LOCATION)"}, {"l.ndx", "UPPER(TITLE)"}});   // each the other's
    xb::MakeIndexes(both);
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    expectFresh("stale indexes there");

    xb::GO(3000);
    xb::SetFieldText(1, "ZZZ");
    xb::SetFieldText(3, "ZZ9");
    xb::Replace();
    xb::FlushDbf(*xb::CurrentArea());
    const std::vector<uint8_t> oldTitles = xbtest::ReadBytes(dir_.File("t.ndx"));
    const std::vector<uint8_t> oldLocations = xbtest::ReadBytes(dir_.File("l.ndx"));
    std::set<std::string> failuresNamed;
    for (int allowed = 0;; ++allowed) {
        {
            CountedWrites failing(allowed);
            xb::MakeIndexes(both);
        }
        const int code = xb::ErrorCode();
        const std::string message = xb::LastMessage();
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(dir_.File("t.ndx")).parent_path()))
            EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
        if (code == 0) break;
        const std::vector<uint8_t> titles = xbtest::ReadBytes(dir_.File("t.ndx"));
        if (message.find("l.ndx") != std::string::npos) {
            failuresNamed.insert("l.ndx");
            EXPECT_NE(titles, oldTitles) << allowed;   // the first one is in place
        } else {
            ASSERT_NE(message.find("t.ndx"), std::string::npos) << message;
            failuresNamed.insert("t.ndx");
            EXPECT_EQ(titles, oldTitles) << allowed;
        }
        EXPECT_EQ(xbtest::ReadBytes(dir_.File("l.ndx")), oldLocations) << allowed;
        // Put back as it was for the next round.
        xbtest::WriteBytes(dir_.File("t.ndx"), oldTitles);
    }
    EXPECT_EQ(failuresNamed, (std::set<std::string>{"t.ndx", "l.ndx"}));
    expectFresh("after the failures");
}

// A rebuild over an index that is there gives the bytes of a fresh build
// whatever that index holds: the same keys (three records to a key), a key
// changed where it keeps its place, another expression's index, damaged
// leaves, half a file.
TEST_F(IndexTableTest, RebuildOverAnyOldIndexGivesTheFreshBytes) {
    Catalogue({});
    int lastHighest = 0;
    for (int i = 0; i < 3000; ++i) {
        AddRow({"T" + std::to_string((i * 7919) % 1000), "g", "A" + std::to_string(i % 7)});
        if ((i * 7919) % 1000 == 999) lastHighest = i + 1;
    }
    const std::string file = dir_.File("t.ndx"), fresh = dir_.File("fresh.ndx");
    auto rebuildMatchesFresh = [&](const char* what) {
        xb::MakeIndex("t.ndx", "UPPER(TITLE)");
        ASSERT_EQ(xb::ErrorCode(), 0) << what << ": " << xb::LastMessage();
        std::filesystem::remove(fresh);
        xb::MakeIndex("fresh.ndx", "UPPER(TITLE)");
        ASSERT_EQ(xb::ErrorCode(), 0) << what << ": " << xb::LastMessage();
        EXPECT_EQ(xbtest::ReadBytes(file), xbtest::ReadBytes(fresh)) << what;
    };
    rebuildMatchesFresh("no index there");
    rebuildMatchesFresh("the same keys");
    xb::GO(lastHighest);
    xb::SetFieldText(1, "T999Z");
    xb::Replace();
    rebuildMatchesFresh("a key changed in place");
    xb::MakeIndex("t.ndx", "UPPER(LOCATION)");
    rebuildMatchesFresh("another expression's index");
    std::vector<uint8_t> bytes = xbtest::ReadBytes(file);
    std::copy(bytes.begin() + 512, bytes.begin() + 1024, bytes.begin() + 1024);   // the first leaf twice
    xbtest::WriteBytes(file, bytes);
    rebuildMatchesFresh("a leaf written twice");
    bytes.resize(bytes.size() / 2);
    xbtest::WriteBytes(file, bytes);
    rebuildMatchesFresh("half a file");
}

// Files written by other engines: every record once, in key order; Find
// lands on the first key at or above the search key.
TEST_F(IndexTableTest, InteropFixtures) {
    struct Case {
        const char* folder;
        const char* table;
        const char* index;
        int records;
    };
    for (Case c : {Case{"clipper", "NDATA.DBF", "BYCODE.NDX", 5}, Case{"clipper", "NDATA.DBF", "BYNUM.NDX", 5},
                   Case{"dbase", "ndx-char.dbf", "ndx-char.ndx", 0}, Case{"dbase", "ndx-num.dbf", "ndx-num.ndx", 0},
                   Case{"dbase", "ndx-date.dbf", "ndx-date.ndx", 0}}) {
        SCOPED_TRACE(c.index);
        std::string src = xbtest::FixturePath(std::string("interop/") + c.folder + "/");
        fs::copy_file(src + c.table, dir_.File(c.table), fs::copy_options::overwrite_existing);
        fs::copy_file(src + c.index, dir_.File(c.index), fs::copy_options::overwrite_existing);
        fs::permissions(dir_.File(c.table), fs::perms::owner_read | fs::perms::owner_write);
        fs::permissions(dir_.File(c.index), fs::perms::owner_read | fs::perms::owner_write);
        ndxcheck::Report structure = ndxcheck::Check(dir_.File(c.index), false);
        EXPECT_TRUE(structure.ok()) << structure.problem;
        xb::USE(dir_.File(c.table) + " EXCLUSIVE");
        ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
        xb::Set_Index_To(dir_.File(c.index));
        ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
        xb::OpenIndex* ix = xb::ControllingIndex();
        ASSERT_NE(ix, nullptr);
        std::set<int32_t> seen;
        std::vector<std::string> keys;
        xb::GoTop();
        while (!xb::dEOF() && seen.size() < 100000) {
            EXPECT_TRUE(seen.insert(xb::RecNo()).second) << "record twice: " << xb::RecNo();
            keys.push_back(std::string(ix->currentKey.begin(), ix->currentKey.end()));
            xb::SKIP(1);
        }
        EXPECT_EQ(static_cast<int32_t>(seen.size()), xb::RecCount());
        if (c.records) {
            EXPECT_EQ(xb::RecCount(), c.records);
        }
        for (size_t i = 1; i < keys.size(); ++i)
            ASSERT_LE(ix->tree.Compare(reinterpret_cast<const uint8_t*>(keys[i - 1].data()),
                                       reinterpret_cast<const uint8_t*>(keys[i].data())),
                      0);
        // Find on the middle key lands on its first entry.
        ASSERT_FALSE(keys.empty());
        std::string probe = keys[keys.size() / 2];
        std::string text;
        if (ix->keyType == 'C') {
            text = xb::TrimRight(probe);
        } else {
            double v;
            std::memcpy(&v, probe.data(), 8);
            text = ix->keyType == 'D' ? xb::JulianToDate(static_cast<long>(v)) : std::to_string(v);
        }
        EXPECT_TRUE(xb::Find(text)) << text;
        auto first = std::find(keys.begin(), keys.end(), probe) - keys.begin();
        xb::GoTop();
        for (long i = 0; i < first; ++i) xb::SKIP(1);
        int32_t expected = xb::RecNo();
        EXPECT_TRUE(xb::Find(text));
        EXPECT_EQ(xb::RecNo(), expected);
        xb::CloseArea();
    }
}

}  // namespace
