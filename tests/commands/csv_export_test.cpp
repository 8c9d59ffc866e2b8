// The CSV exporter byte for byte, and the round trips: our CSV read back by
// us, by Python's csv module and after LibreOffice Calc has written it again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "csv_export.h"
#include "csv_import.h"
#include "transfer_fixture.h"
#include "transfer_loans.h"

namespace {

using shelfmate::CsvExporter;
using shelfmate::ExportCatalogue;
using transfer_test::Lines;

std::string Output(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) out += buffer;
    return out;
}

TEST(CsvExport, QuotesOnlyWhatMustBeQuoted) {
    const struct {
        std::string value, field;
    } cases[] = {
        {"Heat", "Heat"},
        {"Crouching Tiger, Hidden Dragon", "\"Crouching Tiger, Hidden Dragon\""},
        {"Say \"Cheese\" Please", "\"Say \"\"Cheese\"\" Please\""},
        {"Two\nLines", "\"Two\nLines\""},
        {"Carriage\rReturn", "\"Carriage\rReturn\""},
        {"Semi;colon & <tag> 'quote'", "Semi;colon & <tag> 'quote'"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(shelfmate::CsvField(c.value), c.field) << c.value;
}

TEST(CsvExport, HeaderMarkedColumnByteOrderMarkAndLoanColumns) {
    ExportCatalogue catalogue;
    catalogue.discs = {{1, "Am\xE9lie", "Comedy", "A01", false}, {2, "Jaws, the", "", "", true}};
    EXPECT_EQ(CsvExporter().Write(catalogue, {}),
              "Title,Genre,Location,Marked\r\nAmélie,Comedy,A01,\r\n\"Jaws, the\",,,yes\r\n");
    shelfmate::ExportOptions bom;
    bom.byteOrderMark = true;
    EXPECT_EQ(CsvExporter().Write(ExportCatalogue{}, bom), "\xEF\xBB\xBFTitle,Genre,Location,Marked\r\n");
    catalogue.loans = {{2, "J\xF6rg", "2026-10-01", "2026-10-15", "said \"soon\""}};
    EXPECT_EQ(CsvExporter().Write(catalogue, {}),
              "Title,Genre,Location,Marked,Borrower,Loan Date,Due Date,Loan Note\r\n"
              "Amélie,Comedy,A01,,,,,\r\n"
              "\"Jaws, the\",,,yes,Jörg,2026-10-01,2026-10-15,\"said \"\"soon\"\"\"\r\n");
}

class CsvRoundTrip : public shelfmate_test::CatalogueTest {
protected:
    // The sample catalogue (301 discs, marked ones, a title on two discs,
    // accents, one location without its leading zero), loaded.
    shelfmate::Catalogue& Sample() {
        std::filesystem::copy_file(std::string(XB_SOURCE_DIR) + "/examples/reelbook.dbf", "reelbook.dbf");
        std::filesystem::permissions("reelbook.dbf", std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        return Load();
    }
    // The CSV read into a fresh, empty catalogue in the folder `folder`, its
    // loans into that folder's loans table: the discs, then the open loans.
    std::vector<std::string> ImportedInto(const std::string& folder, const std::string& csv) {
        std::filesystem::create_directory(folder);
        const auto back = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        std::vector<std::string> lines;
        {
            shelfmate::Catalogue fresh;
            fresh.Load();
            shelfmate::Loans loans(fresh);
            EXPECT_TRUE(loans.Open()) << loans.Problem();
            shelfmate::CatalogueLoans transfer(loans);
            const auto reading = shelfmate::CsvImporter().Read(csv, {});
            EXPECT_TRUE(reading.error.empty() && reading.refused.empty()) << reading.error;
            shelfmate::ImportOptions replace;
            replace.action = shelfmate::ImportAction::Replace;
            replace.keepLoans = true;
            const auto outcome = shelfmate::ApplyImport(fresh, shelfmate::PlanImport({}, reading, replace), &transfer);
            EXPECT_EQ(outcome.notes, std::vector<std::string>{});
            const ExportCatalogue back = shelfmate::ReadCatalogue(fresh, nullptr, &transfer);
            lines = Lines(back);
            for (const std::string& loan : transfer_test::LoanLines(back)) lines.push_back("lent " + loan);
        }
        std::filesystem::current_path(back);
        return lines;
    }
};

TEST_F(CsvRoundTrip, OurCsvReadBackGivesTheSameCatalogue) {
    shelfmate::Catalogue& c = Sample();
    const ExportCatalogue before = shelfmate::ReadCatalogue(c);
    ASSERT_EQ(before.discs.size(), 301u);
    std::vector<std::string> expected = Lines(before);
    // The one location typed without its leading zero comes back normalised.
    for (std::string& line : expected)
        if (line.size() > 3 && line.compare(line.size() - 3, 3, "|B7") == 0) line.replace(line.size() - 2, 2, "B07");
    catalogue_.reset();   // one catalogue open at a time
    for (const bool bom : {false, true}) {
        shelfmate::ExportOptions options;
        options.byteOrderMark = bom;
        EXPECT_EQ(ImportedInto(bom ? "with-bom" : "plain", CsvExporter().Write(before, options)), expected);
    }
}

TEST_F(CsvRoundTrip, PythonsCsvModuleReadsOurFile) {
    shelfmate::Catalogue& c = Sample();
    const ExportCatalogue catalogue = shelfmate::ReadCatalogue(c);
    transfer_test::WriteFile("videos.csv", CsvExporter().Write(catalogue, {}));
    // Each row back as "title|genre|location" plus "*" for "yes" in Marked.
    const std::string rows = Output(
        "/usr/bin/python3 -c \"import csv\n"
        "with open('videos.csv', newline='', encoding='utf-8') as f:\n"
        "    r = csv.reader(f)\n"
        "    print(next(r))\n"
        "    for row in r: print('|'.join(row[:3]) + ('*' if row[3] == 'yes' else ''))\"");
    std::string expected = "['Title', 'Genre', 'Location', 'Marked']\n";
    for (const std::string& line : Lines(catalogue)) expected += line + "\n";
    EXPECT_EQ(rows, expected);
}

// LibreOffice Calc opens our file and saves it as CSV again (its defaults:
// commas, double quotes, UTF-8, LF). Where Calc is installed it runs here;
// elsewhere the files it wrote from this very catalogue are read instead.
TEST_F(CsvRoundTrip, LibreOfficeCalcWritesOurFileBackTheSame) {
    const std::string fixtures = xbtest::FixturePath("calc/");
    // The catalogue of the Tellico fixture (accents, commas, quotes, &, <),
    // as our own CSV.
    const std::string ours = transfer_test::ReadFile(fixtures + "ours.csv");
    std::string calc;
    if (std::system("command -v soffice >/dev/null 2>&1") == 0) {
        transfer_test::WriteFile("ours.csv", ours);
        std::filesystem::create_directory("calc");
        Output("HOME=\"$PWD\" soffice --headless --convert-to csv --outdir calc ours.csv 2>&1");
        calc = transfer_test::ReadFile("calc/ours.csv");
        ASSERT_FALSE(calc.empty()) << "LibreOffice wrote nothing";
        EXPECT_EQ(calc, transfer_test::ReadFile(fixtures + "calc.csv")) << "Calc writes what the fixture holds";
    } else {
        calc = transfer_test::ReadFile(fixtures + "calc.csv");
    }
    const std::vector<std::string> fromOurs = ImportedInto("from-ours", ours);
    EXPECT_EQ(ImportedInto("from-calc", calc), fromOurs);
    // Our file itself: 25 discs, Metropolis marked, 3 loans with their dates.
    ASSERT_EQ(fromOurs.size(), 28u);
    EXPECT_EQ(fromOurs[10], "Metropolis|Science Fiction|B05*");
    EXPECT_EQ(fromOurs[26], "lent Jörg Müller|2026-10-01|2026-10-15|overdue @ The Godfather");
}

}  // namespace
