// The Tellico exporter, and the round trip: a collection Tellico wrote,
// imported, exported by us and imported again gives the same discs and
// loans.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "tellico_export.h"
#include "tellico_import.h"
#include "tellico_zip.h"
#include "transfer_loans.h"
#include "transfer_fixture.h"

namespace {

using shelfmate::ExportCatalogue;
using transfer_test::Lines;
using transfer_test::LoanLines;

TEST(TellicoExport, WritesAVideoCollectionWithLocationAndLoans) {
    ExportCatalogue catalogue;
    // The discs' leading numbers, 4 and 2, do not become entry ids: the entries are numbered 1 and
    // 2 in list order. The strings use single-byte characters such as "\xF6", which must come out
    // as UTF-8 in the XML.
    catalogue.discs = {{4, "Cats & Dogs <Special Edition>", "Comedy", "A07", false},
                       {2, "J\xF6rg's \"Film\"", "", "", true}};
    // The loan has an empty due date, so the expected loan element carries no due date attribute.
    catalogue.loans = {{2, "J\xF6rg M\xFCller", "2026-10-01", "", "overdue & lost"}};
    // Expected output details: empty genres and locations are omitted, and "&", "<", ">" and
    // double quotes are escaped in text while the apostrophe is not. "loaned" is true only for the
    // disc that has a loan, and "marked" is written only for the disc flagged true.
    EXPECT_EQ(shelfmate::TellicoXml(catalogue),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE tellico PUBLIC '-//Robby Stephenson/DTD Tellico V11.0//EN' "
              "'http://periapsis.org/tellico/dtd/v11/tellico.dtd'>\n"
              "<tellico xmlns=\"http://periapsis.org/tellico/\" syntaxVersion=\"11\">\n"
              " <collection title=\"Video Discs\" type=\"3\">\n"
              "  <fields>\n"
              "   <field name=\"title\" title=\"Title\" category=\"General\" type=\"1\" flags=\"8\" format=\"1\" "
              "description=\"\"/>\n"
              "   <field name=\"genre\" title=\"Genre\" category=\"General\" type=\"1\" flags=\"7\" format=\"0\" "
              "description=\"\"/>\n"
              "   <field name=\"loaned\" title=\"Loaned\" category=\"Personal\" type=\"4\" flags=\"0\" format=\"4\" "
              "description=\"\"/>\n"
              "   <field name=\"location\" title=\"Location\" category=\"Personal\" type=\"1\" flags=\"0\" "
              "format=\"4\" description=\"Box and slot\"/>\n"
              "   <field name=\"marked\" title=\"Marked for Deletion\" category=\"Personal\" type=\"4\" flags=\"0\" "
              "format=\"4\" description=\"\"/>\n"
              "  </fields>\n"
              "  <entry id=\"1\">\n"
              "   <title>Cats &amp; Dogs &lt;Special Edition&gt;</title>\n"
              "   <genres>\n"
              "    <genre>Comedy</genre>\n"
              "   </genres>\n"
              "   <location>A07</location>\n"
              "  </entry>\n"
              "  <entry id=\"2\">\n"
              "   <title>Jörg's &quot;Film&quot;</title>\n"
              "   <loaned>true</loaned>\n"
              "   <marked>true</marked>\n"
              "  </entry>\n"
              " </collection>\n"
              " <borrowers>\n"
              "  <borrower name=\"Jörg Müller\" uid=\"borrower-1\">\n"
              "   <loan uid=\"loan-1-1\" entryRef=\"2\" loanDate=\"2026-10-01\">overdue &amp; lost</loan>\n"
              "  </borrower>\n"
              " </borrowers>\n"
              "</tellico>\n");
    // The .tc is a zip holding that XML as "tellico.xml".
    const std::string tc = shelfmate::TellicoExporter().Write(catalogue, {});
    // The .tc must hold exactly the XML that TellicoXml produces, as a zip member named
    // "tellico.xml".
    std::string xml, error;
    ASSERT_TRUE(shelfmate::ReadZipMember(tc, {"tellico.xml"}, {}, xml, error)) << error;
    EXPECT_EQ(xml, shelfmate::TellicoXml(catalogue));
}

class TellicoRoundTrip : public shelfmate_test::CatalogueTest {
protected:
    // Imports the collection into the catalogue (empty) in this folder,
    // loans into its loans table, and reads both back; `exported` gets our
    // Tellico file of it, in location order.
    ExportCatalogue ImportAndRead(const std::string& collection, std::string* exported = nullptr) {
        // Load() with no discs, so the import starts from an empty catalogue and every disc read
        // back came from the collection.
        shelfmate::Catalogue& catalogue = Load();
        ExportCatalogue result;
        {
            // The loans table lives in this inner block so it is closed before the catalogue is
            // reset below.
            shelfmate::Loans loans(catalogue);
            EXPECT_TRUE(loans.Open()) << loans.Problem();
            shelfmate::CatalogueLoans transfer(loans);
            shelfmate::ImportOptions options;
            // Without keepLoans, the collection's loans would not be carried into the loans table.
            options.keepLoans = true;
            const auto reading = shelfmate::TellicoImporter().Read(collection, {});
            // The import is planned against the catalogue's current contents (nothing) and then
            // applied, with the loans going through `transfer`.
            const auto outcome = shelfmate::ApplyImport(
                catalogue, shelfmate::PlanImport(shelfmate::ReadCatalogue(catalogue), reading, options), &transfer);
            EXPECT_TRUE(outcome.notes.empty());
            // The fixture holds three loans, and all three must be kept.
            EXPECT_EQ(outcome.loansKept, 3u);
            result = shelfmate::ReadCatalogue(catalogue, nullptr, &transfer);
            const shelfmate::SearchType byLocation = shelfmate::SearchType::Location;
            // The export is read in location order, while `result` uses the default order. The
            // test therefore compares sorted lines.
            if (exported != nullptr)
                *exported = shelfmate::TellicoExporter().Write(shelfmate::ReadCatalogue(catalogue, &byLocation, &transfer), {});
        }
        // Closing the catalogue releases its files, so the test can delete them before the second
        // import.
        catalogue_.reset();
        return result;
    }
};

TEST_F(TellicoRoundTrip, TellicosFileInOursOutInAgainGivesTheSameDiscsAndLoans) {
    std::string ours;
    const ExportCatalogue imported =
        ImportAndRead(transfer_test::ReadFile(xbtest::FixturePath("tellico/videos-small.tc")), &ours);
    // All 25 entries of the fixture are imported.
    ASSERT_EQ(imported.discs.size(), 25u);
    // In the reading, Toy Story's location is "c4"; after import it reads "C04". Unlabelled Disc
    // had no location in the file and reads "C07" here.
    EXPECT_EQ(Lines(imported)[20], "Toy Story|Animation|C04");
    EXPECT_EQ(Lines(imported)[23], "Unlabelled Disc|Documentary|C07");
    EXPECT_EQ(LoanLines(imported),
              (std::vector<std::string>{"Anna Berg|2026-11-03|2026-11-17| @ Ça",
                                        "Anna Berg|2026-11-20|2027-01-08|with the kids @ Spirited Away",
                                        "Jörg Müller|2026-10-01|2026-10-15|overdue @ The Godfather"}));

    // Both tables are deleted so the second import starts empty, like the first.
    for (const char* file : {"reelbook.dbf", "loans.dbf"}) std::filesystem::remove(file);
    const ExportCatalogue again = ImportAndRead(ours);
    std::vector<std::string> before = Lines(imported), after = Lines(again);
    // Export order differs from import order, so discs and loans are compared as sorted line
    // lists.
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
    std::vector<std::string> loansBefore = LoanLines(imported), loansAfter = LoanLines(again);
    std::sort(loansBefore.begin(), loansBefore.end());
    std::sort(loansAfter.begin(), loansAfter.end());
    EXPECT_EQ(loansAfter, loansBefore);
}

}  // namespace
