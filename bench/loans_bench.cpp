// Loans on a 100,000-disc catalogue.
//
//   loans_startup ours <s> noloans <s> ratio <r>
//     the start-up with 5,000 loans (1,000 of them open) read, linked to
//     their discs and asked for the lent markers of the grid's first rows
//     and of the box map, against the same start-up without loans;
//   lend_return ours <s> sqlite <s> ratio <r>
//     one disc lent and returned, each synced to the disk before it returns,
//     against SQLite's INSERT and UPDATE of a loan row, each in its own
//     transaction with synchronous=FULL (WAL journal), repeated;
//   lend_return_floor ours <s> floor <s> ratio <r>
//     the same lend and return against the same writes and syncs (two a
//     cycle) made with bare system calls.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_common.h"
#include "box_map.h"
#include "catalogue.h"
#include "engine_init.h"
#include "loans.h"
#include "write_replay.h"
#include "xbase.h"

namespace {

constexpr std::size_t kDiscs = 100000;
constexpr int kLoans = 5000;
constexpr int kOpenLoans = 1000;
constexpr int kGridRows = 25;
constexpr int kCycles = 100;

// 5,000 loans of spread-out discs, the last 1,000 still open, written
// straight through the engine (as another program could).
void MakeLoans(const std::vector<bench::Disc>& discs) {
    unlink(shelfmate::kLoansFile);
    auto date = [](char type, int length) {
        xb::FieldDescriptor f = bench::CharField("", length);
        f.type = type;
        return f;
    };
    std::vector<xb::FieldDescriptor> fields = {bench::CharField("TITLE", 50), bench::CharField("LOCATION", 12),
                                               bench::CharField("BORROWER", 40), date('D', 8), date('D', 8),
                                               date('D', 8), bench::CharField("NOTE", 100), date('N', 9)};
    fields[3].name = "LENT";
    fields[4].name = "DUE";
    fields[5].name = "RETURNED";
    fields[7].name = "DISC";
    xb::CreateDbf(shelfmate::kLoansFile, fields);
    bench::Check("CreateDbf");
    xb::USE(std::string(shelfmate::kLoansFile) + " EXCLUSIVE");
    const bool century = xb::SetCentury(true);
    for (int i = 0; i < kLoans; ++i) {
        const std::size_t record = (static_cast<std::size_t>(i) * 7919u) % discs.size() + 1;
        const bench::Disc& disc = discs[record - 1];
        const shelfmate::LoanDate lent = shelfmate::LoanDate{2020, 1, 1}.AddDays(i / 5);
        auto stored = [](const shelfmate::LoanDate& d) {
            std::string iso = d.Iso();
            return xb::FromDtos(iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2));
        };
        xb::ClearRecord();
        xb::SetFieldText(1, disc.title);
        xb::SetFieldText(2, disc.location);
        xb::SetFieldText(3, "Borrower " + std::to_string(i % 60));
        xb::SetFieldText(4, stored(lent));
        xb::SetFieldText(5, stored(lent.AddDays(14)));
        if (i < kLoans - kOpenLoans) xb::SetFieldText(6, stored(lent.AddDays(10)));
        xb::SetFieldNumber(8, static_cast<double>(record));
        xb::Append();
    }
    xb::SetCentury(century);
    bench::Check("making the loans");
    xb::CloseAll();
}

// What the window does at start with the catalogue open: the loans read and
// linked, the grid's first rows and the box map marked.
double Startup(bool withLoans) {
    bench::Stopwatch clock;
    shelfmate::Catalogue catalogue;
    catalogue.Load();
    std::size_t marked = 0;
    if (withLoans) {
        shelfmate::Loans loans(catalogue);
        if (!loans.Open()) {
            std::fprintf(stderr, "loans: %s\n", loans.Problem().c_str());
            std::exit(1);
        }
        loans.FollowCatalogue();
        tz::TTzDbf& table = catalogue.Table();
        table.GoTop();
        for (int row = 0; row < kGridRows && !table.dEOF(); ++row, table.Skip(1))
            marked += loans.OpenLoanOf(table.RecNo()) != nullptr;
        shelfmate::BoxMap map = shelfmate::ComputeBoxMap(table);
        shelfmate::MarkLentSlots(map, loans.LentDiscs());
        for (const shelfmate::Box& box : map.boxes) marked += static_cast<std::size_t>(box.lent);
        if (marked == 0) std::fprintf(stderr, "loans_startup: nothing lent\n");
    } else {
        shelfmate::BoxMap map = shelfmate::ComputeBoxMap(catalogue.Table());
        marked += map.boxes.size();
    }
    return clock.Seconds();
}

// The seconds of the cycles; *floor gets those of the same writes and syncs
// made with bare system calls.
double OursLendReturn(double* floor) {
    shelfmate::Catalogue catalogue;
    catalogue.Load();
    shelfmate::Loans loans(catalogue);
    loans.Open();
    const shelfmate::LoanDate today = shelfmate::Today();
    std::vector<int32_t> free;
    for (int32_t disc = 50000; static_cast<int>(free.size()) < kCycles; ++disc)
        if (loans.OpenLoanOf(disc) == nullptr) free.push_back(disc);
    bench::WriteRecorder recorder({shelfmate::kLoansFile});
    recorder.Start();
    bench::Stopwatch clock;
    for (const int32_t disc : free) {
        loans.Lend(disc, {"Ann", today, today.AddDays(14), ""});
        loans.Return(disc, today);
    }
    const double seconds = clock.Seconds();
    recorder.Stop();
    if (recorder.Syncs() != 2 * static_cast<std::size_t>(kCycles))
        std::fprintf(stderr, "lend_return: %zu syncs for %d cycles\n", recorder.Syncs(), kCycles);
    *floor = recorder.Replay();
    return seconds;
}

double SqliteLendReturn() {
    unlink("loans_bench.sqlite");
    unlink("loans_bench.sqlite-wal");
    sqlite3* db = nullptr;
    sqlite3_open("loans_bench.sqlite", &db);
    bench::Exec(db, "PRAGMA journal_mode=WAL");
    bench::Exec(db, "PRAGMA synchronous=FULL");
    bench::Exec(db,
                "CREATE TABLE loans(title TEXT, location TEXT, borrower TEXT, lent TEXT, due TEXT, returned TEXT, "
                "note TEXT)");
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO loans VALUES(?, ?, 'Ann', '2026-01-01', '2026-01-15', NULL, '')", -1, &insert,
                       nullptr);
    sqlite3_prepare_v2(db, "UPDATE loans SET returned = '2026-01-10' WHERE rowid = ?", -1, &update, nullptr);
    bench::Stopwatch clock;
    for (int i = 0; i < kCycles; ++i) {
        const std::string title = "Disc " + std::to_string(i);
        sqlite3_bind_text(insert, 1, title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, "A01", -1, SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE) std::fprintf(stderr, "sqlite insert failed\n");
        sqlite3_reset(insert);
        sqlite3_bind_int64(update, 1, sqlite3_last_insert_rowid(db));
        if (sqlite3_step(update) != SQLITE_DONE) std::fprintf(stderr, "sqlite update failed\n");
        sqlite3_reset(update);
    }
    const double seconds = clock.Seconds();
    sqlite3_finalize(insert);
    sqlite3_finalize(update);
    sqlite3_close(db);
    return seconds;
}

}  // namespace

int main() {
    xb::InitEngine();
    xb::SetErrorExceptions(true);
    const std::vector<bench::Disc> discs = bench::MakeDiscs(kDiscs);
    bench::MakeCatalogueTable(shelfmate::kCatalogueFile, discs);

    MakeLoans(discs);
    // Taken in turns, so that a busy moment of the machine weighs on both.
    double withLoans = 1e300, noLoans = 1e300, ours = 1e300, sqlite = 1e300, floor = 1e300;
    for (int run = 0; run < 15; ++run) {
        noLoans = std::min(noLoans, Startup(false));
        withLoans = std::min(withLoans, Startup(true));
    }
    std::printf("loans_startup ours %.4f noloans %.4f ratio %.2f\n", withLoans, noLoans, withLoans / noLoans);
    std::fflush(stdout);
    for (int run = 0; run < 7; ++run) {
        double runFloor = 0;
        ours = std::min(ours, OursLendReturn(&runFloor));
        floor = std::min(floor, runFloor);
        sqlite = std::min(sqlite, SqliteLendReturn());
    }
    bench::PrintLine("lend_return", ours, sqlite);
    bench::PrintFloorLine("lend_return", ours, floor);
    xb::EngineShutdown();
    return 0;
}
