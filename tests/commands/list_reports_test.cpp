// The two list reports on real catalogues: every element at its place in
// millimetres, the records in the list's order, rows per page, the empty
// catalogue, a title too wide for its column, and the table afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "list_reports.h"
#include "report.h"

namespace {

using report::Alignment;
using report::PlacedItem;
using shelfmate_test::CatalogueTest;
using shelfmate_test::Disc;

constexpr double kTol = 0.05;

// Every character a fifth of the points wide (12 points: 2.4 mm), a line
// 0.4 mm per point high.
class FixedMeasurer : public report::TextMeasurer {
public:
    double TextWidth(const std::string& text, const report::Font& font) const override {
        return static_cast<double>(text.size()) * font.points * 0.2;
    }
    double LineHeight(const report::Font& font) const override { return font.points * 0.4; }
};

std::vector<const PlacedItem*> Texts(const report::Page& page) {
    std::vector<const PlacedItem*> texts;
    for (const PlacedItem& item : page.items)
        if (item.kind == PlacedItem::Kind::Text) texts.push_back(&item);
    return texts;
}

class ListReportTest : public CatalogueTest {
protected:
    // The pages as the commands make them: list order, first record, then
    // title order and the record the table was on.
    std::vector<report::Page> Pages(bool alphabetical) {
        report::TQuickRep list;
        if (alphabetical)
            shelfmate::BuildAlphabeticalList(list);
        else
            shelfmate::BuildLocationList(list);
        list.SetDataSet(&catalogue_->Table());
        std::vector<report::Page> pages;
        shelfmate::RunInOrder(catalogue_->Table(), shelfmate::ListOrder(list),
                              [&] { pages = list.Prepare(FixedMeasurer()); });
        return pages;
    }
};

TEST_F(ListReportTest, ElementsAtTheirPlacesAndRecordsInTheListsOrder) {
    Load({{"Zulu", "War", "A02"}, {"Alpha", "Drama", "B01"}, {"Mike", "Comedy", "A01"}});
    struct Expect {
        const char* text;
        double left, top, width;   // page millimetres; every element 5.29 high
        Alignment alignment;
    };
    // Elements sit in their band at the 12.7 mm margins; details start below
    // the 10.58 mm heading band and follow 5.29 mm apart.
    const struct {
        bool alphabetical;
        std::vector<Expect> texts;   // in the order they are placed
    } cases[] = {
        {false,
         {{"Box #", 19.05, 14.82, 17.20, Alignment::Center},
          {"Movie Title", 48.09, 14.68, 101.86, Alignment::Center},
          {"Genre", 151.94, 14.68, 48.95, Alignment::Center},
          {"A01", 17.99, 23.28, 29.43, Alignment::Left},
          {"Mike", 48.09, 23.28, 101.86, Alignment::Left},
          {"Comedy", 151.94, 23.28, 48.95, Alignment::Left},
          {"A02", 17.99, 28.57, 29.43, Alignment::Left},
          {"Zulu", 48.09, 28.57, 101.86, Alignment::Left},
          {"War", 151.94, 28.57, 48.95, Alignment::Left},
          {"B01", 17.99, 33.86, 29.43, Alignment::Left},
          {"Alpha", 48.09, 33.86, 101.86, Alignment::Left},
          {"Drama", 151.94, 33.86, 48.95, Alignment::Left}}},
        {true,
         {{"Movie Title", 13.69, 14.68, 101.86, Alignment::Center},
          {"Box #", 121.18, 14.68, 28.77, Alignment::Center},
          {"Genre", 151.94, 14.68, 48.95, Alignment::Center},
          {"Alpha", 13.69, 23.28, 102.53, Alignment::Left},
          {"B01", 121.18, 23.28, 29.43, Alignment::Left},
          {"Drama", 151.94, 23.28, 48.95, Alignment::Left},
          {"Mike", 13.69, 28.57, 102.53, Alignment::Left},
          {"A01", 121.18, 28.57, 29.43, Alignment::Left},
          {"Comedy", 151.94, 28.57, 48.95, Alignment::Left},
          {"Zulu", 13.69, 33.86, 102.53, Alignment::Left},
          {"A02", 121.18, 33.86, 29.43, Alignment::Left},
          {"War", 151.94, 33.86, 48.95, Alignment::Left}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.alphabetical ? "alphabetical" : "by location");
        catalogue_->Table().Go(2);
        const std::vector<report::Page> pages = Pages(k.alphabetical);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_NEAR(pages[0].width, 215.9, kTol);
        EXPECT_NEAR(pages[0].height, 279.4, kTol);
        const std::vector<const PlacedItem*> texts = Texts(pages[0]);
        ASSERT_EQ(texts.size(), k.texts.size());
        int fills = 0;
        for (const PlacedItem& item : pages[0].items) fills += item.kind == PlacedItem::Kind::Fill;
        EXPECT_EQ(fills, 12);   // every element opaque white
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const Expect& e = k.texts[i];
            const PlacedItem& t = *texts[i];
            SCOPED_TRACE(e.text);
            EXPECT_EQ(t.text, e.text);
            EXPECT_NEAR(t.clip.left, e.left, kTol);
            EXPECT_NEAR(t.clip.top, e.top, kTol);
            EXPECT_NEAR(t.clip.width, e.width, kTol);
            EXPECT_NEAR(t.clip.height, 5.29, kTol);
            EXPECT_NEAR(t.box.top, e.top, kTol);
            EXPECT_EQ(t.alignment, e.alignment);
            EXPECT_EQ(t.font, (report::Font{"Arial", 12, true}));
        }
        // Title order afterwards, on the record the table was on.
        EXPECT_EQ(catalogue_->Table().CurrentOrder(), 1);
        EXPECT_EQ(catalogue_->Table().RecNo(), 2);
    }
}

TEST_F(ListReportTest, ThreePagesOf46RowsWithHeadingsOnEach) {
    // (279.4 - 2 x 12.7 - 10.58) / 5.29 = 46.01: 46 rows a page.
    std::vector<std::string> locations;
    std::vector<Disc> discs;
    for (int i = 100; i >= 1; --i) {   // stored backwards: the order comes from the index
        char location[8];
        std::snprintf(location, sizeof location, "%c%02d", 'A' + (i - 1) / 80, (i - 1) % 80 + 1);
        locations.push_back(location);
    }
    for (const std::string& l : locations) discs.push_back({"Title", "Genre", l.c_str()});
    Load(discs);
    const std::vector<report::Page> pages = Pages(false);
    ASSERT_EQ(pages.size(), 3u);
    const std::size_t perPage[] = {46, 46, 8};
    std::size_t row = 0;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const std::vector<const PlacedItem*> texts = Texts(pages[p]);
        ASSERT_EQ(texts.size(), 3 + 3 * perPage[p]) << "page " << p + 1;
        EXPECT_EQ(texts[0]->text, "Box #");
        for (std::size_t line = 0; line < perPage[p]; ++line, ++row) {
            EXPECT_EQ(texts[3 + 3 * line]->text, locations[locations.size() - 1 - row]);
            EXPECT_NEAR(texts[3 + 3 * line]->box.top, 12.7 + 10.58 + 5.29 * static_cast<double>(line), kTol);
        }
        EXPECT_LE(texts.back()->clip.bottom(), 279.4 - 12.7 + 1e-6);
    }
}

TEST_F(ListReportTest, EmptyCatalogueGivesOnePageWithTheHeadings) {
    Load();
    for (bool alphabetical : {false, true}) {
        const std::vector<report::Page> pages = Pages(alphabetical);
        ASSERT_EQ(pages.size(), 1u);
        const std::vector<const PlacedItem*> texts = Texts(pages[0]);
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_EQ(texts[alphabetical ? 0 : 1]->text, "Movie Title");
    }
}

TEST_F(ListReportTest, WideTitleIsNotContinuedOnASecondLine) {
    // 2.4 mm a character: 42 fill the 101.86 mm of the title column.
    Load({{"The Extraordinarily Long Title Of A Film That Goes On", "Drama", "A01"}, {"Next", "Drama", "A02"}});
    const std::vector<report::Page> pages = Pages(false);
    ASSERT_EQ(pages.size(), 1u);
    const std::vector<const PlacedItem*> texts = Texts(pages[0]);
    ASSERT_EQ(texts.size(), 9u);
    EXPECT_EQ(texts[4]->text, "The Extraordinarily Long Title Of A Film");
    EXPECT_EQ(texts[6]->text, "A02");
    EXPECT_NEAR(texts[6]->box.top - texts[3]->box.top, 5.29, kTol);
}

}  // namespace
