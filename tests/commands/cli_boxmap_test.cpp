// shelfmate-cli boxmap run as a program in a temporary folder.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

// Result of one run: status is the exit code, or -1 when popen fails or the shell did not exit
// normally; out is everything read from standard output, err the contents of cli.err.
struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the companion in `dir`; standard error goes to a file.
CliRun Cli(const std::string& dir, const std::vector<std::string>& args) {
    // SHELFMATE_CLI is a string literal joined to the quotes at compile time; the cd makes the
    // program work on the catalogue in `dir` and puts cli.err there too.
    std::string command = "cd '" + dir + "' && '" SHELFMATE_CLI "'";
    for (const std::string& a : args) {
        command += " '";
        // An embedded single quote becomes '\'' (close the quotes, an escaped quote, reopen), so
        // an argument such as it's reaches the program as one word.
        for (char c : a) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += "'";
    }
    command += " 2>cli.err";
    CliRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    // pclose waits for the shell and returns its wait status, which WIFEXITED/WEXITSTATUS turn
    // into the exit code.
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // cli.err is read only after pclose, when the process has finished writing it.
    const auto err = xbtest::ReadBytes(dir + "/cli.err");
    run.err.assign(err.begin(), err.end());
    return run;
}

TEST(ShelfmateCliBoxMap, BoxesConflictsAndUnreadableLocations) {
    xbtest::TempDir dir;
    // With no discs the whole map prints nothing, but a named box is still reported, empty: 80
    // free, first-free Q01, the lowercase letter taken as Q.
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
    // Box A holds slots A01, A03 and A04, so used 3 and free 77 of 80; A01 is shared by records 1
    // and 2, giving one conflict; A02 is the first free slot. C81 lies past 80 and box C is
    // reported with 99 free. Locations that cannot be read become "bad" lines with the record
    // number, quoted when empty or holding a space.
    EXPECT_EQ(all.out,
              "box A used 3 free 77 conflicts 1 first-free A02 lent 0\n"
              "conflict A01 1,2\n"
              "box C used 1 free 99 conflicts 0 first-free C01 lent 0\n"
              "bad 4 B7 slot not two digits\n"
              "bad 5 \"A 5\" no slot number\n"
              "bad 6 \"\" empty location\n"
              "bad 8 \xC3\x89" "1 no box letter\n");
    // Naming box b keeps only the bad lines whose location starts with B.
    EXPECT_EQ(Cli(dir.Path(), {"boxmap", "b"}).out,
              "box B used 0 free 80 conflicts 0 first-free B01 lent 0\n"
              "bad 4 B7 slot not two digits\n");
    // Records marked for deletion take no slot.
    ASSERT_EQ(Cli(dir.Path(), {"delete", "2"}).status, 0);
    // Record 4 is the one at B7, the only bad location in box B.
    ASSERT_EQ(Cli(dir.Path(), {"delete", "4"}).status, 0);
    // With record 2 marked, A01 is held by record 1 alone, so the conflict goes, while used stays
    // 3.
    EXPECT_EQ(Cli(dir.Path(), {"boxmap", "A"}).out,
              "box A used 3 free 77 conflicts 0 first-free A02 lent 0\n"
              "bad 5 \"A 5\" no slot number\n");
    // A marked record's bad location is still listed, with a suffix naming the mark.
    EXPECT_EQ(Cli(dir.Path(), {"boxmap", "B"}).out,
              "box B used 0 free 80 conflicts 0 first-free B01 lent 0\n"
              "bad 4 B7 slot not two digits, marked for deletion\n");
}

TEST(ShelfmateCliBoxMap, UsageErrors) {
    xbtest::TempDir dir;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"boxmap", "AB"}, {"boxmap", "1"}, {"boxmap", "A", "B"}, {"boxmap", ""}}) {
        const CliRun run = Cli(dir.Path(), args);
        // The argument count is printed to tell the failing case apart.
        EXPECT_EQ(run.status, 2) << args.size();
        EXPECT_NE(run.err.find("usage: shelfmate-cli"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
