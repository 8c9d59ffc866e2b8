/*
 * Checks the string helpers: cutting, trimming and padding, counting and finding substrings,
 * Windows-1252 case mapping, and turning numbers into text and text back into numbers. The decimal
 * and thousands separators in the engine settings decide how numbers are written and read, so the
 * fixture resets the settings before and after each test. Decimal sets both separators for a case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine_state.h"
#include "xbase.h"

namespace {

class TextTest : public ::testing::Test {
protected:
    void SetUp() override { xb::Engine().settings = xb::HelperSettings{}; }
    void TearDown() override { xb::Engine().settings = xb::HelperSettings{}; }
    void Decimal(char decimal, char thousands) {
        xb::Engine().settings.decimalSeparator = decimal;
        xb::Engine().settings.thousandsSeparator = thousands;
    }
};

TEST_F(TextTest, CutsTrimsAndPads) {
    EXPECT_EQ(xb::Left("abc", 5), "abc");
    EXPECT_EQ(xb::Left("abc", 0), "");
    // A zero or negative length gives empty text instead of an error.
    EXPECT_EQ(xb::Left("abc", -1), "");
    EXPECT_EQ(xb::Right("abcdef", 2), "ef");
    EXPECT_EQ(xb::Right("ab", 9), "ab");
    EXPECT_EQ(xb::Right("ab", -3), "");
    EXPECT_EQ(xb::AllTrim("    "), "");
    // Only ASCII white space (space, tab, carriage return and line feed) is trimmed.
    EXPECT_EQ(xb::AllTrim("\t a b\r\n"), "a b");
    EXPECT_EQ(xb::TrimRight(" a "), " a");
    EXPECT_EQ(xb::TrimLeft(" a "), "a ");
    EXPECT_EQ(xb::AllTrim("\xA0x\xA0"), "\xA0x\xA0");   // no-break space is not trimmed
    EXPECT_EQ(xb::PadRight("ab", 4), "ab  ");
    EXPECT_EQ(xb::PadRight("abcdef", 4), "abcdef");
    EXPECT_EQ(xb::PadRight("ab", 0), "ab");
    EXPECT_EQ(xb::Replicate('-', 3), "---");
    EXPECT_EQ(xb::Replicate('-', -3), "");
    EXPECT_EQ(xb::IIF(true, "a", "b"), "a");
    EXPECT_EQ(xb::IIF(false, "a", "b"), "b");
}

TEST_F(TextTest, CountsAndFindsOccurrences) {
    EXPECT_EQ(xb::CountOccurrences("a", "banana"), 3);
    // Matches do not overlap, so "aa" is found twice in "aaaa" and once in "aaa".
    EXPECT_EQ(xb::CountOccurrences("aa", "aaaa"), 2);
    EXPECT_EQ(xb::CountOccurrences("aa", "aaa"), 1);
    EXPECT_EQ(xb::CountOccurrences("", "aaa"), 0);
    // Positions start at 1 and 0 means not found. A negative n counts from the end, so -1 in
    // "banana" gives the last "an" at 4.
    EXPECT_EQ(xb::NthOccurrence(1, "an", "banana"), 2);
    EXPECT_EQ(xb::NthOccurrence(2, "an", "banana"), 4);
    EXPECT_EQ(xb::NthOccurrence(3, "an", "banana"), 0);
    EXPECT_EQ(xb::NthOccurrence(-1, "an", "banana"), 4);
    EXPECT_EQ(xb::NthOccurrence(-2, "an", "banana"), 2);
    EXPECT_EQ(xb::NthOccurrence(-3, "an", "banana"), 0);
    // Counting from the end also skips overlaps: in "aaa" only one match is found from the right,
    // so there is no second one.
    EXPECT_EQ(xb::NthOccurrence(-2, "aa", "aaa"), 0);
    EXPECT_EQ(xb::NthOccurrence(0, "a", "a"), 0);
}

TEST_F(TextTest, CaseFollowsWindows1252) {
    EXPECT_EQ(xb::UpperCase("abc xyz \xE9\xE0\xFE\xFF\x9A\x9C\x9E"), "ABC XYZ \xC9\xC0\xDE\x9F\x8A\x8C\x8E");
    EXPECT_EQ(xb::LowerCase("ABC \xC9\xD6\xDE\x9F\x8A"), "abc \xE9\xF6\xFE\xFF\x9A");
    // Division and multiplication signs, sharp s and micro have no other case.
    EXPECT_EQ(xb::UpperCase("\xF7\xDF\xB5"), "\xF7\xDF\xB5");
    EXPECT_EQ(xb::LowerCase("\xD7"), "\xD7");
    // Each byte that upper-cases to a different byte must lower-case back to itself, so the two
    // tables agree wherever case applies.
    for (int c = 0; c < 256; ++c) {
        const auto u = xb::UpperChar(static_cast<unsigned char>(c));
        if (u != c) {
            EXPECT_EQ(xb::LowerChar(u), c) << c;
        }
    }
    EXPECT_TRUE(xb::IsAlphaFirst("Abc"));
    EXPECT_TRUE(xb::IsAlphaFirst("\xE9t\xE9"));
    EXPECT_TRUE(xb::IsAlphaFirst("\x8A"));
    EXPECT_FALSE(xb::IsAlphaFirst("1a"));
    EXPECT_FALSE(xb::IsAlphaFirst(""));
    EXPECT_FALSE(xb::IsAlphaFirst("\xD7"));
    EXPECT_FALSE(xb::IsAlphaFirst(" a"));
}

TEST_F(TextTest, StrAndNumberText) {
    EXPECT_EQ(xb::Str(7, 0), "7");
    // The width pads on the left and never cuts, so 1234 in width 2 keeps all four digits.
    EXPECT_EQ(xb::Str(7, 3), "  7");
    EXPECT_EQ(xb::Str(1234, 2), "1234");
    EXPECT_EQ(xb::Str(-12, 4), " -12");
    EXPECT_EQ(xb::NumberText(3.14159, 8, 2), "    3.14");
    // Width 0 means no padding. The value -1.25 written with one decimal gives "-1.2".
    EXPECT_EQ(xb::NumberText(-1.25, 0, 1), "-1.2");
    EXPECT_EQ(xb::NumberText(42.0, 5, 0), "   42");
    EXPECT_EQ(xb::NumberText(123456.0, 3, 0), "123456");
    Decimal(',', '.');
    EXPECT_EQ(xb::NumberText(3.5, 6, 2), "  3,50");
    // FixedPointText always writes a point, whatever the decimal separator is. A NaN or an
    // infinity fills the width with asterisks, or gives one asterisk when the width is 0.
    EXPECT_EQ(xb::FixedPointText(3.5, 6, 2), "  3.50");
    EXPECT_EQ(xb::FixedPointText(std::nan(""), 4, 1), "****");
    EXPECT_EQ(xb::FixedPointText(std::numeric_limits<double>::infinity(), 0, 0), "*");
}

TEST_F(TextTest, ValReadsSixteenBitWholeNumbers) {
    struct Case { const char* text; char decimal; int16_t value; };
    // With ',' as the decimal separator, '.' is the thousands separator and is dropped, so "12.5"
    // reads as 125. Reading stops at the first character that cannot continue the number, and the
    // result is clamped to the 16-bit range.
    const Case cases[] = {
        {"A12", '.', 0},       {"12.5", '.', 12},    {"12.5", ',', 125},  {"99999", '.', 32767},
        {"-99999", '.', -32768}, {"  + 42", '.', 42}, {"1,234", '.', 1234}, {"1.234", ',', 1234},
        {"$12", '.', 12},      {"12 34", '.', 12},   {"", '.', 0},        {"-7", '.', -7},
        {"-", '.', 0},         {"12-3", '.', 12},    {"99999999999999999999999", '.', 32767},
    };
    for (const Case& c : cases) {
        // The thousands separator is whichever of '.' and ',' is not the decimal separator.
        Decimal(c.decimal, c.decimal == '.' ? ',' : '.');
        EXPECT_EQ(xb::Val(c.text), c.value) << c.text << " with " << c.decimal;
    }
}

TEST_F(TextTest, CleanNumberAndRealAndWholeReadings) {
    struct Case { const char* text; char decimal; const char* clean; };
    // Currency signs, thousands separators and blanks between the sign and the digits are dropped,
    // and a leading zero is added before a bare decimal separator. Reading stops at the first
    // other character, so an exponent is not read.
    const Case cases[] = {
        {"$1,234.50", '.', "1234.50"}, {"-.5", '.', "-0.5"},     {" - + 12", '.', "-12"},
        {"  +12.", '.', "12"},         {"1.234,5", ',', "1234.5"}, {",5", ',', "0.5"},
        {"abc", '.', ""},              {"12 34", '.', "12"},       {"1e5", '.', "1"},
    };
    for (const Case& c : cases) {
        Decimal(c.decimal, c.decimal == '.' ? ',' : '.');
        EXPECT_EQ(xb::CleanNumber(c.text), c.clean) << c.text;
    }
    Decimal('.', ',');
    EXPECT_DOUBLE_EQ(xb::ValReal("1,234.5"), 1234.5);
    EXPECT_DOUBLE_EQ(xb::ValReal("-$3.25"), -3.25);
    EXPECT_DOUBLE_EQ(xb::ValReal("x"), 0.0);
    // Far too small a value reads as zero and far too large a value as infinity, instead of an
    // error.
    EXPECT_DOUBLE_EQ(xb::ValReal("0." + std::string(400, '0') + "1"), 0.0);
    EXPECT_TRUE(std::isinf(xb::ValReal("1" + std::string(400, '0'))));
    // ValWhole cuts toward zero, so -12.7 gives -12 and .9 gives 0.
    EXPECT_EQ(xb::ValWhole("1,234.9"), 1234);
    EXPECT_EQ(xb::ValWhole("-12.7"), -12);
    EXPECT_EQ(xb::ValWhole(".9"), 0);
    Decimal(',', '.');
    EXPECT_DOUBLE_EQ(xb::ValReal("1.234,5"), 1234.5);
    EXPECT_EQ(xb::ValWhole("1.234,9"), 1234);
}

}  // namespace
