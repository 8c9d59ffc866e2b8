// The organizer index cards as reports: paper, margins, band and the 80
// slot labels at their places in millimetres, and the captions the
// before-print handler writes on real catalogues.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "catalogue_fixture.h"
#include "list_reports.h"
#include "organizer_card.h"
#include "organizer_card_report.h"
#include "report.h"

namespace {

using report::PlacedItem;
using shelfmate::CardModel;
using shelfmate_test::CatalogueTest;
using shelfmate_test::Disc;

// Positions and sizes are compared within 0.05 mm, since the expected figures below are rounded to
// two decimals.
constexpr double kTol = 0.05;

// Gives the same text widths on every machine: width is characters × points × 0.2 and line height
// is points × 0.4. For example, "A01 -" in 8-point type measures 5 × 8 × 0.2 = 8.0 and its line is
// 3.2 high.
class FixedMeasurer : public report::TextMeasurer {
public:
    double TextWidth(const std::string& text, const report::Font& font) const override {
        return static_cast<double>(text.size()) * font.points * 0.2;
    }
    double LineHeight(const report::Font& font) const override { return font.points * 0.4; }
};

class CardTest : public CatalogueTest {
protected:
    // The card for `box` as the card command builds it.
    std::vector<report::Page> Card(report::TQuickRep& card, CardModel model, const std::string& box) {
        // The layout is built first and the before-print handler is attached after it. The box
        // chooser always answers `box`. It is captured by copy, so it stays valid while the
        // handler sits on the card after this method returns.
        shelfmate::BuildCard(card, model);
        shelfmate::SetCardBeforePrint(card, catalogue_->Table(), [box] { return box; });
        std::vector<report::Page> pages;
        // The card is prepared while the table is in location order. RunInOrder wraps the whole
        // preparation, and the caption test later checks that title order and the record are back
        // afterwards.
        shelfmate::RunInOrder(catalogue_->Table(), shelfmate::kLocationOrder, [&] {
            // Every label is reset before preparing, so captions left by an earlier run cannot
            // leak into this one.
            shelfmate::ClearControls(card);
            pages = card.Prepare(FixedMeasurer());
        });
        return pages;
    }
};

TEST_F(CardTest, PaperBandAndSlotLabelsAtTheirPlaces) {
    Load();
    // Offsets in `columns`, `rows` and `offGrid` are relative to the band, which sits at the
    // `left` and `top` margins. A slot's column is (slot − 1) / 20 and its row is (slot − 1) % 20.
    // `offGrid` lists the slots that leave that grid; only the Model80S case has any.
    const struct {
        CardModel model;
        const char* prefix;
        double pageWidth, pageHeight, top, left;
        double labelWidth;
        double columns[4];
        double rows[20];
        bool framed;
        double bandWidth, bandHeight;
        std::map<int, std::pair<double, double>> offGrid;   // slot -> left, top in the band
    } cases[] = {
        {CardModel::Romdex80, "QRLabel", 279.4, 215.9, 10, 5, 66.48,
         {1.65, 68.79, 135.93, 203.07},
         {3.97, 8.60, 13.23, 17.86, 22.82, 27.45, 32.08, 36.71, 41.67, 46.30, 50.93, 55.56, 60.52, 65.15, 69.78,
          74.41, 79.38, 84.01, 88.64, 93.60},
         false, 274.4, 113.77, {}},
        {CardModel::Model80S, "QRLabelA", 215.9, 279.4, 10, 10, 46.30,
         {1.54, 47.85, 94.37, 142.21},
         {5.73, 10.14, 14.55, 19.18, 23.59, 28.00, 32.63, 37.04, 41.45, 46.08, 50.49, 55.12, 59.31, 63.94, 68.57,
          72.98, 77.39, 81.80, 86.43, 91.06},
         true, 190.9, 100.54, {{21, {48.07, 5.73}}, {33, {47.62, 59.53}}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.prefix);
        report::TQuickRep card;
        const std::vector<report::Page> pages = Card(card, k.model, "A");
        // A single card always fits on one page.
        ASSERT_EQ(pages.size(), 1u);
        const report::Page& page = pages[0];
        EXPECT_NEAR(page.width, k.pageWidth, kTol);
        EXPECT_NEAR(page.height, k.pageHeight, kTol);
        // Text and frame items are sorted apart, so the label count and the band's frame are
        // checked separately.
        std::vector<const PlacedItem*> texts, frames;
        for (const PlacedItem& item : page.items) {
            if (item.kind == PlacedItem::Kind::Text) texts.push_back(&item);
            if (item.kind == PlacedItem::Kind::Frame) frames.push_back(&item);
        }
        // Exactly one text item per slot is expected, and they must come in slot order, because
        // they are indexed by slot − 1 below.
        ASSERT_EQ(texts.size(), 80u);
        for (int slot = 1; slot <= 80; ++slot) {
            const PlacedItem& t = *texts[static_cast<std::size_t>(slot - 1)];
            SCOPED_TRACE("slot " + std::to_string(slot));
            char expected[16];
            // For slot 5 this gives "A05 - "; the comparison then keeps "A05 -".
            std::snprintf(expected, sizeof expected, "A%02d - ", slot);
            EXPECT_EQ(t.text, std::string(expected).substr(0, 5));   // the trailing blank is not drawn
            // Label element names start at 4: slot 1 is QRLabel4 on the Romdex80 card and
            // QRLabelA4 on the Model80S card.
            EXPECT_NE(card.FindElement(k.prefix + std::to_string(slot + 3)), nullptr);
            // Worked example for slot 27 on Romdex80: column (26 / 20) = 1 gives 68.79 and row (26
            // % 20) = 6 gives 32.08. The label is then expected at 5 + 68.79 = 73.79 mm from the
            // left and 10 + 32.08 = 42.08 mm from the top.
            double left = k.columns[(slot - 1) / 20], top = k.rows[(slot - 1) % 20];
            // On Model80S, slots 21 and 33 take their own band offsets instead of the grid's.
            if (auto off = k.offGrid.find(slot); off != k.offGrid.end()) std::tie(left, top) = off->second;
            EXPECT_NEAR(t.clip.left, k.left + left, kTol);
            EXPECT_NEAR(t.clip.top, k.top + top, kTol);
            EXPECT_NEAR(t.clip.width, k.labelWidth, kTol);
            // Every label has the same 3.97 mm height on both models; only its width differs.
            EXPECT_NEAR(t.clip.height, 3.97, kTol);
            EXPECT_EQ(t.font, (report::Font{"Arial", 8, false}));
            EXPECT_EQ(t.alignment, report::Alignment::Left);
        }
        // Only the Model80S card draws a frame. It covers all four sides of the band and starts
        // exactly at the page margins.
        if (k.framed) {
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(frames[0]->sides, static_cast<unsigned>(report::FrameAll));
            EXPECT_NEAR(frames[0]->box.left, k.left, kTol);
            EXPECT_NEAR(frames[0]->box.top, k.top, kTol);
            EXPECT_NEAR(frames[0]->box.width, k.bandWidth, kTol);
            EXPECT_NEAR(frames[0]->box.height, k.bandHeight, kTol);
        } else {
            EXPECT_TRUE(frames.empty());
        }
    }
}

TEST_F(CardTest, SlotCaptionsOnBothCards) {
    // Each case loads its own discs and picks a box. `captions` lists only the slots whose caption
    // differs from the blank "L NN - " form. A location naming several slots puts the title on the
    // first slot and "Supplemental Disk" on the rest. In the comma case, another record stored at
    // A06 does not displace that caption.
    const struct {
        const char* name;
        std::vector<Disc> discs;
        std::string box;
        std::map<int, std::string> captions;   // slots not listed read "L NN - "
    } cases[] = {
        {"empty box", {{"Elsewhere", "", "C01"}}, "A", {}},
        {"one title", {{"T", "", "B07"}}, "B", {{7, "B07 - T"}}},
        {"comma, another record on the further slot",
         {{"Set", "", "A05,A06"}, {"Other", "", "A06"}}, "A", {{5, "A05 - Set"}, {6, "A06 - Supplemental Disk"}}},
        {"ampersand", {{"Set", "", "A05 & 06"}}, "A", {{5, "A05 - Set"}, {6, "A06 - Supplemental Disk"}}},
        {"slash", {{"Set", "", "A05/A06"}}, "A", {{5, "A05 - Set"}, {6, "A06 - Supplemental Disk"}}},
        {"blank", {{"Set", "", "A05 A06"}}, "A", {{5, "A05 - Set"}, {6, "A06 - Supplemental Disk"}}},
        // Four parts at most: the fifth (slot 9) is searched as usual. The
        // field holds 12 characters, so the numbers go without their letter.
        {"five parts",
         {{"Five", "", "A05,6,7,8,9"}, {"Nine", "", "A09"}}, "A",
         {{5, "A05 - Five"}, {6, "A06 - Supplemental Disk"}, {7, "A07 - Supplemental Disk"},
          {8, "A08 - Supplemental Disk"}, {9, "A09 - Nine"}}},
        {"parts outside 1 to 80", {{"Edge", "", "A01,A00,A81"}}, "A", {{1, "A01 - Edge"}}},
        {"A5 is not A05", {{"Short", "", "A5"}}, "A", {}},
        {"found by its beginning", {{"Pair", "", "A05,A06"}}, "A", {{5, "A05 - Pair"}, {6, "A06 - Supplemental Disk"}}},
        {"the box entry's first letter", {{"T", "", "D80"}}, "D (4 titles)", {{80, "D80 - T"}}},
    };
    // Both card models must produce identical captions from the same catalogue.
    for (const CardModel model : {CardModel::Romdex80, CardModel::Model80S}) {
        for (const auto& k : cases) {
            SCOPED_TRACE(k.name);
            // The catalogue is closed and its table file deleted, so each case starts from a table
            // holding only that case's discs.
            catalogue_.reset();
            std::filesystem::remove("reelbook.dbf");
            shelfmate::Catalogue& c = Load(k.discs);
            c.SetSearchType(shelfmate::SearchType::Location);
            // The table is placed on record 1 so the check at the end can tell whether the card
            // put it back.
            c.Table().Go(1);
            report::TQuickRep card;
            ASSERT_EQ(Card(card, model, k.box).size(), 1u);
            // The label prefix differs by model, so it is asked of the card rather than taken from
            // the layout test's table.
            const std::string prefix = shelfmate::CardLabelPrefix(card);
            // Only the box entry's first character is used as the slot letter: "D (4 titles)"
            // gives 'D'.
            const char letter = k.box[0];
            for (int slot = 1; slot <= 80; ++slot) {
                const auto* label = dynamic_cast<report::TQRLabel*>(card.FindElement(prefix + std::to_string(slot + 3)));
                ASSERT_NE(label, nullptr);
                const auto found = k.captions.find(slot);
                char fallback[16];
                // The blank caption keeps its trailing space, unlike the drawn text in the layout
                // test, which ends at the hyphen.
                std::snprintf(fallback, sizeof fallback, "%c%02d - ", letter, slot);
                EXPECT_EQ(label->Caption, found != k.captions.end() ? found->second : std::string(fallback))
                    << "slot " << slot;
            }
            // Title order afterwards, back on the record the table was on.
            EXPECT_EQ(c.Table().CurrentOrder(), 1);
            EXPECT_EQ(c.Table().RecNo(), 1);
        }
    }
}

TEST_F(CardTest, NoBoxToChooseMakesNoCardAndClearControlsStartsAgain) {
    Load({{"T", "", "A01"}});
    report::TQuickRep card;
    // An empty box answer makes no card and throws.
    EXPECT_THROW(Card(card, CardModel::Romdex80, ""), std::runtime_error);
    // The failed card left the table in location order; the next one starts
    // from "Unassigned" again and fills every slot.
    report::TQuickRep again;
    // This card is prepared without RunInOrder or ClearControls, so it relies on the earlier
    // failed run having left nothing behind.
    shelfmate::BuildCard(again, CardModel::Model80S);
    shelfmate::SetCardBeforePrint(again, catalogue_->Table(), [] { return std::string("A"); });
    catalogue_->SetSearchType(shelfmate::SearchType::Location);
    ASSERT_EQ(again.Prepare(FixedMeasurer()).size(), 1u);
    // QRLabelA4 is slot 1 of the Model80S card, where the only disc, at A01, belongs.
    auto* slot1 = dynamic_cast<report::TQRLabel*>(again.FindElement("QRLabelA4"));
    EXPECT_EQ(slot1->Caption, "A01 - T");
    // ClearControls must return every label of the first band to kUnassigned, including the one
    // just filled.
    shelfmate::ClearControls(again);
    for (const auto& element : again.Bands().front()->Elements())
        EXPECT_EQ(dynamic_cast<report::TQRLabel*>(element.get())->Caption, shelfmate::kUnassigned);
}

}  // namespace
