// shelfmate-cli run as a program in a temporary folder.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "engine_fixture.h"

namespace {

using CliRun = xbtest::ProcessRun;

// Each call starts a new companion process in `dir`, so one call passes state to the next only
// through the files in that folder. `conditions` goes to xbtest::Run unchanged, and the tests use
// it to ask for a file size limit or an unprivileged user.
CliRun Cli(const std::string& dir, const std::vector<std::string>& args, const xbtest::Conditions& conditions = {}) {
    return xbtest::Run(SHELFMATE_CLI, dir, args, conditions);
}

// Gives the whole file as one string, so a catalogue can be compared byte for byte with == before
// and after a command.
std::string FileBytes(const std::string& path) {
    const std::vector<uint8_t> bytes = xbtest::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A handheld export of `count` discs "New <n>" in box B.
std::string HandheldExport(int count) {
    // The file opens with the field-count line, then one CRLF-ended row per disc. With count 2 the
    // rows carry the titles "New0" and "New1", with no space, both at location B01.
    std::string file = "#FLDCNT:30\r\n";
    for (int n = 0; n < count; ++n) {
        std::string line;
        for (int k = 0; k < 30; ++k)
            line += std::string(k ? "," : "") + (k == 3 ? "New" + std::to_string(n) : k == 15 ? "B01" : "x");
        file += line + "\r\n";
    }
    return file;
}

TEST(ShelfmateCli, CommandsOnACatalogue) {
    xbtest::TempDir dir;
    // An empty folder lists nothing and offers A01 as the first free location.
    EXPECT_EQ(Cli(dir.Path(), {"list"}).out, "");
    EXPECT_EQ(Cli(dir.Path(), {"next-location"}).out, "A01\n");
    EXPECT_EQ(Cli(dir.Path(), {"add", "Am\xC3\xA9lie", "Comedy"}).out, "saved 1 A01\n");
    EXPECT_EQ(Cli(dir.Path(), {"add", "Jaws", "Thriller"}).out, "saved 2 A02\n");
    // A location given on the command line is used as it is. next-location then gives B08, the
    // slot after the highest one taken, not A03, the first gap.
    EXPECT_EQ(Cli(dir.Path(), {"add", "Alien", "Sci-Fi", "B07"}).out, "saved 3 B07\n");
    EXPECT_EQ(Cli(dir.Path(), {"next-location"}).out, "B08\n");
    // With no --order the list comes in title order. Its tab-separated columns are the record
    // number, a mark column (empty here), title, genre and location.
    EXPECT_EQ(Cli(dir.Path(), {"list"}).out,
              "3\t\tAlien\tSci-Fi\tB07\n1\t\tAm\xC3\xA9lie\tComedy\tA01\n2\t\tJaws\tThriller\tA02\n");
    EXPECT_EQ(Cli(dir.Path(), {"list", "--order", "location"}).out,
              "1\t\tAm\xC3\xA9lie\tComedy\tA01\n2\t\tJaws\tThriller\tA02\n3\t\tAlien\tSci-Fi\tB07\n");
    EXPECT_EQ(Cli(dir.Path(), {"find", "am"}).out, "1\t\tAm\xC3\xA9lie\tComedy\tA01\n");
    // A search that matches no title still prints one record here: Jaws, the last one in title
    // order.
    EXPECT_EQ(Cli(dir.Path(), {"find", "zzz"}).out, "2\t\tJaws\tThriller\tA02\n");
    // The search for "b" finds B07, so the location search ignores case.
    EXPECT_EQ(Cli(dir.Path(), {"find", "--location", "b"}).out, "3\t\tAlien\tSci-Fi\tB07\n");
    // delete only marks the record. It stays listed, with "*" in the mark column, until pack.
    EXPECT_EQ(Cli(dir.Path(), {"delete", "2"}).status, 0);
    EXPECT_EQ(Cli(dir.Path(), {"list"}).out,
              "3\t\tAlien\tSci-Fi\tB07\n1\t\tAm\xC3\xA9lie\tComedy\tA01\n2\t*\tJaws\tThriller\tA02\n");
    // pack drops the marked record and numbers the rest again, so Alien goes from 3 to 2.
    EXPECT_EQ(Cli(dir.Path(), {"pack"}).status, 0);
    EXPECT_EQ(Cli(dir.Path(), {"list", "--order", "location"}).out,
              "1\t\tAm\xC3\xA9lie\tComedy\tA01\n2\t\tAlien\tSci-Fi\tB07\n");
}

TEST(ShelfmateCli, Exports) {
    xbtest::TempDir dir;
    Cli(dir.Path(), {"add", "Jaws", "Thriller", "B01"});
    Cli(dir.Path(), {"add", "Alien", "Sci-Fi", "A01"});
    // With no file name, export-txt writes Documents/videos.txt inside the folder and prints that
    // path. The file has a header row, tabs between fields and CRLF line ends.
    const CliRun txt = Cli(dir.Path(), {"export-txt", "--order", "location"});
    EXPECT_EQ(txt.status, 0) << txt.err;
    EXPECT_EQ(txt.out, dir.File("Documents/videos.txt") + "\n");
    const auto bytes = xbtest::ReadBytes(dir.File("Documents/videos.txt"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "TITLE\tGENRE\tLOCATION\r\nAlien\tSci-Fi\tA01\r\nJaws\tThriller\tB01\r\n");
    // The HTML rows come one TR per disc in title order, with CRLF between them.
    EXPECT_EQ(Cli(dir.Path(), {"export-html", dir.File("list.html")}).status, 0);
    const auto html = xbtest::ReadBytes(dir.File("list.html"));
    EXPECT_NE(std::string(html.begin(), html.end())
                  .find("<TR><TD>Alien</TD><TD>Sci-Fi</TD><TD>A01</TD></TR>\r\n<TR><TD>Jaws</TD>"),
              std::string::npos);
    // export-html with no file name is a usage error, exit status 2.
    EXPECT_EQ(Cli(dir.Path(), {"export-html"}).status, 2);
}

TEST(ShelfmateCli, Import) {
    xbtest::TempDir dir;
    Cli(dir.Path(), {"add", "Old", "Drama", "Z01"});
    std::string line;
    // One handheld row with the title Jaws in field 3 and the location B01 in field 15.
    for (int k = 0; k < 30; ++k) line += std::string(k ? "," : "") + (k == 3 ? "Jaws" : k == 15 ? "B01" : "x");
    const std::string file = "#FLDCNT:30\r\n" + line + "\r\n#RECCNT:zz\r\n" + line;
    xbtest::WriteBytes(dir.File("ReelbookMain.cdb"), std::vector<uint8_t>(file.begin(), file.end()));
    // A bad count line is found before anything changes.
    const CliRun run = Cli(dir.Path(), {"import"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("\"ReelbookMain.cdb\", line 3: 'zz' is not a valid integer value"), std::string::npos)
        << run.err;
    // Only the disc added before the failed import is listed.
    EXPECT_EQ(Cli(dir.Path(), {"list"}).out, "1\t\tOld\tDrama\tZ01\n");
    // LF line ends and a last row with no line end are accepted as well.
    const std::string other = "#FLDCNT:30\n" + line;
    xbtest::WriteBytes(dir.File("other.cdb"), std::vector<uint8_t>(other.begin(), other.end()));
    EXPECT_EQ(Cli(dir.Path(), {"import", "other.cdb"}).out, "imported 1 records\n");
}

// Each case gives the arguments, the expected exit status and a piece of the stderr text. Status 2
// marks a usage error, such as a title with characters the catalogue's code page lacks. An engine
// error such as 212 becomes the exit status, beside the engine's numbered message.
TEST(ShelfmateCli, UsageAndEngineErrors) {
    xbtest::TempDir dir;
    const struct {
        std::vector<std::string> args;
        int status;
        const char* err;
    } cases[] = {
        {{}, 2, "usage: shelfmate-cli"},
        {{"bogus"}, 2, "unknown command: bogus"},
        {{"add", "only-a-title"}, 2, "usage: shelfmate-cli"},
        {{"add", "\xD0\x96izn", "Drama"}, 2, "code page"},
        {{"list", "--order", "genre"}, 2, "--order"},
        {{"delete", "x"}, 2, "not a record number"},
        {{"delete", "99"}, 212, "ERROR 212 Invalid record number = 99"},
    };
    // All the cases share one folder, and the list after the loop shows that none of them added a
    // record.
    for (const auto& c : cases) {
        const CliRun run = Cli(dir.Path(), c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
    EXPECT_EQ(Cli(dir.Path(), {"list"}).out, "");   // nothing was added by the failures
}

TEST(ShelfmateCli, TextThatWouldBreakTheListsIsAUsageError) {
    xbtest::TempDir dir;
    // Tabs, newlines and other control characters would break the tab-separated lists. Empty or
    // blank titles and genres are refused in the same way. The literal "A\x1F" "1" is split in two
    // because "\x1F1" would be read as a single hex escape.
    const std::vector<std::string> cases[] = {
        {"add", "Tab\tTitle", "Drama"}, {"add", "Two\nlines", "Drama"}, {"add", "Title", "Dra\x01ma"},
        {"add", "Title", "Drama", "A\x1F" "1"}, {"add", "", "Drama"}, {"add", "   ", "Drama"},
        {"add", "Title", ""}, {"add", "Title", " "},
    };
    for (const auto& args : cases) {
        const CliRun run = Cli(dir.Path(), args);
        // args[1] and args[2] name the failing case in the message.
        EXPECT_EQ(run.status, 2) << args[1] << "|" << args[2];
        EXPECT_TRUE(run.err.find("control character") != std::string::npos ||
                    run.err.find("is empty or blank") != std::string::npos)
            << run.err;
    }
    EXPECT_EQ(Cli(dir.Path(), {"list"}).out, "");
    // Only the location may be empty. The record is saved with nothing after its number.
    EXPECT_EQ(Cli(dir.Path(), {"add", "Title", "Drama", ""}).out, "saved 1 \n");   // a location may be left empty
}

// Failures name the file and say in plain words what is wrong, beside the
// engine's numbered message, and change nothing.
TEST(ShelfmateCli, FailuresSayWhatIsWrongAndChangeNothing) {
    xbtest::TempDir dir;
    ASSERT_EQ(Cli(dir.Path(), {"add", "Jaws", "Thriller"}).status, 0);
    // A snapshot of the catalogue's bytes, compared once every failing case has run.
    const std::string catalogue = FileBytes(dir.File("reelbook.dbf"));
    // These give the cases a folder to pass where a file is wanted and a plain file to pass where
    // a folder is wanted.
    std::filesystem::create_directory(dir.File("folder"));
    std::ofstream(dir.File("plain-file")) << "x";
    const struct {
        std::vector<std::string> args;
        int status;
        std::vector<const char*> err;
    } cases[] = {
        {{"import", "no-such-file.cdb"}, 1, {"no-such-file.cdb", "\"no-such-file.cdb\" does not exist"}},
        {{"import"}, 1, {"\"ReelbookMain.cdb\" does not exist"}},
        {{"import", "folder"}, 1, {"\"folder\" is a folder, not a file"}},
        {{"export-html", "reelbook.dbf"}, 1, {"\"reelbook.dbf\" is one of the catalogue's own files"}},
        {{"export-html", "VideoTitle.ndx"}, 1, {"catalogue's own files"}},
        {{"export-html", "folder"}, 1, {"\"folder\" is a folder, not a file"}},
        {{"--dir"}, 2, {"--dir needs a folder"}},
        {{"--dir", "plain-file", "list"}, 2, {"\"plain-file\" is not a folder"}},
        {{"--dir", "nowhere", "list"}, 2, {"\"nowhere\" does not exist"}},
    };
    // Every case runs against the same catalogue, and each listed text must appear somewhere in
    // stderr.
    for (const auto& c : cases) {
        const CliRun run = Cli(dir.Path(), c.args);
        EXPECT_EQ(run.status, c.status) << c.args[0] << ": " << run.err;
        for (const char* text : c.err) EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
    }
    // After all the failures, the catalogue bytes are unchanged and no reelbook.bak has appeared.
    EXPECT_EQ(FileBytes(dir.File("reelbook.dbf")), catalogue);
    EXPECT_FALSE(std::filesystem::exists(dir.File("reelbook.bak")));
    EXPECT_EQ(Cli(dir.Path(), {"list"}).out, "1\t\tJaws\tThriller\tA01\n");
}

TEST(ShelfmateCli, TheCatalogueHeldOrUnusableIsExplained) {
    xbtest::TempDir dir;
    ASSERT_EQ(Cli(dir.Path(), {"add", "Jaws", "Thriller"}).status, 0);
    {
        // Another program holds the catalogue.
        const int fd = open(dir.File("reelbook.dbf").c_str(), O_RDWR);
        // With LOCK_NB the assertion fails at once if the lock cannot be taken, instead of
        // blocking. The exclusive lock is held while the companion runs.
        ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        const CliRun run = Cli(dir.Path(), {"list"});
        // The engine's error 32 is the exit status, and its numbered message is followed by a
        // plain line.
        EXPECT_EQ(run.status, 32);
        EXPECT_NE(run.err.find("ERROR 32 "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("\nThe catalogue is open in another window or program; close it and try again\n"),
                  std::string::npos)
            << run.err;
        // Closing the descriptor releases the lock before the read-only part.
        close(fd);
    }
    // A catalogue that may not be written.
    chmod(dir.Path().c_str(), 0755);
    // The folder stays writable and only the catalogue's three files become read-only, so the
    // message must cover both cases.
    for (const char* file : {"reelbook.dbf", "VideoTitle.ndx", "videolocation.ndx"})
        chmod(dir.File(file).c_str(), 0444);
    // The companion runs unprivileged because a privileged user such as root writes read-only
    // files anyway.
    const CliRun readOnly = Cli(dir.Path(), {"add", "Alien", "Sci-Fi"}, {.unprivileged = true});
    EXPECT_EQ(readOnly.status, 5) << readOnly.err;
    EXPECT_NE(readOnly.err.find("reelbook.dbf\" cannot be written: it or its folder is read-only, or you have no "
                                "permission to change it"),
              std::string::npos)
        << readOnly.err;
    // A folder where the catalogue should be.
    xbtest::TempDir other;
    // A second, empty folder gets a directory named reelbook.dbf. list then exits 5 and names it
    // as a folder.
    std::filesystem::create_directory(other.File("reelbook.dbf"));
    const CliRun folder = Cli(other.Path(), {"list"});
    EXPECT_EQ(folder.status, 5);
    EXPECT_NE(folder.err.find("reelbook.dbf\" is a folder, not a file"), std::string::npos) << folder.err;
}

// A catalogue of 20 discs and a handheld export of 3,000 beside it; returns
// the catalogue's list.
std::string OldCatalogueAndAnExport(const xbtest::TempDir& dir) {
    // Adds Old0 to Old19, then writes the 3,000-row export where a bare import looks for it. The
    // returned list is what a failed or undone import must leave.
    for (int n = 0; n < 20; ++n) EXPECT_EQ(Cli(dir.Path(), {"add", "Old" + std::to_string(n), "Drama"}).status, 0);
    const std::string file = HandheldExport(3000);
    xbtest::WriteBytes(dir.File("ReelbookMain.cdb"), std::vector<uint8_t>(file.begin(), file.end()));
    return Cli(dir.Path(), {"list"}).out;
}

// An import that cannot write (the disk full) reports the engine's write
// error and leaves the old catalogue and no temporary.
TEST(ShelfmateCli, ImportOnAFullDiskLeavesTheOldCatalogue) {
    xbtest::TempDir dir;
    const std::string old = OldCatalogueAndAnExport(dir);
    // A 64 KiB file size limit is far below what 3,000 records need, so writing fails part way.
    // The error must start with "ERROR 101 " and name the catalogue's path.
    const CliRun run = Cli(dir.Path(), {"import"}, {.fileSizeLimit = 64 * 1024});
    EXPECT_EQ(run.status, 101) << run.err;
    EXPECT_EQ(run.err.rfind("ERROR 101 ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("/reelbook.dbf\" could not be written: the disk may be full"), std::string::npos) << run.err;
    EXPECT_EQ(Cli(dir.Path(), {"list"}).out, old);
    // Any name in the folder that begins with a dot counts as a leftover temporary.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// An import killed at any moment leaves the catalogue as it was or fully
// imported; the next import leaves no temporary behind.
TEST(ShelfmateCli, ImportKilledAtAnyMomentLeavesTheOldCatalogueOrTheNew) {
    xbtest::TempDir dir;
    const std::string old = OldCatalogueAndAnExport(dir);
    const auto start = std::chrono::steady_clock::now();
    // One whole import runs first, both to time it and to get the list of the fully imported
    // catalogue. The reelbook.bak it leaves holds the old catalogue, which is copied back before
    // each kill.
    ASSERT_EQ(Cli(dir.Path(), {"import"}).out, "imported 3000 records\n");
    const auto runTime =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    const std::string fresh = Cli(dir.Path(), {"list"}).out;
    // The fixed seed repeats the same waits on every run, though where they fall in the import
    // still depends on timing.
    std::mt19937 random(20261214);
    int killedOld = 0, killedNew = 0;
    for (int kill = 0; kill < 10; ++kill) {
        // Back to the old catalogue, then an import killed part way.
        std::filesystem::copy_file(dir.File("reelbook.bak"), dir.File("reelbook.dbf"),
                                   std::filesystem::copy_options::overwrite_existing);
        xbtest::ChildProcess child(SHELFMATE_CLI, dir.Path(), {"import"});
        // The + 1 keeps the divisor above zero. A runTime of 80,000 µs gives waits from 0 to
        // 80,000 µs.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % static_cast<unsigned>(runTime + 1)));
        child.Kill();
        const CliRun list = Cli(dir.Path(), {"list"});
        ASSERT_EQ(list.status, 0) << "after kill " << kill << ": " << list.err;
        // Any list other than exactly the old one or the fresh one means the catalogue was left
        // half written.
        ASSERT_TRUE(list.out == old || list.out == fresh) << "kill " << kill << " left a mix";
        // Tallies which catalogue each kill left; the totals are printed but not checked.
        ++(list.out == old ? killedOld : killedNew);
    }
    std::cout << killedOld << " kills left the old catalogue, " << killedNew << " the new one\n";
    // A clean import afterwards must succeed and leave no temporary from the killed runs.
    ASSERT_EQ(Cli(dir.Path(), {"import"}).status, 0);
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// A disc whose "saved" line was printed survives a kill at any moment, and
// the catalogue opens without error after every kill.
TEST(ShelfmateCli, SavedDiscsSurviveKills) {
    xbtest::TempDir dir;
    std::mt19937 random(20261214);
    std::set<std::string> saved;
    // The kills fall anywhere from the start of a run to a while after the
    // time one whole run takes here.
    const auto start = std::chrono::steady_clock::now();
    // This first add runs whole, and its time sets the window for the kills.
    ASSERT_EQ(Cli(dir.Path(), {"add", "Disc first", "Drama"}).status, 0);
    saved.insert("Disc first");
    const auto runTime =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    // For example, a run of 20,000 µs gives a window of 30,001, so kills fall from 0 to 30,000 µs
    // after the start.
    const auto window = static_cast<unsigned>(runTime * 3 / 2 + 1);
    int kills = 0;
    // round numbers the disc's title, and kills grows once per round, so the loop ends after 300
    // rounds.
    for (int round = 0; kills < 300; ++round) {
        xbtest::ChildProcess child(SHELFMATE_CLI, dir.Path(), {"add", "Disc " + std::to_string(round), "Drama"});
        std::this_thread::sleep_for(std::chrono::microseconds(random() % window));
        // Kill returns what the child had printed by then. Each line must be a "saved" line, and
        // any such line counts that round's disc as saved.
        std::istringstream lines(child.Kill().out);
        ++kills;
        for (std::string line; std::getline(lines, line);) {
            ASSERT_EQ(line.rfind("saved ", 0), 0u) << line;
            saved.insert("Disc " + std::to_string(round));
        }
        // The catalogue must open after every kill and hold every saved title. The tabs around the
        // title keep "Disc 1" from matching "Disc 10".
        const CliRun list = Cli(dir.Path(), {"list"});
        ASSERT_EQ(list.status, 0) << "after kill " << kills << ": " << list.err;
        for (const std::string& title : saved)
            ASSERT_NE(list.out.find("\t" + title + "\t"), std::string::npos) << title << " lost after kill " << kills;
    }
    std::cout << kills << " kills, " << saved.size() << " discs saved\n";
    // Some kills came after the save and some before.
    EXPECT_GT(saved.size(), 1u);
    // "Disc first" plus all 300 rounds would make 301. Fewer than that means at least one kill
    // came before its save, and more than 1 means at least one came after.
    EXPECT_LT(saved.size(), 301u);
}

}  // namespace
