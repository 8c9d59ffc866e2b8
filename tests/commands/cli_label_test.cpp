// shelfmate-cli labels: a box's number labels as PDF sheets, read back with
// pdftotext -bbox: one page a sheet on the sheet's own paper, the labels in
// row order, each inside its label's text box.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "pdf_words.h"
#include "xbase.h"
#include "engine_fixture.h"

namespace {

// 72 / 96 = 0.75 points per unit of the sheet table.
constexpr double kPtPerUnit = 72.0 / 96.0;   // 1/96 inch in points

struct CliRun {
    int status = -1;
    std::string out, err;
};

using Word = xbtest::PdfWord;
using xbtest::PdfPage;

// Reads the whole file; a file that cannot be opened gives an empty string.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

class CliLabelTest : public xbtest::EngineTest {
protected:
    // Arguments are only wrapped in quotes, not escaped; standard input comes from /dev/null so
    // the program can never wait for typed input.
    CliRun Run(const std::vector<std::string>& args) {
        std::string command = "cd '" + dir_.Path() + "' && '" SHELFMATE_CLI "'";
        for (const std::string& a : args) command += " '" + a + "'";
        command += " >cli.out 2>cli.err </dev/null";
        const int status = std::system(command.c_str());
        CliRun run;
        // std::system returns a wait status, decoded as in a shell; -1 when the program did not
        // exit normally.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = ReadText(dir_.File("cli.out"));
        run.err = ReadText(dir_.File("cli.err"));
        return run;
    }

    // A catalogue with discs in boxes A and B.
    void MakeCatalogue() {
        // Discs in A01 and B01 make boxes A and B known to the catalogue, so the label commands
        // can name either.
        for (const char* location : {"A01", "B01"})
            ASSERT_EQ(Run({"add", std::string("Disc ") + location, "Drama", location}).status, 0);
    }

    std::vector<PdfPage> ReadPdf(const std::string& name) { return xbtest::ReadPdfWords(dir_.File(name)); }

    // Checks a sheet: `texts` at positions 1, 2, ... in row order, each
    // inside the text box of its label; the sheet's own paper.
    static void ExpectSheet(const PdfPage& page, const std::vector<std::string>& texts) {
        // 103 mm by 140 mm in points: about 291.97 by 396.85.
        EXPECT_NEAR(page.width, 103.0 * 72 / 25.4, 0.5);
        EXPECT_NEAR(page.height, 140.0 * 72 / 25.4, 0.5);
        // Equal counts, together with each word found in `texts`, mean every expected label
        // appears once and nothing else is printed.
        ASSERT_EQ(page.words.size(), texts.size());
        for (const Word& word : page.words) {
            SCOPED_TRACE(word.text);
            const auto found = std::find(texts.begin(), texts.end(), word.text);
            ASSERT_NE(found, texts.end());
            const int position = static_cast<int>(found - texts.begin());
            // The label's corner from the table of the sheet, the element
            // 18, 3, 15 x 52 inside it.
            const double left = (6 + (position % 9) * 42 + 18) * kPtPerUnit;
            const double top = (23 + (position / 9) * 64 + 3) * kPtPerUnit;
            EXPECT_GE(word.xMin, left - 0.5);
            EXPECT_LE(word.xMax, left + 15 * kPtPerUnit + 0.5);
            EXPECT_GE(word.yMin, top - 0.5);
            EXPECT_LE(word.yMax, top + 52 * kPtPerUnit + 0.5);
            // A word taller than it is wide is set vertically on the label.
            EXPECT_GT(word.yMax - word.yMin, word.xMax - word.xMin) << "reads up the label";
        }
    }

    // Texts A<first> to A<last>, without zero padding.
    static std::vector<std::string> Range(int first, int last) {
        std::vector<std::string> texts;
        for (int i = first; i <= last; ++i) texts.push_back("A" + std::to_string(i));
        return texts;
    }
};

TEST_F(CliLabelTest, EightyLabelsOnTwoSheets) {
    MakeCatalogue();
    const CliRun run = Run({"labels", "A", "--pdf", "a.pdf"});
    ASSERT_EQ(run.status, 0) << run.err;
    // 80 labels at 72 to a sheet: 72 on the first, 8 on the second.
    EXPECT_EQ(run.out, "80 labels on 2 sheets\n");
    const std::vector<PdfPage> pages = ReadPdf("a.pdf");
    ASSERT_EQ(pages.size(), 2u);
    ExpectSheet(pages[0], Range(1, 72));
    ExpectSheet(pages[1], Range(73, 80));
    // The companion leaves the dialog's label file alone.
    EXPECT_FALSE(xb::FileExists(dir_.File("vhomelabels.dbf")));
}

TEST_F(CliLabelTest, FromALabelOfAHundred) {
    MakeCatalogue();
    // With 100 labels from label 10 there are 100 - 10 + 1 = 91; the first sheet still starts at
    // position 0, now holding A10 to A81.
    const CliRun run = Run({"labels", "A", "--romdex100", "--from", "10", "--pdf", "b.pdf"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "91 labels on 2 sheets\n");
    const std::vector<PdfPage> pages = ReadPdf("b.pdf");
    ASSERT_EQ(pages.size(), 2u);
    ExpectSheet(pages[0], Range(10, 81));
    ExpectSheet(pages[1], Range(82, 100));

    const CliRun last = Run({"labels", "A", "--romdex100", "--from", "100", "--pdf", "c.pdf"});
    ASSERT_EQ(last.status, 0) << last.err;
    // One label gives the singular "sheet".
    EXPECT_EQ(last.out, "1 labels on 1 sheet\n");
}

TEST_F(CliLabelTest, UsageErrors) {
    MakeCatalogue();
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"labels", "C", "--pdf", "x.pdf"}, "no box C in the catalogue; its boxes: A B"},
        {{"labels", "A"}, "labels takes BOX [--romdex100] [--from N] --pdf FILE"},
        {{"labels", "--pdf", "x.pdf"}, "labels takes BOX"},
        {{"labels", "A", "--from", "81", "--pdf", "x.pdf"}, "--from takes 1 to 80 for this list"},
        {{"labels", "A", "--from", "0", "--pdf", "x.pdf"}, "--from takes 1 to 80"},
        {{"labels", "A", "--from", "ten", "--pdf", "x.pdf"}, "not a label number: ten"},
        {{"labels", "A", "B", "--pdf", "x.pdf"}, "unexpected argument: B"},
        {{"labels", "A", "--pdf"}, "--pdf needs a value"},
    };
    for (const auto& c : cases) {
        // Traces the second argument, or nothing when there is none.
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "");
        const CliRun run = Run(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // No refusal writes the PDF.
        EXPECT_FALSE(xb::FileExists(dir_.File("x.pdf")));
    }
}

}  // namespace
