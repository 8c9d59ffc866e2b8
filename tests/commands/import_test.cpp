// The handheld import on real tables.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "fault_points.h"
#include "handheld_import.h"
#include "ndx_check.h"
#include "text_file.h"
#include "xbase.h"

namespace {

using shelfmate::HandheldImport;
using shelfmate::ImportGrid;
using shelfmate_test::CatalogueTest;
using shelfmate_test::Disc;

// A data line whose 4th, 6th, 16th and 30th values are given.
std::string DataLine(const std::string& title, const std::string& genre, const std::string& location,
                     const std::string& alternative) {
    std::vector<std::string> values(30, "x");
    values[3] = title;
    values[5] = genre;
    values[15] = location;
    values[29] = alternative;
    std::string line;
    for (const std::string& v : values) line += (line.empty() ? "" : ",") + v;
    return line;
}

const std::vector<std::string> kHeader = {"#CDBID:123", "#MAJREV:1", "#MINREV:2", "#FLDCNT:30",
                                          "#RECCNT:3",  "#SYNCMODE:0", "#FLDNUM:01 TITLE", "#FLDNUM:02 GENRE"};

std::vector<std::string> File(const std::vector<std::string>& dataLines) {
    std::vector<std::string> lines = kHeader;
    lines.insert(lines.end(), dataLines.begin(), dataLines.end());
    return lines;
}

// Title and location of every record in file order.
std::vector<std::string> Records(shelfmate::Catalogue& c) {
    tz::TTzDbf& t = c.Table();
    std::vector<std::string> records;
    for (int32_t n = 1; n <= t.RecCount(); ++n) {
        t.Go(n);
        records.push_back(c.Title().AsString() + "|" + c.Location().AsString());
    }
    return records;
}

TEST(ImportSplitter, CommaTextRules) {
    const struct {
        std::string line;
        std::vector<std::string> values;
    } cases[] = {
        {"a,b,c", {"a", "b", "c"}},
        {" \t\x01" "a, \tb", {"a", "b"}},
        {"\"Tom, \"\"the\"\" cat\",b", {"Tom, \"the\" cat", "b"}},
        {"The Birds,Horror", {"The", "Birds", "Horror"}},
        {"a,", {"a", ""}},
        {"a,,b", {"a", "", "b"}},
        {"", {}},
        {std::string("a,b\0c,d", 7), {"a", "b"}},   // the text ends at a NUL
    };
    for (const auto& c : cases) {
        ImportGrid grid;
        grid.SetRowCount(10);
        EXPECT_TRUE(shelfmate::SplitCommaText(c.line, grid)) << c.line;
        std::vector<std::string> values(grid.values.begin(), grid.values.end());
        EXPECT_EQ(values, c.values) << c.line;
    }
    ImportGrid small;   // five rows until a field count says otherwise
    EXPECT_FALSE(shelfmate::SplitCommaText("0,1,2,3,4,5,6", small));
    EXPECT_EQ(small.Value(4), "4");
    EXPECT_EQ(small.Value(5), "");
}

TEST(ImportLocations, Normalisation) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"A5", "A05"}, {"A05", "A05"}, {"A12", "A12"}, {"B7X", "B07X"}, {"C", "C"}, {"7A", "7A"}, {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(shelfmate::NormaliseLocation(c.in), c.out) << c.in;
}

class ImportTest : public CatalogueTest {};

TEST_F(ImportTest, LocationsFromTheSixteenthOrThirtiethValue) {
    const std::vector<std::string> lines = File({DataLine("One", "Drama", "A01", "A01"),
                                                 DataLine("Two", "Comedy", "A2", "A02"),
                                                 DataLine("Three", "Horror", "", "B3"),
                                                 DataLine("Four", "Drama", "E7", "C4")});
    const struct {
        bool exportAll;
        std::vector<std::string> records;
    } cases[] = {
        {true, {"One|A01", "Two|A2", "Three|B03", "Four|E7"}},
        {false, {"One|A01", "Two|A02", "Three|B03", "Four|E7"}},
    };
    for (const auto& k : cases) {
        catalogue_.reset();
        std::filesystem::remove("reelbook.dbf");
        shelfmate::Catalogue& c = Load();
        HandheldImport import(c);
        import.lines = lines;
        if (k.exportAll) {
            EXPECT_EQ(import.Run(), 4);
        } else {
            // Only the single-line command runs with the flag cleared (before
            // any import, or after the HTML export cleared it).
            import.grid.SetRowCount(30);
            for (std::size_t i = kHeader.size(); i < lines.size(); ++i) import.GetReelbookData(lines[i]);
        }
        EXPECT_EQ(Records(c), k.records) << k.exportAll;
    }
}

TEST_F(ImportTest, ImportKeepsABackupAndTheProgramWorkingAfterwards) {
    shelfmate::Catalogue& c = Load({{"Old", "Drama", "Z01"}});
    HandheldImport import(c);
    import.lines = File({DataLine("Jaws", "Thriller", "B01", ""), DataLine("Alien", "Sci-Fi", "7A", "7A"),
                         DataLine("Up", "Family", "A01", "")});
    c.NewDisk();   // a disc being typed is dropped, and not kept in the copy
    c.Title().SetAsString("Typed");
    int lastDone = 0, lastTotal = 0;
    EXPECT_EQ(import.Run([&](int done, int total) { lastDone = done, lastTotal = total; }), 2);
    EXPECT_EQ(lastDone, 11);
    EXPECT_EQ(lastTotal, 11);
    EXPECT_EQ(c.Table().State(), dataset::DataSetState::Browse);
    EXPECT_EQ(Records(c), (std::vector<std::string>{"Jaws|B01", "Up|A01"}));
    // Both indexes are back: search and the search type work.
    c.Search("u");
    EXPECT_EQ(CurrentTitle(), "Up");
    c.SetSearchType(shelfmate::SearchType::Location);
    c.Search("b");
    EXPECT_EQ(CurrentTitle(), "Jaws");
    EXPECT_EQ(c.Boxes(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(c.Genres(), (std::vector<std::string>{"Family", "Thriller"}));
    // The copy holds the catalogue as it was.
    tz::TTzDbf backup;
    backup.Name = "backup";
    backup.SetDbfFileName(shelfmate::kCatalogueBackupFile);
    backup.Open();
    EXPECT_EQ(backup.RecCount(), 1);
    EXPECT_EQ(backup.GetCField("TITLE").substr(0, 3), "Old");
    backup.Close();
    // Running it again gives the same table.
    import.Run();
    EXPECT_EQ(Records(c), (std::vector<std::string>{"Jaws|B01", "Up|A01"}));
}

// A bad count line anywhere is found before the catalogue or its backup
// is touched; the message names the file and the line.
TEST_F(ImportTest, ABadCountLineChangesNothing) {
    shelfmate::Catalogue& c = Load({{"Old", "Drama", "Z01"}});
    HandheldImport import(c);
    import.fileName = "export.cdb";
    for (const char* bad : {"#FLDCNT:3x", "#RECCNT:", "x#RECCNT:-"}) {
        import.lines = File({DataLine("Jaws", "Thriller", "B01", ""), bad, DataLine("Up", "Family", "A01", "")});
        try {
            import.Run();
            ADD_FAILURE() << bad << " was taken";
        } catch (const shelfmate::EConvertError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("\"export.cdb\", line 10: '", 0), 0u) << e.what();
        }
        EXPECT_EQ(Records(c), (std::vector<std::string>{"Old|Z01"}));
        EXPECT_FALSE(std::filesystem::exists(shelfmate::kCatalogueBackupFile));
        c.Search("o");
        EXPECT_EQ(CurrentTitle(), "Old");
    }
}

TEST_F(ImportTest, AFieldCountIsCapped) {
    shelfmate::Catalogue& c = Load();
    HandheldImport import(c);
    import.lines = {"#FLDCNT:2000000000", DataLine("Jaws", "Thriller", "B01", "")};
    EXPECT_EQ(import.Run(), 1);
    EXPECT_EQ(import.grid.rowCount, shelfmate::kMaxImportFields);
}

TEST_F(ImportTest, NextBeforeAnyImportStartsAtTheSecondLine) {
    shelfmate::Catalogue& c = Load();
    HandheldImport import(c);
    import.grid.SetRowCount(30);
    import.lines = {DataLine("First", "", "A01", "A01"), DataLine("Second", "", "A02", "A02"),
                    DataLine("Digit", "", "9Z", "9Z")};
    import.Next();
    EXPECT_EQ(Records(c), (std::vector<std::string>{"Second|A02"}));
    import.Next();   // a location beginning with a digit adds nothing
    EXPECT_EQ(c.Table().RecCount(), 1);
    EXPECT_EQ(c.Table().State(), dataset::DataSetState::Browse);
    import.Next();   // past the last line: nothing
    EXPECT_EQ(c.Table().RecCount(), 1);
}

// The names in the current folder that are ours while we write: the
// temporaries beside a file, and the backup's old temporary name.
std::vector<std::string> Temporaries() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (const std::string name = entry.path().filename().string(); name[0] == '.' || name == "reelbook.bak.tmp")
            names.push_back(name);
    return names;
}

std::string FileBytes(const std::string& path) {
    const std::vector<uint8_t> bytes = xbtest::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The import with every file change made to fail in turn, or the process
// stopped there.
class ImportFaultTest : public CatalogueTest {
protected:
    const std::vector<Disc> kOld = {{"Old", "Drama", "Z01"}, {"Older", "Drama", "Z02"}};
    const std::vector<std::string> kOldRecords = {"Old|Z01", "Older|Z02"};
    const std::vector<std::string> kNewRecords = {"Jaws|B01", "Up|A01"};
    const std::vector<std::string> kLines =
        File({DataLine("Jaws", "Thriller", "B01", ""), DataLine("Alien", "", "7A", "7A"), DataLine("Up", "", "", "A1")});

    void SetUp() override {
        CatalogueTest::SetUp();
        ASSERT_EQ(chdir(memory_.Path().c_str()), 0);
        Load({{"Oldest", "Drama", "Y01"}});
        catalogue_.reset();
        olderBackup_ = FileBytes(shelfmate::kCatalogueFile);
    }

    // The old catalogue with its indexes, and an older backup beside it.
    void Restore() {
        catalogue_.reset();
        for (const auto& entry : std::filesystem::directory_iterator(".")) std::filesystem::remove(entry.path());
        std::ofstream(shelfmate::kCatalogueBackupFile, std::ios::binary) << olderBackup_;
        Load(kOld);
        oldTable_ = FileBytes(shelfmate::kCatalogueFile);
    }

    int Import() {
        HandheldImport import(*catalogue_);
        import.lines = kLines;
        return import.Run();
    }

    // The catalogue as the next start finds it: "old" or "new" when it holds
    // exactly those discs with sound indexes, else what it holds.
    std::string CatalogueNow() {
        catalogue_.reset();
        shelfmate::Catalogue& c = Load();
        const std::vector<std::string> records = Records(c);
        for (const char* index : {shelfmate::kTitleIndexFile, shelfmate::kLocationIndexFile}) {
            const ndxcheck::Report report = ndxcheck::Check(index);
            if (!report.ok() || report.entries.size() != records.size()) return std::string(index) + " unsound";
        }
        if (records == kOldRecords) return "old";
        if (records == kNewRecords) return "new";
        std::string mix;
        for (const std::string& r : records) mix += r + ";";
        return mix;
    }

    // The backup is the older copy or the old catalogue, whole.
    void ExpectWholeBackup(const std::string& point) {
        const std::string backup = FileBytes(shelfmate::kCatalogueBackupFile);
        EXPECT_TRUE(backup == olderBackup_ || backup == oldTable_) << point;
    }

    shelfmate_test::MemoryFolder memory_;
    std::string olderBackup_;
    std::string oldTable_;
};

TEST_F(ImportFaultTest, AFailureAnywhereLeavesTheOldCatalogueOrTheNewAndNoTemporary) {
    for (const shelfmate_test::FailureMode& mode : {shelfmate_test::FailureMode{EIO, false},
                                                     shelfmate_test::FailureMode{ENOSPC, true}}) {
        const int points = shelfmate_test::EachFailurePoint(
            mode, [&] { Restore(); },
            [&] {
                try {
                    EXPECT_EQ(Import(), 2);
                } catch (const std::exception& e) {
                    // What failed is said: the engine's numbered error or the file's.
                    const std::string what = e.what();
                    EXPECT_TRUE(what.rfind("Error # ", 0) == 0 || what.rfind("Cannot create file", 0) == 0) << what;
                    throw;
                }
            },
            [&](const std::string& point, bool failed) {
                const std::string now = CatalogueNow();
                EXPECT_TRUE(now == "new" || (failed && now == "old")) << point << ": " << now;
                ExpectWholeBackup(point);
                // A failed run removes its temporaries; when the removal
                // failed too, the next run does.
                if (mode.persistent && !Temporaries().empty()) {
                    EXPECT_EQ(Import(), 2) << point;
                }
                EXPECT_EQ(Temporaries(), std::vector<std::string>{}) << point;
            });
        std::cout << std::strerror(mode.error) << ": " << points << " points\n";
        EXPECT_GT(points, 10);
    }
}

TEST_F(ImportFaultTest, AKillAnywhereLeavesTheOldCatalogueOrTheNewAndTheNextImportCleansUp) {
    const int points = shelfmate_test::EachStopPoint(
        [&] {
            Restore();
            catalogue_.reset();   // the child opens its own
        },
        [&] {
            Load();
            Import();
        },
        [&](const std::string& point, bool stopped) {
            const std::string now = CatalogueNow();
            EXPECT_TRUE(now == "new" || (stopped && now == "old")) << point << ": " << now;
            ExpectWholeBackup(point);
            EXPECT_EQ(Import(), 2) << point;
            EXPECT_EQ(Temporaries(), std::vector<std::string>{}) << point;
        });
    std::cout << "stops: " << points << " points\n";
    EXPECT_GT(points, 10);
}

TEST_F(ImportTest, ANamedFileThatCannotBeReadIsAnErrorNamingIt) {
    std::filesystem::create_directory("folder.cdb");
    for (const char* name : {"missing.cdb", "folder.cdb"}) {
        try {
            shelfmate::LoadNamedTextLines(name);
            ADD_FAILURE() << name;
        } catch (const shelfmate::EOutputError& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
            EXPECT_NE(e.Plain().find(name), std::string::npos) << e.Plain();
        }
    }
    std::ofstream("empty.cdb").close();
    EXPECT_TRUE(shelfmate::LoadNamedTextLines("empty.cdb").empty());
}

// An empty catalogue leaves an older backup alone: importing an empty file
// twice cannot lose the discs the backup holds.
TEST_F(ImportTest, AnEmptyCatalogueDoesNotReplaceTheBackup) {
    shelfmate::Catalogue& c = Load({{"Old", "Drama", "Z01"}});
    HandheldImport import(c);
    EXPECT_EQ(import.Run(), 0);
    EXPECT_EQ(c.Table().RecCount(), 0);
    const std::string backup = FileBytes(shelfmate::kCatalogueBackupFile);
    EXPECT_EQ(import.Run(), 0);
    EXPECT_EQ(FileBytes(shelfmate::kCatalogueBackupFile), backup);
    EXPECT_NE(backup.find("Old"), std::string::npos);
}

TEST(ImportFile, LinesAsTheWindowLoadsThem) {
    xbtest::TempDir dir;
    const struct {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"Am\xE9lie\r\n", {"Am\xE9lie"}},
        {"\xEF\xBB\xBF" "Am\xC3\xA9lie\n\xD0\x96", {"Am\xE9lie", "?"}},
        {std::string("\xFF\xFE" "A\0\xE9\0\n\0", 8), {"A\xE9"}},
    };
    for (const auto& c : cases) {
        std::ofstream(dir.File("in.cdb"), std::ios::binary) << c.bytes;
        EXPECT_EQ(shelfmate::LoadTextLines(dir.File("in.cdb")), c.lines);
    }
    EXPECT_TRUE(shelfmate::LoadTextLines(dir.File("missing.cdb")).empty());
}

}  // namespace
