// The CSV importer: encodings, separators, quoting, header mapping, cut and
// refused rows, and the limits that keep a hostile file small.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "csv_import.h"
#include "engine_fixture.h"
#include "transfer_fixture.h"

namespace {

using shelfmate::CsvImporter;
using shelfmate::ImportLimits;
using transfer_test::Lines;

struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;   // as transfer_test::Lines gives them
    std::string description = "";     // not checked when empty
};

TEST(CsvImport, ReadsTheFilesSpreadsheetsWrite) {
    const std::string fifty = std::string(50, 'x');
    const Case cases[] = {
        {"UTF-8, commas, English header, CR LF",
         "Title,Genre,Location\r\nAm\xC3\xA9lie,Comedy,A01\r\nL\xC3\xA9on,Crime,A2\r\n",
         {"Amélie|Comedy|A01", "Léon|Crime|A2"},
         "CSV, UTF-8, separated by commas, header row"},
        {"byte-order mark, semicolons, the catalogue's names in another order, LF",
         "\xEF\xBB\xBFLOCATION;TITLE;GENRE\nB07;L\xC3\xA9on;Crime\n",
         {"Léon|Crime|B07"},
         "CSV, UTF-8 with byte-order mark, separated by semicolons, header row"},
        {"Windows-1252 bytes, TABs, lower-case header, CR line ends",
         "title\tgenre\tlocation\rAm\xE9lie\tCom\xE9" "die\tA01\r\x80uro Trip\tComedy\tA02",
         {"Amélie|Comédie|A01", "€uro Trip|Comedy|A02"},
         "CSV, Windows-1252, separated by TABs, header row"},
        {"quoting: separator, doubled quotes, line break and CR LF inside quotes",
         "Title,Genre,Location\n\"Crouching Tiger, Hidden Dragon\",Action,A05\n\"Say \"\"Cheese\"\" Please\",Comedy,"
         "A06\n\"Two\r\nLines\",\"Dra\nma\",\"A07\"\n",
         {"Crouching Tiger, Hidden Dragon|Action|A05", "Say \"Cheese\" Please|Comedy|A06", "Two Lines|Dra ma|A07"},
         ""},
        {"a quote inside an unquoted value and text after a closing quote stay",
         "Title,Genre\n12\" Single,Music\n\"The\" End,Drama\n",
         {"12\" Single|Music|", "The End|Drama|"},
         ""},
        {"no header: the first three columns, further ones ignored",
         "Heat,Action,C06,1995\nJaws,Thriller,C03\nAlien\n",
         {"Heat|Action|C06", "Jaws|Thriller|C03", "Alien||"},
         "CSV, UTF-8, separated by commas, no header row (title, genre, location)"},
        {"English synonyms, a Marked column, other columns left out",
         "Name,Year,Category,Place,Marked\nAlien,1979,Horror,C02,yes\nJaws,1975,Thriller,C03,\n",
         {"Alien|Horror|C02*", "Jaws|Thriller|C03"},
         ""},
        {"blanks around values go, blank rows are passed over but counted",
         "Title,Genre,Location\n  Heat  , Action ,c6 \n\n,,\nJaws,,\n\xC5\x81\xC3\xB3" "d\xC5\xBA,Drama,A01\n",
         {"Heat|Action|c6", "Jaws||", "refused row 6: Ł in title"},
         ""},
        {"titles past 50 and genres past 30 characters are cut; characters the code page lacks refuse the row",
         "Title,Genre,Location\n" + fifty + "yz,Drama,A01\nOk,Science Fiction Double Feature XX,A02\n"
         "Fine,Comedy \xF0\x9F\x98\x80,A03\nAlso,Drama,\xE2\x84\x96" "1\n",
         {fifty + "|Drama|A01", "Ok|Science Fiction Double Feature|A02", "refused row 4: \xF0\x9F\x98\x80 in genre",
          "refused row 5: \xE2\x84\x96 in location"},
         ""},
        {"a header row that names no title column",
         "Genre,Location\nDrama,A01\n",
         {"ERROR The header row names no title column (Title or TITLE)."},
         ""},
        {"UTF-16 is refused with what to do", std::string("\xFF\xFET\0i\0", 6),
         {"ERROR The file is UTF-16 text; save it as CSV in UTF-8 (or Windows-1252) and import that."},
         ""},
        {"a quote left open swallows the rest and refuses that row",
         "Title,Genre\nHeat,Action\n\"Open,Drama\nJaws,Thriller\n",
         {"Heat|Action|", "refused row 3: a quote that is not closed before the end of the file"},
         ""},
        {"only a header", "Title,Genre,Location\r\n", {}, ""},
        {"an empty file", "", {}, ""},
    };
    for (const Case& c : cases) {
        const shelfmate::ImportReading reading = CsvImporter().Read(c.bytes, ImportLimits{});
        EXPECT_EQ(Lines(reading), c.lines) << c.what;
        if (!c.description.empty()) {
            EXPECT_EQ(reading.description, c.description) << c.what;
        }
    }
}

TEST(CsvImport, SaysWhatItCutAndLeftOut) {
    const auto reading = CsvImporter().Read("Title,Year,Genre,Rating\n" + std::string(51, 'T') + ",1999,Drama,5\n",
                                            ImportLimits{});
    ASSERT_EQ(reading.discs.size(), 1u);
    EXPECT_TRUE(reading.discs[0].titleCut);
    EXPECT_FALSE(reading.discs[0].genreCut);
    EXPECT_EQ(reading.discs[0].where, "row 2");
    EXPECT_EQ(reading.notes, std::vector<std::string>{"2 other columns left out"});
}

TEST(CsvImport, LoanColumnsBecomeLoansAndABadLoanLeavesItsDiscIn) {
    const auto reading = CsvImporter().Read(
        "Title,Location,Borrower,Loan Date,Due Date,Loan Note\n"
        "Heat,A01,J\xC3\xB6rg M\xC3\xBCller,2026-10-01,2026-10-15,\"back soon, he says\"\n"
        "Jaws,A02,,,,\n"
        "Alien,A03,  Anna  ,,,\n"
        "Ran,A04,Anna,01/10/2026,,\n"
        "Up,A05,Anna,2026-02-30,,\n"
        "Big,A06,Ann\xC5\x91,2026-10-01,,\n"
        "Cars,A07,Anna,2026-10-01,tomorrow,\n",
        ImportLimits{});
    EXPECT_EQ(Lines(reading).size(), 7u);
    std::vector<std::string> loans;
    for (const auto& loan : reading.loans)
        loans.push_back(std::to_string(loan.disc) + " " + xb::AnsiToUtf8(loan.borrower + "|" + loan.loanDate + "|" +
                                                                          loan.dueDate + "|" + loan.note));
    EXPECT_EQ(loans, (std::vector<std::string>{"0 Jörg Müller|2026-10-01|2026-10-15|back soon, he says", "2 Anna|||"}));
    EXPECT_EQ(reading.notes, (std::vector<std::string>{
                                 "row 5: the loan left out (the date lent \"01/10/2026\" is not a day written YYYY-MM-DD)",
                                 "row 6: the loan left out (the date lent \"2026-02-30\" is not a day written YYYY-MM-DD)",
                                 "row 7: the loan left out (ő in borrower)",
                                 "row 8: the loan left out (the due date \"tomorrow\" is not a day written YYYY-MM-DD)"}));
    // The catalogue's loans table names them too; a file without loan columns has none.
    EXPECT_EQ(CsvImporter().Read("TITLE;BORROWER;LENT;DUE\nHeat;Anna;2026-10-01;\n", ImportLimits{}).loans.size(), 1u);
    EXPECT_TRUE(CsvImporter().Read("Heat,Drama,A01,Anna\n", ImportLimits{}).loans.empty());
}

TEST(CsvImport, LimitsRefuseTheRowOrTheFile) {
    auto limits = [](std::size_t field, std::size_t columns, std::size_t record, std::size_t rows) {
        ImportLimits l;
        l.fieldBytes = field;
        l.columns = columns;
        l.recordBytes = record;
        l.rows = rows;
        return l;
    };
    const struct {
        const char* what;
        ImportLimits limits;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"a cell past the limit", limits(8, 10, 100, 10), "Title,Genre\n123456789,x\nok,y\n",
         {"ok|y|", "refused row 2: a cell longer than 8 bytes"}},
        {"a row with too many columns", limits(8, 4, 100, 10), "a,b,c,d,e\nok,y\n",
         {"ok|y|", "refused row 1: more than 4 columns"}},
        {"a row past the record limit, quoted line breaks included", limits(100, 10, 40, 10),
         "\"1\n2\n3\n4\n5\n6\n7\n8\n9\",\"1\n2\n3\n4\n5\n6\n7\n8\n9\",\"1\n2\n3\n4\n5\n6\n7\n8\n9\"\nok\n",
         {"ok||", "refused row 1: a row longer than 40 bytes"}},
        {"a cell of just the limit, a quoted one past it", limits(8, 10, 100, 10),
         "Title,Genre\n12345678,x\n\"123456789\",y\nok,z\n",
         {"12345678|x|", "ok|z|", "refused row 3: a cell longer than 8 bytes"}},
        {"a row of just the limit, one past it", limits(100, 10, 10, 10), "abcdefghij\nabcdefghijk\nok\n",
         {"abcdefghij||", "ok||", "refused row 2: a row longer than 10 bytes"}},
        {"more rows than the limit: the file is refused", limits(8, 10, 100, 3), "a\nb\nc\nd\n",
         {"ERROR The file holds more than 3 rows."}},
    };
    for (const auto& c : cases) EXPECT_EQ(Lines(CsvImporter().Read(c.bytes, c.limits)), c.lines) << c.what;
}

TEST(CsvImport, ReadsTellicosOwnExport) {
    const std::string bytes = transfer_test::ReadFile(xbtest::FixturePath("tellico/videos-small.csv"));
    const auto reading = CsvImporter().Read(bytes, ImportLimits{});
    ASSERT_TRUE(reading.error.empty()) << reading.error;
    const std::vector<std::string> lines = Lines(reading);
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[0], "Amélie|Comedy; Romance|A01");
    EXPECT_EQ(lines[4], "Crouching Tiger, Hidden Dragon|Action; Drama; Fantasy|A05");
    EXPECT_EQ(lines[6], "Cats & Dogs <Special Edition>|Comedy; Family|A07");
    EXPECT_EQ(lines[16], "Dr. Strangelove or: How I Learned to Stop Worrying|Comedy; War|B09");
    EXPECT_EQ(lines[24], "Wedding Video||");
    EXPECT_TRUE(reading.discs[16].titleCut);
    EXPECT_EQ(reading.notes, std::vector<std::string>{"32 other columns left out"});
}

TEST(CsvImport, ProgressAndCancel) {
    std::string bytes = "Title\n";
    for (int i = 0; i < 40000; ++i) bytes += "Disc number " + std::to_string(i) + "\n";
    std::vector<std::uint64_t> done;
    const auto reading = CsvImporter().Read(bytes, ImportLimits{}, [&](std::uint64_t d, std::uint64_t total) {
        EXPECT_EQ(total, bytes.size());
        done.push_back(d);
    });
    EXPECT_EQ(reading.discs.size(), 40000u);
    ASSERT_GE(done.size(), 3u);
    EXPECT_EQ(done.back(), bytes.size());
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));

    std::atomic<bool> cancel{true};
    const auto cancelled = CsvImporter().Read(bytes, ImportLimits{}, {}, &cancel);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_TRUE(cancelled.discs.empty());
}

TEST(CsvImport, AFileIsRefusedWholeWhenTooLargeOrUnreadable) {
    xbtest::TempDir dir;
    const std::string path = dir.File("big.csv");
    transfer_test::WriteFile(path, "Title\nHeat\n");
    ImportLimits limits;
    limits.fileBytes = 5;
    const CsvImporter importer;
    EXPECT_EQ(shelfmate::ReadImportFile(importer, path, limits).error,
              "\"" + path + "\" is larger than 5 bytes; a catalogue file is far smaller, so it is not read.");
    EXPECT_EQ(shelfmate::ReadImportFile(importer, dir.File("missing.csv"), ImportLimits{}).error,
              "Cannot open \"" + dir.File("missing.csv") + "\": No such file or directory.");
    EXPECT_EQ(shelfmate::ReadImportFile(importer, dir.Path(), ImportLimits{}).error,
              "\"" + dir.Path() + "\" is not a file.");
    EXPECT_EQ(Lines(shelfmate::ReadImportFile(importer, path, ImportLimits{})), std::vector<std::string>{"Heat||"});
}

}  // namespace
