// Index engine against SQLite on the same catalogue records: building an
// index, keyed search, appending with two indexes open, and a walk in key
// order; building, searching and walking again at a million records. One line each: "<name> ours <s> sqlite <s> ratio <r>".
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_common.h"
#include "dbf4.h"
#include "engine_state.h"
#include "riradaze.h"
#include "tzcommon.h"
#include "tzndx.h"
#include "xbase.h"

namespace {

namespace fs = std::filesystem;

// Opens a fresh catalogue table (exclusive) in the current area.
void NewTable(const std::string& path) {
    xb::CloseAll();
    xb::CreateDbf(path, {bench::CharField("TITLE", 50), bench::CharField("GENRE", 30), bench::CharField("LOCATION", 12)});
    xb::USE(path + " EXCLUSIVE");
    bench::Check("USE");
}

void AppendAll(const std::vector<bench::Disc>& discs) {
    for (const bench::Disc& d : discs) {
        xb::ClearRecord();
        xb::SetFieldText(1, d.title);
        xb::SetFieldText(2, d.genre);
        xb::SetFieldText(3, d.location);
        xb::Append();
    }
    bench::Check("Append");
}

sqlite3* SqliteTable(const std::string& path, const std::vector<bench::Disc>& discs, bool indexes) {
    fs::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    bench::Exec(db, "PRAGMA journal_mode=WAL");
    bench::Exec(db, "PRAGMA synchronous=NORMAL");
    bench::Exec(db, "CREATE TABLE discs(title TEXT, genre TEXT, location TEXT)");
    if (indexes) {
        bench::Exec(db, "CREATE INDEX t ON discs(upper(title))");
        bench::Exec(db, "CREATE INDEX l ON discs(upper(location))");
    }
    if (!discs.empty()) {
        bench::InsertDiscs(db, "discs", discs);
    }
    return db;
}

struct Pair {
    double ours = 0;
    double sqlite = 0;
};

// MakeIndex on UPPER(TITLE) against CREATE INDEX, then 'count' Finds of
// existing titles against a prepared SELECT in one transaction.
void WalkInOrder(sqlite3* db, size_t records, const char* name);

// With rebuildName, builds over the unchanged index follow; with scanName,
// a walk in title order over the same table and indexes.
void BuildAndSeek(const std::string& dir, const std::vector<bench::Disc>& discs, const char* buildName,
                  const char* rebuildName, const char* seekName, const char* scanName = nullptr) {
    std::string table = dir + "/reelbook.dbf";
    NewTable(table);
    AppendAll(discs);
    sqlite3* db = SqliteTable(dir + "/bench.sqlite", discs, false);

    // Each build starts without the index file, as SQLite's starts after
    // DROP INDEX: a build over the unchanged index that is there is the
    // cheaper job of the rebuild line.
    auto makeIndex = [&](bool fresh) {
        xb::Set_Index_To("");
        if (fresh) fs::remove("VideoTitle.ndx");
        bench::Stopwatch w;
        xb::MakeIndex("VideoTitle.ndx", "UPPER(TITLE)");
        double s = w.Seconds();
        bench::Check("MakeIndex");
        return s;
    };
    Pair build;
    build.ours = bench::BestOf(3, [&] { return makeIndex(true); });
    build.sqlite = bench::BestOf(3, [&] {
        bench::Exec(db, "DROP INDEX IF EXISTS t");
        bench::Stopwatch w;
        bench::Exec(db, "CREATE INDEX t ON discs(upper(title))");
        return w.Seconds();
    });
    bench::PrintLine(buildName, build.ours, build.sqlite);
    if (rebuildName != nullptr) {
        Pair rebuild;
        rebuild.ours = bench::BestOf(3, [&] { return makeIndex(false); });
        rebuild.sqlite = bench::BestOf(3, [&] {
            bench::Stopwatch w;
            bench::Exec(db, "REINDEX t");
            return w.Seconds();
        });
        bench::PrintLine(rebuildName, rebuild.ours, rebuild.sqlite);
    }

    std::vector<std::string> upper;
    upper.reserve(discs.size());
    for (const bench::Disc& d : discs) upper.push_back(xb::UpperCase(d.title));
    size_t count = std::min<size_t>(discs.size(), 100000);
    xb::Set_Index_To("VideoTitle.ndx");
    bench::Check("Set_Index_To");
    Pair seek;
    seek.ours = bench::BestOf(3, [&] {
        bench::Stopwatch w;
        size_t found = 0;
        for (size_t i = 0; i < count; ++i) found += xb::Find(upper[(i * 7919) % discs.size()]) ? 1 : 0;
        double s = w.Seconds();
        if (found != count) std::fprintf(stderr, "Find missed %zu titles\n", count - found);
        return s;
    });
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT rowid, title, genre, location FROM discs WHERE upper(title) = ?", -1, &select,
                       nullptr);
    seek.sqlite = bench::BestOf(3, [&] {
        bench::Stopwatch w;
        bench::Exec(db, "BEGIN");
        size_t found = 0;
        for (size_t i = 0; i < count; ++i) {
            const std::string& t = upper[(i * 7919) % discs.size()];
            sqlite3_bind_text(select, 1, t.c_str(), static_cast<int>(t.size()), SQLITE_STATIC);
            if (sqlite3_step(select) == SQLITE_ROW) ++found;
            sqlite3_reset(select);
        }
        bench::Exec(db, "COMMIT");
        return w.Seconds();
    });
    sqlite3_finalize(select);
    bench::PrintLine(seekName, seek.ours, seek.sqlite);
    if (scanName != nullptr) WalkInOrder(db, discs.size(), scanName);
    sqlite3_close(db);
    xb::CloseAll();
}

void AppendIndexed(const std::string& dir, const std::vector<bench::Disc>& discs) {
    Pair p;
    p.ours = bench::BestOf(3, [&] {
        NewTable(dir + "/append.dbf");
        xb::MakeIndex("at.ndx", "UPPER(TITLE)");
        xb::MakeIndex("al.ndx", "UPPER(LOCATION)");
        xb::Set_Index_To("at.ndx al.ndx");
        bench::Check("indexes");
        bench::Stopwatch w;
        AppendAll(discs);
        xb::CloseAll();
        return w.Seconds();
    });
    p.sqlite = bench::BestOf(3, [&] {
        sqlite3* db = SqliteTable(dir + "/append.sqlite", {}, true);
        bench::Stopwatch w;
        bench::InsertDiscs(db, "discs", discs);
        double s = w.Seconds();
        sqlite3_close(db);
        return s;
    });
    bench::PrintLine("append_indexed", p.ours, p.sqlite);
}

// A walk of every record in title order: ours through the controlling
// index of the current area, SQLite through its index t.
void WalkInOrder(sqlite3* db, size_t records, const char* name) {
    Pair p;
    p.ours = bench::BestOf(3, [&] {
        bench::Stopwatch w;
        size_t n = 0;
        xb::GoTop();
        while (!xb::dEOF()) {
            ++n;
            xb::SKIP(1);
        }
        double s = w.Seconds();
        if (n != records) std::fprintf(stderr, "scan saw %zu records\n", n);
        return s;
    });
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT title, genre, location FROM discs ORDER BY upper(title)", -1, &select, nullptr);
    p.sqlite = bench::BestOf(3, [&] {
        bench::Stopwatch w;
        size_t n = 0;
        while (sqlite3_step(select) == SQLITE_ROW) ++n;
        sqlite3_reset(select);
        double s = w.Seconds();
        if (n != records) std::fprintf(stderr, "sqlite scan saw %zu records\n", n);
        return s;
    });
    sqlite3_finalize(select);
    bench::PrintLine(name, p.ours, p.sqlite);
}

void OrderedScan(const std::string& dir, const std::vector<bench::Disc>& discs) {
    NewTable(dir + "/reelbook.dbf");
    AppendAll(discs);
    xb::Index_On("UPPER(TITLE)", "VideoTitle.ndx");
    bench::Check("Index_On");
    sqlite3* db = SqliteTable(dir + "/bench.sqlite", discs, true);
    WalkInOrder(db, discs.size(), "ordered_scan");
    sqlite3_close(db);
    xb::CloseAll();
}

}  // namespace

int main() {
    xb::InstallExpressionEngine();
    xb::InstallIndexEngine();
    xb::SetErrorTrap(false);
    std::string dir = (fs::temp_directory_path() / ("index_bench_" + std::to_string(::getpid()))).string();
    fs::create_directories(dir);
    std::vector<bench::Disc> discs = bench::MakeDiscs(100000);
    BuildAndSeek(dir, discs, "index_build", "index_rebuild", "seek");
    AppendIndexed(dir, discs);
    OrderedScan(dir, discs);
    std::vector<bench::Disc> million = bench::MakeDiscs(1000000);
    BuildAndSeek(dir, million, "index_build_1m", nullptr, "seek_1m", "ordered_scan_1m");
    fs::remove_all(dir);
    return 0;
}
