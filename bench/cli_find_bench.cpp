// `shelfmate-cli find` as a whole process on a 100,000-disc catalogue
// against the sqlite3 program answering the same lookup (the first title at
// or after the text, upper case, through an index on it) as a whole process
// on the same rows. Both pay for starting a process and opening their file;
// the companion also rebuilds both indexes, as every start of the catalogue
// does. A second line, cli_find_start, runs the companion with no command
// (the usage text, no catalogue opened) against sqlite3 answering a
// constant, the floor of each program's start.
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_common.h"
#include "engine_init.h"

extern char** environ;

namespace {

constexpr std::size_t kRecords = 100000;
constexpr int kRuns = 7;

// Runs the program to its end with its output thrown away; the seconds it
// took, or exits when it failed.
double RunProcess(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    bench::Stopwatch clock;
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        (WEXITSTATUS(status) != 0 && arguments.size() > 1)) {
        std::fprintf(stderr, "cli_find: %s failed\n", argv[0]);
        std::exit(1);
    }
    return clock.Seconds();
}

// The first line the program prints.
std::string FirstLine(const std::string& command) {
    std::string line;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        if (std::fgets(buffer, sizeof buffer, pipe)) line = buffer;
        pclose(pipe);
    }
    return line;
}

}  // namespace

int main() {
    xb::InitEngine();
    const std::vector<bench::Disc> discs = bench::MakeDiscs(kRecords);
    bench::MakeCatalogueTable("reelbook.dbf", discs);
    xb::EngineShutdown();

    unlink("cli_find.sqlite");
    sqlite3* db = nullptr;
    sqlite3_open("cli_find.sqlite", &db);
    bench::Exec(db, "CREATE TABLE t(title TEXT, genre TEXT, location TEXT)");
    bench::InsertDiscs(db, "t", discs);
    bench::Exec(db, "CREATE INDEX it ON t(upper(title))");
    sqlite3_close(db);

    const std::string text = "SILENT";
    const std::string query = "SELECT rowid, title, genre, location FROM t WHERE upper(title) >= '" + text +
                              "' ORDER BY upper(title) LIMIT 1";
    // Both must land on the same disc, else the figures compare nothing.
    const std::string ours = FirstLine(std::string("'" SHELFMATE_CLI "' find ") + text);
    const std::string theirs = FirstLine("sqlite3 -separator '\t' cli_find.sqlite \"" + query + "\"");
    if (ours.empty() || ours.substr(0, ours.find('\t')) != theirs.substr(0, theirs.find('\t'))) {
        std::fprintf(stderr, "cli_find: the lookups differ:\n  ours   %s  sqlite %s", ours.c_str(), theirs.c_str());
        return 1;
    }

    const double find = bench::BestOf(kRuns, [&] { return RunProcess({SHELFMATE_CLI, "find", text}); });
    const double select =
        bench::BestOf(kRuns, [&] { return RunProcess({"sqlite3", "cli_find.sqlite", query}); });
    bench::PrintLine("cli_find", find, select);
    const double start = bench::BestOf(kRuns, [&] { return RunProcess({SHELFMATE_CLI}); });
    const double constant = bench::BestOf(kRuns, [&] { return RunProcess({"sqlite3", ":memory:", "SELECT 1"}); });
    bench::PrintLine("cli_find_start", start, constant);
    return 0;
}
