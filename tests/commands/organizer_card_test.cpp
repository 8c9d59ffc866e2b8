// The captions of the organizer index cards on real catalogues.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "organizer_card.h"

namespace {

using shelfmate_test::CatalogueTest;
using shelfmate_test::Disc;

class OrganizerCardTest : public CatalogueTest {};

// The caption function is called directly on the table, without building a card or running a
// report.
TEST_F(OrganizerCardTest, SlotCaptions) {
    const struct {
        std::vector<Disc> discs;
        char box;
        // An empty disc list must still yield the blank caption for every slot. In the "B02,C03"
        // case, the second part is shown under the chosen box's letter, as "B03 - Supplemental
        // Disk".
        std::map<int, std::string> captions;   // slots not listed read "L NN - "
    } cases[] = {
        {{}, 'A', {}},
        {{{"T", "", "B07"}}, 'B', {{7, "B07 - T"}}},
        {{{"Set", "", "A05,A06"}, {"Other", "", "A06"}}, 'A', {{5, "A05 - Set"}, {6, "A06 - Supplemental Disk"}}},
        {{{"Set", "", "A05 & 06"}}, 'A', {{5, "A05 - Set"}, {6, "A06 - Supplemental Disk"}}},
        {{{"Set", "", "A05/A06"}}, 'A', {{5, "A05 - Set"}, {6, "A06 - Supplemental Disk"}}},
        {{{"Set", "", "A05 A06"}}, 'A', {{5, "A05 - Set"}, {6, "A06 - Supplemental Disk"}}},
        // LOCATION holds 12 characters: the long form A05,A06,A07,A08,A09 is cut.
        {{{"Five", "", "A05,6,7,8,9"}, {"Nine", "", "A09"}},
         'A',
         {{5, "A05 - Five"}, {6, "A06 - Supplemental Disk"}, {7, "A07 - Supplemental Disk"},
          {8, "A08 - Supplemental Disk"}, {9, "A09 - Nine"}}},
        {{{"Edge", "", "A01,A00,A81"}}, 'A', {{1, "A01 - Edge"}}},
        {{{"Short", "", "A5"}}, 'A', {}},
        {{{"Other box", "", "B02,C03"}}, 'B', {{2, "B02 - Other box"}, {3, "B03 - Supplemental Disk"}}},
    };
    for (const auto& k : cases) {
        catalogue_.reset();
        std::filesystem::remove("reelbook.dbf");
        shelfmate::Catalogue& c = Load(k.discs);
        c.SetSearchType(shelfmate::SearchType::Location);
        // The table is moved to its last record before the captions are computed, so the function
        // starts from a position other than the first.
        c.Table().Last();
        // The result is indexed by slot − 1 and has at least kCardSlots entries.
        const auto captions = shelfmate::OrganizerCardCaptions(c.Table(), k.box);
        for (int slot = 1; slot <= shelfmate::kCardSlots; ++slot) {
            const auto found = k.captions.find(slot);
            const std::string expected = found != k.captions.end()
                                             ? found->second
                                             : std::string(1, k.box) + (slot < 10 ? "0" : "") + std::to_string(slot) + " - ";
            EXPECT_EQ(captions[static_cast<std::size_t>(slot - 1)], expected) << "slot " << slot;
        }
        // Title order afterwards, on the record the table was on.
        EXPECT_EQ(c.Table().CurrentOrder(), 1);
    }
}

}  // namespace
