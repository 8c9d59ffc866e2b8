/*
 * Checks the conversion between the ANSI page and UTF-8. Every byte must survive a round trip, and
 * UTF-8 text converts only when every character is in the page and its encoding is well formed.
 */
#include <gtest/gtest.h>

#include "ansi_unicode.h"

namespace {

TEST(AnsiUnicode, EveryByteGoesToUtf8AndBack) {
    std::string all;
    // All 256 values, NUL included; std::string keeps them by length.
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    std::string back;
    // Converting back must report success as well as return the same bytes.
    ASSERT_TRUE(xb::Utf8ToAnsi(xb::AnsiToUtf8(all), back));
    EXPECT_EQ(back, all);
}

TEST(AnsiUnicode, Utf8Texts) {
    const struct {
        const char* utf8;
        bool ok;
        const char* ansi;
    } cases[] = {
        {"Am\xC3\xA9lie", true, "Am\xE9lie"},           // e acute
        {"\xE2\x82\xAC 5", true, "\x80 5"},              // euro sign
        {"\xE2\x80\x9CHi\xE2\x80\x9D", true, "\x93Hi\x94"},
        {"\xD0\x96", false, ""},                          // Cyrillic Zhe: not in the page
        {"\xF0\x9F\x8E\xAC", false, ""},                  // clapper board emoji
        {"\xC3", false, ""},                              // cut short
        {"\xC0\xAF", false, ""},                          // overlong "/"
        {"\xFF", false, ""},
    };
    for (const auto& c : cases) {
        std::string bytes;
        EXPECT_EQ(xb::Utf8ToAnsi(c.utf8, bytes), c.ok) << c.utf8;
        // For the failing cases only the result is checked, not what was left in bytes.
        if (c.ok) {
            EXPECT_EQ(bytes, c.ansi);
        }
    }
}

}  // namespace
