// shelfmate-cli run as a program in a temporary folder.
#include <gtest/gtest.h>

#include <chrono>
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

CliRun Cli(const std::string& dir, const std::vector<std::string>& args) {
    return xbtest::Run(SHELFMATE_CLI, dir, args);
}

TEST(ShelfmateCli, CommandsOnACatalogue) {
    xbtest::TempDir dir;
    EXPECT_EQ(Cli(dir.Path(), {"list"}).out, "");
    EXPECT_EQ(Cli(dir.Path(), {"next-location"}).out, "A01\n");
    EXPECT_EQ(Cli(dir.Path(), {"add", "Am\xC3\xA9lie", "Comedy"}).out, "saved 1 A01\n");
    EXPECT_EQ(Cli(dir.Path(), {"add", "Jaws", "Thriller"}).out, "saved 2 A02\n");
    EXPECT_EQ(Cli(dir.Path(), {"add", "Alien", "Sci-Fi", "B07"}).out, "saved 3 B07\n");
    EXPECT_EQ(Cli(dir.Path(), {"next-location"}).out, "B08\n");
    EXPECT_EQ(Cli(dir.Path(), {"list"}).out,
              "3\t\tAlien\tSci-Fi\tB07\n1\t\tAm\xC3\xA9lie\tComedy\tA01\n2\t\tJaws\tThriller\tA02\n");
    EXPECT_EQ(Cli(dir.Path(), {"list", "--order", "location"}).out,
              "1\t\tAm\xC3\xA9lie\tComedy\tA01\n2\t\tJaws\tThriller\tA02\n3\t\tAlien\tSci-Fi\tB07\n");
    EXPECT_EQ(Cli(dir.Path(), {"find", "am"}).out, "1\t\tAm\xC3\xA9lie\tComedy\tA01\n");
    EXPECT_EQ(Cli(dir.Path(), {"find", "zzz"}).out, "2\t\tJaws\tThriller\tA02\n");
    EXPECT_EQ(Cli(dir.Path(), {"find", "--location", "b"}).out, "3\t\tAlien\tSci-Fi\tB07\n");
    EXPECT_EQ(Cli(dir.Path(), {"delete", "2"}).status, 0);
    EXPECT_EQ(Cli(dir.Path(), {"list"}).out,
              "3\t\tAlien\tSci-Fi\tB07\n1\t\tAm\xC3\xA9lie\tComedy\tA01\n2\t*\tJaws\tThriller\tA02\n");
    EXPECT_EQ(Cli(dir.Path(), {"pack"}).status, 0);
    EXPECT_EQ(Cli(dir.Path(), {"list", "--order", "location"}).out,
              "1\t\tAm\xC3\xA9lie\tComedy\tA01\n2\t\tAlien\tSci-Fi\tB07\n");
}

TEST(ShelfmateCli, Exports) {
    xbtest::TempDir dir;
    Cli(dir.Path(), {"add", "Jaws", "Thriller", "B01"});
    Cli(dir.Path(), {"add", "Alien", "", "A01"});
    const CliRun txt = Cli(dir.Path(), {"export-txt", "--order", "location"});
    EXPECT_EQ(txt.status, 0) << txt.err;
    EXPECT_EQ(txt.out, dir.File("Documents/videos.txt") + "\n");
    const auto bytes = xbtest::ReadBytes(dir.File("Documents/videos.txt"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "TITLE\tGENRE\tLOCATION\r\nAlien\t\tA01\r\nJaws\tThriller\tB01\r\n");
    EXPECT_EQ(Cli(dir.Path(), {"export-html", dir.File("list.html")}).status, 0);
    const auto html = xbtest::ReadBytes(dir.File("list.html"));
    EXPECT_NE(std::string(html.begin(), html.end())
                  .find("<TR><TD>Alien</TD><TD></TD><TD>A01</TD></TR>\r\n<TR><TD>Jaws</TD>"),
              std::string::npos);
    EXPECT_EQ(Cli(dir.Path(), {"export-html"}).status, 2);
}

TEST(ShelfmateCli, Import) {
    xbtest::TempDir dir;
    Cli(dir.Path(), {"add", "Old", "Drama", "Z01"});
    std::string line;
    for (int k = 0; k < 30; ++k) line += std::string(k ? "," : "") + (k == 3 ? "Jaws" : k == 15 ? "B01" : "x");
    const std::string file = "#FLDCNT:30\r\n" + line + "\r\n#RECCNT:zz\r\n" + line;
    xbtest::WriteBytes(dir.File("ReelbookMain.cdb"), std::vector<uint8_t>(file.begin(), file.end()));
    const CliRun run = Cli(dir.Path(), {"import"});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("not a valid integer"), std::string::npos) << run.err;
    EXPECT_EQ(Cli(dir.Path(), {"list"}).out, "1\t\tJaws\tx\tB01\n");
    const std::string other = "#FLDCNT:30\n" + line;
    xbtest::WriteBytes(dir.File("other.cdb"), std::vector<uint8_t>(other.begin(), other.end()));
    EXPECT_EQ(Cli(dir.Path(), {"import", "other.cdb"}).out, "imported 1 records\n");
}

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
    for (const auto& c : cases) {
        const CliRun run = Cli(dir.Path(), c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
    EXPECT_EQ(Cli(dir.Path(), {"list"}).out, "");   // nothing was added by the failures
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
    ASSERT_EQ(Cli(dir.Path(), {"add", "Disc first", "Drama"}).status, 0);
    saved.insert("Disc first");
    const auto runTime =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    const auto window = static_cast<unsigned>(runTime * 3 / 2 + 1);
    int kills = 0;
    for (int round = 0; kills < 300; ++round) {
        xbtest::ChildProcess child(SHELFMATE_CLI, dir.Path(), {"add", "Disc " + std::to_string(round), "Drama"});
        std::this_thread::sleep_for(std::chrono::microseconds(random() % window));
        std::istringstream lines(child.Kill().out);
        ++kills;
        for (std::string line; std::getline(lines, line);) {
            ASSERT_EQ(line.rfind("saved ", 0), 0u) << line;
            saved.insert("Disc " + std::to_string(round));
        }
        const CliRun list = Cli(dir.Path(), {"list"});
        ASSERT_EQ(list.status, 0) << "after kill " << kills << ": " << list.err;
        for (const std::string& title : saved)
            ASSERT_NE(list.out.find("\t" + title + "\t"), std::string::npos) << title << " lost after kill " << kills;
    }
    std::cout << kills << " kills, " << saved.size() << " discs saved\n";
    // Some kills came after the save and some before.
    EXPECT_GT(saved.size(), 1u);
    EXPECT_LT(saved.size(), 301u);
}

}  // namespace
