// The table component against SQLite on the 100,000-record catalogue:
// walking the whole table in title order through the field objects, and
// posting discs one by one, each durable on disk before the next. The
// durable post also against its floor: the same writes and syncs made with
// bare system calls (three syncs a post: the two indexes and the table).
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_common.h"
#include "dbf4.h"
#include "engine_init.h"
#include "tzndx.h"
#include "utzfds.h"
#include "write_replay.h"

namespace fs = std::filesystem;

namespace {

// Row count the walk must see; OursWalk exits if its pass over the table finds any other number.
constexpr std::size_t kRecords = 100000;
// Discs appended per post run; main also expects three syncs for each of these posts.
constexpr int kPosts = 1000;

// Builds the table, which MakeCatalogueTable leaves closed, then reopens it exclusively to build
// the two index files under the same names that OpenCatalogue's index list gives.
void MakeCatalogue(const std::string& dir, const std::vector<bench::Disc>& discs) {
    const std::string table = dir + "/reelbook.dbf";
    bench::MakeCatalogueTable(table, discs);
    xb::USE(table + " EXCLUSIVE");
    xb::Index_On("UPPER(LOCATION)", dir + "/videolocation.ndx");
    xb::Index_On("UPPER(TITLE)", dir + "/VideoTitle.ndx");
    bench::Check("Index_On");
    xb::CloseAll();
}

// Each call opens the table anew with its field layout and both indexes; Check exits on any engine
// error, so callers always get an open table.
std::unique_ptr<tz::TTzDbf> OpenCatalogue(const std::string& dir) {
    auto table = std::make_unique<tz::TTzDbf>();
    table->Name = "reelbook";
    table->SetDbfFileName(dir + "/reelbook.dbf");
    table->DbfFields = {"title, C, 50, 0", "genre, C, 30, 0", "location, C, 12, 0"};
    table->SetExclusive(true);
    table->IndexList = {"1,VideoTitle.ndx,UPPER(TITLE)", "2,videolocation.ndx,UPPER(LOCATION)"};
    table->Open();
    bench::Check("Open");
    return table;
}

double OursWalk(const std::string& dir, unsigned long* checksum) {
    // The clock starts before the open, so the walk figure includes opening the table and its
    // indexes, just as SqliteWalk's includes sqlite3_open.
    bench::Stopwatch clock;
    auto table = OpenCatalogue(dir);
    // Field objects are looked up once, outside the loop; each Next refreshes what AsString
    // returns.
    dataset::TField& title = table->FieldByName("TITLE");
    dataset::TField& genre = table->FieldByName("GENRE");
    dataset::TField& location = table->FieldByName("LOCATION");
    unsigned long sum = 0;
    std::size_t rows = 0;
    for (table->First(); !table->Eof(); table->Next()) {
        // The checksum is a sum of text lengths, compared with SQLite's in main to show both walks
        // read the same rows.
        sum += title.AsString().size() + genre.AsString().size() + location.AsString().size();
        ++rows;
    }
    const double seconds = clock.Seconds();
    if (rows != kRecords) {
        std::fprintf(stderr, "walk saw %zu rows\n", rows);
        std::exit(1);
    }
    *checksum = sum;
    return seconds;
}

// Same rows as the catalogue, with two expression indexes mirroring the index files' UPPER(TITLE)
// and UPPER(LOCATION) keys.
void MakeSqlite(const std::string& path, const std::vector<bench::Disc>& discs) {
    unlink(path.c_str());
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    bench::Exec(db, "CREATE TABLE t(title TEXT, genre TEXT, location TEXT)");
    bench::InsertDiscs(db, "t", discs);
    bench::Exec(db, "CREATE INDEX t_title ON t(upper(title))");
    bench::Exec(db, "CREATE INDEX t_location ON t(upper(location))");
    sqlite3_close(db);
}

double SqliteWalk(const std::string& path, unsigned long* checksum) {
    bench::Stopwatch clock;
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* select = nullptr;
    // Orders by the same expression that index t_title is built on.
    sqlite3_prepare_v2(db, "SELECT title, genre, location FROM t ORDER BY upper(title)", -1, &select, nullptr);
    unsigned long sum = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
        // Copied out as the field objects' texts are.
        std::string title(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
        std::string genre(reinterpret_cast<const char*>(sqlite3_column_text(select, 1)));
        std::string location(reinterpret_cast<const char*>(sqlite3_column_text(select, 2)));
        sum += title.size() + genre.size() + location.size();
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    // Finalize and close fall inside the timing, matching OursWalk's open.
    const double seconds = clock.Seconds();
    *checksum = sum;
    return seconds;
}

// With a recorder, the writes and syncs of the posts are kept for the floor.
double OursPost(const std::string& dir, const std::vector<bench::Disc>& discs, bool durable,
                bench::WriteRecorder* recorder = nullptr) {
    // Unlike the walk, opening is outside the timing: only the posts are measured.
    auto table = OpenCatalogue(dir);
    // With true, each Post is meant to reach the disk before returning; false gives the nosync
    // line.
    table->SyncToDisk = durable;
    dataset::TField& title = table->FieldByName("TITLE");
    dataset::TField& genre = table->FieldByName("GENRE");
    dataset::TField& location = table->FieldByName("LOCATION");
    // Recording starts before the clock and stops after it, so it captures exactly the timed
    // writes.
    if (recorder != nullptr) recorder->Start();
    bench::Stopwatch clock;
    for (int i = 0; i < kPosts; ++i) {
        const bench::Disc& d = discs[static_cast<std::size_t>(i)];
        table->Append();
        title.SetAsString(d.title);
        genre.SetAsString(d.genre);
        location.SetAsString(d.location);
        table->Post();
    }
    const double seconds = clock.Seconds();
    if (recorder != nullptr) recorder->Stop();
    // Checked once after the loop, so an engine error in any post still exits, but only after
    // timing.
    bench::Check("Post");
    return seconds;
}

// Without BEGIN each insert is its own autocommit transaction, so with synchronous=FULL every row
// is made durable before the next, like each Post.
double SqlitePost(const std::string& path, const std::vector<bench::Disc>& discs, bool durable) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    bench::Exec(db, durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?)", -1, &insert, nullptr);
    bench::Stopwatch clock;
    for (int i = 0; i < kPosts; ++i) {
        const bench::Disc& d = discs[static_cast<std::size_t>(i)];
        sqlite3_bind_text(insert, 1, d.title.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, d.genre.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, d.location.c_str(), -1, SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE) {
            std::fprintf(stderr, "sqlite insert failed\n");
            std::exit(1);
        }
        sqlite3_reset(insert);
    }
    const double seconds = clock.Seconds();
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return seconds;
}

}  // namespace

// dataset_bench [walk]: every line, or the walk alone (for profiling).
int main(int argc, char** argv) {
    // Only the literal argument "walk" selects walk-only mode; anything else runs every line.
    const bool walkOnly = argc > 1 && std::string(argv[1]) == "walk";
    xb::InitEngine();
    xb::SetErrorTrap(false);
    // The process id in the directory name keeps concurrent runs from sharing files.
    const std::string dir = (fs::temp_directory_path() / ("dataset_bench_" + std::to_string(::getpid()))).string();
    fs::create_directories(dir);
    const std::vector<bench::Disc> discs = bench::MakeDiscs(kRecords);
    MakeCatalogue(dir, discs);
    const std::string sqlitePath = dir + "/bench.sqlite";
    MakeSqlite(sqlitePath, discs);

    unsigned long oursSum = 0, sqliteSum = 0;
    // Each of the three runs overwrites the checksum; all runs read the same rows, so the last one
    // stands for them.
    const double oursWalk = bench::BestOf(3, [&] { return OursWalk(dir, &oursSum); });
    const double sqliteWalk = bench::BestOf(3, [&] { return SqliteWalk(sqlitePath, &sqliteSum); });
    // A mismatch only warns; the line is still printed.
    if (oursSum != sqliteSum) std::fprintf(stderr, "walk checksums differ: %lu %lu\n", oursSum, sqliteSum);
    bench::PrintLine("dataset_walk", oursWalk, sqliteWalk);
    if (walkOnly) {
        fs::remove_all(dir);
        return 0;
    }

    // MakeDiscs always uses the same seed, so these are copies of the first kPosts catalogue
    // discs, and the posts add duplicate keys to both indexes.
    const std::vector<bench::Disc> more = bench::MakeDiscs(kPosts);
    // The disk's sync time wanders with the machine's other writers: the
    // posts and their floor are taken in turns, the best of each kept.
    double oursPost = 1e300, floorPost = 1e300;
    // Each round appends another kPosts records, so the second round posts into a larger table
    // than the first.
    for (int run = 0; run < 2; ++run) {
        // A fresh recorder per round watches the table and both index files.
        bench::WriteRecorder recorder(
            {dir + "/reelbook.dbf", dir + "/VideoTitle.ndx", dir + "/videolocation.ndx"});
        oursPost = std::min(oursPost, OursPost(dir, more, true, &recorder));
        // Replay repeats the recorded writes and syncs with bare system calls and returns their
        // seconds, the floor for the same round.
        floorPost = std::min(floorPost, recorder.Replay());
        // Expected: one sync each for the table and both indexes per post, e.g. 3 × 1000 = 3000;
        // any other count only warns.
        if (recorder.Syncs() != 3 * static_cast<std::size_t>(kPosts))
            std::fprintf(stderr, "dataset_post: %zu syncs for %d posts\n", recorder.Syncs(), kPosts);
    }
    // SQLite's durable post runs once, after both of ours.
    bench::PrintLine("dataset_post", oursPost, SqlitePost(sqlitePath, more, true));
    bench::PrintFloorLine("dataset_post", oursPost, floorPost);
    // A third OursPost run, so by now the catalogue has 3 × kPosts more records than the walk saw,
    // while SQLite's table has 2 × kPosts more.
    bench::PrintLine("dataset_post_nosync", OursPost(dir, more, false), SqlitePost(sqlitePath, more, false));
    fs::remove_all(dir);
    return 0;
}
