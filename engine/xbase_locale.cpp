// Start-up of the helpers from the user's locale, and the date settings.
//
// The date format code is chosen in two steps, in this order: first from the
// user's language (which also gives the separators a first value), then from
// the locale's own short date format and separators, which override the first
// step. The names of days and months follow the final code.
#include <cctype>
#include <cstdlib>
#include <ctime>

#include "engine_state.h"
#include "xbase.h"

namespace xb {
namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// What the desktop platform would report for the languages the engine knows.
// Anything else gets the American settings.
LocaleInfo BuiltInLocale(const std::string& language, const std::string& country) {
    LocaleInfo info;
    info.language = language;
    info.country = country;
    info.shortDateFormat = "MM/dd/yyyy";
    info.dateSeparator = '/';
    info.decimalSeparator = '.';
    info.thousandsSeparator = ',';
    if (language == "en") {
        if (country != "US" && !country.empty()) info.shortDateFormat = "dd/MM/yyyy";
    } else if (language == "de") {
        info.shortDateFormat = "dd.MM.yyyy";
        info.dateSeparator = '.';
        info.decimalSeparator = ',';
        info.thousandsSeparator = '.';
    } else if (language == "fr") {
        if (country == "CA") {
            info.shortDateFormat = "yyyy-MM-dd";
            info.dateSeparator = '-';
        } else {
            info.shortDateFormat = "dd/MM/yyyy";
        }
        info.decimalSeparator = ',';
        info.thousandsSeparator = ' ';
    } else if (language == "it" || language == "es") {
        info.shortDateFormat = "dd/MM/yyyy";
        info.decimalSeparator = ',';
        info.thousandsSeparator = '.';
    } else if (language == "ru") {
        info.shortDateFormat = "dd.MM.yyyy";
        info.dateSeparator = '.';
        info.decimalSeparator = ',';
        info.thousandsSeparator = ' ';
    }
    return info;
}

int CurrentYear() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

}  // namespace

LocaleInfo LocaleFromEnvironment() {
    std::string name;
    for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(var);
        if (value != nullptr && *value != '\0') {
            name = value;
            break;
        }
    }
    // "de_DE.UTF-8@euro": language, then country, then code set and modifier.
    std::string::size_type cut = name.find_first_of(".@");
    if (cut != std::string::npos) name.resize(cut);
    std::string language = name;
    std::string country;
    std::string::size_type underscore = name.find('_');
    if (underscore != std::string::npos) {
        language = name.substr(0, underscore);
        country = name.substr(underscore + 1);
    }
    language = Lower(language);
    country = Upper(country);
    if (language.empty() || language == "c" || language == "posix") {
        language = "en";
        country = "US";
    }
    return BuiltInLocale(language, country);
}

void HelpersStartup(const LocaleInfo& locale) {
    HelperSettings& s = Engine().settings;
    const std::string language = Lower(locale.language);
    const std::string country = Upper(locale.country);

    // Step 1: from the user's language.
    int code = 0;
    if (language == "de") code = 5;
    else if (language == "en") code = country == "US" ? 0 : 2;
    else if (language == "es") code = 6;
    else if (language == "fr") code = country == "CA" ? 7 : 4;
    else if (language == "it") code = 3;
    else if (language == "ru") code = 8;
    SetDateFormat(code);
    if (code >= 3 && code <= 6) {
        s.decimalSeparator = ',';
        s.thousandsSeparator = '.';
    } else {
        s.decimalSeparator = '.';
        s.thousandsSeparator = code == 8 ? ' ' : ',';
    }
    s.twoDigitYearBase = CurrentYear() - 70;

    // Step 2: from the locale's own settings.
    s.decimalSeparator = locale.decimalSeparator;
    s.thousandsSeparator = locale.thousandsSeparator;
    s.century = Lower(locale.shortDateFormat).find("yyyy") != std::string::npos;
    code = 0;
    const char first = locale.shortDateFormat.empty() ? '\0' : locale.shortDateFormat[0];
    if (first == 'D' || first == 'd') {
        code = locale.dateSeparator == '-' ? 3 : locale.dateSeparator == '.' ? 5 : 2;
    } else if (first == 'Y' || first == 'y') {
        code = 1;
    }
    SetDateFormat(code);
}

void HelpersStartup() { HelpersStartup(LocaleFromEnvironment()); }

void SetDateFormat(int code) {
    Engine().settings.dateFormat = (code < 0 || code > 8) ? 0 : code;
}

int DateFormat() { return Engine().settings.dateFormat; }

bool SetCentury(bool on) {
    bool previous = Engine().settings.century;
    Engine().settings.century = on;
    return previous;
}

bool Century() { return Engine().settings.century; }

std::string ShortDatePicture() {
    const std::string year = Century() ? "yyyy" : "yy";
    switch (DateFormat()) {
        case 0: return "MM/dd/" + year;
        case 1: return year + ".MM.dd";
        case 2: return "dd/MM/" + year;
        case 3: return "dd-MM-" + year;
        default: return "dd.MM." + year;
    }
}

char DateSeparator() {
    switch (DateFormat()) {
        case 0: return '/';
        case 1: return '.';
        case 2: return '/';
        case 3: return '-';
        default: return '.';
    }
}

}  // namespace xb
