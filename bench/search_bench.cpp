// Finding discs by words typed in any order (the Find panel, `search`)
// against SQLite with an FTS5 prefix index over the same rows, in the same
// run: a batch of typed prefixes of one to three words, made from the
// catalogue's own titles and genres, each answered with its whole ranked
// list of discs (title matches first, then by title).
//
// Both sides build their structures before the clock starts: ours is made by
// the catalogue's load, which `startup` in app_bench times. SQLite gets the
// same typed words, folded and with a leading article dropped as ours reads
// them, and a column holding our title order.
//
//   search_words                   200 searches over 100,000 discs
//   search_words_query_median      the median search of that batch
//   search_words_1m                the same batch over 1,000,000 discs
//   search_words_1m_query_median
// and, per size, the number of discs all searches listed on each side.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_common.h"
#include "catalogue.h"
#include "engine_init.h"
#include "word_search.h"

namespace {

constexpr int kSearches = 200;

struct Timing {
    double total = 0;
    double median = 0;
    std::size_t discs = 0;   // listed by all searches together
};

double Median(std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

// Typed prefixes of one to three words, each word from the title or the
// genre of one disc, so that every search lists at least that disc.
std::vector<std::string> TypedSearches(const std::vector<bench::Disc>& discs) {
    std::vector<std::string> searches;
    unsigned long long seed = 0x2545F4914F6CDD1DULL;
    auto next = [&seed](unsigned bound) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<unsigned>(seed >> 33) % bound;
    };
    while (searches.size() < static_cast<std::size_t>(kSearches)) {
        const bench::Disc& disc = discs[next(static_cast<unsigned>(discs.size()))];
        const unsigned count = 1 + next(3);
        std::string typed;
        for (unsigned i = 0; i < count; ++i) {
            const std::vector<std::string> words = shelfmate::TextWords(next(4) == 0 ? disc.genre : disc.title);
            if (words.empty()) continue;
            const std::string& word = words[next(static_cast<unsigned>(words.size()))];
            if (!typed.empty()) typed += ' ';
            typed += word.substr(0, 1 + next(static_cast<unsigned>(word.size())));
        }
        if (!typed.empty()) searches.push_back(typed);
    }
    return searches;
}

Timing OursSearches(shelfmate::Catalogue& catalogue, const std::vector<std::string>& searches) {
    Timing timing;
    std::vector<double> each;
    unsigned long sum = 0;
    for (const std::string& typed : searches) {
        bench::Stopwatch clock;
        const shelfmate::WordMatches matches = catalogue.FindWords(typed);
        const shelfmate::WordIndex& index = catalogue.Words();
        for (const uint32_t place : matches.discs) sum += static_cast<unsigned long>(index.Disc(place).record);
        each.push_back(clock.Seconds());
        timing.discs += matches.discs.size();
    }
    for (double s : each) timing.total += s;
    timing.median = Median(each);
    if (sum == 0) std::fprintf(stderr, "search_words: nothing found\n");
    return timing;
}

sqlite3* MakeSqlite(const std::string& path, const std::vector<bench::Disc>& discs) {
    unlink(path.c_str());
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    bench::Exec(db, "PRAGMA journal_mode=WAL");
    bench::Exec(db, "PRAGMA synchronous=NORMAL");
    bench::Exec(db, "CREATE TABLE d(title TEXT, genre TEXT, location TEXT, sortkey TEXT)");
    bench::Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO d VALUES(?,?,?,?)", -1, &insert, nullptr);
    for (const bench::Disc& d : discs) {
        const std::string key = shelfmate::TitleSortKey(d.title);
        sqlite3_bind_text(insert, 1, d.title.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, d.genre.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, d.location.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    bench::Exec(db, "COMMIT");
    // Words folded as ours are; prefix indexes for typed words of one to
    // three letters.
    bench::Exec(db,
                "CREATE VIRTUAL TABLE f USING fts5(title, genre, location, content='d', content_rowid='rowid', "
                "prefix='1 2 3', tokenize='unicode61 remove_diacritics 2')");
    bench::Exec(db, "INSERT INTO f(f) VALUES('rebuild')");
    return db;
}

// Every typed word as a prefix: "w1"* AND "w2"*.
std::string MatchAll(const std::vector<std::string>& words) {
    std::string match;
    for (const std::string& w : words) match += (match.empty() ? "\"" : " AND \"") + w + "\"*";
    return match;
}

Timing SqliteSearches(sqlite3* db, const std::vector<std::string>& searches) {
    // The discs that match, those matched by their title alone first, then
    // by title and record.
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT d.rowid FROM f JOIN d ON d.rowid = f.rowid WHERE f MATCH ?1 "
                           "ORDER BY f.rowid NOT IN (SELECT rowid FROM f WHERE f MATCH ?2), d.sortkey, d.rowid",
                           -1, &query, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    Timing timing;
    std::vector<double> each;
    unsigned long sum = 0;
    for (const std::string& typed : searches) {
        bench::Stopwatch clock;
        const std::string all = MatchAll(shelfmate::QueryWords(typed));
        const std::string title = "title : (" + all + ")";
        sqlite3_bind_text(query, 1, all.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(query, 2, title.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(query) == SQLITE_ROW) {
            sum += static_cast<unsigned long>(sqlite3_column_int64(query, 0));
            ++timing.discs;
        }
        sqlite3_reset(query);
        each.push_back(clock.Seconds());
    }
    sqlite3_finalize(query);
    for (double s : each) timing.total += s;
    timing.median = Median(each);
    if (sum == 0) std::fprintf(stderr, "search_words: SQLite found nothing\n");
    return timing;
}

void Run(const char* name, std::size_t count, int runs) {
    const std::vector<bench::Disc> discs = bench::MakeDiscs(count);
    bench::MakeCatalogueTable("reelbook.dbf", discs);
    const std::vector<std::string> searches = TypedSearches(discs);
    Timing ours, theirs;
    {
        shelfmate::Catalogue catalogue;
        catalogue.Load();
        ours.total = 1e300;
        for (int i = 0; i < runs; ++i) {
            const Timing t = OursSearches(catalogue, searches);
            if (t.total < ours.total) ours = t;
        }
    }
    sqlite3* db = MakeSqlite(std::string(name) + ".sqlite", discs);
    theirs.total = 1e300;
    for (int i = 0; i < runs; ++i) {
        const Timing t = SqliteSearches(db, searches);
        if (t.total < theirs.total) theirs = t;
    }
    sqlite3_close(db);
    unlink((std::string(name) + ".sqlite").c_str());
    bench::PrintLine(name, ours.total, theirs.total);
    bench::PrintLine((std::string(name) + "_query_median").c_str(), ours.median, theirs.median);
    std::printf("%s_discs_listed ours %zu sqlite %zu\n", name, ours.discs, theirs.discs);
    std::fflush(stdout);
}

}  // namespace

// search_bench [NAME]: both sizes, or only the one named.
int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    xb::InitEngine();
    xb::SetErrorExceptions(true);
    if (only.empty() || only == "search_words") Run("search_words", 100000, 3);
    if (only.empty() || only == "search_words_1m") Run("search_words_1m", 1000000, 1);
    xb::EngineShutdown();
    return 0;
}
