// Date helpers.
//
// A date is handled as text: in the current national format (code 0..8), in
// the internal American form MM/DD/YY or MM/DD/YYYY, or as the eight stored
// digits YYYYMMDD. Day numbers are Julian day numbers (2451545 is 1 January
// 2000) over the proleptic Gregorian calendar, years 1 to 9999.
#include <ctime>

#include "codepage.h"
#include "engine_guards.h"
#include "engine_state.h"
#include "xbase.h"

namespace xb {
namespace {

// JulianFromYmd adds Ordinal, which counts 1 January of year 1 as day 1, to this: 1 January 2000
// gives 1721425 + 730120 = 2451545.
constexpr long kFirstDay = 1721425;   // the day before 1 January of year 1
// YmdFromJulian refuses day numbers above this and at or below kFirstDay.
constexpr long kLastDay = 5373484;    // 31 December 9999

// Day and month names in the OEM code pages (850 for the Latin languages,
// 866 for Russian), each padded with blanks to its table's width; the name
// of number n starts at (n - 1) * width.
struct NameTable {
    int dayWidth;
    const char* days;
    int monthWidth;
    const char* months;
};

// Entries are indexed by Language, so their order must follow the enum below; each entry has its
// own widths, which every slice of its strings uses.
constexpr NameTable kNames[] = {
    // English
    {9,
     "Sunday   "
     "Monday   "
     "Tuesday  "
     "Wednesday"
     "Thursday "
     "Friday   "
     "Saturday ",
     9,
     "January  "
     "February "
     "March    "
     "April    "
     "May      "
     "June     "
     "July     "
     "August   "
     "September"
     "October  "
     "November "
     "December "},
    // Italian
    {9,
     "Domenica "
     "Lunedi   "
     "Martedi  "
     "Mercoledi"
     "Giovedi  "
     "Venerdi  "
     "Sabato   ",
     9,
     "Gennaio  "
     "Febbraio "
     "Marzo    "
     "Aprile   "
     "Maggio   "
     "Giugno   "
     "Luglio   "
     "Agosto   "
     "Settembre"
     "Ottobre  "
     "Novembre "
     "Dicembre "},
    // French
    {8,
     "Dimanche"
     "Lundi   "
     "Mardi   "
     "Mercredi"
     "Jeudi   "
     "Vendredi"
     "Samedi  ",
     9,
     "Janvier  "
     "F\x82vrier  "
     "Mars     "
     "Avril    "
     "Mai      "
     "Juin     "
     "Juillet  "
     "Ao\x96t     "
     "Septembre"
     "Octobre  "
     "Novembre "
     "D\x82" "cembre "},
    // German
    {10,
     "Sonntag   "
     "Montag    "
     "Dienstag  "
     "Mittwoch  "
     "Donnerstag"
     "Freitag   "
     "Samstag   ",
     9,
     "Januar   "
     "Februar  "
     "M\x84rz     "
     "April    "
     "Mai      "
     "Juni     "
     "Juli     "
     "August   "
     "September"
     "Oktober  "
     "November "
     "Dezember "},
    // Spanish
    {9,
     "Domingo  "
     "Lunes    "
     "Martes   "
     "Miercoles"
     "Jueves   "
     "Viernes  "
     "Sabado   ",
     10,
     "Enero     "
     "Febrero   "
     "Marzo     "
     "Abril     "
     "Mayo      "
     "Junio     "
     "Julio     "
     "Agosto    "
     "Septiembre"
     "Octubre   "
     "Noviembre "
     "Diciembre "},
    // Russian
    {11,
     "\x82\xAE\xE1\xAA\xE0\xA5\xE1\xA5\xAD\xEC\xA5"
     "\x8F\xAE\xAD\xA5\xA4\xA5\xAB\xEC\xAD\xA8\xAA"
     "\x82\xE2\xAE\xE0\xAD\xA8\xAA    "
     "\x91\xE0\xA5\xA4\xA0      "
     "\x97\xA5\xE2\xA2\xA5\xE0\xA3    "
     "\x8F\xEF\xE2\xAD\xA8\xE6\xA0    "
     "\x91\xE3\xA1\xA1\xAE\xE2\xA0    ",
     8,
     "\x9F\xAD\xA2\xA0\xE0\xEC  "
     "\x94\xA5\xA2\xE0\xA0\xAB\xEC "
     "\x8C\xA0\xE0\xE2    "
     "\x80\xAF\xE0\xA5\xAB\xEC  "
     "\x8C\xA0\xA9     "
     "\x88\xEE\xAD\xEC    "
     "\x88\xEE\xAB\xEC    "
     "\x80\xA2\xA3\xE3\xE1\xE2  "
     "\x91\xA5\xAD\xE2\xEF\xA1\xE0\xEC"
     "\x8E\xAA\xE2\xEF\xA1\xE0\xEC "
     "\x8D\xAE\xEF\xA1\xE0\xEC  "
     "\x84\xA5\xAA\xA0\xA1\xE0\xEC "},
};

enum Language { kEnglish, kItalian, kFrench, kGerman, kSpanish, kRussian };

// The language of the names for each date format code.
constexpr Language kLanguageOfCode[9] = {kEnglish, kEnglish, kEnglish, kItalian, kFrench,
                                         kGerman,  kSpanish, kFrench,  kRussian};

// A format code outside 0..8 falls back to code 0's language.
const NameTable& CurrentNames() {
    const int code = Engine().settings.dateFormat;
    return kNames[kLanguageOfCode[code >= 0 && code <= 8 ? code : 0]];
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// False for an empty run or one running past the end of s, so callers can test positions without
// checking the length first.
bool AllDigits(const std::string& s, std::size_t from, std::size_t count) {
    if (count == 0 || from + count > s.size()) return false;
    for (std::size_t i = from; i < from + count; ++i) {
        if (!IsDigit(s[i])) return false;
    }
    return true;
}

// Takes the characters as digits without testing them; callers test with AllDigits first.
int Number(const std::string& s, std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count && i < s.size(); ++i) value = value * 10 + (s[i] - '0');
    return value;
}

// Two characters of a number 0..99 with a leading zero.
void AppendTwo(std::string& out, int n) {
    // Only the last two digits are kept, so AppendFour writes 2024 as 20 then 24, and a year above
    // 9999 loses its leading digits.
    out += static_cast<char>('0' + (n / 10) % 10);
    out += static_cast<char>('0' + n % 10);
}

void AppendFour(std::string& out, int n) {
    AppendTwo(out, (n / 100) % 100);
    AppendTwo(out, n % 100);
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Zero for a month outside 1..12 makes ValidYmd false, since no day is both at least 1 and at
    // most 0.
    if (month < 1 || month > 12) return 0;
    if (month == 2 && IsLeapYear(year)) return 29;
    return kDays[month - 1];
}

bool ValidYmd(int year, int month, int day) {
    return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

struct Ymd {
    int year = 0;
    int month = 0;
    int day = 0;
};

// Reads an internal form MM/DD/YY[YY] whose parts are all digits; a two-digit
// year is completed. Ranges are not checked.
bool ParseInternal(const std::string& s, Ymd& out) {
    // Eight characters carry a two-digit year, ten a four-digit one: 03/15/24 gives month 3, day
    // 15 and the year CompleteYear(24).
    if ((s.size() != 8 && s.size() != 10) || s[2] != '/' || s[5] != '/') return false;
    const std::size_t yearLength = s.size() - 6;
    if (!AllDigits(s, 0, 2) || !AllDigits(s, 3, 2) || !AllDigits(s, 6, yearLength)) return false;
    out.month = Number(s, 0, 2);
    out.day = Number(s, 3, 2);
    out.year = Number(s, 6, yearLength);
    if (yearLength == 2) out.year = CompleteYear(out.year);
    return true;
}

// Reads a text laid out exactly as the current format lays out a date (digits
// and the format's separator, 8 or 10 characters). This is the common case on
// every record write; it gives what the way through the internal form gives.
bool ParseCanonical(const std::string& s, Ymd& out) {
    // Either length is read whatever the century setting; CheckDate ties the length to the setting
    // itself.
    if (s.size() != 8 && s.size() != 10) return false;
    const int code = Engine().settings.dateFormat;
    const std::size_t yearLength = s.size() - 6;
    // The defaults put the month first with a point; code 0 keeps that order with a slash, codes
    // 2, 3 and 4..8 put the day first with slash, dash and point, and code 1 puts the year first,
    // as in 2024.03.15 with separators at 4 and 7, the month at 5 and the day at 8.
    std::size_t year = 6, month = 0, day = 3;
    char separator = '.';
    switch (code) {
        case 0: separator = '/'; break;
        case 1: year = 0; month = yearLength + 1; day = yearLength + 4; break;
        case 2: separator = '/'; month = 3; day = 0; break;
        case 3: separator = '-'; month = 3; day = 0; break;
        default: month = 3; day = 0; break;
    }
    const std::size_t first = code == 1 ? yearLength : 2;
    if (s[first] != separator || s[first + 3] != separator) return false;
    if (!AllDigits(s, year, yearLength) || !AllDigits(s, month, 2) || !AllDigits(s, day, 2)) return false;
    out.year = Number(s, year, yearLength);
    out.month = Number(s, month, 2);
    out.day = Number(s, day, 2);
    if (yearLength == 2) out.year = CompleteYear(out.year);
    return true;
}

// Any date text in the current format, through the internal form unless it is
// laid out exactly.
bool ParseAny(const std::string& date, Ymd& out) {
    // A text not laid out exactly, such as 5.3.24 with single digits, is padded and reordered by
    // DateToInternal and read from there.
    return ParseCanonical(date, out) || ParseInternal(DateToInternal(date), out);
}

// A valid date in the current format.
bool ParseDate(const std::string& date, Ymd& out) {
    return ParseAny(date, out) && ValidYmd(out.year, out.month, out.day);
}

// Days from 1 January of year 1 (day 1) to the date.
long Ordinal(int year, int month, int day) {
    static constexpr int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    long y = year - 1;
    // Days in the whole years before, with the Gregorian leap days: 365 a year, plus one every 4
    // years, less one every 100, plus one every 400.
    long days = y * 365 + y / 4 - y / 100 + y / 400;
    // kBefore counts common-year days before each month, and a leap day is added after February;
    // month must be 1..12, which JulianFromYmd checks.
    days += kBefore[month - 1] + day;
    if (month > 2 && IsLeapYear(year)) ++days;
    return days;
}

// The three parts of a text split at the first two separators; the last part
// takes the rest.
void SplitThree(const std::string& s, char separator, std::string parts[3]) {
    // Every caller passes a text holding the separator; with only one, the last part is empty.
    std::string::size_type first = s.find(separator);
    std::string::size_type second = s.find(separator, first + 1);
    parts[0] = s.substr(0, first);
    if (second == std::string::npos) {
        parts[1] = s.substr(first + 1);
        parts[2].clear();
    } else {
        parts[1] = s.substr(first + 1, second - first - 1);
        parts[2] = s.substr(second + 1);
    }
}

std::string Arrange(const std::string& month, const std::string& day, const std::string& year) {
    std::string out;
    out.reserve(month.size() + day.size() + year.size() + 2);
    // Code 0 month/day/year, code 1 year.month.day, code 2 day/month/year, code 3 day-month-year,
    // every other code day.month.year; ParseCanonical and BlankDate follow the same layouts.
    switch (Engine().settings.dateFormat) {
        case 0: out += month; out += '/'; out += day; out += '/'; out += year; break;
        case 1: out += year; out += '.'; out += month; out += '.'; out += day; break;
        case 2: out += day; out += '/'; out += month; out += '/'; out += year; break;
        case 3: out += day; out += '-'; out += month; out += '-'; out += year; break;
        default: out += day; out += '.'; out += month; out += '.'; out += year; break;
    }
    return out;
}

}  // namespace

// 1900 is not a leap year, 2000 is.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int CompleteYear(int twoDigitYear) {
    if (twoDigitYear < 0 || twoDigitYear >= 100) return twoDigitYear;
    const int base = Engine().settings.twoDigitYearBase;
    // Two-digit years below the base's last two digits fall in the next century: with base 1950,
    // 49 gives 2049 and 50 gives 1950.
    const int century = (twoDigitYear < base % 100 ? base / 100 + 1 : base / 100) * 100;
    return century + twoDigitYear;
}

std::string BlankDate(int code) {
    if (code < 0 || code > 8) code = 0;
    const char separator = code == 0 || code == 2 ? '/' : code == 3 ? '-' : '.';
    // The question marks only mark the separators' places and are overwritten below; code 1 with
    // century on gives four blanks, a point, two blanks, a point and two blanks.
    std::string out = "  ?  ?  ";
    out[2] = separator;
    out[5] = separator;
    // The four-digit year stands where the year goes: first in format 1.
    if (Engine().settings.century) out.insert(code == 1 ? 0 : 8, "  ");
    return out;
}

std::string BlankDate() { return BlankDate(Engine().settings.dateFormat); }

bool IsBlankDate(const std::string& s) {
    // An empty text is blank; "  /  .  " is not, since its two separators differ.
    if (s.size() != 0 && s.size() != 8 && s.size() != 10) return false;
    // Blanks only, or blanks around two equal separators at the places of
    // a picture with the year last (2 and 5) or, ten long, first (4 and 7).
    std::size_t first = std::string::npos;
    std::size_t second = std::string::npos;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == ' ') continue;
        if (s[i] != '/' && s[i] != '-' && s[i] != '.') return false;
        if (first == std::string::npos) first = i;
        else if (second == std::string::npos && s[i] == s[first]) second = i;
        else return false;
    }
    if (first == std::string::npos) return true;
    if (second == std::string::npos) return false;
    return (first == 2 && second == 5) || (s.size() == 10 && first == 4 && second == 7);
}

std::string DateToInternal(const std::string& s) {
    // The separator is chosen by kind, slash before dash before point, not by where it occurs.
    const char separator = s.find('/') != std::string::npos   ? '/'
                           : s.find('-') != std::string::npos ? '-'
                           : s.find('.') != std::string::npos ? '.'
                                                              : '\0';
    if (separator == '\0') return s;
    std::string parts[3];
    SplitThree(s, separator, parts);
    bool allEmpty = true;
    for (std::string& part : parts) {
        part = AllTrim(part);
        // Each part is trimmed, cut to four characters and padded to at least two with leading
        // zeros, so 5.3.24 in format 2 gives 03/05/24.
        if (part.size() > 4) part.resize(4);
        if (!part.empty()) allEmpty = false;
        if (part.size() < 2) part.insert(0, 2 - part.size(), '0');
    }
    // All parts blank gives a blank picture in the code-0 layout, which the internal form uses.
    if (allEmpty) return BlankDate(0);
    std::string* month = &parts[0];
    std::string* day = &parts[1];
    std::string* year = &parts[2];
    const int code = Engine().settings.dateFormat;
    if (code == 1) {
        year = &parts[0];
        month = &parts[1];
        day = &parts[2];
    } else if (code != 0) {
        day = &parts[0];
        month = &parts[1];
    }
    // With century on a two-digit year is completed and any shorter one padded with zeros to four;
    // with it off the year stays as written.
    if (Engine().settings.century) {
        if (year->size() == 2 && AllDigits(*year, 0, 2)) {
            std::string full;
            AppendFour(full, CompleteYear(Number(*year, 0, 2)));
            *year = full;
        }
        if (year->size() < 4) year->insert(0, 4 - year->size(), '0');
    }
    std::string out;
    out.reserve(10);
    out += *month;
    out += '/';
    out += *day;
    out += '/';
    out += *year;
    return out;
}

std::string DateFromInternal(const std::string& s) {
    if (s.find('/') == std::string::npos) return s;
    std::string parts[3];
    SplitThree(s, '/', parts);
    return Arrange(parts[0], parts[1], parts[2]);
}

namespace {

// The date check itself: a blank picture (blank set) or a valid date, with
// its parts (the whole year, even where the current format shows two digits)
// and its text in the current format.
bool CheckDate(const std::string& s, Ymd* ymd, bool* blank, std::string* normalised) {
    *blank = false;
    // A text of the exact length the century setting gives, laid out in the current format, is
    // already normalised, so it is returned unchanged once the calendar accepts it.
    if (s.size() == (Engine().settings.century ? 10u : 8u) && ParseCanonical(s, *ymd)) {
        if (!ValidYmd(ymd->year, ymd->month, ymd->day)) return false;
        if (normalised != nullptr) *normalised = s;
        return true;
    }
    std::string text = TrimControl(s);
    // Control characters are trimmed and the text cut to ten characters before the general
    // conversion.
    if (text.size() > 10) text.resize(10);
    std::string internal = text.empty() ? BlankDate(0) : DateToInternal(text);
    if (IsBlankDate(internal)) {
        *blank = true;
        if (normalised != nullptr) *normalised = BlankDate();
        return true;
    }
    if (!ParseInternal(internal, *ymd) || !ValidYmd(ymd->year, ymd->month, ymd->day)) return false;
    // With century off the first two year digits are dropped from the shown text, 03/15/2024
    // becoming 03/15/24, while ymd keeps the whole year parsed before.
    if (internal.size() == 10 && !Engine().settings.century) internal.erase(6, 2);
    if (normalised != nullptr) *normalised = DateFromInternal(internal);
    return true;
}

}  // namespace

bool DateCheck(const std::string& s, std::string* normalised) {
    Ymd ymd;
    bool blank = false;
    return CheckDate(s, &ymd, &blank, normalised);
}

bool DateCheckStored(const std::string& s, std::string* stored) {
    Ymd ymd;
    bool blank = false;
    if (!CheckDate(s, &ymd, &blank, nullptr)) return false;
    if (blank) {
        stored->assign(8, ' ');
        return true;
    }
    // The calendar starts with the year 1.
    if (ymd.year < 1 || ymd.year > 9999) return false;
    stored->clear();
    AppendFour(*stored, ymd.year);
    AppendTwo(*stored, ymd.month);
    AppendTwo(*stored, ymd.day);
    return true;
}

std::string DateFrom(int year, int month, int day) {
    // Month and day as two digits; the year as written, or completed and
    // shown with two digits (four with century on) when below 100.
    int fullYear = year;
    std::string yearText;
    if (year >= 0 && year < 100) {
        fullYear = CompleteYear(year);
        yearText = Engine().settings.century ? Str(fullYear, 0) : Str(year, 2);
    } else {
        yearText = Str(year, 0);
    }
    std::string internal = Str(month, 2) + "/" + Str(day, 2) + "/" + yearText;
    for (char& c : internal) {
        if (c == ' ') c = '0';
    }
    // The whole calendar is checked (30-day months, 29 February only in leap
    // years), so no impossible date leaves here unreported.
    if (year < 0 || year > 9999 || !ValidYmd(fullYear, month, day)) {
        // The error is reported, but the text is still built and returned.
        ReportError(220, "[DateFrom(" + std::to_string(year) + "," + std::to_string(month) + "," +
                             std::to_string(day) + ")]");
    }
    return DateFromInternal(internal);
}

namespace {
// Null means the system clock; SetClock sets it.
std::time_t (*clockInUse)() = nullptr;
}  // namespace

std::time_t Now() { return clockInUse != nullptr ? clockInUse() : std::time(nullptr); }

void SetClock(std::time_t (*now)()) { clockInUse = now; }

std::string Today() {
    std::time_t now = Now();
    std::tm local{};
    localtime_r(&now, &local);
    int year = local.tm_year + 1900;
    // With century off the year goes in as two digits, which DateFrom completes for its check and
    // shows as two digits.
    if (!Engine().settings.century) year %= 100;
    return DateFrom(year, local.tm_mon + 1, local.tm_mday);
}

std::string LongDate(const std::string& date) {
    Ymd ymd;
    {
        const SwitchGuard<bool> century(Engine().settings.century, true);
        if (!ParseDate(date, ymd)) return std::string();
    }
    const NameTable& names = CurrentNames();
    std::string month(names.months + (ymd.month - 1) * names.monthWidth,
                      static_cast<std::size_t>(names.monthWidth));
    // The names are OEM bytes; the long date is shown and written as ANSI.
    month = OemToAnsiText(TrimRight(month));
    const std::string day = std::to_string(ymd.day);
    std::string year;
    AppendFour(year, ymd.year);
    // Code 0 gives month, day and a comma before the year, as in March 15, 2024; code 5 puts a
    // point after the day; every other code gives day, month, year. A date that does not parse or
    // is impossible gives the empty text.
    switch (Engine().settings.dateFormat) {
        case 0: return month + " " + day + ", " + year;
        case 5: return day + ". " + month + " " + year;
        default: return day + " " + month + " " + year;
    }
}

std::string Dtos(const std::string& date) {
    Ymd ymd;
    // ParseAny does not test the calendar, so the parts are written as read; only an unreadable
    // text or a year above 9999 gives 8 blanks.
    if (!ParseAny(date, ymd) || ymd.year > 9999) return std::string(8, ' ');
    std::string out;
    out.reserve(8);
    AppendFour(out, ymd.year);
    AppendTwo(out, ymd.month);
    AppendTwo(out, ymd.day);
    return out;
}

std::string FromDtos(const std::string& stored) {
    char digits[8];
    bool blank = true;
    // A shorter text is padded with blanks and the digits are not tested. With century off only
    // the last two year digits are shown: 20240315 in format 2 gives 15/03/24.
    for (std::size_t i = 0; i < 8; ++i) {
        digits[i] = i < stored.size() ? stored[i] : ' ';
        if (digits[i] != ' ') blank = false;
    }
    if (blank) return BlankDate();
    const std::string year = Engine().settings.century ? std::string(digits, 4) : std::string(digits + 2, 2);
    return Arrange(std::string(digits + 4, 2), std::string(digits + 6, 2), year);
}

long JulianFromYmd(int year, int month, int day) {
    // A month outside 1..12 gives 0, as the invalid results elsewhere do; the day is not checked.
    if (month < 1 || month > 12) return 0;
    return kFirstDay + Ordinal(year, month, day);
}

bool YmdFromJulian(long day, int* year, int* month, int* dayOfMonth) {
    // The bounds keep the result to the years 1..9999.
    if (day <= kFirstDay || day > kLastDay) return false;
    // Whole 400-, 100-, 4- and 1-year cycles, then the months.
    long n = day - kFirstDay - 1;
    const long cycles400 = n / 146097;
    n %= 146097;
    long cycles100 = n / 36524;
    if (cycles100 > 3) cycles100 = 3;
    n -= cycles100 * 36524;
    const long cycles4 = n / 1461;
    n %= 1461;
    long years = n / 365;
    if (years > 3) years = 3;
    n -= years * 365;
    const int y = static_cast<int>(cycles400 * 400 + cycles100 * 100 + cycles4 * 4 + years + 1);
    int m = 1;
    // n is now the day within year y; whole months are taken off until it falls inside one.
    while (n >= DaysInMonth(y, m)) {
        n -= DaysInMonth(y, m);
        ++m;
    }
    *year = y;
    *month = m;
    *dayOfMonth = static_cast<int>(n) + 1;
    return true;
}

std::string JulianToDtos(long day) {
    int year, month, dayOfMonth;
    if (!YmdFromJulian(day, &year, &month, &dayOfMonth)) return std::string(8, ' ');
    std::string out;
    out.reserve(8);
    AppendFour(out, year);
    AppendTwo(out, month);
    AppendTwo(out, dayOfMonth);
    return out;
}

std::string JulianToDate(long day) { return FromDtos(JulianToDtos(day)); }

long DtosToJulian(const std::string& stored) {
    // Eight digits are required; year 0 and impossible dates give 0, as blanks do.
    if (stored.size() < 8 || !AllDigits(stored, 0, 8)) return 0;
    const int year = Number(stored, 0, 4);
    const int month = Number(stored, 4, 2);
    const int day = Number(stored, 6, 2);
    if (year < 1 || !ValidYmd(year, month, day)) return 0;
    return JulianFromYmd(year, month, day);
}

long DateToJulian(const std::string& date) {
    Ymd ymd;
    if (!ParseDate(date, ymd) || ymd.year < 1 || ymd.year > 9999) return 0;
    return JulianFromYmd(ymd.year, ymd.month, ymd.day);
}

int DayOfWeek(const std::string& date) {
    Ymd ymd;
    if (!ParseDate(date, ymd)) return 0;
    int m = ymd.month;
    int y = ymd.year;
    // Zeller's congruence: January and February count as months 13 and 14 of the year before.
    if (m < 3) {
        m += 12;
        --y;
    }
    const int j = y / 100;
    const int k = y % 100;
    int h = (ymd.day + (26 * (m + 1)) / 10 + k + k / 4 + j / 4 - 2 * j) % 7;
    // The sum can be negative since 2 * j is subtracted and % keeps the sign. h is 0 for Saturday
    // and 1 for Sunday, so 0 maps to 7: 1 January 2000 sums to 126, h 0, Saturday, 7.
    if (h < 0) h += 7;
    return h == 0 ? 7 : h;
}

std::string CDow(const std::string& date) {
    const int n = DayOfWeek(date);
    // Names come back as the table's OEM bytes padded to that language's width; an unreadable date
    // gives 10 blanks whatever the width.
    if (n == 0) return std::string(10, ' ');
    const NameTable& names = CurrentNames();
    return std::string(names.days + (n - 1) * names.dayWidth, static_cast<std::size_t>(names.dayWidth));
}

std::string CMonth(const std::string& date) {
    Ymd ymd;
    // Nine blanks for an unreadable date, whatever the table's month width.
    if (!ParseDate(date, ymd)) return std::string(9, ' ');
    const NameTable& names = CurrentNames();
    return std::string(names.months + (ymd.month - 1) * names.monthWidth,
                       static_cast<std::size_t>(names.monthWidth));
}

namespace {

// One part of the internal form as a number, 0 when it is not one.
int InternalPart(const std::string& date, int index, std::string* text = nullptr) {
    // index follows the internal order (0 month, 1 day, 2 year) whatever the current format; a
    // part that is empty, longer than four characters or not all digits gives 0.
    std::string internal = DateToInternal(date);
    if (internal.find('/') == std::string::npos) return 0;
    std::string parts[3];
    SplitThree(internal, '/', parts);
    const std::string& part = parts[index];
    if (text != nullptr) *text = part;
    if (part.empty() || part.size() > 4 || !AllDigits(part, 0, part.size())) return 0;
    return Number(part, 0, part.size());
}

}  // namespace

int DayOf(const std::string& date) { return InternalPart(date, 1); }

int MonthOf(const std::string& date) { return InternalPart(date, 0); }

int YearOf(const std::string& date) {
    std::string text;
    const int year = InternalPart(date, 2, &text);
    // A two-digit year is completed; other lengths are taken as read.
    return text.size() == 2 && AllDigits(text, 0, 2) ? CompleteYear(year) : year;
}

std::string DayText(const std::string& date) {
    const int day = DayOf(date);
    // Day 0, from a blank or unreadable date, gives the empty text.
    return day == 0 ? std::string() : std::to_string(day);
}

std::string YearText(const std::string& date) {
    const int year = YearOf(date);
    // A blank date gives the empty text; any other date whose year reads as 0, such as one that
    // does not read, gives 0000.
    if (year == 0 && IsBlankDate(DateToInternal(date))) return std::string();
    std::string out;
    AppendFour(out, year);
    return out;
}

}  // namespace xb
