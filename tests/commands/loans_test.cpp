// Loans on real tables: lend, return and history; the link to the disc
// through Erase Deletes, edits and imports; refusals; a damaged table.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "dbf4.h"
#include "handheld_import.h"
#include "loans.h"
#include "loans_report.h"
#include "report.h"
#include "../report/report_fakes.h"
#include "xbase.h"

namespace {

using shelfmate::LendRequest;
using shelfmate::Loan;
using shelfmate::LoanDate;
using shelfmate::LoanError;
using shelfmate::LoanFailure;
using shelfmate::Loans;
using shelfmate_test::CatalogueTest;
using shelfmate_test::Disc;

const LoanDate kMay1{2025, 5, 1};
const LoanDate kMay15{2025, 5, 15};

const std::vector<Disc> kDiscs = {
    {"Alien", "Sci-Fi", "A01"},        // 1
    {"Brazil", "Comedy", "A02", true}, // 2, marked for deletion
    {"Casablanca", "Drama", "A03"},    // 3
    {"Dune", "Sci-Fi", "B01"},         // 4
};

class LoansTest : public CatalogueTest {
protected:
    void TearDown() override {
        loans_.reset();
        CatalogueTest::TearDown();
    }

    // The catalogue and its loans as the next start finds them.
    Loans& Reopen(const std::vector<Disc>& discs = {}) {
        loans_.reset();
        Load(discs);
        loans_ = std::make_unique<Loans>(*catalogue_);
        EXPECT_TRUE(loans_->Open()) << loans_->Problem();
        loans_->FollowCatalogue();
        return *loans_;
    }

    const Loan& Lend(int32_t disc, const std::string& borrower, LoanDate lent = kMay1, LoanDate due = {}) {
        return loans_->Lend(disc, {borrower, lent, due, ""});
    }

    // Title, location, borrower and the disc linked, of every open loan.
    std::vector<std::string> OpenLinks() const {
        std::vector<std::string> links;
        for (const Loan* loan : loans_->OpenLoans())
            links.push_back(loan->title + "|" + loan->location + "|" + loan->borrower + "|" +
                            std::to_string(loan->disc));
        return links;
    }

    // The record `title` stands in now.
    int32_t RecordOf(const std::string& title) {
        int32_t found = 0;
        catalogue_->ScanDiscs([&](int32_t record, bool, const std::string& t, const std::string&) {
            if (t == title) found = record;
        });
        return found;
    }

    void Import(const std::vector<std::array<const char*, 3>>& discs) {
        std::vector<std::string> lines = {"#FLDCNT:30"};
        for (const auto& disc : discs) {
            std::vector<std::string> values(30, "x");
            values[3] = std::string("\"") + disc[0] + "\"";
            values[5] = disc[1];
            values[15] = disc[2];
            std::string line;
            for (const std::string& v : values) line += (line.empty() ? "" : ",") + v;
            lines.push_back(line);
        }
        shelfmate::HandheldImport import(*catalogue_);
        import.lines = lines;
        import.Run();
    }

    std::unique_ptr<Loans> loans_;
};

TEST_F(LoansTest, LendReturnAndHistoryAreOnDiskAtOnce) {
    Loans& loans = Reopen(kDiscs);
    EXPECT_TRUE(loans.All().empty());
    EXPECT_FALSE(std::filesystem::exists(dir_.File("loans.dbf")));   // made by the first loan

    const Loan& lent = loans.Lend(3, {"  Ann Smith ", kMay1, kMay15, "the box is cracked"});
    EXPECT_EQ(lent.borrower, "Ann Smith");
    EXPECT_EQ(lent.disc, 3);
    Lend(1, "Bob", kMay1);

    // A second program reads the table as it is now: both loans are there.
    Reopen();
    ASSERT_EQ(loans_->All().size(), 2u);
    const Loan& first = loans_->All()[0];
    EXPECT_EQ(first.title + "|" + first.location + "|" + first.borrower + "|" + first.lent.Iso() + "|" +
                  first.due.Iso() + "|" + first.returned.Iso() + "|" + first.note,
              "Casablanca|A03|Ann Smith|2025-05-01|2025-05-15||the box is cracked");
    EXPECT_EQ(loans_->OpenLoanOf(3), &first);
    EXPECT_EQ(loans_->LentDiscs(), (std::vector<int32_t>{1, 3}));

    const LoanDate returnedOn{2025, 5, 20};
    loans_->Return(3, returnedOn);
    EXPECT_EQ(loans_->OpenLoanOf(3), nullptr);
    Lend(3, "carol", returnedOn);   // lent again the day it came back
    Reopen();
    ASSERT_EQ(loans_->All().size(), 3u);
    EXPECT_EQ(loans_->All()[0].returned, returnedOn);
    EXPECT_FALSE(loans_->All()[0].Open());
    EXPECT_EQ(loans_->OpenLoanOf(3)->borrower, "carol");
    EXPECT_EQ(OpenLinks(), (std::vector<std::string>{"Alien|A01|Bob|1", "Casablanca|A03|carol|3"}));
    EXPECT_EQ(loans_->Borrowers(), (std::vector<std::string>{"Ann Smith", "Bob", "carol"}));

    // A return the day before the loan (a clock set back) ends on the day lent.
    EXPECT_EQ(loans_->Return(1, {2025, 4, 1}).returned, kMay1);
}

TEST_F(LoansTest, RefusedLoansLeaveNothingBehind) {
    Loans& loans = Reopen(kDiscs);
    Lend(1, "Ann");
    const LoanDate tomorrow = shelfmate::Today().AddDays(1);
    const struct {
        int32_t disc;
        LendRequest request;
        LoanFailure failure;
        const char* message;
    } cases[] = {
        {4, {"", kMay1, {}, ""}, LoanFailure::BadInput, "The borrower's name is empty."},
        {4, {"   ", kMay1, {}, ""}, LoanFailure::BadInput, "The borrower's name is empty."},
        {4, {"Ann\tSmith", kMay1, {}, ""}, LoanFailure::BadInput, "The borrower's name holds a control character."},
        {4, {"Ann", kMay1, {}, "line\nbreak"}, LoanFailure::BadInput, "The note holds a control character."},
        {4, {"Ann\x81", kMay1, {}, ""}, LoanFailure::BadInput, "code page cannot hold"},
        {4, {std::string(41, 'x'), kMay1, {}, ""}, LoanFailure::BadInput, "longer than 40 characters"},
        {4, {"Ann", kMay1, {}, std::string(101, 'x')}, LoanFailure::BadInput, "longer than 100 characters"},
        {4, {"Ann", kMay15, kMay1, ""}, LoanFailure::BadInput, "The due date 2025-05-01 is before the date lent"},
        {4, {"Ann", {2025, 2, 29}, {}, ""}, LoanFailure::BadInput, "The date lent is not a day"},
        {4, {"Ann", kMay1, {2300, 1, 1}, ""}, LoanFailure::BadInput, "The due date is not a day"},
        {4, {"Ann", tomorrow, {}, ""}, LoanFailure::BadInput, "is after today"},
        {2, {"Ann", kMay1, {}, ""}, LoanFailure::NoSuchDisc, "is marked for deletion"},
        {0, {"Ann", kMay1, {}, ""}, LoanFailure::NoSuchDisc, "There is no disc 0"},
        {5, {"Ann", kMay1, {}, ""}, LoanFailure::NoSuchDisc, "There is no disc 5"},
        {1, {"Bob", kMay1, {}, ""}, LoanFailure::AlreadyLent, "(Alien, A01) is already lent to Ann since 2025-05-01"},
    };
    for (const auto& c : cases) {
        try {
            loans.Lend(c.disc, c.request);
            ADD_FAILURE() << "lent: " << c.message;
        } catch (const LoanError& e) {
            EXPECT_EQ(e.Failure(), c.failure) << c.message;
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(loans.Return(4, kMay15), LoanError);
    EXPECT_THROW(loans.ReturnLoan(99, kMay15), LoanError);
    Reopen();
    EXPECT_EQ(OpenLinks(), (std::vector<std::string>{"Alien|A01|Ann|1"}));
}

TEST_F(LoansTest, LinkSurvivesEraseDeletesAndEdits) {
    Reopen(kDiscs);
    Lend(3, "Ann");
    Lend(4, "Bob");
    Lend(1, "Carol");

    // Erase Deletes moves Casablanca and Dune down one record.
    catalogue_->EraseDeletes();
    EXPECT_EQ(OpenLinks(), (std::vector<std::string>{"Casablanca|A03|Ann|2", "Dune|B01|Bob|3", "Alien|A01|Carol|1"}));

    // A new genre leaves the loan alone; a new title and location go into it.
    tz::TTzDbf& table = catalogue_->Table();
    table.Go(2);
    table.Edit();
    catalogue_->Genre().SetAsString("Romance");
    catalogue_->Save();
    table.Go(3);
    table.Edit();
    catalogue_->Title().SetAsString("Dune (1984)");
    catalogue_->Location().SetAsString("B02");
    catalogue_->Save();
    const std::vector<std::string> expected = {"Casablanca|A03|Ann|2", "Dune (1984)|B02|Bob|3", "Alien|A01|Carol|1"};
    EXPECT_EQ(OpenLinks(), expected);
    Reopen();   // on disk, and found again at the next start
    EXPECT_EQ(OpenLinks(), expected);

    // A disc marked for deletion keeps its loan until it is erased; then the
    // loan stays open with no disc, and no other disc takes it.
    catalogue_->Table().Go(2);
    catalogue_->MarkForDeletion();
    EXPECT_EQ(loans_->OpenLoanOf(2)->borrower, "Ann");
    catalogue_->EraseDeletes();
    EXPECT_EQ(OpenLinks(), (std::vector<std::string>{"Casablanca|A03|Ann|0", "Dune (1984)|B02|Bob|2",
                                                     "Alien|A01|Carol|1"}));
    // A disc saved again with that title and location takes the loan back.
    catalogue_->NewDisk();
    catalogue_->Title().SetAsString("Casablanca");
    catalogue_->Genre().SetAsString("Drama");
    catalogue_->Location().SetAsString("A03");
    catalogue_->Save();
    EXPECT_EQ(loans_->OpenLoanOf(3)->borrower, "Ann");
}

TEST_F(LoansTest, DiscsAlikeKeepTheirLoansAndAWrongHintAttachesNothing) {
    Reopen({{"Twin", "Drama", "A05"}, {"Other", "Drama", "A06"}, {"Twin", "Comedy", "A05"}});
    Lend(3, "Ann");
    Reopen();
    EXPECT_EQ(OpenLinks(), (std::vector<std::string>{"Twin|A05|Ann|3"}));   // not the first Twin
    Lend(1, "Bob");

    // Another program points both hints at the wrong records: the loans
    // stay with discs of their title and location.
    loans_.reset();
    catalogue_.reset();
    xb::USE(dir_.File("loans.dbf") + " EXCLUSIVE");
    for (int32_t n = 1; n <= 2; ++n) {
        xb::GO(n);
        xb::SetFieldNumber(xb::FieldNo("DISC"), n == 1 ? 2 : 99);
        xb::Replace();
    }
    xb::USE("");
    ASSERT_EQ(xb::ErrorCode(), 0);
    Reopen();
    EXPECT_EQ(OpenLinks(), (std::vector<std::string>{"Twin|A05|Ann|1", "Twin|A05|Bob|3"}));
}

TEST_F(LoansTest, ImportOfTheSameDiscsKeepsTheLinkAndADroppedDiscIsShownAsMissing) {
    Reopen(kDiscs);
    Lend(3, "Ann");
    Lend(4, "Bob");
    loans_->Return(4, kMay15);
    Lend(1, "Carol");

    // The same discs in another order (and one more) come back from the handheld.
    Import({{"Dune", "Sci-Fi", "B01"}, {"New", "Drama", "C01"}, {"Casablanca", "Drama", "A03"},
            {"Alien", "Sci-Fi", "A01"}});
    EXPECT_EQ(OpenLinks(), (std::vector<std::string>{"Casablanca|A03|Ann|3", "Alien|A01|Carol|4"}));

    // An import without Alien: its loan is kept, open, with no disc; the
    // disc that now stands first is not taken for it.
    Import({{"Casablanca", "Drama", "A03"}, {"Alien", "Sci-Fi", "A09"}});
    EXPECT_EQ(OpenLinks(), (std::vector<std::string>{"Casablanca|A03|Ann|1", "Alien|A01|Carol|0"}));
    Reopen();
    EXPECT_EQ(OpenLinks(), (std::vector<std::string>{"Casablanca|A03|Ann|1", "Alien|A01|Carol|0"}));
    EXPECT_EQ(loans_->All().size(), 3u);   // the returned loan stays in the history
    // Returned by its loan, as the Loans page does.
    loans_->ReturnLoan(loans_->OpenLoansAt("a01").front()->record, kMay15);
    EXPECT_EQ(OpenLinks(), (std::vector<std::string>{"Casablanca|A03|Ann|1"}));
}

TEST_F(LoansTest, Overdue) {
    const LoanDate today{2025, 6, 1};
    const struct {
        LoanDate due;
        LoanDate returned;
        bool overdue;
    } cases[] = {
        {{}, {}, false},                 // no due date
        {{2025, 6, 1}, {}, false},       // due today
        {{2025, 5, 31}, {}, true},
        {{2025, 5, 31}, {2025, 6, 1}, false},   // back, if late
    };
    for (const auto& c : cases) {
        Loan loan;
        loan.lent = kMay1;
        loan.due = c.due;
        loan.returned = c.returned;
        EXPECT_EQ(loan.Overdue(today), c.overdue) << c.due.Iso() << " " << c.returned.Iso();
    }
}

TEST_F(LoansTest, Dates) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {{"2024-02-29", true}, {"2023-02-29", false}, {"1900-01-01", true}, {"1899-12-31", false},
                 {"2199-12-31", true}, {"2200-01-01", false}, {"2025-5-01", false}, {"2025-05-01x", false},
                 {"2025/05/01", false}, {"", false}};
    for (const auto& c : cases) {
        const auto date = shelfmate::ParseIsoDate(c.text);
        EXPECT_EQ(date.has_value(), c.valid) << c.text;
        if (date) {
            EXPECT_EQ(date->Iso(), c.text);
        }
    }
    // Shown in the program's date format, always with four-digit years.
    EXPECT_EQ(kMay1.Text(), "05/01/2025");
    xb::SetDateFormat(5);
    EXPECT_EQ(kMay1.Text(), "01.05.2025");
    EXPECT_EQ((LoanDate{2024, 12, 31}.AddDays(60).Iso()), "2025-03-01");
}

TEST_F(LoansTest, DamagedOrForeignTableLeavesLoansUnavailableAndTheCatalogueWorking) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* problem;
    } cases[] = {
        {"garbage", std::vector<uint8_t>(40, 0xEE), "Error #"},
        {"truncated header", {0x03, 0x7D, 0x01, 0x01, 0x05, 0x00, 0x00, 0x00, 0x61, 0x01, 0xE3, 0x00}, "Error #"},
    };
    for (const auto& c : cases) {
        xbtest::WriteBytes(dir_.File("loans.dbf"), c.bytes);
        loans_.reset();
        Load(kDiscs);
        Loans loans(*catalogue_);
        EXPECT_FALSE(loans.Open()) << c.name;
        EXPECT_NE(loans.Problem().find(c.problem), std::string::npos) << c.name << ": " << loans.Problem();
        EXPECT_NE(loans.ProblemCode(), 0) << c.name;
        try {
            loans.Lend(1, {"Ann", kMay1, {}, ""});
            ADD_FAILURE() << c.name;
        } catch (const LoanError& e) {
            EXPECT_EQ(e.Failure(), LoanFailure::Unavailable) << c.name;
        }
        // The catalogue goes on: a disc is added and found.
        catalogue_->NewDisk();
        catalogue_->Title().SetAsString("Extra");
        catalogue_->Genre().SetAsString("Drama");
        catalogue_->Save();
        EXPECT_EQ(xbtest::ReadBytes(dir_.File("loans.dbf")), c.bytes) << c.name;   // left as it was
        std::filesystem::remove(dir_.File("reelbook.dbf"));
    }

    // A table of something else is refused by name.
    xb::CreateDbf(dir_.File("loans.dbf"), {xbtest::FieldDef("TITLE", 'C', 50), xbtest::FieldDef("LENT", 'C', 8)});
    Load(kDiscs);
    Loans loans(*catalogue_);
    EXPECT_FALSE(loans.Open());
    EXPECT_NE(loans.Problem().find("is not a table of loans: it lacks the text field LOCATION"), std::string::npos)
        << loans.Problem();
}

TEST_F(LoansTest, BadValuesWrittenByAnotherProgramReadAsNone) {
    Reopen(kDiscs);
    Lend(3, "Ann", kMay1, kMay15);
    loans_.reset();
    // LENT at 1 + 50 + 12 + 40, DUE 8 further, DISC after RETURNED and NOTE.
    std::vector<uint8_t> bytes = xbtest::ReadBytes(dir_.File("loans.dbf"));
    const std::size_t record = bytes[8] | (bytes[9] << 8);
    const std::size_t lent = record + 1 + 50 + 12 + 40;
    const std::string patches[][2] = {{"20251340", "LENT"}, {"2025-5-1", "DUE"}, {"    12x9", "DISC"}};
    const std::size_t at[] = {lent, lent + 8, lent + 24 + 100 + 1};
    for (int i = 0; i < 3; ++i) std::copy(patches[i][0].begin(), patches[i][0].end(), bytes.begin() + at[i]);
    xbtest::WriteBytes(dir_.File("loans.dbf"), bytes);
    Reopen();
    ASSERT_EQ(loans_->All().size(), 1u);
    const Loan& loan = loans_->All()[0];
    EXPECT_TRUE(loan.lent.Blank());
    EXPECT_TRUE(loan.due.Blank());
    EXPECT_EQ(loan.hint, 3);   // written anew by the search that found the disc
    EXPECT_EQ(loan.disc, 3);
}

TEST_F(LoansTest, OtherProgramsReadTheTable) {
    Reopen(kDiscs);
    loans_->Lend(3, {"Ren\xE9", kMay1, kMay15, ""});
    loans_.reset();
    std::string out;
    if (FILE* pipe = popen(("ogrinfo -ro -al -q " + dir_.File("loans.dbf") + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    for (const char* expected : {"TITLE (String) = Casablanca", "BORROWER (String) = Ren", "LENT (Date) = 2025/05/01",
                                 "DUE (Date) = 2025/05/15"})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
    EXPECT_EQ(out.find("RETURNED"), std::string::npos) << "a blank date reads as none\n" << out;
}


TEST_F(LoansTest, PrintedListOfTheDiscsOut) {
    Reopen(kDiscs);
    Lend(3, "bob", kMay1, kMay15);
    Lend(1, "Ann", kMay15);
    Lend(4, "Bob", kMay1);
    loans_->Return(4, kMay15);
    Lend(4, "Bob", {2025, 4, 1}, {2025, 6, 30});
    catalogue_->Table().Go(1);
    catalogue_->MarkForDeletion();
    catalogue_->EraseDeletes();   // Alien leaves the catalogue while lent

    report::TQuickRep list;
    const LoanDate today{2025, 6, 1};
    shelfmate::LoanRows rows(shelfmate::LoansForList(*loans_), today);
    shelfmate::BuildLoansList(list, today);
    list.SetRows(&rows);
    const std::vector<report::Page> pages = list.Prepare(reporttest::FixedMeasurer());
    ASSERT_EQ(pages.size(), 1u);
    // Each line: the texts in placing order, the top of the line on the page.
    std::map<double, std::string> lines;
    for (const report::PlacedItem& item : pages[0].items)
        if (item.kind == report::PlacedItem::Kind::Text) lines[std::round(item.box.top * 100) / 100] += item.text + "|";
    std::vector<std::string> texts;
    for (const auto& [top, text] : lines) texts.push_back(std::to_string(top).substr(0, 5) + " " + text);
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "13.70 Loans on 06/01/2025|",
                         "21.17 Movie Title|Box #|Borrower|Lent|Due|",
                         "28.57 Alien (disc not in the catalogue)|A01|Ann|05/15/2025|",
                         "33.86 Dune|B01|Bob|04/01/2025|06/30/2025|",
                         "39.15 Casablanca|A03|bob|05/01/2025|05/15/2025 overdue|",
                     }));
}

}  // namespace
