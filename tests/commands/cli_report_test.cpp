// shelfmate-cli's report and card commands run as a program on catalogues
// made here; the PDF read back with pdftotext -bbox (page size, word boxes in
// points): the headings and the first detail line at their places, the
// records in the list's order, the card's slots.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "pdf_words.h"
#include "catalogue_fixture.h"

namespace {

using shelfmate_test::CatalogueTest;
using shelfmate_test::Disc;

// 72 / 25.4 points per millimetre.
constexpr double kPtPerMm = 72.0 / 25.4;
// Tolerance for every position compared, in millimetres.
constexpr double kTolMm = 0.2;

// A word's box in millimetres; its bottom is not kept.
struct Word {
    std::string text;
    double left, top, right;   // mm
};
struct PdfPage {
    double width, height;   // mm
    std::vector<Word> words;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The words with their places in millimetres.
std::vector<PdfPage> ReadPdf(const std::string& pdf) {
    std::vector<PdfPage> pages;
    for (const xbtest::PdfPage& read : xbtest::ReadPdfWords(pdf)) {
        // Page size and word edges are divided from points into millimetres.
        pages.push_back({read.width / kPtPerMm, read.height / kPtPerMm, {}});
        for (const xbtest::PdfWord& w : read.words) pages.back().words.push_back({w.text, w.xMin / kPtPerMm, w.yMin / kPtPerMm, w.xMax / kPtPerMm});
    }
    return pages;
}

// The words of one line of text that starts at (left, top).
std::vector<const Word*> WordsFrom(const PdfPage& page, double left, double top) {
    // Words whose top lies within the tolerance of `top` and start at or right of `left`, sorted
    // left to right, so a line reads in order.
    std::vector<const Word*> words;
    for (const Word& w : page.words)
        if (std::abs(w.top - top) < kTolMm && w.left > left - kTolMm) words.push_back(&w);
    std::sort(words.begin(), words.end(), [](const Word* a, const Word* b) { return a->left < b->left; });
    return words;
}

// First word with exactly this text, or nullptr when none.
const Word* Find(const PdfPage& page, const std::string& text) {
    for (const Word& w : page.words)
        if (w.text == text) return &w;
    return nullptr;
}

struct CliRun {
    int status;
    std::string out, err;
};

class CliReportTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        // Runs with no arguments, only to read the usage text.
        const CliRun usage = Cli("");
        if (usage.err.find("report alpha|location") == std::string::npos)
            GTEST_SKIP() << "shelfmate-cli built without printing";
    }
    CliRun Cli(const std::string& args) {
        // Closes the fixture's catalogue before each run so the program works on the file alone.
        catalogue_.reset();   // the companion opens the catalogue itself
        // Arguments go into the shell line as given, so callers quote them, as in ''; both outputs
        // go to files in the current directory.
        const std::string command = std::string("'") + SHELFMATE_CLI + "' " + args + " >out.txt 2>err.txt";
        const int raw = std::system(command.c_str());
        return CliRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile("out.txt"), ReadFile("err.txt")};
    }
};

TEST_F(CliReportTest, ListReportsPlaceHeadingsAndRowsInTheListsOrder) {
    // Three discs whose title order and location order differ.
    Load({{"Zulu Dawn", "War", "A02"}, {"Alpha Centauri", "Drama", "B01"}, {"Mike Night", "Comedy", "A01"}});
    const struct {
        const char* kind;
        // Centres of the headings "Movie Title", "Box #", "Genre" (mm).
        double titleCentre, boxCentre, genreCentre;
        // Lefts of the detail columns: title, location, genre.
        double titleLeft, boxLeft, genreLeft;
        std::vector<std::string> titleOrder;
    } cases[] = {
        {"location", 48.09 + 50.93, 19.05 + 8.60, 151.94 + 24.475, 48.09, 17.99, 151.94,
         {"Mike", "Zulu", "Alpha"}},
        {"alpha", 13.69 + 50.93, 121.18 + 14.385, 151.94 + 24.475, 13.69, 121.18, 151.94,
         {"Alpha", "Mike", "Zulu"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.kind);
        const CliRun run = Cli(std::string("report ") + k.kind + " --pdf list.pdf");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "1 page\n");
        const std::vector<PdfPage> pages = ReadPdf("list.pdf");
        ASSERT_EQ(pages.size(), 1u);
        const PdfPage& page = pages[0];
        // 215.9 by 279.4 mm is 8.5 by 11 inches.
        EXPECT_NEAR(page.width, 215.9, kTolMm);
        EXPECT_NEAR(page.height, 279.4, kTolMm);
        // Headings centred in their elements, their tops in the heading band.
        const Word* movie = Find(page, "Movie");
        const Word* title = Find(page, "Title");
        const Word* box = Find(page, "Box");
        const Word* hash = Find(page, "#");
        const Word* genre = Find(page, "Genre");
        ASSERT_TRUE(movie && title && box && hash && genre);
        // A two-word heading's centre runs from its first word's left to its last word's right.
        EXPECT_NEAR((movie->left + title->right) / 2, k.titleCentre, kTolMm);
        EXPECT_NEAR((box->left + hash->right) / 2, k.boxCentre, kTolMm);
        EXPECT_NEAR((genre->left + genre->right) / 2, k.genreCentre, kTolMm);
        // Heading tops sit below the 12.7 mm top margin; Box # lies 2.12 mm down in the location
        // report and 1.98 mm in the alpha one.
        EXPECT_NEAR(movie->top, 12.7 + 1.98, kTolMm);
        EXPECT_NEAR(box->top, 12.7 + (k.kind == std::string("location") ? 2.12 : 1.98), kTolMm);
        // The first detail line below the 10.58 mm band, then 5.29 mm apart.
        const double first = 12.7 + 10.58;
        const Word* firstTitle = Find(page, k.titleOrder[0]);
        ASSERT_NE(firstTitle, nullptr);
        EXPECT_NEAR(firstTitle->left, k.titleLeft, kTolMm);
        EXPECT_NEAR(firstTitle->top, first, kTolMm);
        // The first line holds four words, such as A01 Mike Night Comedy in the location report
        // and Alpha Centauri B01 Drama in the alpha one.
        const std::vector<const Word*> line = WordsFrom(page, 0, first);
        ASSERT_EQ(line.size(), 4u);
        // The location report starts each line with the box column, the alpha report with the
        // title.
        EXPECT_EQ(line[0]->text, k.kind == std::string("location") ? "A01" : "Alpha");
        for (const Word* w : line) {
            if (w->text == "A01" || w->text == "B01") {
                EXPECT_NEAR(w->left, k.boxLeft, kTolMm);
            }
            if (w->text == "Comedy" || w->text == "Drama") {
                EXPECT_NEAR(w->left, k.genreLeft, kTolMm);
            }
        }
        for (std::size_t i = 0; i < k.titleOrder.size(); ++i) {
            const Word* w = Find(page, k.titleOrder[i]);
            ASSERT_NE(w, nullptr) << k.titleOrder[i];
            // Row i lies 5.29 mm below the row before: the third title sits at 23.28 + 10.58 =
            // 33.86 mm.
            EXPECT_NEAR(w->top, first + 5.29 * static_cast<double>(i), kTolMm) << k.titleOrder[i];
        }
    }
}

TEST_F(CliReportTest, CardsPlaceEverySlotOfTheBox) {
    // Set takes A05 and A06, Other also claims A06, Last sits at A80, and Elsewhere is in box B.
    Load({{"Set", "Drama", "A05,A06"}, {"Other", "Drama", "A06"}, {"Last", "Drama", "A80"}, {"Elsewhere", "", "B21"}});
    const struct {
        const char* model;
        double width, height, top, left;
        double columns[4];
        double row1, row5, row20;
        double slot21Left;
    } cases[] = {
        {"romdex80", 279.4, 215.9, 10, 5, {1.65, 68.79, 135.93, 203.07}, 3.97, 22.82, 93.60, 68.79},
        {"80s", 215.9, 279.4, 10, 10, {1.54, 47.85, 94.37, 142.21}, 5.73, 23.59, 91.06, 48.07},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.model);
        const CliRun run = Cli(std::string("card ") + k.model + " A --pdf card.pdf");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "1 page\n");
        const std::vector<PdfPage> pages = ReadPdf("card.pdf");
        ASSERT_EQ(pages.size(), 1u);
        const PdfPage& page = pages[0];
        EXPECT_NEAR(page.width, k.width, kTolMm);
        EXPECT_NEAR(page.height, k.height, kTolMm);
        const struct {
            const char* slot;
            double left, top;
            std::vector<std::string> words;
        } slots[] = {
            {"A01", k.columns[0], k.row1, {"A01", "-"}},
            {"A05", k.columns[0], k.row5, {"A05", "-", "Set"}},
            {"A06", k.columns[0], k.row5 + (k.row1 == 3.97 ? 4.63 : 4.41), {"A06", "-", "Supplemental", "Disk"}},
            {"A21", k.slot21Left, k.row1, {"A21", "-"}},
            {"A80", k.columns[3], k.row20, {"A80", "-", "Last"}},
        };
        for (const auto& s : slots) {
            SCOPED_TRACE(s.slot);
            // Slot places are measured from the page margins given by left and top.
            const std::vector<const Word*> words = WordsFrom(page, k.left + s.left, k.top + s.top);
            // Other words may follow the expected ones on the same line.
            ASSERT_GE(words.size(), s.words.size());
            EXPECT_NEAR(words[0]->left, k.left + s.left, kTolMm);
            for (std::size_t i = 0; i < s.words.size(); ++i) EXPECT_EQ(words[i]->text, s.words[i]);
        }
        // Other's claim on A06 is not printed, and B21 belongs to box B.
        EXPECT_EQ(Find(page, "Other"), nullptr);
        EXPECT_EQ(Find(page, "B21"), nullptr);
    }
}

TEST_F(CliReportTest, PageCountUsageErrorsAndUnwritableFile) {
    std::vector<std::string> locations;
    // Zero-padded locations C01 to C47.
    for (int i = 1; i <= 47; ++i) locations.push_back("C" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    std::vector<Disc> discs;
    for (const std::string& l : locations) discs.push_back({"Title", "Genre", l.c_str()});
    Load(discs);
    CliRun run = Cli("report location --pdf two.pdf");
    ASSERT_EQ(run.status, 0) << run.err;
    // At 46 rows a page, 47 records need two pages.
    EXPECT_EQ(run.out, "2 pages\n");   // 46 rows on the first page
    const std::vector<PdfPage> pages = ReadPdf("two.pdf");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_NE(Find(pages[1], "C47"), nullptr);
    // The second page repeats the headings.
    EXPECT_NE(Find(pages[1], "Movie"), nullptr);   // headings on every page

    // No --pdf, an unknown report kind, --pdf without a value, no box, an unknown card model and
    // an empty box are all usage errors.
    for (const char* args : {"report", "report alpha", "report sideways --pdf x.pdf", "report alpha --pdf",
                             "card romdex80 --pdf x.pdf", "card 90s A --pdf x.pdf", "card 80s '' --pdf x.pdf"}) {
        run = Cli(args);
        EXPECT_EQ(run.status, 2) << args;
        EXPECT_NE(run.err.find("usage:"), std::string::npos) << args;
    }
    // A path in a missing folder gives exit status 1 and the path in the error.
    run = Cli("report alpha --pdf no/such/folder/x.pdf");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("ERROR cannot write no/such/folder/x.pdf"), std::string::npos) << run.err;
}

}  // namespace
