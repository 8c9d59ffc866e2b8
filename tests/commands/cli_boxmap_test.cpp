// shelfmate-cli boxmap run as a program in a temporary folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_run.h"
#include "engine_fixture.h"

namespace {

using xbtest::CliRun;

CliRun Cli(const std::string& dir, const std::vector<std::string>& args) { return xbtest::RunCli(dir, args); }

TEST(ShelfmateCliBoxMap, BoxesConflictsAndUnreadableLocations) {
    xbtest::TempDir dir;
    EXPECT_EQ(Cli(dir.Path(), {"boxmap"}).out, "");
    EXPECT_EQ(Cli(dir.Path(), {"boxmap", "q"}).out, "box Q used 0 free 80 conflicts 0 first-free Q01 lent 0\n");
    const std::vector<std::vector<std::string>> discs = {
        {"Jaws", "Thriller", "A01"},     {"Alien", "Sci-Fi", "A01"},  {"Set", "Drama", "A03,A04"},
        {"Heat", "Drama", "B7"},         {"Up", "Family", "A 5"},     {"Nothing", "Drama", ""},
        {"Zed", "Drama", "C81"},         {"Caf\xC3\xA9", "Drama", "\xC3\x89" "1"},
    };
    for (const auto& d : discs) {
        std::vector<std::string> args = {"add"};
        args.insert(args.end(), d.begin(), d.end());
        ASSERT_EQ(Cli(dir.Path(), args).status, 0);
    }
    const CliRun all = Cli(dir.Path(), {"boxmap"});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out,
              "box A used 3 free 77 conflicts 1 first-free A02 lent 0\n"
              "conflict A01 1,2\n"
              "box C used 1 free 99 conflicts 0 first-free C01 lent 0\n"
              "bad 4 B7 slot not two digits\n"
              "bad 5 \"A 5\" no slot number\n"
              "bad 6 \"\" empty location\n"
              "bad 8 \xC3\x89" "1 no box letter\n");
    EXPECT_EQ(Cli(dir.Path(), {"boxmap", "b"}).out,
              "box B used 0 free 80 conflicts 0 first-free B01 lent 0\n"
              "bad 4 B7 slot not two digits\n");
    // Records marked for deletion take no slot.
    ASSERT_EQ(Cli(dir.Path(), {"delete", "2"}).status, 0);
    ASSERT_EQ(Cli(dir.Path(), {"delete", "4"}).status, 0);
    EXPECT_EQ(Cli(dir.Path(), {"boxmap", "A"}).out,
              "box A used 3 free 77 conflicts 0 first-free A02 lent 0\n"
              "bad 5 \"A 5\" no slot number\n");
    EXPECT_EQ(Cli(dir.Path(), {"boxmap", "B"}).out,
              "box B used 0 free 80 conflicts 0 first-free B01 lent 0\n"
              "bad 4 B7 slot not two digits, marked for deletion\n");
}

TEST(ShelfmateCliBoxMap, UsageErrors) {
    xbtest::TempDir dir;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"boxmap", "AB"}, {"boxmap", "1"}, {"boxmap", "A", "B"}, {"boxmap", ""}}) {
        const CliRun run = Cli(dir.Path(), args);
        EXPECT_EQ(run.status, 2) << args.size();
        EXPECT_NE(run.err.find("usage: shelfmate-cli"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
