// The catalogue's commands on a 100,000-disc catalogue against SQLite doing
// the same work on the same rows in the same run: start-up (both index
// builds and the walk that fills the genre and box lists), a keystroke in
// the search box (nearest title and a window of 25 rows), the two exports,
// the handheld import and Erase Deletes of every tenth disc (against a
// DELETE of the same rows and a VACUUM). Also the peak resident memory
// after start-up.
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bench_common.h"
#include "catalogue.h"
#include "dbf4.h"
#include "engine_init.h"
#include "handheld_import.h"
#include "html_list_export.h"
#include "phone_list_export.h"
#include "tzcommon.h"
#include "xbase.h"

namespace {

// Also the bound of MarkEveryTenth's loop; it matches the #RECCNT line that main writes for the
// import.
constexpr std::size_t kRecords = 100000;
constexpr int kKeystrokes = 10000;

// Unlinking first makes each call start from an empty table loaded with the same discs. SqlitePack
// calls this too, rebuilding the same file.
sqlite3* MakeSqlite(const std::vector<bench::Disc>& discs) {
    unlink("app_bench.sqlite");
    sqlite3* db = nullptr;
    sqlite3_open("app_bench.sqlite", &db);
    bench::Exec(db, "PRAGMA journal_mode=WAL");
    bench::Exec(db, "PRAGMA synchronous=NORMAL");
    bench::Exec(db, "CREATE TABLE t(title TEXT, genre TEXT, location TEXT)");
    bench::InsertDiscs(db, "t", discs);
    return db;
}

// Collects the rows of a statement.
std::size_t StepAll(sqlite3_stmt* statement, unsigned long* sum) {
    std::size_t rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement, 0);
        if (text != nullptr) *sum += text[0];
        ++rows;
    }
    sqlite3_reset(statement);
    return rows;
}

// The indexes are dropped before the clock, so every BestOf run builds both from scratch. The two
// DISTINCT queries stand in for the genre list and for the box list, which is the upper-cased
// first letter of each three-character location.
double SqliteStartup(sqlite3* db) {
    bench::Exec(db, "DROP INDEX IF EXISTS it");
    bench::Exec(db, "DROP INDEX IF EXISTS il");
    bench::Stopwatch clock;
    bench::Exec(db, "CREATE INDEX it ON t(upper(title))");
    bench::Exec(db, "CREATE INDEX il ON t(upper(location))");
    unsigned long sum = 0;
    sqlite3_stmt* genres = nullptr;
    sqlite3_prepare_v2(db, "SELECT DISTINCT genre FROM t WHERE genre <> ''", -1, &genres, nullptr);
    StepAll(genres, &sum);
    sqlite3_finalize(genres);
    sqlite3_stmt* boxes = nullptr;
    sqlite3_prepare_v2(db, "SELECT DISTINCT upper(substr(location,1,1)) FROM t WHERE length(location)=3", -1, &boxes,
                       nullptr);
    StepAll(boxes, &sum);
    sqlite3_finalize(boxes);
    return clock.Seconds();
}

// A view of 25 rows, as the grid asks for.
class WindowLink : public dataset::TDataLink {
public:
    // With 25 buffered rows, RecordCount after each search is at most 25.
    WindowLink() { SetBufferCount(25); }
};

// A fixed seed gives the same texts on every run and to both sides. Each text is a
// 1-to-full-length prefix of a start word, a blank and one lower-case letter; "night" cut to three
// letters gives "nig x".
std::vector<std::string> SearchTexts() {
    static const char* const kStarts[] = {"the", "night", "of", "return", "star", "last", "city", "dream",
                                          "blue", "river", "king", "secret", "summer", "winter", "ghost"};
    std::vector<std::string> texts;
    unsigned seed = 12345;
    for (int i = 0; i < kKeystrokes; ++i) {
        seed = seed * 1103515245u + 12345u;
        std::string text = kStarts[(seed >> 16) % 15];
        text = text.substr(0, 1 + (seed >> 8) % text.size());
        text += ' ';
        text += static_cast<char>('a' + (seed >> 4) % 26);
        texts.push_back(text);
    }
    return texts;
}

// The link is attached before the clock and detached before returning. A zero sum is reported, so
// that searches finding no rows show up.
double OursKeystrokes(shelfmate::Catalogue& catalogue, const std::vector<std::string>& texts) {
    dataset::TDataSource source;
    source.SetDataSet(&catalogue.Table());
    WindowLink link;
    link.SetDataSource(&source);
    unsigned long sum = 0;
    bench::Stopwatch clock;
    for (const std::string& text : texts) {
        catalogue.Search(text);
        sum += static_cast<unsigned long>(link.RecordCount());
    }
    const double seconds = clock.Seconds();
    link.SetDataSource(nullptr);
    if (sum == 0) std::fprintf(stderr, "keystroke: no rows\n");
    return seconds;
}

double SqliteKeystrokes(sqlite3* db, const std::vector<std::string>& texts) {
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT title, genre, location FROM t WHERE upper(title) >= ? ORDER BY upper(title) LIMIT 25",
                       -1, &query, nullptr);
    unsigned long sum = 0;
    bench::Stopwatch clock;
    for (const std::string& text : texts) {
        // Only ASCII letters are upper-cased, to compare against the index on upper(title). ">="
        // with LIMIT 25 gives the nearest title and the 24 after it.
        std::string upper = text;
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        // SQLITE_TRANSIENT makes SQLite copy the text, since `upper` changes each iteration.
        sqlite3_bind_text(query, 1, upper.c_str(), -1, SQLITE_TRANSIENT);
        sum += StepAll(query, &sum);
    }
    const double seconds = clock.Seconds();
    sqlite3_finalize(query);
    return seconds;
}

// The same lines the exports write, from SQLite with stdio.
double SqliteExport(sqlite3* db, bool html) {
    // The clock also covers preparing the query and opening the file.
    bench::Stopwatch clock;
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db, "SELECT rtrim(title), rtrim(genre), rtrim(location) FROM t ORDER BY upper(title)", -1,
                       &query, nullptr);
    // Binary mode writes the "\r\n" endings unchanged.
    FILE* out = std::fopen(html ? "sqlite.html" : "sqlite.txt", "wb");
    if (html)
        std::fprintf(out, "December 14, 2026.<P>\r\nTotal Videos: 100000\r\n<Table Width=\"100%%\" Align=\"left\" "
                          "Border=1><Caption >Pellham Family Video List</Caption>\r\n"
                          "<TR><TH>TITLE</TH><TH>GENRE</TH><TH>LOCATION</TH></TR>\r\n");
    else
        std::fputs("TITLE\tGENRE\tLOCATION\r\n", out);
    while (sqlite3_step(query) == SQLITE_ROW) {
        const char* title = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
        const char* genre = reinterpret_cast<const char*>(sqlite3_column_text(query, 1));
        const char* location = reinterpret_cast<const char*>(sqlite3_column_text(query, 2));
        if (html)
            std::fprintf(out, "<TR><TD>%s</TD><TD>%s</TD><TD>%s</TD></TR>\r\n", title, genre, location);
        else
            std::fprintf(out, "%s\t%s\t%s\r\n", *title ? title : " ", genre, location);
    }
    if (html) std::fputs("</Table>\r\n", out);
    std::fclose(out);
    sqlite3_finalize(query);
    return clock.Seconds();
}

// Builds 30 comma-separated fields, all "0" except the quoted title in field 3, the quoted genre
// in field 5 and the location in fields 15 and 29. The count matches the "#FLDCNT:30" header.
std::string ExportLine(const bench::Disc& d) {
    std::vector<std::string> values(30, "0");
    values[3] = "\"" + d.title + "\"";
    values[5] = "\"" + d.genre + "\"";
    values[15] = d.location;
    values[29] = d.location;
    std::string line;
    for (const std::string& v : values) line += (line.empty() ? "" : ",") + v;
    return line;
}

double SqliteImport(const std::vector<std::string>& lines) {
    unlink("import.sqlite");
    sqlite3* db = nullptr;
    sqlite3_open("import.sqlite", &db);
    bench::Exec(db, "CREATE TABLE t(title TEXT, genre TEXT, location TEXT)");
    // The import leaves the catalogue with both indexes, so SQLite keeps
    // the same two indexes while it inserts.
    bench::Exec(db, "CREATE INDEX it ON t(upper(title))");
    bench::Exec(db, "CREATE INDEX il ON t(upper(location))");
    bench::Stopwatch clock;
    // The file is read inside the clock, as LoadTextLines is on the catalogue's side.
    std::vector<std::string> read = shelfmate::LoadTextLines("ReelbookMain.cdb");
    bench::Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?)", -1, &insert, nullptr);
    shelfmate::ImportGrid grid;
    grid.SetRowCount(30);
    for (const std::string& line : read) {
        // Skips the header lines, which start with '#'.
        if (line[0] == '#') continue;
        shelfmate::SplitCommaText(line, grid);
        // Only fields 3, 5 and 15 are kept, the ones ExportLine filled with title, genre and
        // location.
        const std::string title = grid.Value(3), genre = grid.Value(5), location = grid.Value(15);
        sqlite3_bind_text(insert, 1, title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, genre.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, location.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    bench::Exec(db, "COMMIT");
    const double seconds = clock.Seconds();
    sqlite3_close(db);
    (void)lines;
    return seconds;
}

// Every tenth disc marked for deletion, in the table file itself.
void MarkEveryTenth(const std::string& path) {
    // Opens the existing file for reading and writing, so only the written bytes change. A '*'
    // goes at offset 129 + i × 93 for i = 0, 10, 20, …: the first at 129, the next at 1059.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    for (std::size_t i = 0; i < kRecords; i += 10) {
        file.seekp(static_cast<std::streamoff>(129 + i * 93));
        file.put('*');
    }
}

// Each run gets a fresh database with both indexes built before the clock. The DELETE takes the
// rows with rowid 1, 11, 21, …, and the VACUUM is timed with it.
double SqlitePack(const std::vector<bench::Disc>& discs) {
    sqlite3* db = MakeSqlite(discs);
    bench::Exec(db, "CREATE INDEX it ON t(upper(title))");
    bench::Exec(db, "CREATE INDEX il ON t(upper(location))");
    bench::Stopwatch clock;
    bench::Exec(db, "DELETE FROM t WHERE (rowid - 1) % 10 = 0");
    bench::Exec(db, "VACUUM");
    const double seconds = clock.Seconds();
    sqlite3_close(db);
    return seconds;
}

}  // namespace

// app_bench [NAME]: all lines, or only the one named (for profiling).
int main(int argc, char** argv) {
    // An optional name runs just that benchmark; no argument runs all of them.
    const std::string only = argc > 1 ? argv[1] : "";
    auto wanted = [&](const char* name) { return only.empty() || only == name; };
    xb::InitEngine();
    // Set before any table is made or loaded.
    xb::SetErrorExceptions(true);
    const std::vector<bench::Disc> discs = bench::MakeDiscs(kRecords);
    bench::MakeCatalogueTable("reelbook.dbf", discs);
    sqlite3* db = MakeSqlite(discs);

    long peakKb = 0;
    if (wanted("startup")) {
    // Each run loads a new catalogue. peakKb comes from ru_maxrss, which the division by 1024
    // treats as kilobytes. It is the process peak so far, so it includes the disc list and the
    // SQLite database already built.
    const double oursStartup = bench::BestOf(3, [&] {
        bench::Stopwatch clock;
        shelfmate::Catalogue catalogue;
        catalogue.Load();
        const double seconds = clock.Seconds();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        peakKb = usage.ru_maxrss;
        return seconds;
    });
    bench::PrintLine("startup", oursStartup, bench::BestOf(3, [&] { return SqliteStartup(db); }));
    std::printf("startup_peak_rss %.1f MB\n", static_cast<double>(peakKb) / 1024.0);
    }

    // Built once, so that both sides search the same strings.
    const std::vector<std::string> texts = SearchTexts();
    if (wanted("keystroke") || wanted("export_txt") || wanted("export_html")) {
        // One loaded catalogue serves the keystroke test and both exports.
        shelfmate::Catalogue catalogue;
        catalogue.Load();
        if (wanted("keystroke"))
        bench::PrintLine("keystroke", bench::BestOf(3, [&] { return OursKeystrokes(catalogue, texts); }),
                         bench::BestOf(3, [&] { return SqliteKeystrokes(db, texts); }));
        if (wanted("export_txt"))
        bench::PrintLine("export_txt", bench::BestOf(3, [&] {
                             bench::Stopwatch clock;
                             shelfmate::ExportPhoneList(catalogue.Table());
                             return clock.Seconds();
                         }),
                         bench::BestOf(3, [&] { return SqliteExport(db, false); }));
        if (wanted("export_html"))
        bench::PrintLine("export_html", bench::BestOf(3, [&] {
                             bench::Stopwatch clock;
                             shelfmate::ExportHtmlList(catalogue.Table(), "videos.html");
                             return clock.Seconds();
                         }),
                         bench::BestOf(3, [&] { return SqliteExport(db, true); }));
    }

    if (wanted("import")) {
    // The header lines come first, then one ExportLine per disc. The inner block closes the file
    // before any timing starts.
    std::vector<std::string> lines = {"#FLDCNT:30", "#RECCNT:100000"};
    for (const bench::Disc& d : discs) lines.push_back(ExportLine(d));
    {
        std::ofstream file("ReelbookMain.cdb", std::ios::binary);
        for (const std::string& line : lines) file << line << "\r\n";
    }
    // Loading the catalogue stays outside the clock; reading the lines and running the import are
    // timed.
    const double oursImport = bench::BestOf(3, [&] {
        shelfmate::Catalogue catalogue;
        catalogue.Load();
        bench::Stopwatch clock;
        shelfmate::HandheldImport import(catalogue);
        import.lines = shelfmate::LoadTextLines("ReelbookMain.cdb");
        import.Run();
        return clock.Seconds();
    });
    bench::PrintLine("import", oursImport, bench::BestOf(3, [&] { return SqliteImport(lines); }));
    }
    if (wanted("pack")) {
        const double oursPack = bench::BestOf(3, [&] {
            // The table is rebuilt and marked on each run, outside the clock, because EraseDeletes
            // changes the file.
            bench::MakeCatalogueTable("reelbook.dbf", discs);
            MarkEveryTenth("reelbook.dbf");
            shelfmate::Catalogue catalogue;
            catalogue.Load();
            bench::Stopwatch clock;
            if (!catalogue.EraseDeletes()) std::fprintf(stderr, "pack: failed\n");
            return clock.Seconds();
        });
        // The shared connection is closed before SqlitePack rebuilds app_bench.sqlite. It is set
        // to null so that the final close is skipped.
        sqlite3_close(db);
        db = nullptr;
        bench::PrintLine("pack", oursPack, bench::BestOf(3, [&] { return SqlitePack(discs); }));
    }
    if (db != nullptr) sqlite3_close(db);
    xb::EngineShutdown();
    return 0;
}
