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
    for (const auto& c : cases) EXPECT_EQ(shelfmate::NextLocationAfter(c.last), c.proposal) << c.last;
}

}  // namespace
