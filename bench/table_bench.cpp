// Appending 100,000 catalogue records and scanning them, then a million,
// against SQLite doing the same on the same rows in the same run.
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "bench_common.h"
#include "dbf4.h"
#include "engine_init.h"

namespace {

// Row counts for the two rounds. main builds each disc list once, so both engines append exactly
// the same rows.
constexpr std::size_t kRecords = 100000;
constexpr std::size_t kMillion = 1000000;

// Deletes the previous table so every run appends into a fresh, empty file. Creating and opening
// it happen before the stopwatch starts, so only field writes, appends and the flush are timed.
// Field numbers 1 to 3 follow the order given to CreateDbf.
double OursAppend(const std::vector<bench::Disc>& discs) {
    unlink("bench_table.dbf");
    xb::CreateDbf("bench_table.dbf", {{"TITLE", 'C', 50, 0, 0}, {"GENRE", 'C', 30, 0, 0}, {"LOCATION", 'C', 12, 0, 0}});
    xb::USE("bench_table.dbf EXCLUSIVE");
    bench::Stopwatch clock;
    for (const bench::Disc& d : discs) {
        xb::SetFieldText(1, d.title);
        xb::SetFieldText(2, d.genre);
        xb::SetFieldText(3, d.location);
        xb::Append();
    }
    // The flush is inside the timed span so that records still buffered are counted. Closing
    // happens after the clock stops.
    xb::FlushDbf(*xb::CurrentArea());
    double seconds = clock.Seconds();
    xb::CloseAll();
    return seconds;
}

// The three field addresses are taken once, and each pass reads through them after SKIP moves on.
// The sum keeps the reads from being dropped and stays zero when no record was visited.
double OursScan(unsigned long* checksum) {
    xb::USE("bench_table.dbf EXCLUSIVE");
    bench::Stopwatch clock;
    unsigned long sum = 0;
    const uint8_t* title = xb::FieldAddress(1);
    const uint8_t* genre = xb::FieldAddress(2);
    const uint8_t* location = xb::FieldAddress(3);
    for (xb::GoTop(); !xb::dEOF(); xb::SKIP(1))
        sum += title[0] + title[1] + genre[0] + genre[1] + location[0] + location[3];
    double seconds = clock.Seconds();
    xb::CloseAll();
    *checksum = sum;
    return seconds;
}

// Creating the schema is untimed, but BEGIN is timed. All rows go in one transaction through one
// prepared statement, reset after each step. SQLITE_STATIC holds because each disc's strings
// outlive the step that uses them.
double SqliteAppend(const std::vector<bench::Disc>& discs) {
    unlink("bench_table.sqlite");
    sqlite3* db = nullptr;
    sqlite3_open("bench_table.sqlite", &db);
    bench::Exec(db, "CREATE TABLE t(title TEXT, genre TEXT, location TEXT)");
    bench::Stopwatch clock;
    bench::Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?)", -1, &insert, nullptr);
    for (const bench::Disc& d : discs) {
        sqlite3_bind_text(insert, 1, d.title.c_str(), static_cast<int>(d.title.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, d.genre.c_str(), static_cast<int>(d.genre.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, d.location.c_str(), static_cast<int>(d.location.size()), SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    bench::Exec(db, "COMMIT");
    double seconds = clock.Seconds();
    sqlite3_close(db);
    return seconds;
}

// Each pointer from sqlite3_column_text is read before the next step can replace it.
double SqliteScan(unsigned long* checksum) {
    sqlite3* db = nullptr;
    sqlite3_open("bench_table.sqlite", &db);
    bench::Stopwatch clock;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT title, genre, location FROM t", -1, &select, nullptr);
    unsigned long sum = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
        const unsigned char* title = sqlite3_column_text(select, 0);
        const unsigned char* genre = sqlite3_column_text(select, 1);
        const unsigned char* location = sqlite3_column_text(select, 2);
        sum += title[0] + title[1] + genre[0] + genre[1] + location[0] + location[2];
    }
    sqlite3_finalize(select);
    double seconds = clock.Seconds();
    sqlite3_close(db);
    *checksum = sum;
    return seconds;
}

// Appends the records, then scans them: lines "append<suffix>" and
// "scan<suffix>". False when a scan read nothing.
bool AppendAndScan(const std::vector<bench::Disc>& discs, const std::string& suffix, int scanRuns) {
    // Each append run recreates its file, so the scans below read whatever the last of the three
    // runs left.
    double oursAppend = bench::BestOf(3, [&] { return OursAppend(discs); });
    double sqliteAppend = bench::BestOf(3, [&] { return SqliteAppend(discs); });
    bench::PrintLine(("append" + suffix).c_str(), oursAppend, sqliteAppend);
    unsigned long a = 0, b = 0;
    double oursScan = bench::BestOf(scanRuns, [&] { return OursScan(&a); });
    double sqliteScan = bench::BestOf(scanRuns, [&] { return SqliteScan(&b); });
    bench::PrintLine(("scan" + suffix).c_str(), oursScan, sqliteScan);
    unlink("bench_table.dbf");
    unlink("bench_table.sqlite");
    // Both files are already deleted here, so only the checksums decide the result. A zero from
    // either scan means that scan saw no records.
    return a != 0 && b != 0;
}

}  // namespace

// The second call comes before "&& ok", so the million-row round still runs after a failed first
// round. Any failure makes the exit status 1.
int main() {
    xb::InitEngine();
    bool ok = AppendAndScan(bench::MakeDiscs(kRecords), "", 5);
    ok = AppendAndScan(bench::MakeDiscs(kMillion), "_1m", 3) && ok;
    return ok ? 0 : 1;
}
