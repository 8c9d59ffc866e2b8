/*
 * Checks the shelf-location helpers: proposing the location after the highest one, and splitting a
 * location shared by several discs into parts and slot numbers; each table of cases reports its
 * input when it fails.
 */
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "locations.h"

namespace {

class LocationsTest : public xbtest::EngineTest {};

TEST_F(LocationsTest, NextLocationAfterTheHighestLocation) {
    const struct {
        const char* last;
        const char* proposal;
    } cases[] = {
        {"A07", "A08"}, {"A09", "A10"}, {"A79", "A80"}, {"A80", "B01"},
        {"C5", "C06"},  {"B12X", "B13"}, {"D", "D01"},  {"Z80", "[01"},
        {"B03", "B04"}, {"A-005", ""},  {"A0001", ""},  {"", "A01"},
    };
    // Slots run 01 to 80 and then move to the next character with 01; short slots are padded to
    // two digits, trailing text is dropped, and an empty location starts at A01.
    for (const auto& c : cases) EXPECT_EQ(shelfmate::NextLocationAfter(c.last), c.proposal) << c.last;
}

TEST_F(LocationsTest, PartsOfALocationOfSeveralDiscs) {
    const struct {
        const char* location;
        std::vector<std::string> parts;
        std::vector<int> slots;
    } cases[] = {
        {"A05,A06", {"A05", "A06"}, {5, 6}},
        {"A05 & 06", {"A05", "06"}, {5, 6}},
        {"A05/A06", {"A05", "A06"}, {5, 6}},
        {"A05 A06", {"A05", "A06"}, {5, 6}},
        {"A05,A06,A07,A08,A09", {"A05", "A06", "A07", "A08"}, {5, 6, 7, 8}},
        {"A05,A00,A81", {"A05", "A00", "A81"}, {5, 0, 81}},
        {"A05", {"A05"}, {5}},
    };
    // Commas, ampersands, slashes and spaces all separate parts; only the first four parts are
    // kept, and slots outside 1 to 80 are still returned.
    for (const auto& c : cases) {
        const auto parts = shelfmate::LocationParts(c.location);
        EXPECT_EQ(parts, c.parts) << c.location;
        std::vector<int> slots;
        for (const auto& p : parts) slots.push_back(shelfmate::LocationSlotNumber(p));
        EXPECT_EQ(slots, c.slots) << c.location;
    }
    EXPECT_EQ(shelfmate::TwoDigitSlot("7"), "07");
    EXPECT_EQ(shelfmate::TwoDigitSlot("12"), "12");
    // The word stops before the space and comma, and the rest keeps only what follows the
    // delimiter.
    std::string rest = "A05 ,A06";
    EXPECT_EQ(shelfmate::ParseWordFromDelimitedString(rest, ","), "A05");
    EXPECT_EQ(rest, "A06");
}

}  // namespace
