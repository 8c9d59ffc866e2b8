// shelfmate-cli search run as a program in a temporary folder: `list` lines
// in rank order, the filters, the exit status a script reads, and a table
// left as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_run.h"
#include "engine_fixture.h"

namespace {

using xbtest::CliRun;
using xbtest::RunCli;

class ShelfmateCliSearch : public ::testing::Test {
protected:
    void SetUp() override {
        const std::vector<std::vector<std::string>> discs = {
            {"The Godfather", "Crime", "A01"},           // 1
            {"Gone with the Wind", "Drama", "A02"},      // 2
            {"Am\xC3\xA9lie", "Com\xC3\xA9" "die", "B10"},  // 3
            {"Drama Queen", "Comedy", "b11"},            // 4
            {"Heat", "Drama", "B12"},                    // 5
        };
        for (const auto& d : discs) {
            std::vector<std::string> args = {"add"};
            args.insert(args.end(), d.begin(), d.end());
            ASSERT_EQ(RunCli(dir_.Path(), args).status, 0);
        }
        ASSERT_EQ(RunCli(dir_.Path(), {"delete", "5"}).status, 0);
    }
    CliRun Search(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"search"};
        all.insert(all.end(), args.begin(), args.end());
        return RunCli(dir_.Path(), all);
    }
    xbtest::TempDir dir_;
};

TEST_F(ShelfmateCliSearch, PrintsListLinesInRankOrder) {
    const std::string godfather = "1\t\tThe Godfather\tCrime\tA01\n";
    const std::string gone = "2\t\tGone with the Wind\tDrama\tA02\n";
    const std::string amelie = "3\t\tAm\xC3\xA9lie\tCom\xC3\xA9" "die\tB10\n";
    const std::string queen = "4\t\tDrama Queen\tComedy\tb11\n";
    const std::string heat = "5\t*\tHeat\tDrama\tB12\n";
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"god"}, godfather},
        {{"the", "GODFATHER"}, godfather},
        {{"amelie"}, amelie},
        {{"AM\xC3\x89LIE"}, amelie},
        {{"drama"}, queen + gone + heat},                  // the title first, then by title
        {{"b1"}, amelie + queen + heat},                   // locations B10 to B19, either case
        {{"--genre", "drama"}, gone + heat},               // no words: the filter alone
        {{"--box", "B", "drama"}, queen + heat},
        {{"--genre", "Drama", "--box", "a"}, gone},
        {{"--", "--genre"}, ""},                           // after "--" every argument is a word
    };
    for (const auto& c : cases) {
        const CliRun run = Search(c.args);
        EXPECT_EQ(run.out, c.out) << c.args.front();
        EXPECT_EQ(run.status, c.out.empty() ? 1 : 0) << c.args.front();
        EXPECT_EQ(run.err, "") << c.args.front();
    }
}

TEST_F(ShelfmateCliSearch, NoMatchAndUsageErrors) {
    const CliRun none = Search({"zzz"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "");
    const std::vector<std::string> usage[] = {
        {},
        {"--", "!!"},                    // no word and no filter
        {"--genre"},
        {"--genre", ""},
        {"--genre", "Drama", "--genre", "Crime"},
        {"--box", "1"},
        {"--box", "AB"},
        {"--colour", "red"},
        {"\xC5\x91"},                    // o with double acute: not in the catalogue's code page
    };
    for (const auto& args : usage) {
        const CliRun run = Search(args);
        EXPECT_EQ(run.status, 2) << (args.empty() ? "(none)" : args.front());
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("search [--genre G] [--box L] WORDS..."), std::string::npos) << run.err;
    }
}

TEST_F(ShelfmateCliSearch, LeavesTheTableAsItWas) {
    const std::vector<uint8_t> before = xbtest::ReadBytes(dir_.File("reelbook.dbf"));
    ASSERT_EQ(Search({"drama"}).status, 0);
    EXPECT_EQ(xbtest::ReadBytes(dir_.File("reelbook.dbf")), before);
}

}  // namespace
