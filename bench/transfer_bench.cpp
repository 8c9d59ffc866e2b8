// Importing 100,000 discs into an empty catalogue, from CSV and from a
// zipped Tellico collection: reading and checking every row, planning the
// free slots, writing the new table beside the old one, syncing it,
// renaming it into place and loading the catalogue again (both indexes
// rebuilt), so that the discs are on disk and searchable at the end.
// Against SQLite reading the same rows as CSV and inserting them in one
// transaction into a table with the same two indexes, its commit synced
// (the default rollback journal, synchronous FULL).
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench_common.h"
#include "catalogue.h"
#include "csv_export.h"
#include "csv_import.h"
#include "engine_init.h"
#include "transfer_apply.h"
#include "write_replay.h"
#ifdef BENCH_TELLICO
#include <QByteArray>
#include <QXmlStreamReader>

#include "tellico_export.h"
#include "tellico_import.h"
#include "tellico_zip.h"
#endif

namespace {

constexpr std::size_t kRecords = 100000;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Our import of `file` into an empty catalogue, as import-csv and
// import-tellico run it. With floor, *floor gets the seconds of the same
// files made, written, synced and renamed with bare system calls (the
// seconds returned then count the recording too).
double Ours(const shelfmate::Importer& importer, const std::string& file, double* floor = nullptr) {
    unlink("reelbook.dbf");
    shelfmate::Catalogue catalogue;
    catalogue.Load();
    std::optional<bench::WriteRecorder> recorder;
    if (floor != nullptr) {
        recorder.emplace(std::vector<std::string>{"reelbook.dbf", "VideoTitle.ndx", "videolocation.ndx"}, ".");
        recorder->Start();
    }
    bench::Stopwatch clock;
    shelfmate::ImportReading reading = shelfmate::ReadImportFile(importer, file, shelfmate::ImportLimits{});
    if (!reading.error.empty() || reading.discs.size() != kRecords) {
        std::fprintf(stderr, "import of %s: %s (%zu rows)\n", file.c_str(), reading.error.c_str(),
                     reading.discs.size());
        std::exit(1);
    }
    const shelfmate::ImportPlan plan =
        shelfmate::PlanImport(shelfmate::ReadCatalogue(catalogue), std::move(reading), shelfmate::ImportOptions{});
    shelfmate::ApplyImport(catalogue, plan);
    const double seconds = clock.Seconds();
    if (recorder) {
        recorder->Stop();
        *floor = recorder->Replay();
    }
    if (catalogue.Table().RecCount() != static_cast<int32_t>(kRecords)) {
        std::fprintf(stderr, "import of %s left %d discs\n", file.c_str(), catalogue.Table().RecCount());
        std::exit(1);
    }
    return seconds;
}

// One CSV record split into fields (commas, double quotes doubled inside).
void SplitCsv(const std::string& text, std::size_t& at, std::vector<std::string>& fields) {
    fields.clear();
    std::string field;
    bool quoted = false;
    while (at < text.size()) {
        const char c = text[at++];
        if (quoted) {
            if (c == '"' && at < text.size() && text[at] == '"') field += '"', ++at;
            else if (c == '"') quoted = false;
            else field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(std::move(field));
            field.clear();
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && at < text.size() && text[at] == '\n') ++at;
            break;
        } else {
            field += c;
        }
    }
    fields.push_back(std::move(field));
}

double Sqlite(const std::string& file) {
    unlink("transfer.sqlite");
    unlink("transfer.sqlite-journal");
    sqlite3* db = nullptr;
    sqlite3_open("transfer.sqlite", &db);
    bench::Exec(db, "PRAGMA synchronous=FULL");
    bench::Exec(db, "CREATE TABLE t(title TEXT, genre TEXT, location TEXT)");
    bench::Exec(db, "CREATE INDEX it ON t(upper(title))");
    bench::Exec(db, "CREATE INDEX il ON t(upper(location))");
    bench::Stopwatch clock;
    const std::string text = ReadAll(file);
    bench::Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?)", -1, &insert, nullptr);
    std::vector<std::string> fields;
    std::size_t at = 0;
    SplitCsv(text, at, fields);   // the header
    std::size_t rows = 0;
    while (at < text.size()) {
        SplitCsv(text, at, fields);
        fields.resize(3);
        for (int i = 0; i < 3; ++i)
            sqlite3_bind_text(insert, i + 1, fields[static_cast<std::size_t>(i)].c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
        ++rows;
    }
    sqlite3_finalize(insert);
    bench::Exec(db, "COMMIT");
    const double seconds = clock.Seconds();
    sqlite3_close(db);
    if (rows != kRecords) {
        std::fprintf(stderr, "sqlite read %zu rows\n", rows);
        std::exit(1);
    }
    return seconds;
}

#ifdef BENCH_TELLICO
// What the Tellico import cannot do without: the file read, its collection
// unpacked 32 KB at a time as the import unpacks it, and every token of the
// XML passed through Qt's stream reader; nothing looked at, nothing kept.
double TellicoFloor(const std::string& file) {
    bench::Stopwatch clock;
    const std::string archive = ReadAll(file);
    std::string error;
    shelfmate::ZipMemberStream member;
    if (!member.Open(archive, {"tellico.xml"}, shelfmate::ImportLimits{}, error)) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), error.c_str());
        std::exit(1);
    }
    QXmlStreamReader reader;
    std::size_t tokens = 0;
    std::vector<char> inflated(std::size_t{32} << 10);
    for (std::int64_t got; (got = member.Read(inflated.data(), inflated.size(), error)) > 0;) {
        reader.addData(QByteArray(inflated.data(), static_cast<qsizetype>(got)));
        while (reader.readNext() != QXmlStreamReader::Invalid) ++tokens;
    }
    const double seconds = clock.Seconds();
    if (reader.error() != QXmlStreamReader::PrematureEndOfDocumentError || tokens < kRecords) {
        std::fprintf(stderr, "%s: the XML did not read to its end\n", file.c_str());
        std::exit(1);
    }
    return seconds;
}
#endif

}  // namespace

// transfer_bench [NAME]: both lines, or only the one named.
int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    auto wanted = [&](const char* name) { return only.empty() || only == name; };
    xb::InitEngine();
    xb::SetErrorExceptions(true);

    // The same discs as the other benchmarks, in UTF-8 as a spreadsheet
    // would hold them.
    shelfmate::ExportCatalogue discs;
    int32_t record = 0;
    for (const bench::Disc& d : bench::MakeDiscs(kRecords))
        discs.discs.push_back({++record, d.title, d.genre, d.location, false});
    WriteAll("discs.csv", shelfmate::CsvExporter().Write(discs, {}));

    if (wanted("import_csv"))
        bench::PrintLine("import_csv", bench::BestOf(3, [] { return Ours(shelfmate::CsvImporter(), "discs.csv"); }),
                         bench::BestOf(3, [] { return Sqlite("discs.csv"); }));
#ifdef BENCH_TELLICO
    if (wanted("import_tellico")) {
        WriteAll("discs.tc", shelfmate::TellicoExporter().Write(discs, {}));
        // Qt's tokenizer alone takes much of SQLite's time: the import also
        // against its floor, the unpacking and tokenizing it is built on
        // plus the files it leaves (the table and both indexes) made,
        // written, synced and renamed with bare system calls. The runs
        // that record the writes are not the ones timed: keeping the bytes
        // costs memory of its own.
        const double ours = bench::BestOf(3, [] { return Ours(shelfmate::TellicoImporter(), "discs.tc"); });
        bench::PrintLine("import_tellico", ours, bench::BestOf(3, [] { return Sqlite("discs.csv"); }));
        const double writes = bench::BestOf(3, [] {
            double replay = 0;
            Ours(shelfmate::TellicoImporter(), "discs.tc", &replay);
            return replay;
        });
        const double floor = bench::BestOf(3, [] { return TellicoFloor("discs.tc"); }) + writes;
        bench::PrintFloorLine("import_tellico", ours, floor);
    }
#endif
    xb::EngineShutdown();
    return 0;
}
