// The expression engine against SQLite: UPPER(TITLE) evaluated for each of
// the 100,000 catalogue records while walking the table, against SQLite
// running "SELECT upper(title) FROM t" over the same rows.
// Prints "expr_upper ours <s> sqlite <s> ratio <r>".
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_common.h"
#include "dbf4.h"
#include "engine_init.h"
#include "engine_state.h"
#include "riradaze.h"
#include "tzcommon.h"

namespace {

namespace fs = std::filesystem;

// Row count both walks must reach; main returns 1 otherwise.
constexpr std::size_t kRecords = 100000;

}  // namespace

int main() {
    xb::InitEngine();
    xb::InstallExpressionEngine();
    xb::SetErrorTrap(false);
    const std::vector<bench::Disc> discs = bench::MakeDiscs(kRecords);
    // Both files get the process id in their names and are removed at the end.
    const std::string dbf = (fs::current_path() / ("expr_bench_" + std::to_string(getpid()) + ".dbf")).string();
    const std::string sqlitePath = (fs::current_path() / ("expr_bench_" + std::to_string(getpid()) + ".db")).string();

    // The same rows in both.
    xb::CreateDbf(dbf, {bench::CharField("TITLE", 50), bench::CharField("GENRE", 30), bench::CharField("LOCATION", 12)});
    xb::USE(dbf + " EXCLUSIVE");
    bench::Check("USE");
    for (const bench::Disc& d : discs) {
        // The record is cleared before each disc's fields are set.
        xb::ClearRecord();
        xb::SetFieldText(1, d.title);
        xb::SetFieldText(2, d.genre);
        xb::SetFieldText(3, d.location);
        xb::Append();
    }
    bench::Check("Append");

    fs::remove(sqlitePath);
    sqlite3* db = nullptr;
    sqlite3_open(sqlitePath.c_str(), &db);
    bench::Exec(db, "PRAGMA journal_mode=WAL");
    bench::Exec(db, "PRAGMA synchronous=NORMAL");
    bench::Exec(db, "CREATE TABLE t(title TEXT, genre TEXT, location TEXT)");
    bench::InsertDiscs(db, "t", discs);

    // Compiled once, outside the timing; every walk evaluates the same key, which is freed after
    // the last walk.
    xb::CompiledExpr* key = xb::AssignExpr("UPPER(TITLE)");
    bench::Check("AssignExpr");
    unsigned long ourSum = 0;
    unsigned long theirSum = 0;
    std::size_t ourRows = 0;
    std::size_t theirRows = 0;
    auto walkOurs = [&] {
        bench::Stopwatch clock;
        ourRows = 0;
        for (xb::GoTop(); !xb::dEOF(); xb::SKIP(1)) {
            // Evaluate yields key->width bytes; the first and last are summed so the result is
            // actually read.
            const unsigned char* text = static_cast<const unsigned char*>(xb::Evaluate(key));
            // Never reset between runs, so only its being nonzero is checked later.
            ourSum += text[0] + text[key->width - 1];
            ++ourRows;
        }
        return clock.Seconds();
    };
    auto walkSqlite = [&] {
        bench::Stopwatch clock;
        theirRows = 0;
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, "SELECT upper(title) FROM t", -1, &select, nullptr);
        while (sqlite3_step(select) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(select, 0);
            const int n = sqlite3_column_bytes(select, 0);
            // Titles always have 20 to 50 characters, so n is at least 20 and n - 1 is a valid
            // index.
            theirSum += text[0] + text[n - 1];
            ++theirRows;
        }
        sqlite3_finalize(select);
        return clock.Seconds();
    };
    // Turn about, so that a busy moment of the machine hits both alike; the
    // best run of each counts.
    double ours = 1e300;
    double sqlite = 1e300;
    // Nine alternating runs; for each engine the fastest is kept.
    for (int run = 0; run < 9; ++run) {
        ours = std::min(ours, walkOurs());
        sqlite = std::min(sqlite, walkSqlite());
    }
    // One check after all walks: an engine error in any evaluation exits before printing.
    bench::Check("walk");
    if (ourRows != kRecords || theirRows != kRecords) {
        std::fprintf(stderr, "rows: ours %zu sqlite %zu\n", ourRows, theirRows);
        return 1;
    }
    bench::PrintLine("expr_upper", ours, sqlite);
    // Only a warning: the timing line is already printed.
    if (ourSum == 0 || theirSum == 0) std::fprintf(stderr, "nothing read\n");

    xb::FreeExpr(key);
    sqlite3_close(db);
    xb::CloseAll();
    fs::remove(dbf);
    fs::remove(sqlitePath);
    // WAL mode leaves these side files beside the database.
    fs::remove(sqlitePath + "-wal");
    fs::remove(sqlitePath + "-shm");
    return 0;
}
