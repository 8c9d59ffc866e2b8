// The box map of a 100,000-disc catalogue against SQLite computing the same
// counts per box (used, free, conflicts, first free slot) with one GROUP BY
// query over the same rows, folded per box. The map also keeps every title
// of every slot, reads the multi-disc locations and lists the unreadable
// ones; SQLite only counts. Ours is what the window pays after every save
// while the "Box Map" page is shown.
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_common.h"
#include "box_map.h"
#include "catalogue.h"
#include "dbf4.h"
#include "engine_init.h"
#include "tzcommon.h"

namespace {

constexpr std::size_t kRecords = 100000;

struct BoxCounts {
    int used = 0;
    int conflicts = 0;
    int firstFree = 0;
    bool operator==(const BoxCounts&) const = default;
};
using Counts = std::array<BoxCounts, 26>;

Counts OursCounts(const shelfmate::BoxMap& map) {
    Counts counts{};
    for (const shelfmate::Box& box : map.boxes)
        counts[static_cast<std::size_t>(box.letter - 'A')] = {box.used, box.conflicts, box.firstFree};
    return counts;
}

Counts SqliteCounts(sqlite3* db) {
    static sqlite3_stmt* query = nullptr;
    if (query == nullptr)
        sqlite3_prepare_v2(db,
                           "SELECT upper(substr(location, 1, 1)), CAST(substr(location, 2, 2) AS INTEGER), count(*) "
                           "FROM t WHERE location GLOB '[A-Za-z][0-9][0-9]' GROUP BY 1, 2 ORDER BY 1, 2",
                           -1, &query, nullptr);
    Counts counts{};
    std::array<int, 26> nextSlot{};
    nextSlot.fill(1);
    while (sqlite3_step(query) == SQLITE_ROW) {
        const unsigned char* box = sqlite3_column_text(query, 0);
        const int slot = sqlite3_column_int(query, 1);
        const int discs = sqlite3_column_int(query, 2);
        if (box == nullptr || box[0] < 'A' || box[0] > 'Z' || slot < 1) continue;
        const auto b = static_cast<std::size_t>(box[0] - 'A');
        BoxCounts& c = counts[b];
        ++c.used;
        if (discs > 1) ++c.conflicts;
        if (c.firstFree == 0 && slot > nextSlot[b]) c.firstFree = nextSlot[b];
        nextSlot[b] = slot + 1;
    }
    sqlite3_reset(query);
    for (std::size_t b = 0; b < 26; ++b)
        if (counts[b].used > 0 && counts[b].firstFree == 0 && nextSlot[b] <= shelfmate::kSmallBoxSlots)
            counts[b].firstFree = nextSlot[b];
    return counts;
}

}  // namespace

int main() {
    xb::InitEngine();
    xb::SetErrorExceptions(true);
    const std::vector<bench::Disc> discs = bench::MakeDiscs(kRecords);
    bench::MakeCatalogueTable(shelfmate::kCatalogueFile, discs);

    unlink("box_map_bench.sqlite");
    sqlite3* db = nullptr;
    sqlite3_open("box_map_bench.sqlite", &db);
    bench::Exec(db, "PRAGMA journal_mode=WAL");
    bench::Exec(db, "PRAGMA synchronous=NORMAL");
    bench::Exec(db, "CREATE TABLE t(title TEXT, genre TEXT, location TEXT)");
    bench::InsertDiscs(db, "t", discs);

    Counts ours{}, theirs{};
    double oursSeconds = 0;
    {
        shelfmate::Catalogue catalogue;
        catalogue.Load();
        oursSeconds = bench::BestOf(5, [&] {
            bench::Stopwatch clock;
            const shelfmate::BoxMap map = shelfmate::ComputeBoxMap(catalogue.Table());
            const double seconds = clock.Seconds();
            ours = OursCounts(map);
            return seconds;
        });
    }
    const double sqliteSeconds = bench::BestOf(5, [&] {
        bench::Stopwatch clock;
        theirs = SqliteCounts(db);
        return clock.Seconds();
    });
    if (ours != theirs) {
        std::fprintf(stderr, "box_map: the counts differ from SQLite's\n");
        return 1;
    }
    bench::PrintLine("box_map", oursSeconds, sqliteSeconds);
    sqlite3_close(db);
    xb::EngineShutdown();
    return 0;
}
