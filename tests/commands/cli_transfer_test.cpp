// shelfmate-cli's transfer commands run as a user runs them: the summary on
// standard output, a refused file refused with its reason and the catalogue
// left byte for byte as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "engine_fixture.h"
#include "transfer_fixture.h"

namespace {

namespace fs = std::filesystem;
using transfer_test::ReadFile;
using transfer_test::WriteFile;

// status stays -1 when the process did not exit normally.
struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

class CliTransferTest : public ::testing::Test {
protected:
    // Runs the companion in the folder `folder` (made when missing).
    CliRun Cli(const std::string& arguments, const std::string& folder = "catalogue") {
        fs::create_directories(dir_.File(folder));
        const std::string err = dir_.File("stderr.txt");
        const std::string command =
            "cd '" + dir_.File(folder) + "' && '" SHELFMATE_CLI "' " + arguments + " 2>'" + err + "'";
        CliRun run;
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[4096];
        while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.out += buffer;
        const int status = pipe != nullptr ? pclose(pipe) : -1;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.err = ReadFile(err);
        return run;
    }
    // The catalogue folder exists before the first Cli call, so Names() and In() work from the
    // start.
    void SetUp() override { fs::create_directory(Folder()); }
    std::string Folder() const { return dir_.Path() + "/catalogue"; }
    std::string In(const std::string& name) const { return Folder() + "/" + name; }
    // The names are sorted so that comparisons do not depend on the directory's order.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Folder())) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    xbtest::TempDir dir_;
};

TEST_F(CliTransferTest, ImportPrintsTheSummaryThenTheRefusedRowsAndNotes) {
    // Heat is complete, Jaws has no location, row 4 has a title the import refuses, and Year is a
    // column the catalogue lacks.
    WriteFile(dir_.File("discs.csv"),
              "Title,Genre,Location,Year\nHeat,Action,A01,1995\nJaws,Thriller,,1975\n\xC5\x90rs,Drama,A03,2000\n");
    const CliRun run = Cli("import-csv ../discs.csv");
    EXPECT_EQ(run.status, 0) << run.err;
    // The summary comes first, counting the header as row 1. Each refused row follows on its own
    // line, then the notes. Jaws is given the free slot A02.
    EXPECT_EQ(run.out, "2 added, 1 free slot given, 1 refused: row 4 (Ő in title)\n"
                       "refused row 4: Ő in title\n"
                       "note: 1 other column left out\n");
    EXPECT_EQ(Cli("list --order location").out, "1\t\tHeat\tAction\tA01\n2\t\tJaws\tThriller\tA02\n");
    // Again: everything is there already.
    EXPECT_EQ(Cli("import-csv ../discs.csv").out.substr(0, 33), "0 added, 2 already there, 1 refus");
    // Replace, the slots from box C: the old catalogue is the backup.
    const std::string before = ReadFile(In("reelbook.dbf"));
    // With --replace the old catalogue is kept as reelbook.bak. --box c takes the free slot from
    // box C, so Jaws gets C01 while Heat keeps A01.
    EXPECT_EQ(Cli("import-csv ../discs.csv --replace --box c").status, 0);
    EXPECT_EQ(Cli("list --order location").out, "1\t\tHeat\tAction\tA01\n2\t\tJaws\tThriller\tC01\n");
    EXPECT_EQ(ReadFile(In("reelbook.bak")), before);
}

TEST_F(CliTransferTest, ARefusedFileLeavesTheCatalogueAsItWas) {
    WriteFile(dir_.File("discs.csv"), "Title,Genre,Location\nHeat,Action,A01\n");
    ASSERT_EQ(Cli("import-csv ../discs.csv").status, 0);
    const std::string catalogue = ReadFile(In("reelbook.dbf"));
    const std::vector<std::string> files = Names();
    // cut.tc is a good Tellico file with its last 100 bytes cut off, to stand for a damaged
    // archive.
    const std::string tc = ReadFile(xbtest::FixturePath("tellico/videos-small.tc"));
    WriteFile(dir_.File("cut.tc"), tc.substr(0, tc.size() - 100));
    fs::copy_file(xbtest::FixturePath("tellico/books-small.tc"), dir_.File("books.tc"));
    // This header row names no title column.
    WriteFile(dir_.File("header.csv"), "Genre,Location\nDrama,A01\n");
    const struct {
        const char* command;
        const char* error;
    } cases[] = {
        {"import-tellico ../books.tc --replace",
         "ERROR This is a Tellico book collection (type 2); only video collections (type 3) can be imported into the "
         "disc catalogue.\n"},
        {"import-tellico ../cut.tc --replace", "ERROR The zip archive is damaged or cut short (Not a zip archive).\n"},
        {"import-tellico ../missing.tc", "ERROR Cannot open \"../missing.tc\": No such file or directory.\n"},
        {"import-csv ../header.csv --replace", "ERROR The header row names no title column (Title or TITLE).\n"},
        {"export-csv reelbook.dbf", "ERROR \"reelbook.dbf\" is one of the catalogue's own files; choose another name.\n"},
    };
    // Every refusal must exit 1 with exactly that line on stderr and nothing on stdout. The
    // catalogue bytes and the folder's file names must stay as they were, so no backup or
    // temporary is left either.
    for (const auto& c : cases) {
        const CliRun run = Cli(c.command);
        EXPECT_EQ(run.status, 1) << c.command;
        EXPECT_EQ(run.err, c.error) << c.command;
        EXPECT_EQ(run.out, "") << c.command;
        EXPECT_EQ(ReadFile(In("reelbook.dbf")), catalogue) << c.command;
        EXPECT_EQ(Names(), files) << c.command;
    }
}

TEST_F(CliTransferTest, LoansGoIntoTheLoansTableAndOutAgain) {
    // A companion without the Tellico commands answers "unknown command", and the test is skipped.
    if (Cli("import-tellico").err.find("unknown command") != std::string::npos) GTEST_SKIP() << "no Tellico here";
    const CliRun run = Cli("import-tellico '" + xbtest::FixturePath("tellico/videos-small.tc") + "'");
    // Only the summary line is compared; any notes after it are not.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "25 added, 1 title cut, 2 free slots given, 3 loans");
    // Each loan line holds the location, title, borrower, date lent and due date, then an empty
    // last field.
    const std::string loans = "A03\tÇa\tAnna Berg\t2026-11-03\t2026-11-17\t\n"
                              "B06\tSpirited Away\tAnna Berg\t2026-11-20\t2027-01-08\t\n"
                              "B10\tThe Godfather\tJörg Müller\t2026-10-01\t2026-10-15\t\n";
    EXPECT_EQ(Cli("loans").out, loans);
    ASSERT_EQ(Cli("export-csv ../out.csv --order location").status, 0);
    const std::string csv = ReadFile(dir_.File("out.csv"));
    // The export adds Marked and four loan columns. Lines end in CRLF, so the first line cut at
    // '\n' keeps its '\r'.
    EXPECT_EQ(csv.substr(0, csv.find('\n')), "Title,Genre,Location,Marked,Borrower,Loan Date,Due Date,Loan Note\r");
    EXPECT_NE(csv.find("\r\nThe Godfather,Crime,B10,,Jörg Müller,2026-10-01,2026-10-15,overdue\r\n"), std::string::npos);
    // A loan the loans table refuses is a note; the disc comes in all the same.
    WriteFile(dir_.File("later.xml"),
              "<tellico xmlns=\"http://periapsis.org/tellico/\"><collection type=\"3\"><entry id=\"7\"><title>Later"
              "</title></entry></collection><borrowers><borrower name=\"Anna\"><loan entryRef=\"7\" "
              "loanDate=\"2099-01-01\"/></borrower></borrowers></tellico>");
    // The collection has no Location field and its one loan is dated 2099. The disc still comes in
    // with a free slot, and the loan becomes a note.
    EXPECT_EQ(Cli("import-tellico ../later.xml").out,
              "1 added, 1 free slot given\n"
              "note: no Location field in the collection: every disc gets a free slot\n"
              "note: the loan to Anna left out: The date lent 2099-01-01 is after today.\n");
}

// A household moves out and back: the discs and their open loans leave
// through our Tellico file and our CSV, and come back whole into an empty
// folder; a returned loan stays behind.
TEST_F(CliTransferTest, OpenLoansGoOutAndComeBackInThroughTellicoAndCsv) {
    if (Cli("import-tellico").err.find("unknown command") != std::string::npos) GTEST_SKIP() << "no Tellico here";
    ASSERT_EQ(Cli("import-tellico '" + xbtest::FixturePath("tellico/videos-small.tc") + "'").status, 0);
    // A borrower and a note with commas and double quotes exercise the CSV quoting below.
    // Returning B06 closes that loan, so it does not go out.
    ASSERT_EQ(Cli("lend A01 'Ann, \"the\" neighbour' --lent 2026-12-01 --note 'two discs; \"box\" too'").status, 0);
    ASSERT_EQ(Cli("return B06").status, 0);
    // The loans as `loans` lists them, in location order (the table keeps
    // them in the order they were lent).
    auto loansOf = [&](const char* folder) {
        std::string lines = Cli("loans", folder).out;
        std::vector<std::string> sorted;
        // Each newline-ended line becomes one entry without its newline. Sorting then gives
        // location order, since every line starts with its location.
        for (std::size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1)
            sorted.push_back(lines.substr(at, end - at));
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    };
    const std::vector<std::string> loans = loansOf("catalogue");
    ASSERT_EQ(loans, (std::vector<std::string>{"A01\tAmélie\tAnn, \"the\" neighbour\t2026-12-01\t\t",
                                               "A03\tÇa\tAnna Berg\t2026-11-03\t2026-11-17\t",
                                               "B10\tThe Godfather\tJörg Müller\t2026-10-01\t2026-10-15\t"}));
    ASSERT_EQ(Cli("export-tellico ../out.tc").status, 0);
    ASSERT_EQ(Cli("export-csv ../out.csv").status, 0);
    // Our CSV holds every disc and every open loan with its note: the folders
    // filled again must write it byte for byte.
    const std::string csv = ReadFile(dir_.File("out.csv"));
    // Fields holding a comma or a quote are wrapped in double quotes, with each inner quote
    // doubled.
    ASSERT_NE(csv.find("\r\nAmélie,Comedy,A01,,\"Ann, \"\"the\"\" neighbour\",2026-12-01,,\"two discs; \"\"box\"\" too\"\r\n"),
              std::string::npos);
    const struct {
        const char* folder;
        const char* command;
    } ways[] = {{"by-tellico", "import-tellico ../out.tc"}, {"by-csv", "import-csv ../out.csv"}};
    // Each way fills its own new folder. It must give the same three loans and write the same CSV
    // byte for byte.
    for (const auto& way : ways) {
        const CliRun run = Cli(way.command, way.folder);
        EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "25 added, 3 loans") << way.command;
        EXPECT_EQ(loansOf(way.folder), loans) << way.command;
        EXPECT_EQ(Cli("export-csv ../again.csv", way.folder).status, 0);
        EXPECT_EQ(ReadFile(dir_.File("again.csv")), csv) << way.command;
        // In again on top: every disc is there already and no loan is doubled.
        EXPECT_EQ(Cli(way.command, way.folder).out.substr(0, 26), "0 added, 25 already there\n") << way.command;
        EXPECT_EQ(loansOf(way.folder), loans) << way.command;
    }
}

TEST_F(CliTransferTest, ExportsAndUsage) {
    WriteFile(dir_.File("discs.csv"), "Title,Genre,Location\nJaws,Thriller,A01\nAlien,Horror,A02\n");
    ASSERT_EQ(Cli("import-csv ../discs.csv").status, 0);
    // --bom puts the UTF-8 byte order mark EF BB BF before the header row.
    CliRun run = Cli("export-csv ../out.csv --order location --bom");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "2 discs written\n");
    EXPECT_EQ(ReadFile(dir_.File("out.csv")),
              "\xEF\xBB\xBFTitle,Genre,Location,Marked\r\nJaws,Thriller,A01,\r\nAlien,Horror,A02,\r\n");
    // Without --order the CSV comes in title order, so Alien comes before Jaws.
    EXPECT_EQ(Cli("export-csv ../title.csv").status, 0);
    EXPECT_EQ(ReadFile(dir_.File("title.csv")), "Title,Genre,Location,Marked\r\nAlien,Horror,A02,\r\nJaws,Thriller,A01,\r\n");
    // This runs only when the companion has the Tellico commands. The export must be a zip, which
    // opens with the local file header signature "PK\x03\x04".
    if (Cli("import-tellico").err.find("unknown command") == std::string::npos) {
        EXPECT_EQ(Cli("export-tellico ../out.tc").status, 0);
        EXPECT_EQ(ReadFile(dir_.File("out.tc")).substr(0, 4), "PK\x03\x04");
    }
    // A missing file, two files, a numeric --box, a missing output file and an unknown --order
    // value are each usage errors, exit status 2.
    for (const char* usage : {"import-csv", "import-csv a.csv b.csv", "import-csv a.csv --box 7", "export-csv",
                              "export-csv --bom", "export-csv x.csv --order size"})
        EXPECT_EQ(Cli(usage).status, 2) << usage;
}

}  // namespace
