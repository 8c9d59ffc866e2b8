// Text crossing the widget boundary in the ANSI code page (Windows-1252).
#include <gtest/gtest.h>

#include "ansi_text.h"

namespace {

// Every value from 0 to 255, the NUL byte included, must come back unchanged after the trip
// through QString, so the mapping is one-to-one over the whole byte range.
TEST(AnsiText, EveryByteSurvivesTheRoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(xbqt::QStringToAnsi(xbqt::AnsiToQString(all)), all);
}

TEST(AnsiText, HighBytesAreTheirWindowsCharacters) {
    const struct {
        unsigned char byte;
        char16_t character;
    } cases[] = {{0x80, 0x20AC}, {0x8A, 0x0160}, {0x96, 0x2013}, {0x9F, 0x0178},
                 {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0x81, 0x0081}};
    for (const auto& c : cases) {
        const QString text = xbqt::AnsiToQString(std::string(1, static_cast<char>(c.byte)));
        ASSERT_EQ(text.size(), 1);
        EXPECT_EQ(text.at(0).unicode(), c.character) << int(c.byte);
    }
    // A character that the converter cannot map is written as a single question mark.
    EXPECT_EQ(xbqt::QStringToAnsi(QString(QChar(0x4E2D))), "?");
}

}  // namespace
