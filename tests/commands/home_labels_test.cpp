// The number labels of a box without the dialog: the list "Output List"
// makes, what each press of "Print Sheet" prints, the sheet it prints on
// and the list's copy in "vhomelabels.dbf".
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "home_labels.h"
#include "tzcommon.h"

namespace {

using shelfmate::HomeLabels;

// Every character a fifth of the font's points wide, in mm.
class FixedMeasurer : public report::TextMeasurer {
public:
    double TextWidth(const std::string& text, const report::Font& font) const override {
        return static_cast<double>(text.size()) * font.points * 0.2;
    }
    double LineHeight(const report::Font& font) const override { return font.points * 0.4; }
};

struct Printed {
    int returned = 0;
    std::vector<std::vector<std::string>> pages;   // the label texts of each page
    std::vector<double> tops;                      // of every text element, mm
};

std::string Capture(const std::string& command) {
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return output;
    std::array<char, 4096> buffer;
    while (std::fgets(buffer.data(), buffer.size(), pipe.get())) output += buffer.data();
    return output;
}

class HomeLabelsTest : public xbtest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        xb::SetErrorExceptions(true);
        xb::SetErrorTrap(true);
        ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir("/"), 0);
        EngineTest::TearDown();
    }

    // The list from the current record to its end.
    static std::vector<std::string> Texts(HomeLabels& labels) {
        std::vector<std::string> texts;
        tz::TTzVFile& table = labels.VHomeLabels();
        while (!table.Eof()) {
            texts.push_back(table.FieldByName("LABELTEXT").AsString());
            table.Next();
        }
        return texts;
    }

    // One press of "Print Sheet" on a printer whose printable area is the sheet.
    static Printed Press(HomeLabels& labels) {
        Printed printed;
        printed.returned = labels.PrintSheet([&](report::TSpPrintLabel& sheet, int row, int column, int copies,
                                                 bool centered) {
            return sheet.PrintFrom(row, column, copies, centered, {389, 0, 0}, FixedMeasurer(),
                                   [&](report::Page&& page) {
                                       printed.pages.emplace_back();
                                       for (const report::PlacedItem& item : page.items) {
                                           if (item.kind != report::PlacedItem::Kind::Text) continue;
                                           printed.pages.back().push_back(item.text);
                                           printed.tops.push_back(item.clip.top);
                                       }
                                       return true;
                                   });
        });
        return printed;
    }

    static std::vector<std::string> Range(char box, int first, int last) {
        std::vector<std::string> texts;
        for (int i = first; i <= last; ++i) texts.push_back(shelfmate::LabelText(box, i));
        return texts;
    }
};

TEST_F(HomeLabelsTest, OutputListMakesTheLabelsOfTheSelectedBox) {
    HomeLabels labels;
    EXPECT_EQ(labels.VHomeLabels().RecCount(), 0);   // empty at opening
    const struct {
        const char* entry;
        int storage;
        std::vector<std::string> texts;
    } cases[] = {
        {"A", shelfmate::Romdex80, Range('A', 1, 80)},
        {"B", shelfmate::Romdex100, Range('B', 1, 100)},
        // The list replaces the one before; an empty box list adds nothing.
        {"", shelfmate::Romdex100, {}},
        {"C", 7, Range('C', 1, 80)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        labels.OutputList(c.entry, c.storage);
        EXPECT_EQ(labels.VHomeLabels().RecCount(), static_cast<int>(c.texts.size()));
        // The cursor is on the first label.
        EXPECT_EQ(Texts(labels), c.texts);
    }
    EXPECT_EQ(shelfmate::LabelText('B', 100).size(), 4u);
}

TEST_F(HomeLabelsTest, TwoPressesPrintASheetThenTheRest) {
    HomeLabels labels;
    labels.OutputList("A", shelfmate::Romdex80);
    Printed first = Press(labels);
    EXPECT_EQ(first.returned, 72);
    ASSERT_EQ(first.pages.size(), 1u);
    EXPECT_EQ(first.pages[0], Range('A', 1, 72));
    // The 73rd label raised the event, was cancelled and is where the next
    // press starts.
    EXPECT_EQ(labels.LabelCounter, 73);
    EXPECT_EQ(labels.VHomeLabels().FieldByName("LABELTEXT").AsString(), "A73");

    Printed second = Press(labels);
    ASSERT_EQ(second.pages.size(), 1u);
    EXPECT_EQ(second.pages[0], Range('A', 73, 80));
    for (double top : second.tops) EXPECT_DOUBLE_EQ(top, second.tops.front());   // all in the first row
    EXPECT_TRUE(labels.VHomeLabels().Eof());

    // Past the end: a job without a label.
    Printed third = Press(labels);
    EXPECT_EQ(third.returned, 0);
    EXPECT_TRUE(third.pages.empty());
    EXPECT_EQ(labels.LabelCounter, 1);
}

TEST_F(HomeLabelsTest, APressPrintsFromTheCurrentRecord) {
    HomeLabels labels;
    labels.OutputList("A", shelfmate::Romdex100);
    labels.VHomeLabels().Go(10);
    Printed printed = Press(labels);
    ASSERT_EQ(printed.pages.size(), 1u);
    EXPECT_EQ(printed.pages[0], Range('A', 10, 81));
    EXPECT_EQ(labels.VHomeLabels().FieldByName("LABELTEXT").AsString(), "A82");

    // A list of 100: A73 to A100 in three rows and one label of the fourth.
    labels.OutputList("A", shelfmate::Romdex100);
    Press(labels);
    printed = Press(labels);
    ASSERT_EQ(printed.pages.size(), 1u);
    EXPECT_EQ(printed.pages[0], Range('A', 73, 100));
    EXPECT_NEAR(printed.tops.back() - printed.tops.front(), 3 * 64 * 25.4 / 96, 1e-9);
}

TEST_F(HomeLabelsTest, TheSheetOfSeventyTwoLabels) {
    HomeLabels labels;
    const report::TSpPrintLabel& sheet = labels.SpPrintLabel1();
    const report::LabelSelection& s = sheet.LabelSelection;
    EXPECT_EQ(s.Columns(), 9);
    EXPECT_EQ(s.Rows(), 8);
    EXPECT_EQ(s.LabelsPerSheet(), shelfmate::kLabelsPerSheet);
    EXPECT_FALSE(s.Landscape());
    EXPECT_NEAR(sheet.PageWidthMm(), 103.0, 1e-9);
    EXPECT_NEAR(sheet.PageHeightMm(), 140.0, 1e-9);
    // Corners in 1/96 inch, x from the left of the centred sheet.
    const int xs[] = {6, 48, 90, 132, 174, 216, 258, 300, 342};
    const int ys[] = {23, 87, 151, 215, 279, 343, 407, 471};
    for (int c = 1; c <= 9; ++c) EXPECT_EQ(sheet.LabelX(c, true, {389, 0, 0}), xs[c - 1]) << "column " << c;
    for (int r = 1; r <= 8; ++r) EXPECT_EQ(sheet.LabelY(r), ys[r - 1]) << "row " << r;

    ASSERT_EQ(sheet.Labels.size(), 1u);
    const report::TSpLabel& text = sheet.Labels[0];
    EXPECT_EQ(text.Name, "labeltext");
    EXPECT_EQ((std::array<int, 4>{text.Left, text.Top, text.Width, text.Height}), (std::array<int, 4>{18, 3, 15, 52}));
    EXPECT_EQ(text.Angle, 90);
    EXPECT_EQ(text.Alignment, report::Alignment::Center);
    EXPECT_FALSE(text.Transparent);
    // "A100" up the element fits its height with the fixed measurer's 8 points.
    EXPECT_LT(FixedMeasurer().TextWidth("A100", text.Font), report::UnitsToMm(text.Height));
}

TEST_F(HomeLabelsTest, TheListIsLeftInTheLabelFileAndNotReadBack) {
    if (std::system("/usr/bin/python3 -c 'import dbf' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3-dbf missing";
    const std::string read =
        "/usr/bin/python3 -c \"import dbf; t = dbf.Table('vhomelabels.dbf'); t.open(); "
        "x = [r.labeltext.strip() for r in t]; print(t.structure(), len(x), x[:1], x[-1:])\" 2>&1";
    {
        HomeLabels labels;
        labels.OutputList("B", shelfmate::Romdex100);
        labels.VHomeLabels().Go(50);   // the place in the list does not matter
    }
    EXPECT_EQ(Capture(read), "['labeltext C(4)'] 100 ['B1'] ['B100']\n");
    {
        // The next opening starts empty and, without a change, keeps the file.
        HomeLabels labels;
        EXPECT_EQ(labels.VHomeLabels().RecCount(), 0);
    }
    EXPECT_EQ(Capture(read), "['labeltext C(4)'] 100 ['B1'] ['B100']\n");
    {
        HomeLabels labels;
        labels.OutputList("", shelfmate::Romdex80);   // emptied: a change
    }
    EXPECT_EQ(Capture(read), "['labeltext C(4)'] 0 [] []\n");
}

}  // namespace
