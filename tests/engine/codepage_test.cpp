/*
 * Checks the OEM-to-ANSI byte tables for pages 850 and 866, and the buffer and string conversions,
 * whose page follows the date format in the engine's settings.
 */
#include <gtest/gtest.h>

#include <set>

#include "codepage.h"
#include "engine_state.h"
#include "xbase.h"

namespace {

using xb::OemPage;

class CodePageTest : public ::testing::Test {
protected:
    // Settings are reset on both sides because one test sets the date format, which would
    // otherwise change the page the others convert with.
    void SetUp() override { xb::Engine().settings = xb::HelperSettings{}; }
    void TearDown() override { xb::Engine().settings = xb::HelperSettings{}; }
};

// For each page the mapping must be one-to-one: 256 distinct images, round trips in both
// directions, and bytes below 0x80 kept as they are.
TEST_F(CodePageTest, EveryByteSurvivesBothRoundTripsOnBothPages) {
    for (OemPage page : {OemPage::Cp850, OemPage::Cp866}) {
        std::set<int> images;
        for (int b = 0; b < 256; ++b) {
            const auto c = static_cast<uint8_t>(b);
            const uint8_t ansi = xb::OemToAnsiByte(c, page);
            images.insert(ansi);
            EXPECT_EQ(xb::AnsiToOemByte(ansi, page), c) << "OEM byte " << b;
            EXPECT_EQ(xb::OemToAnsiByte(xb::AnsiToOemByte(c, page), page), c) << "ANSI byte " << b;
            if (b < 0x80) {
                EXPECT_EQ(ansi, c);
            }
        }
        EXPECT_EQ(images.size(), 256u);
    }
}

TEST_F(CodePageTest, LettersMapToTheirWindowsCounterparts) {
    struct Case { uint8_t oem; uint8_t ansi; };
    // CP850: a-umlaut, e-acute, u-circumflex, u-umlaut, sharp s, N-tilde, pound.
    for (Case c : {Case{0x84, 0xE4}, Case{0x82, 0xE9}, Case{0x96, 0xFB}, Case{0x81, 0xFC},
                   Case{0xE1, 0xDF}, Case{0xA5, 0xD1}, Case{0x9C, 0xA3}, Case{0x9F, 0x83}}) {
        EXPECT_EQ(xb::OemToAnsiByte(c.oem, OemPage::Cp850), c.ansi);
    }
    // CP866: Cyrillic A, ya and yo take their 1251 places; degree sign is common.
    for (Case c : {Case{0x80, 0xC0}, Case{0xEF, 0xFF}, Case{0xF1, 0xB8}, Case{0xF8, 0xB0}}) {
        EXPECT_EQ(xb::OemToAnsiByte(c.oem, OemPage::Cp866), c.ansi);
    }
}

// With default settings the buffer conversion uses page 850. After SetDateFormat(8) the same bytes
// convert by page 866, while 'A' stays as it is.
TEST_F(CodePageTest, BufferConversionFollowsTheRussianDateFormat) {
    uint8_t bytes[] = {'A', 0x80, 0x84, 0xFF};
    xb::OemToAnsiBytes(bytes, sizeof bytes);
    EXPECT_EQ(bytes[1], 0xC7);   // C-cedilla in 850
    EXPECT_EQ(bytes[2], 0xE4);
    // Only bytes[1] is checked after converting back.
    xb::AnsiToOemBytes(bytes, sizeof bytes);
    EXPECT_EQ(bytes[1], 0x80);

    xb::SetDateFormat(8);
    xb::OemToAnsiBytes(bytes, sizeof bytes);
    EXPECT_EQ(bytes[0], 'A');
    EXPECT_EQ(bytes[1], 0xC0);   // Cyrillic A in 866
    // The string forms must round-trip on page 866 too.
    EXPECT_EQ(xb::AnsiToOem(xb::OemToAnsi("\x80\xAE")), "\x80\xAE");
    // A null buffer with length 0 must be accepted.
    xb::OemToAnsiBytes(nullptr, 0);
}

}  // namespace
