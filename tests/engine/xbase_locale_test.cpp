/*
 * Checks how the helpers read the locale and turn it into start-up settings. The locale comes from
 * LC_ALL, LC_TIME and LANG, in that order. HelpersStartup maps the locale's short date picture
 * onto a date format code, a century flag and separators, and sets the two-digit year base. The
 * fixture saves the three variables before each test and restores or unsets them afterwards, and
 * it resets the engine settings on both sides.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "engine_state.h"
#include "xbase.h"

namespace {

// Puts back the locale variables that a test changes.
class LocaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A variable that was unset is stored as nullopt so TearDown can unset it instead of
        // setting it to empty text.
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
        xb::Engine().settings = xb::HelperSettings{};
    }
    void TearDown() override {
        for (std::size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i]) setenv(kNames[i], saved_[i]->c_str(), 1);
            else unsetenv(kNames[i]);
        }
        xb::Engine().settings = xb::HelperSettings{};
    }
    // The arguments follow the order of kNames; a null pointer unsets that variable.
    static void Environment(const char* all, const char* time, const char* lang) {
        const char* values[] = {all, time, lang};
        for (int i = 0; i < 3; ++i) {
            if (values[i]) setenv(kNames[i], values[i], 1);
            else unsetenv(kNames[i]);
        }
    }
    // The order of these names is the order in which they are looked up.
    static constexpr const char* kNames[3] = {"LC_ALL", "LC_TIME", "LANG"};
    std::vector<std::optional<std::string>> saved_;
};

TEST_F(LocaleTest, EnvironmentPicksTheFirstSetVariable) {
    // LC_ALL is set but empty, so it is skipped and LC_TIME decides the locale over LANG.
    Environment("", "de_DE.UTF-8", "fr_CA.UTF-8");
    xb::LocaleInfo info = xb::LocaleFromEnvironment();
    EXPECT_EQ(info.language, "de");
    EXPECT_EQ(info.country, "DE");
    EXPECT_EQ(info.shortDateFormat, "dd.MM.yyyy");
    EXPECT_EQ(info.decimalSeparator, ',');
    EXPECT_EQ(info.thousandsSeparator, '.');

    // The codeset and any text after @ are dropped, leaving the language and the country.
    Environment(nullptr, nullptr, "fr_CA.UTF-8@euro");
    info = xb::LocaleFromEnvironment();
    EXPECT_EQ(info.language, "fr");
    EXPECT_EQ(info.country, "CA");
    EXPECT_EQ(info.shortDateFormat, "yyyy-MM-dd");

    // C, POSIX, C.UTF-8 and empty text all fall back to English and the United States.
    for (const char* plain : {"C", "POSIX", "C.UTF-8", ""}) {
        Environment(nullptr, nullptr, plain);
        info = xb::LocaleFromEnvironment();
        EXPECT_EQ(info.language, "en") << plain;
        EXPECT_EQ(info.country, "US") << plain;
        EXPECT_EQ(info.shortDateFormat, "MM/dd/yyyy") << plain;
    }
}

TEST_F(LocaleTest, StartUpSettings) {
    struct Case { const char* locale; int code; bool century; char decimal; char thousands; const char* picture; };
    // The locale's own short date format decides the final code, so French
    // and Russian end on the codes of their date layouts.
    const Case cases[] = {
        {"de_DE.UTF-8", 5, true, ',', '.', "dd.MM.yyyy"}, {"en_US.UTF-8", 0, true, '.', ',', "MM/dd/yyyy"},
        {"en_GB.UTF-8", 2, true, '.', ',', "dd/MM/yyyy"}, {"fr_CA.UTF-8", 1, true, ',', ' ', "yyyy.MM.dd"},
        {"fr_FR.UTF-8", 2, true, ',', ' ', "dd/MM/yyyy"}, {"ru_RU.UTF-8", 5, true, ',', ' ', "dd.MM.yyyy"},
        {"it_IT", 2, true, ',', '.', "dd/MM/yyyy"},       {"C", 0, true, '.', ',', "MM/dd/yyyy"},
        {"nl_NL.UTF-8", 0, true, '.', ',', "MM/dd/yyyy"},
    };
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    for (const Case& c : cases) {
        Environment(nullptr, nullptr, c.locale);
        // The settings are reset before each start-up so that one locale's results cannot carry
        // over into the next case.
        xb::Engine().settings = xb::HelperSettings{};
        xb::HelpersStartup();
        const xb::HelperSettings& s = xb::Engine().settings;
        EXPECT_EQ(s.dateFormat, c.code) << c.locale;
        EXPECT_EQ(s.century, c.century) << c.locale;
        EXPECT_EQ(s.decimalSeparator, c.decimal) << c.locale;
        EXPECT_EQ(s.thousandsSeparator, c.thousands) << c.locale;
        // The year base is set 70 years before the current year, so two-digit years fall in a
        // window from 70 years back to 29 years ahead.
        EXPECT_EQ(s.twoDigitYearBase, t.tm_year + 1900 - 70) << c.locale;
        EXPECT_EQ(xb::ShortDatePicture(), c.picture) << c.locale;
    }
}

TEST_F(LocaleTest, StartUpFromAGivenShortDateFormat) {
    struct Case { const char* format; char separator; int code; bool century; };
    // The separator and the order of day, month and year pick the code, and four y's in either
    // case turn the century on. An empty picture gives code 0 with no century.
    const Case cases[] = {{"dd-MM-yy", '-', 3, false}, {"d.M.yy", '.', 5, false}, {"dd/MM/YYYY", '/', 2, true},
                          {"yy/MM/dd", '/', 1, false}, {"M/d/yy", '/', 0, false},  {"", '/', 0, false}};
    for (const Case& c : cases) {
        xb::LocaleInfo info;
        info.language = "de";
        info.shortDateFormat = c.format;
        info.dateSeparator = c.separator;
        xb::HelpersStartup(info);
        EXPECT_EQ(xb::DateFormat(), c.code) << c.format;
        EXPECT_EQ(xb::Century(), c.century) << c.format;
    }
    xb::SetDateFormat(3);
    xb::SetCentury(false);
    // The picture and the separator follow the code and the century flag set later, not the values
    // from start-up.
    EXPECT_EQ(xb::ShortDatePicture(), "dd-MM-yy");
    EXPECT_EQ(xb::DateSeparator(), '-');
}

}  // namespace
