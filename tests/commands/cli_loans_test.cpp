// shelfmate-cli lend, return, loans and the box map's lent slots, run as a
// program in a temporary folder; and lends killed at random moments.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "dbf4.h"
#include "engine_fixture.h"
#include "loans.h"
#include "xbase.h"

namespace {

using CliRun = xbtest::ProcessRun;

// Runs the program in `dir` through the shared helper, which returns its status and both outputs.
CliRun Cli(const std::string& dir, const std::vector<std::string>& args) {
    return xbtest::Run(SHELFMATE_CLI, dir, args);
}

class CliLoansTest : public xbtest::EngineTest {
protected:
    // A catalogue of `count` discs "Disc <n>" in slots A01, A02 ..., made
    // directly through the engine.
    void MakeCatalogue(int count) {
        // The catalogue is built with the engine, not the program, so many discs are made quickly.
        const std::string path = dir_.File("reelbook.dbf");
        xb::CreateDbf(path, {xbtest::FieldDef("TITLE", 'C', 50), xbtest::FieldDef("GENRE", 'C', 30),
                             xbtest::FieldDef("LOCATION", 'C', 12)});
        xb::USE(path + " EXCLUSIVE");
        for (int n = 1; n <= count; ++n) {
            char location[8];
            // Eighty slots to a box: n = 1 gives A01, n = 80 A80, n = 81 B01, n = 221 C61.
            std::snprintf(location, sizeof location, "%c%02d", 'A' + (n - 1) / 80, (n - 1) % 80 + 1);
            // Clearing first keeps one record's fields from carrying into the next append.
            xb::ClearRecord();
            xb::SetFieldText(1, "Disc " + std::to_string(n));
            xb::SetFieldText(2, "Drama");
            xb::SetFieldText(3, location);
            xb::Append();
        }
        // Closes the table before any command runs on the catalogue.
        xb::CloseAll();
    }

    // Runs loans with the given options, expects exit status 0 and returns the printed lines.
    std::string Loans(const std::vector<std::string>& options = {}) {
        std::vector<std::string> args = {"loans"};
        args.insert(args.end(), options.begin(), options.end());
        const CliRun run = Cli(dir_.Path(), args);
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }
};

TEST_F(CliLoansTest, LendReturnAndList) {
    MakeCatalogue(3);
    // A lend without --lent records today's date, so the expected lines are built from it.
    const std::string today = shelfmate::Today().Iso();
    EXPECT_EQ(Loans(), "");
    // A disc can be lent by its record number.
    EXPECT_EQ(Cli(dir_.Path(), {"lend", "2", "Ann", "--due", "2099-01-31", "--note", "in the blue bag"}).out,
              "lent 2 A02 to Ann\n");
    // Or by its location, in either case; the borrower's name is kept in UTF-8 on output.
    EXPECT_EQ(Cli(dir_.Path(), {"lend", "a03", "Ren\xC3\xA9", "--lent", "2020-01-01", "--due", "2020-01-15"}).out,
              "lent 3 A03 to Ren\xC3\xA9\n");
    // A loans line is location, title, borrower, date lent, date due and date returned, tab
    // separated, the last empty while the loan is open.
    EXPECT_EQ(Loans(), "A02\tDisc 2\tAnn\t" + today + "\t2099-01-31\t\n"
                       "A03\tDisc 3\tRen\xC3\xA9\t2020-01-01\t2020-01-15\t\n");
    // Only A03 is overdue: its due date has passed, A02's has not.
    EXPECT_EQ(Loans({"--overdue"}), "A03\tDisc 3\tRen\xC3\xA9\t2020-01-01\t2020-01-15\t\n");
    // The map counts the box's lent slots, here 2.
    EXPECT_EQ(Cli(dir_.Path(), {"boxmap"}).out, "box A used 3 free 77 conflicts 0 first-free A04 lent 2\n");

    EXPECT_EQ(Cli(dir_.Path(), {"return", "A03"}).out, "returned 3 A03 from Ren\xC3\xA9\n");
    EXPECT_EQ(Loans(), "A02\tDisc 2\tAnn\t" + today + "\t2099-01-31\t\n");
    // --all keeps returned loans, with today as the return date.
    EXPECT_EQ(Loans({"--all"}), "A02\tDisc 2\tAnn\t" + today + "\t2099-01-31\t\n"
                                "A03\tDisc 3\tRen\xC3\xA9\t2020-01-01\t2020-01-15\t" + today + "\n");
    EXPECT_EQ(Loans({"--overdue"}), "");

    // Erase Deletes renumbers the discs: the loan goes with its disc, and
    // the disc is returned by its new number.
    ASSERT_EQ(Cli(dir_.Path(), {"delete", "1"}).status, 0);
    ASSERT_EQ(Cli(dir_.Path(), {"pack"}).status, 0);
    EXPECT_EQ(Cli(dir_.Path(), {"return", "1"}).out, "returned 1 A02 from Ann\n");
    EXPECT_EQ(Loans(), "");
}

TEST_F(CliLoansTest, RefusalsHaveTheirExitStatus) {
    MakeCatalogue(3);
    // Disc 1 is lent, record 4 shares A03 with record 3, and record 2 is marked for deletion.
    ASSERT_EQ(Cli(dir_.Path(), {"lend", "1", "Ann"}).status, 0);
    ASSERT_EQ(Cli(dir_.Path(), {"add", "Twin", "Drama", "A03"}).status, 0);   // record 4 shares A03
    ASSERT_EQ(Cli(dir_.Path(), {"delete", "2"}).status, 0);
    const struct {
        std::vector<std::string> args;
        int status;
        const char* err;
    } cases[] = {
        {{"lend", "1", "Bob"}, 41, "ERROR The disc 1 (Disc 1, A01) is already lent to Ann since"},
        {{"return", "3"}, 42, "ERROR The disc 3 (Disc 3, A03) is not lent."},
        {{"return", "A03"}, 42, "ERROR No disc at A03 is lent."},
        {{"return", "A02"}, 40, "ERROR There is no disc at A02."},
        {{"lend", "9", "Bob"}, 40, "ERROR There is no disc 9 in the catalogue."},
        {{"lend", "Z01", "Bob"}, 40, "ERROR There is no disc at Z01."},
        {{"return", "Z01"}, 40, "ERROR There is no disc at Z01."},
        {{"lend", "2", "Bob"}, 40, "is marked for deletion and cannot be lent."},
        {{"lend", "A03", "Bob"}, 43, "ERROR The location A03 names the discs 3, 4: give the record number."},
        {{"lend", "3", ""}, 2, "The borrower's name is empty."},
        {{"lend", "3", "Ann\tSmith"}, 2, "The borrower's name holds a control character."},
        {{"lend", "3", "\xD0\x96\xD0\xB5\xD0\xBD\xD1\x8F"}, 2, "code page"},
        {{"lend", "3", "Bob", "--due", "2025-02-30"}, 2, "--due takes a date YYYY-MM-DD"},
        {{"lend", "3", "Bob", "--lent", "2025-03-01", "--due", "2025-02-01"}, 2, "is before the date lent"},
        {{"lend", "3"}, 2, "lend takes RECNO|LOCATION BORROWER"},
        {{"loans", "--open"}, 2, "loans takes [--all] [--overdue]"},
    };
    for (const auto& c : cases) {
        const CliRun run = Cli(dir_.Path(), c.args);
        EXPECT_EQ(run.status, c.status) << c.args[0] << " " << c.args[1] << ": " << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // After all refusals only the first loan exists: none of them changed the table.
    EXPECT_EQ(Loans({"--all"}), "A01\tDisc 1\tAnn\t" + shelfmate::Today().Iso() + "\t\t\n");
}

TEST_F(CliLoansTest, DamagedLoansTableIsTheEnginesErrorAndTheCatalogueStillWorks) {
    MakeCatalogue(2);
    // A loans table of 64 identical bytes that the engine cannot open.
    xbtest::WriteBytes(dir_.File("loans.dbf"), std::vector<uint8_t>(64, 0xEE));
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"loans"}, {"lend", "1", "Ann"}, {"return", "1"}}) {
        const CliRun run = Cli(dir_.Path(), args);
        // Each loan command fails with a status above 2 and a message starting "ERROR <status>
        // Loans unavailable: Error # ".
        EXPECT_GT(run.status, 2) << args[0];
        EXPECT_EQ(run.err.rfind("ERROR " + std::to_string(run.status) + " Loans unavailable: Error # ", 0), 0u)
            << run.err;
    }
    // The box map still runs, counting no lent slots, and warns on standard error.
    const CliRun map = Cli(dir_.Path(), {"boxmap"});
    EXPECT_EQ(map.out, "box A used 2 free 78 conflicts 0 first-free A03 lent 0\n");
    EXPECT_NE(map.err.find("loans unavailable"), std::string::npos) << map.err;
    EXPECT_EQ(Cli(dir_.Path(), {"list"}).out, "1\t\tDisc 1\tDrama\tA01\n2\t\tDisc 2\tDrama\tA02\n");
    // The damaged table is left byte for byte as it was.
    EXPECT_EQ(xbtest::ReadBytes(dir_.File("loans.dbf")), std::vector<uint8_t>(64, 0xEE));
}

// A loan whose "lent" line was printed is in "loans.dbf" after a kill at
// any moment, the table always opens, and no disc is lent twice.
TEST_F(CliLoansTest, ReportedLoansSurviveKills) {
    // One disc for each kill plus disc 1, so every attempt lends a fresh disc.
    constexpr int kKills = 220;
    MakeCatalogue(kKills + 1);
    // A fixed seed repeats the same sleep sequence on each run.
    std::mt19937 random(20261214);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Cli(dir_.Path(), {"lend", "1", "First"}).status, 0);
    const auto runTime =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    // The kills fall anywhere from the start of a run to a while after the
    // time one whole run takes here.
    const auto window = static_cast<unsigned>(runTime * 3 / 2 + 1);
    // Titles of reported loans with their disc numbers; disc 1 was lent before the loop.
    std::map<std::string, int> reported = {{"Disc 1", 1}};
    int kills = 0, killedBeforeTheReport = 0;
    for (int disc = 2; kills < kKills; ++disc) {
        xbtest::ChildProcess child(SHELFMATE_CLI, dir_.Path(),
                                   {"lend", std::to_string(disc), "Borrower " + std::to_string(disc)});
        std::this_thread::sleep_for(std::chrono::microseconds(random() % window));
        const CliRun run = child.Kill();
        ++kills;
        // Empty output means the kill came before the "lent" line.
        if (run.out.empty()) ++killedBeforeTheReport;
        // Only a line starting "lent <disc> " counts as reported.
        if (run.out.rfind("lent " + std::to_string(disc) + " ", 0) == 0) reported["Disc " + std::to_string(disc)] = disc;

        // The table opens and holds every reported loan, each disc at most once.
        if (!std::filesystem::exists(dir_.File("loans.dbf"))) continue;
        // Opening exclusive with error code 0 shows the table survived the kill readable.
        xb::USE(dir_.File("loans.dbf") + " EXCLUSIVE");
        ASSERT_EQ(xb::ErrorCode(), 0) << "after kill " << kills << ": " << xb::LastMessage();
        std::map<std::string, int> stored;
        for (int32_t n = 1; n <= xb::RecCount(); ++n) {
            xb::GO(n);
            ASSERT_EQ(xb::ErrorCode(), 0);
            // Counts records by trimmed first field, the title.
            ++stored[xb::TrimRight(xb::FieldText(1))];
        }
        // Closes the table before the next child runs.
        xb::USE("");
        for (const auto& [title, count] : stored) ASSERT_EQ(count, 1) << title << " lent twice after kill " << kills;
        for (const auto& [title, n] : reported)
            ASSERT_EQ(stored.count(title), 1u) << title << " lost after kill " << kills;
    }
    std::cout << kills << " kills, " << reported.size() << " loans reported, " << killedBeforeTheReport
              << " kills before the report\n";
    // At least one loan was reported inside the loop, and at least one kill came before its
    // report, so both cases were met.
    EXPECT_GT(reported.size(), 1u);
    EXPECT_GT(killedBeforeTheReport, 0);
}

}  // namespace
