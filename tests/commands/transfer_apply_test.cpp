// What an import does with the rows it read: merge or replace, locations
// normalised, free slots for discs without one, the summary; and that the
// catalogue is rewritten all or nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "box_map.h"
#include "catalogue_fixture.h"
#include "csv_import.h"
#include "system_calls.h"
#include "text_file.h"
#include "transfer_apply.h"
#include "transfer_fixture.h"

namespace {

using shelfmate::ExportCatalogue;
using shelfmate::ImportAction;
using shelfmate::ImportOptions;
using shelfmate::ImportReading;
using shelfmate::PlannedState;
using shelfmate_test::CatalogueTest;
using transfer_test::Lines;

// Builds an existing catalogue from {title, genre, location[, "*"]} lists. Record numbers run 1,
// 2, 3… in list order, and a fourth entry of "*" marks the disc.
ExportCatalogue Existing(const std::vector<std::vector<std::string>>& discs) {
    ExportCatalogue catalogue;
    int32_t record = 0;
    // Pre-increment makes the first record 1. The size check lets a three-entry list stand for an
    // unmarked disc.
    for (const auto& d : discs)
        catalogue.discs.push_back({++record, d[0], d[1], d[2], d.size() > 3 && d[3] == "*"});
    return catalogue;
}

// Builds a reading as if from a file with a header line. The first disc is "row 2", so the seventh
// entry becomes "row 8".
ImportReading Rows(const std::vector<std::vector<std::string>>& rows) {
    ImportReading reading;
    std::size_t row = 1;
    for (const auto& r : rows) {
        shelfmate::ImportedDisc disc;
        disc.title = r[0];
        disc.genre = r[1];
        disc.location = r[2];
        disc.where = "row " + std::to_string(++row);
        reading.discs.push_back(disc);
    }
    return reading;
}

// "title|location" and what becomes of the row: "+" added, "=" already
// there, "!" refused (with the reason), "slot" for a slot given.
std::vector<std::string> PlanLines(const shelfmate::ImportPlan& plan) {
    std::vector<std::string> lines;
    for (const auto& d : plan.discs) {
        std::string line = d.title + "|" + d.location;
        // "+ slot" means the plan chose the location, and a bare "+" means the row gave it. A
        // state outside these three adds nothing after "title|location".
        if (d.state == PlannedState::Add) line += d.slotGiven ? " + slot" : " +";
        if (d.state == PlannedState::AlreadyThere) line += " =";
        if (d.state == PlannedState::Refused) line += " ! " + d.reason;
        lines.push_back(line);
    }
    return lines;
}

TEST(ImportPlan, MergeNormalisesAndFindsWhatIsThere) {
    const ExportCatalogue existing = Existing({{"Heat", "Action", "A01"},
                                               {"Jaws", "Thriller", "a5"},
                                               {"Alien", "Horror", "A07", "*"},   // marked: not there
                                               {"Solaris", "Drama", "B02"}});
    const ImportReading rows = Rows({{"HEAT", "Action", "A1"},           // same title and slot
                                     {"Jaws", "Thriller", " A05 "},      // "a5" in the catalogue is A05
                                     {"Alien", "Horror", "A07"},         // only a marked disc has it
                                     {"Solaris", "Drama", ""},           // the title is there: no new slot
                                     {"Solaris", "Drama", "B03"},        // a second disc of that title
                                     {"Metropolis", "Sci-Fi", "c4"},     // new, written in capitals
                                     {"", "Drama", "A09"},               // no title
                                     {"Long", "Drama", "A0123456789012"}});
    // Default options against the four existing discs: each row is matched by title and normalised
    // location, and a slot held only by a marked disc does not count as already there.
    const auto plan = shelfmate::PlanImport(existing, rows, ImportOptions{});
    // Titles keep the file's spelling ("HEAT"), while locations come out normalised. Refused rows
    // stay in the plan in file order with their reason.
    EXPECT_EQ(PlanLines(plan),
              (std::vector<std::string>{"HEAT|A01 =", "Jaws|A05 =", "Alien|A07 +", "Solaris| =", "Solaris|B03 +",
                                        "Metropolis|C04 +", "|A09 ! no title",
                                        "Long|A0123456789012 ! location longer than 12 characters"}));
    // Counts from the lines above: Alien, Solaris B03 and Metropolis are to add; Heat, Jaws and
    // the slotless Solaris are already there. Refused rows are named by where: the eighth entry of
    // Rows is "row 8" because numbering starts at 2.
    EXPECT_EQ(plan.Summary(), "3 to add, 3 already there, 2 refused: row 8 (no title), row 9 (location longer "
                              "than 12 characters)");
    // Given an outcome, even an empty one, the summary speaks of what was added rather than what
    // is to add. Only its opening words are checked.
    shelfmate::ImportOutcome done;
    EXPECT_EQ(plan.Summary(done).substr(0, 9), "3 added, ");
}

// Box letters are uppercased and surrounding blanks and tabs trimmed. A single digit is padded to
// two ("a5" → "A05") except "A0". Two or more digits stay as written, and a byte outside ASCII
// passes through unchanged.
TEST(ImportPlan, LocationsAsTheHandheldImportNormalisesThem) {
    const struct {
        const char* in;
        const char* planned;
    } cases[] = {{"a5", "A05"},   {"A0", "A0"},     {"b05", "B05"},   {"c100", "C100"},     {"d12", "D12"},
                 {" e7 ", "E07"}, {"f007", "F007"}, {"g5\t", "G05"}, {"h1234", "H1234"}, {"5a", "5A"},
                 {"i\xE9" "5", "I\xE9" "5"}};
    for (const auto& c : cases) {
        // Each location is planned alone against an empty catalogue, so nothing is already there
        // and no slot is chosen. at(0) fails loudly if the plan holds no disc.
        const auto plan = shelfmate::PlanImport(ExportCatalogue{}, Rows({{"x", "", c.in}}), ImportOptions{});
        EXPECT_EQ(plan.discs.at(0).location, c.planned) << c.in;
    }
}

// The existing discs are A01, A03 and A04 (one title, two slots), B79, and A02, which only a
// marked disc names.
TEST(ImportPlan, FreeSlots) {
    const ExportCatalogue existing =
        Existing({{"One", "", "A01"}, {"Two", "", "A03,A04"}, {"Three", "", "B79"}, {"Gone", "", "A02", "*"}});
    const struct {
        const char* what;
        ImportAction action;
        char box;
        std::vector<std::vector<std::string>> rows;
        std::vector<std::string> lines;
    } cases[] = {
        {"New Disk's rule: after the highest location, on into the next box", ImportAction::Merge, 0,
         {{"x", "", ""}, {"y", "", ""}, {"z", "", ""}},
         {"x|B80 + slot", "y|C01 + slot", "z|C02 + slot"}},
        {"a box chosen: its free slots from 01, past the slots a title on several discs takes; a slot only a "
         "marked disc names is free",
         ImportAction::Merge, 'A',
         {{"x", "", ""}, {"y", "", "A05"}, {"z", "", ""}, {"w", "", ""}},
         {"x|A02 + slot", "y|A05 +", "z|A06 + slot", "w|A07 + slot"}},
        {"another box chosen", ImportAction::Merge, 'B', {{"x", "", ""}, {"y", "", ""}},
         {"x|B01 + slot", "y|B02 + slot"}},
        {"replace: only the file's own locations count", ImportAction::Replace, 0,
         {{"One", "", ""}, {"Two", "", "A05"}, {"Three", "", ""}},
         {"One|A06 + slot", "Two|A05 +", "Three|A07 + slot"}},
        {"replace from an empty file's view: A01", ImportAction::Replace, 0, {{"One", "", ""}}, {"One|A01 + slot"}},
    };
    // Worked through: with no box chosen, the highest location is B79, so new discs get B80, then
    // C01 and C02, each box holding 80. In box A, A02 is free because only the marked disc names
    // it. Under replace, One still gets A06 although it comes before Two's A05, so every location
    // the file gives is taken before free slots are handed out.
    for (const auto& c : cases) {
        ImportOptions options;
        options.action = c.action;
        options.box = c.box;
        EXPECT_EQ(PlanLines(shelfmate::PlanImport(existing, Rows(c.rows), options)), c.lines) << c.what;
    }
    // Box Y full, box Z all but its last slot: the next discs go on into Z,
    // and past Z there is no slot left.
    ExportCatalogue full;
    // Fills Y01–Y80 and Z01–Z79, numbering records from 1 by the current count.
    for (const char box : {'Y', 'Z'})
        for (int slot = 1; slot <= (box == 'Y' ? 80 : 79); ++slot)
            full.discs.push_back({static_cast<int32_t>(full.discs.size()) + 1, "t", "", shelfmate::SlotName(box, slot),
                                  false});
    ImportOptions boxY;
    boxY.box = 'Y';
    // With box Y full, the first disc takes Z80, the last free slot. The second is refused with
    // the range of boxes searched.
    EXPECT_EQ(PlanLines(shelfmate::PlanImport(full, Rows({{"x", "", ""}, {"y", "", ""}}), boxY)),
              (std::vector<std::string>{"x|Z80 + slot", "y| ! no free slot left in boxes Y to Z"}));
    // A slot above 80, even one only a marked disc names, makes its box one
    // of 100 slots; a reading kept by the caller plans the same.
    ExportCatalogue large;
    // Q01–Q80 are full, and a marked disc at Q90 makes Q a box of 100. So x gets Q81, y keeps its
    // given Q82, and z skips to Q83.
    for (int slot = 1; slot <= 80; ++slot)
        large.discs.push_back({slot, "t", "", shelfmate::SlotName('Q', slot), false});
    large.discs.push_back({81, "gone", "", "Q90", true});
    ImportOptions boxQ;
    boxQ.box = 'Q';
    const ImportReading kept = Rows({{"x", "", ""}, {"y", "", "Q82"}, {"z", "", ""}});
    const std::vector<std::string> lines = {"x|Q81 + slot", "y|Q82 +", "z|Q83 + slot"};
    // The reading is passed once as an lvalue and once as a temporary copy. Both must give the
    // same plan, and the checks below show the lvalue call left the caller's reading intact.
    EXPECT_EQ(PlanLines(shelfmate::PlanImport(large, kept, boxQ)), lines);
    EXPECT_EQ(PlanLines(shelfmate::PlanImport(large, ImportReading(kept), boxQ)), lines);
    EXPECT_EQ(kept.discs.size(), 3u);
    EXPECT_EQ(kept.discs[0].title, "x");
}

TEST(ImportPlan, SummaryCountsWhatIsAddedAndNamesTheRefusedInFileOrder) {
    // Rows are numbered 2, 3 and 4 before the third is renamed "row 5" and its title emptied, so
    // the plan refuses it.
    ImportReading reading = Rows({{"A", "", "A01"}, {"B", "", "A02"}, {"C", "", ""}});
    reading.discs[0].titleCut = true;
    reading.discs[1].genreCut = true;
    reading.refused = {{"row 3", "\xC5\x91 in title"}, {"row 9", "a cell longer than 65536 bytes"}};
    reading.discs[2].where = "row 5";
    reading.discs[2].title = "";
    reading.loans.push_back({0, "Anna", "2026-11-03", "", ""});
    reading.notes = {"2 other columns left out"};
    ImportOptions options;
    options.keepLoans = true;
    // keepLoans carries the one loan into the plan, where the summary counts it. Cut titles and
    // genres are counted from the flags on added discs.
    const auto plan = shelfmate::PlanImport({}, reading, options);
    // Refusals from the reading (rows 3 and 9) and from the plan (row 5) are merged in file order,
    // not grouped by source.
    EXPECT_EQ(plan.Summary(), "2 to add, 1 title cut, 1 genre cut, 1 loan, 3 refused: row 3 (\xC5\x91 in title), "
                              "row 5 (no title), row 9 (a cell longer than 65536 bytes)");
    // Without a place for loans the plan says that they are left out.
    const auto noLoans = shelfmate::PlanImport({}, reading, ImportOptions{});
    EXPECT_TRUE(noLoans.loans.empty());
    EXPECT_EQ(noLoans.notes,
              (std::vector<std::string>{"2 other columns left out", "1 loan left out: this catalogue keeps no loans"}));
}

class ApplyImportTest : public CatalogueTest {
protected:
    // Plans against the catalogue as it now stands on disc, reading the CSV text with default
    // reader options.
    shelfmate::ImportPlan Plan(shelfmate::Catalogue& c, const std::string& csv, ImportOptions options = {}) {
        return shelfmate::PlanImport(shelfmate::ReadCatalogue(c), shelfmate::CsvImporter().Read(csv, {}), options);
    }
    std::vector<std::string> Stored(shelfmate::Catalogue& c) { return Lines(shelfmate::ReadCatalogue(c)); }
    // Lists the working directory, where the fixture keeps its files, sorted so comparisons don't
    // depend on directory order. Names starting with a dot are included.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(ApplyImportTest, MergeAppendsAndReplaceKeepsTheOldCatalogueAsBackup) {
    shelfmate::Catalogue& c = Load({{"Heat", "Action", "A01"}, {"Jaws", "Thriller", "A02", true}});
    const std::string before = transfer_test::ReadFile("reelbook.dbf");
    namespace fs = std::filesystem;
    // Owner-only permissions are set so the checks below can show that a rewrite and the backup
    // both keep them.
    const fs::perms kept = fs::perms::owner_read | fs::perms::owner_write;   // a catalogue kept private
    fs::permissions("reelbook.dbf", kept);
    // Heat is already there. Alien has no location, so it gets A03, after the highest, A02, and
    // "yes" in Marked marks it.
    shelfmate::ApplyImport(c, Plan(c, "Title,Genre,Location,Marked\nHeat,Action,A01,\nAlien,Horror,,yes\n"));
    EXPECT_EQ(Stored(c), (std::vector<std::string>{"Heat|Action|A01", "Jaws|Thriller|A02*", "Alien|Horror|A03*"}));
    EXPECT_FALSE(std::filesystem::exists("reelbook.bak")) << "a merge loses nothing and keeps no backup";
    EXPECT_EQ(fs::status("reelbook.dbf").permissions(), kept);
    // The header's first bytes (version, then the structure) are the old file's.
    const std::string merged = transfer_test::ReadFile("reelbook.dbf");
    // Byte 0 and bytes 8–31 of the header must match the old file after the merge rewrite.
    EXPECT_EQ(merged.substr(0, 1), before.substr(0, 1));
    EXPECT_EQ(merged.substr(8, 24), before.substr(8, 24));

    ImportOptions replace;
    replace.action = ImportAction::Replace;
    // This CSV has no header line, yet its one row is still read as a disc. "b7" is stored as B07.
    shelfmate::ApplyImport(c, Plan(c, "Léon,Crime,b7\n", replace));
    EXPECT_EQ(Stored(c), std::vector<std::string>{"Léon|Crime|B07"});
    // Replace first copies the catalogue as it was, byte for byte, to the backup.
    EXPECT_EQ(transfer_test::ReadFile("reelbook.bak"), merged);
    EXPECT_EQ(fs::status("reelbook.bak").permissions(), kept);
    EXPECT_EQ(fs::status("reelbook.dbf").permissions(), kept);
    // The catalogue works on: both orders and the search.
    c.Search("L");
    EXPECT_EQ(CurrentTitle().substr(0, 1), "L");
    // Exactly these four files are left: no temporary or extra file survives the import.
    EXPECT_EQ(Names(), (std::vector<std::string>{"VideoTitle.ndx", "reelbook.bak", "reelbook.dbf",
                                                 "videolocation.ndx"}));
}

TEST_F(ApplyImportTest, NothingToAddChangesNothingAndAnEmptyCatalogueKeepsTheOlderBackup) {
    ImportOptions replace;
    replace.action = ImportAction::Replace;
    shelfmate::Catalogue& c = Load({{"Heat", "Action", "A01"}});
    const std::string before = transfer_test::ReadFile("reelbook.dbf");
    // Replace with nothing to add must leave the table's bytes alone and write no backup.
    shelfmate::ApplyImport(c, Plan(c, "Title\n\xC5\x90rs\n", replace));   // its one row refused
    EXPECT_EQ(transfer_test::ReadFile("reelbook.dbf"), before);
    EXPECT_FALSE(std::filesystem::exists("reelbook.bak"));

    // The catalogue is closed and its table deleted, leaving only a backup from an earlier
    // replace. Load() then starts from an empty catalogue.
    catalogue_.reset();
    std::filesystem::remove("reelbook.dbf");
    transfer_test::WriteFile("reelbook.bak", "the discs of an earlier replace");
    shelfmate::Catalogue& empty = Load();
    shelfmate::ApplyImport(empty, Plan(empty, "Title\nJaws\n", replace));
    // With no locations anywhere, the first free slot is A01. Replacing an empty catalogue keeps
    // the older backup rather than overwriting it.
    EXPECT_EQ(Stored(empty), std::vector<std::string>{"Jaws||A01"});
    EXPECT_EQ(transfer_test::ReadFile("reelbook.bak"), "the discs of an earlier replace");
}

TEST_F(ApplyImportTest, ReadCatalogueInAnOrderPutsOrderAndPositionBack) {
    shelfmate::Catalogue& c = Load({{"Jaws", "Thriller", "A01"}, {"Alien", "Horror", "A02"}, {"Heat", "", "A03"}});
    c.SetSearchType(shelfmate::SearchType::Location);
    // Location order with record 2 current: ReadCatalogue must read in title order, then restore
    // both the order and the record.
    c.Table().Go(2);
    const shelfmate::SearchType title = shelfmate::SearchType::Title;
    EXPECT_EQ(Lines(shelfmate::ReadCatalogue(c, &title)),
              (std::vector<std::string>{"Alien|Horror|A02", "Heat||A03", "Jaws|Thriller|A01"}));
    EXPECT_EQ(c.CurrentSearchType(), shelfmate::SearchType::Location);
    EXPECT_EQ(c.Table().RecNo(), 2);
}

// Fails the N-th write, sync, truncate or rename (and, persistent, every
// one after it) with EIO.
class FailingCallN {
public:
    // All counters are reset here. Because the lambdas capture nothing, the counters are static
    // and shared, so only one instance should be live at a time.
    FailingCallN(int n, bool persistent) {
        count_ = 0;
        failAt_ = n;
        persistent_ = persistent;
        hits_ = 0;
        // Only writes, syncs, truncates and renames are counted. Reads and opens pass through
        // uncounted.
        xb::SystemCalls calls = xb::RealSystemCalls();
        calls.pwrite = [](int fd, const void* data, size_t size, off_t at) -> ssize_t {
            return Fails() ? (errno = EIO, -1) : xb::RealSystemCalls().pwrite(fd, data, size, at);
        };
        calls.pwritev = [](int fd, const struct iovec* iov, int count, off_t at) -> ssize_t {
            return Fails() ? (errno = EIO, -1) : xb::RealSystemCalls().pwritev(fd, iov, count, at);
        };
        calls.fsync = [](int fd) { return Fails() ? (errno = EIO, -1) : xb::RealSystemCalls().fsync(fd); };
        calls.ftruncate = [](int fd, off_t size) {
            return Fails() ? (errno = EIO, -1) : xb::RealSystemCalls().ftruncate(fd, size);
        };
        calls.rename = [](const char* from, const char* to) {
            return Fails() ? (errno = EIO, -1) : xb::RealSystemCalls().rename(from, to);
        };
        // The previous call table is kept and reinstalled by the destructor, so faults end with
        // the scope.
        saved_ = xb::InstallSystemCalls(calls);
    }
    ~FailingCallN() { xb::InstallSystemCalls(saved_); }
    static int Hits() { return hits_; }

private:
    // Every counted call advances the count. With n = 3, call 3 fails; persistent, calls 3, 4, 5…
    // all fail. hits_ records how many failed.
    static bool Fails() {
        ++count_;
        const bool fail = count_ == failAt_ || (persistent_ && count_ > failAt_);
        hits_ += fail;
        return fail;
    }
    static inline int count_ = 0, failAt_ = 0, hits_ = 0;
    static inline bool persistent_ = false;
    xb::SystemCalls saved_{};
};

TEST_F(ApplyImportTest, AFailedWriteAnywhereLeavesTheOldCatalogueOrTheWholeNewOne) {
    // Alien has no location. Merge puts it after the highest location in catalogue and file
    // combined, C04, so it gets C05.
    const std::string csv = "Title,Genre,Location\nAlien,Horror,\nHeat,Action,A01\nMetropolis,Sci-Fi,C04\n";
    const std::vector<std::string> old = {"Jaws|Thriller|A02", "Heat|Action|A01"};
    const struct {
        ImportAction action;
        std::vector<std::string> imported;
    } cases[] = {
        {ImportAction::Merge, {"Jaws|Thriller|A02", "Heat|Action|A01", "Alien|Horror|C05", "Metropolis|Sci-Fi|C04"}},
        {ImportAction::Replace, {"Alien|Horror|C05", "Heat|Action|A01", "Metropolis|Sci-Fi|C04"}},
    };
    for (const auto& c : cases) {
        for (const bool persistent : {false, true}) {
            ImportOptions options;
            options.action = c.action;
            // Each pass moves the fault one call later. The loop ends on the first pass that hits
            // no fault, meaning n is past the import's last counted call; 500 bounds a runaway.
            for (int n = 1;; ++n) {
                ASSERT_LT(n, 500) << "the import never got through";
                catalogue_.reset();
                // Every pass starts from a cleared directory and a freshly loaded catalogue.
                for (const auto& entry : std::filesystem::directory_iterator(".")) std::filesystem::remove(entry);
                shelfmate::Catalogue& catalogue = Load({{"Jaws", "Thriller", "A02"}, {"Heat", "Action", "A01"}});
                const std::string oldBytes = transfer_test::ReadFile("reelbook.dbf");
                const shelfmate::ImportPlan plan = Plan(catalogue, csv, options);
                bool failed = false;
                int hits = 0;
                {
                    FailingCallN failing(n, persistent);
                    try {
                        shelfmate::ApplyImport(catalogue, plan);
                    } catch (const std::exception&) {
                        failed = true;
                    }
                    hits = FailingCallN::Hits();
                }
                const std::string point = "fault at call " + std::to_string(n) + (persistent ? " onwards" : "");
                // An exception must be thrown exactly when some fault was hit.
                EXPECT_EQ(failed, hits > 0) << point << ": a fault that was hit is reported, never success";
                // Faults off, a fresh start: the old catalogue byte for byte, or the whole new one.
                catalogue_.reset();
                // Reloaded from disk with faults off, so only what reached the files counts.
                const std::vector<std::string> after = Stored(Load());
                // Anything but the full new catalogue must be the old one, both its discs and its
                // exact bytes.
                if (after != c.imported) {
                    EXPECT_EQ(after, old) << point;
                    EXPECT_EQ(transfer_test::ReadFile("reelbook.dbf"), oldBytes) << point;
                }
                for (const std::string& name : Names()) EXPECT_NE(name[0], '.') << "temporary left: " << point;
                // A pass with no fault hit must have produced the new catalogue.
                if (hits == 0) {
                    EXPECT_EQ(after, c.imported);
                    break;
                }
            }
        }
    }
}

TEST_F(ApplyImportTest, ExportsNeverOverwriteTheCataloguesOwnFiles) {
    shelfmate::Catalogue& c = Load({{"Heat", "Action", "A01"}});
    transfer_test::WriteFile("loans.dbf", "loans");
    // A hard link is the table under another name. The check must catch the same file, not just
    // the same name.
    std::filesystem::create_hard_link("reelbook.dbf", "same-file.csv");
    for (const char* name :
         {"reelbook.dbf", "./VideoTitle.ndx", "videolocation.ndx", "reelbook.bak", "loans.dbf", "same-file.csv", "."}) {
        EXPECT_THROW(shelfmate::WriteExportFile(c, name, "x"), shelfmate::EOutputError) << name;
    }
    // An ordinary name is written with its bytes as given, the CRLF included.
    shelfmate::WriteExportFile(c, "list.csv", "Title\r\n");
    EXPECT_EQ(transfer_test::ReadFile("list.csv"), "Title\r\n");
}

}  // namespace
