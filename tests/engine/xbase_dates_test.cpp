/*
 * Checks the date helpers against the engine's settings: the date format code, the century flag
 * and the two-digit year base decide how dates are written, read, checked and named. Every test
 * starts from default settings with a base year of 1947 and the error trap off, so a bad date sets
 * an error code and message that the test reads back. The checks cover building dates from parts,
 * checking and normalising typed text, the blank date of each layout, the eight-digit stored form,
 * Julian day numbers, and weekday and month names.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "engine_state.h"
#include "xbase.h"

namespace {

// The fixture resets the shared engine settings on both sides of each test, because every helper
// reads them and a test that changes the format must not leak into the next one.
class DatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        xb::Engine().settings = xb::HelperSettings{};
        xb::Engine().settings.twoDigitYearBase = 1947;   // as when started in 2017
        // SetErrorTrap returns the setting it replaces; trap_ keeps it so TearDown can put it
        // back.
        trap_ = xb::SetErrorTrap(false);
        xb::SetErrorCode(0);
    }
    void TearDown() override {
        xb::SetErrorCode(0);
        xb::SetErrorTrap(trap_);
        xb::Engine().settings = xb::HelperSettings{};
    }
    // Sets the date format code and the century flag together, since most cases change both at
    // once.
    void Format(int code, bool century) {
        xb::SetDateFormat(code);
        xb::SetCentury(century);
    }
    bool trap_ = true;
};

// With a base of 1947, a two-digit year at or above 47 lands in the 1900s and one below 47 lands
// in the 2000s, so 46 gives 2046 and 47 gives 1947. A year that already has four digits is kept as
// it is.
TEST_F(DatesTest, TwoDigitYearsTakeTheCenturyOfTheBase) {
    EXPECT_EQ(xb::CompleteYear(46), 2046);
    EXPECT_EQ(xb::CompleteYear(47), 1947);
    EXPECT_EQ(xb::CompleteYear(99), 1999);
    EXPECT_EQ(xb::CompleteYear(0), 2000);
    EXPECT_EQ(xb::CompleteYear(2017), 2017);
    xb::Engine().settings.twoDigitYearBase = 1900;
    EXPECT_EQ(xb::CompleteYear(0), 1900);
}

TEST_F(DatesTest, DateFromGivesTheCurrentFormat) {
    EXPECT_EQ(xb::DateFrom(17, 1, 5), "01/05/17");
    EXPECT_EQ(xb::DateFrom(2017, 1, 5), "01/05/2017");   // the year as written
    Format(0, true);
    EXPECT_EQ(xb::DateFrom(17, 1, 5), "01/05/2017");
    EXPECT_EQ(xb::DateFrom(46, 12, 31), "12/31/2046");
    Format(1, false);
    EXPECT_EQ(xb::DateFrom(17, 1, 5), "17.01.05");
    Format(3, true);
    EXPECT_EQ(xb::DateFrom(2017, 1, 5), "05-01-2017");
    EXPECT_EQ(xb::ErrorCode(), 0);
}

// Each impossible date leaves error code 220 and a message that names the call with its arguments.
// The error code is cleared before each case so that no earlier case can make the check pass.
TEST_F(DatesTest, DateFromReportsImpossibleDates) {
    struct Case { int y, m, d; const char* message; };
    const Case bad[] = {{2017, 2, 29, "[DateFrom(2017,2,29)]"}, {2016, 2, 30, "[DateFrom(2016,2,30)]"},
                        {2017, 4, 31, "[DateFrom(2017,4,31)]"}, {2017, 13, 1, "[DateFrom(2017,13,1)]"},
                        {2017, 1, 0, "[DateFrom(2017,1,0)]"},   {-1, 1, 1, "[DateFrom(-1,1,1)]"}};
    for (const Case& c : bad) {
        xb::SetErrorCode(0);
        xb::DateFrom(c.y, c.m, c.d);
        EXPECT_EQ(xb::ErrorCode(), 220) << c.message;
        EXPECT_EQ(xb::LastMessage(), c.message);
    }
    xb::SetErrorCode(0);
    EXPECT_EQ(xb::DateFrom(2016, 2, 29), "02/29/2016");
    // A two-digit year is completed before the leap-year check, so 0 becomes 2000 and 29 February
    // is accepted.
    EXPECT_EQ(xb::DateFrom(0, 2, 29), "02/29/00");   // 2000 is a leap year
    EXPECT_EQ(xb::ErrorCode(), 0);
}

// The expected text is built with strftime from the same local time, two-digit year first and then
// four-digit year. The check could only fail at midnight, if the two calls fell on different days.
TEST_F(DatesTest, TodayAndLongDate) {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char expected[16];
    std::strftime(expected, sizeof expected, "%m/%d/%y", &t);
    EXPECT_EQ(xb::Today(), expected);
    xb::SetCentury(true);
    std::strftime(expected, sizeof expected, "%m/%d/%Y", &t);
    EXPECT_EQ(xb::Today(), expected);

    xb::SetCentury(false);
    EXPECT_EQ(xb::LongDate("01/05/17"), "January 5, 2017");
    EXPECT_FALSE(xb::Century());
    // An empty date picture has no long form and gives empty text.
    EXPECT_EQ(xb::LongDate("  /  /  "), "");
    Format(5, true);
    EXPECT_EQ(xb::LongDate("05.03.2017"), "5. M\xE4rz 2017");   // ANSI text
    Format(4, false);
    EXPECT_EQ(xb::LongDate("01.02.17"), "1 F\xE9vrier 2017");
}

// A true result writes the normalised text into the second argument. Missing leading zeros are
// added, a missing year becomes 00, and text after the year is ignored. The year is cut to two
// digits or widened to four to match the century flag.
TEST_F(DatesTest, DateCheckAcceptsRealDatesAndBlankPictures) {
    struct Case { int code; bool century; const char* text; bool valid; const char* normal; };
    const Case cases[] = {
        {0, false, "02/29/2016", true, "02/29/16"},  {0, false, "02/29/2017", false, ""},
        {0, false, "04/31/2017", false, ""},         {0, false, "  /  /  ", true, "  /  /  "},
        {0, false, "", true, "  /  /  "},            {0, false, "13/01/17", false, ""},
        {0, false, "00/10/17", false, ""},           {0, false, "1/5/17", true, "01/05/17"},
        {0, true, "1/5/17", true, "01/05/2017"},     {0, false, "1/5", true, "01/05/00"},
        {0, false, "ab/cd/ef", false, ""},           {0, false, "02/29/00", true, "02/29/00"},
        {0, true, "  /  /    ", true, "  /  /    "}, {5, false, " 5.1.2017 ", true, "05.01.17"},
        {1, false, "17.01.05", true, "17.01.05"},    {1, true, "  .  .  ", true, "    .  .  "},
        {2, false, "31/12/99", true, "31/12/99"},    {3, false, "31-04-17", false, ""},
        {0, false, "01/05/2017garbage", true, "01/05/17"},
    };
    for (const Case& c : cases) {
        Format(c.code, c.century);
        std::string normal = "unchanged";
        EXPECT_EQ(xb::DateCheck(c.text, &normal), c.valid) << c.code << " '" << c.text << "'";
        if (c.valid) {
            EXPECT_EQ(normal, c.normal) << c.code << " '" << c.text << "'";
        }
    }
}

// DateToInternal turns a date in the current format into the code-0 layout and DateFromInternal
// goes back. Text that does not fit the current layout, such as "20170105" under code 5, comes
// back unchanged.
TEST_F(DatesTest, InternalFormAndBlankPictures) {
    Format(5, false);
    EXPECT_EQ(xb::DateToInternal("05.01.17"), "01/05/17");
    EXPECT_EQ(xb::DateFromInternal("01/05/17"), "05.01.17");
    EXPECT_EQ(xb::DateToInternal("20170105"), "20170105");
    Format(1, true);
    EXPECT_EQ(xb::DateToInternal("17.1.5"), "01/05/2017");
    EXPECT_EQ(xb::DateToInternal(" . . "), "  /  /    ");
    EXPECT_EQ(xb::BlankDate(3), "  -  -    ");
    EXPECT_EQ(xb::BlankDate(1), "    .  .  ");
    xb::SetCentury(false);
    EXPECT_EQ(xb::BlankDate(1), "  .  .  ");
    // Each layout has its own blank picture, with or without the century. Empty text and runs of
    // eight or ten spaces also count as blank. Stray characters, mixed separators or a misplaced
    // separator do not.
    for (const char* blank : {"", "        ", "          ", "  /  /  ", "  -  -    ", "  .  .  ", "    .  .  "}) {
        EXPECT_TRUE(xb::IsBlankDate(blank)) << "'" << blank << "'";
    }
    for (const char* other : {" ", "  /  -  ", "01/01/17", "  x  x  ", "   .  .  ", "  /  /  /", "  .     "}) {
        EXPECT_FALSE(xb::IsBlankDate(other)) << "'" << other << "'";
    }
    // A code outside the known range does not stick; the format falls back to code 0.
    xb::SetDateFormat(9);
    EXPECT_EQ(xb::DateFormat(), 0);
}

// Codes 4 and 8 share the day.month.year layout. Blank stored digits map to the blank picture of
// the current format and back.
TEST_F(DatesTest, StoredDigitsInEveryFormat) {
    struct Case { int code; const char* shortText; const char* longText; };
    const Case cases[] = {{0, "01/05/17", "01/05/2017"}, {1, "17.01.05", "2017.01.05"},
                          {2, "05/01/17", "05/01/2017"}, {3, "05-01-17", "05-01-2017"},
                          {4, "05.01.17", "05.01.2017"}, {8, "05.01.17", "05.01.2017"}};
    for (const Case& c : cases) {
        Format(c.code, false);
        EXPECT_EQ(xb::FromDtos("20170105"), c.shortText);
        EXPECT_EQ(xb::Dtos(c.shortText), "20170105");
        EXPECT_EQ(xb::FromDtos("        "), xb::BlankDate());
        xb::SetCentury(true);
        EXPECT_EQ(xb::FromDtos("20170105"), c.longText);
        EXPECT_EQ(xb::Dtos(c.longText), "20170105");
        EXPECT_EQ(xb::Dtos(xb::BlankDate()), "        ");
    }
    Format(0, false);
    EXPECT_EQ(xb::FromDtos(""), "  /  /  ");
    // Stored text that is too short fills only the parts it has; "2017" gives the two-digit year
    // 17 and blank month and day.
    EXPECT_EQ(xb::FromDtos("2017"), "  /  /17");
    EXPECT_EQ(xb::Dtos("01/05/46"), "20460105");
    EXPECT_EQ(xb::Dtos("nonsense"), "        ");
}

// The day numbers run from 1947 to 2046, so every two-digit year stays inside the century window
// of the 1947 base.
TEST_F(DatesTest, ExactAndLooseLayoutsReadAlike) {
    // A text laid out exactly as the format lays it out is read directly; the
    // same date with blanks around its parts goes the long way.
    for (int code = 0; code <= 8; ++code) {
        for (bool century : {false, true}) {
            Format(code, century);
            for (long day = 2432187; day <= 2468706; day += 331) {   // 1947 to 2046
                const std::string exact = xb::JulianToDate(day);
                std::string loose;
                for (char c : exact) {
                    loose += c;
                    // A blank follows every separator, so "01/05/17" becomes "01/ 05/ 17". The
                    // extra leading blank added below puts the text off the exact layout.
                    if (c < '0' || c > '9') loose += ' ';
                }
                ASSERT_EQ(xb::Dtos(exact), xb::Dtos(" " + loose)) << code << " " << exact;
                ASSERT_EQ(xb::DateToJulian(" " + loose), day) << code << " " << loose;
                std::string normal;
                // Blanks and a tab around an exact date are accepted, and the normalised text is
                // the exact date again.
                ASSERT_TRUE(xb::DateCheck(" " + exact + "\t", &normal)) << exact;
                ASSERT_EQ(normal, exact);
            }
            // FromDtos writes 30 February without checking it, and DateCheck must reject it on
            // both the direct path and the long way.
            EXPECT_FALSE(xb::DateCheck(xb::FromDtos("20170230")));
            EXPECT_FALSE(xb::DateCheck(" " + xb::FromDtos("20170230")));
        }
    }
}

// The known pairs include the two days on either side of the 1582 calendar change and the first
// and last days of the range the helpers support.
TEST_F(DatesTest, JulianDayNumbers) {
    struct Case { long day; const char* stored; };
    const Case known[] = {{2451545, "20000101"}, {2440588, "19700101"}, {2299161, "15821015"},
                          {2299160, "15821014"}, {1721426, "00010101"}, {5373484, "99991231"},
                          {2457759, "20170105"}, {2451604, "20000229"}};
    for (const Case& c : known) {
        EXPECT_EQ(xb::JulianToDtos(c.day), c.stored) << c.day;
        EXPECT_EQ(xb::DtosToJulian(c.stored), c.day) << c.stored;
    }
    // Day numbers outside 1721426 to 5373484 give blank stored digits and a blank date.
    for (long day : {0L, -5L, 1721425L, 5373485L}) {
        EXPECT_EQ(xb::JulianToDtos(day), "        ") << day;
        EXPECT_EQ(xb::JulianToDate(day), xb::BlankDate()) << day;
    }
    // Blank text, year zero, an impossible day, a short string or a non-digit all give day number
    // 0.
    for (const char* bad : {"        ", "00000101", "20170229", "2017013", "2017x105"}) {
        EXPECT_EQ(xb::DtosToJulian(bad), 0) << bad;
    }
    // Every 97th day over the whole range goes there and back, and its day of
    // the week agrees with the day number.
    xb::SetCentury(true);
    for (long day = 1721426; day <= 5373484; day += 97) {
        const std::string date = xb::JulianToDate(day);
        ASSERT_EQ(xb::DateToJulian(date), day) << date;
        // The weekday runs from 1 for Sunday: 1 January 2017 is day 2457755, (2457755 + 1) % 7 is
        // 0, and 0 + 1 gives 1.
        ASSERT_EQ(xb::DayOfWeek(date), (day + 1) % 7 + 1) << date;
    }
}

// Weekday names are padded to ten characters and month names to nine, and a blank date gives that
// many spaces. The tests show that the name language follows the date format code.
TEST_F(DatesTest, DayOfWeekAndNames) {
    EXPECT_EQ(xb::DayOfWeek("01/01/17"), 1);
    EXPECT_EQ(xb::DayOfWeek("01/07/17"), 7);
    EXPECT_EQ(xb::DayOfWeek("  /  /  "), 0);
    EXPECT_EQ(xb::CDow("01/01/17"), "Sunday   ");
    EXPECT_EQ(xb::CMonth("09/01/17"), "September");
    EXPECT_EQ(xb::CDow("  /  /  "), std::string(10, ' '));
    EXPECT_EQ(xb::CMonth("  /  /  "), std::string(9, ' '));

    Format(5, true);   // German
    EXPECT_EQ(xb::CDow("05.01.2017"), "Donnerstag");
    EXPECT_EQ(xb::CDow("01.01.2017"), "Sonntag   ");
    EXPECT_EQ(xb::CMonth("01.03.2017"), "M\x84rz     ");
    Format(4, false);  // French
    EXPECT_EQ(xb::CDow("01.01.17"), "Dimanche");
    EXPECT_EQ(xb::CMonth("01.02.17"), "F\x82vrier  ");
    EXPECT_EQ(xb::CMonth("01.08.17"), "Ao\x96t     ");
    EXPECT_EQ(xb::CMonth("01.12.17"), "D\x82" "cembre ");
    Format(6, false);  // Spanish
    EXPECT_EQ(xb::CMonth("01.09.17"), "Septiembre");
    Format(3, false);  // Italian
    EXPECT_EQ(xb::CDow("04-01-17"), "Mercoledi");
    Format(8, false);  // Russian, CP866
    EXPECT_EQ(xb::CMonth("01.01.17"), "\x9F\xAD\xA2\xA0\xE0\xEC  ");
    // Under code 8 the weekday name is eleven bytes long, wider than the ten-character padding
    // used for the other names.
    EXPECT_EQ(xb::CDow("01.01.17").size(), 11u);
}

TEST_F(DatesTest, DateParts) {
    EXPECT_EQ(xb::DayOf("01/05/17"), 5);
    EXPECT_EQ(xb::MonthOf("01/05/17"), 1);
    EXPECT_EQ(xb::YearOf("01/05/17"), 2017);
    EXPECT_EQ(xb::YearOf("01/05/47"), 1947);
    EXPECT_EQ(xb::DayText("01/05/17"), "5");
    EXPECT_EQ(xb::YearText("01/05/17"), "2017");
    // A part that is not a number, or a blank date, gives 0 or empty text instead of an error.
    EXPECT_EQ(xb::DayOf("01/xx/17"), 0);
    EXPECT_EQ(xb::DayOf("  /  /  "), 0);
    EXPECT_EQ(xb::YearText("  /  /  "), "");
    EXPECT_TRUE(xb::IsLeapYear(2000));
    EXPECT_FALSE(xb::IsLeapYear(1900));
    EXPECT_TRUE(xb::IsLeapYear(2016));
    EXPECT_FALSE(xb::IsLeapYear(2017));
}

}  // namespace
