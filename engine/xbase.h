// The xBase text, number and date helpers.
//
// Texts are byte strings in the ANSI code page (Windows-1252). Dates are
// texts in the current national date format (codes 0..8), in the internal
// American form MM/DD/YY[YY], or stored as eight digits YYYYMMDD.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace xb {

// ---- Start-up and settings -------------------------------------------------

// The user's locale as the platform reports it.
struct LocaleInfo {
    std::string language;          // ISO 639 code: "en", "de", "fr", ...
    std::string country;           // ISO 3166 code: "US", "CA", ...
    std::string shortDateFormat;   // e.g. "MM/dd/yyyy", "dd.MM.yy"
    char dateSeparator = '/';
    char decimalSeparator = '.';
    char thousandsSeparator = ',';
};

// Reads LC_ALL / LC_TIME / LANG (first one set) into a LocaleInfo.
LocaleInfo LocaleFromEnvironment();
// Sets date format, century, separators and the two-digit-year base from a
// locale, in the start-up order. The engine calls it once with
// LocaleFromEnvironment(); tests and the desktop program call it directly.
void HelpersStartup(const LocaleInfo& locale);
void HelpersStartup();   // from the environment

void SetDateFormat(int code);      // above 8 (or below 0) counts as 0
int DateFormat();
bool SetCentury(bool on);          // returns the previous setting
bool Century();
// The platform's short date picture and date separator that go with the
// current code and century ("MM/dd/yyyy", '/'), so that date texts shown by
// the desktop program agree with the engine's.
std::string ShortDatePicture();
char DateSeparator();

// ---- Text ------------------------------------------------------------------

std::string AllTrim(const std::string& s);
std::string TrimRight(const std::string& s);
std::string TrimLeft(const std::string& s);
std::string TrimControl(const std::string& s);   // characters below code 33
std::string Left(const std::string& s, int n);
std::string Right(const std::string& s, int n);
std::string IIF(bool condition, const std::string& a, const std::string& b);
std::string PadRight(const std::string& s, int n);
std::string Replicate(char c, int n);
int CountOccurrences(const std::string& t, const std::string& s);
int NthOccurrence(int n, const std::string& t, const std::string& s);
std::string UpperCase(const std::string& s);     // Windows-1252 letters
std::string LowerCase(const std::string& s);
unsigned char UpperChar(unsigned char c);
unsigned char LowerChar(unsigned char c);
bool IsAlphaFirst(const std::string& s);         // the letter test
// The four-character sound code of the first 100 bytes of text ("0000" for
// no text); writes out[0..3] and allocates nothing.
void Soundex(const char* text, int length, char out[4]);
std::string AnsiToOem(const std::string& s);
std::string OemToAnsi(const std::string& s);

// ---- Numbers ---------------------------------------------------------------

std::string Str(long long n, int width);
// x with d decimals right-aligned in w characters; with d > 0 the point
// becomes the decimal separator.
std::string NumberText(double x, int width, int decimals);
// The same with a point whatever the decimal separator: the form stored in
// N and F fields.
std::string FixedPointText(double x, int width, int decimals);
int16_t Val(const std::string& s);
std::string CleanNumber(const std::string& s);
double ValReal(const std::string& s);
long long ValWhole(const std::string& s);

// ---- Dates -----------------------------------------------------------------

std::string BlankDate(int code);                 // blank picture of a format
std::string BlankDate();                         // of the current format
bool IsBlankDate(const std::string& s);          // a blank picture or only blanks
std::string DateToInternal(const std::string& s);
std::string DateFromInternal(const std::string& s);
// True when s is a blank picture or a valid date; a valid text is rewritten
// into the current format in *normalised.
bool DateCheck(const std::string& s, std::string* normalised = nullptr);
// The date check giving the stored form: YYYYMMDD for a valid date (the
// whole year, also where the current format shows two digits), 8 blanks for
// a blank picture; false (and *stored untouched) for anything else.
bool DateCheckStored(const std::string& s, std::string* stored);
std::string DateFrom(int year, int month, int day);
std::string Today();
// The moment the engine takes as now (today's date, the date a header is
// stamped with). Tests that compare files from run to run fix it; nullptr
// puts the system clock back.
std::time_t Now();
void SetClock(std::time_t (*now)());
std::string LongDate(const std::string& date);   // ANSI text; "" for a blank date
std::string Dtos(const std::string& date);       // date text -> YYYYMMDD
std::string FromDtos(const std::string& stored); // YYYYMMDD -> date text
// Julian day numbers and calendar dates, without allocating (the expression
// evaluator uses them). YmdFromJulian is false outside the years 1..9999.
long JulianFromYmd(int year, int month, int day);
bool YmdFromJulian(long day, int* year, int* month, int* dayOfMonth);
std::string JulianToDtos(long day);              // out of range: 8 blanks
std::string JulianToDate(long day);              // out of range: blank picture
long DtosToJulian(const std::string& stored);    // 0 for a blank or invalid date
long DateToJulian(const std::string& date);
int DayOfWeek(const std::string& date);          // 1 Sunday .. 7 Saturday; 0 blank/invalid
std::string CDow(const std::string& date);       // OEM bytes, padded
std::string CMonth(const std::string& date);     // OEM bytes, padded
int DayOf(const std::string& date);
int MonthOf(const std::string& date);
int YearOf(const std::string& date);
std::string DayText(const std::string& date);    // without leading zero
std::string YearText(const std::string& date);   // four digits
bool IsLeapYear(int year);
int CompleteYear(int twoDigitYear);              // the two-digit-year rule

// ---- Files -----------------------------------------------------------------

std::string DefaultExtension(const std::string& name, const std::string& ext);
std::string ChangeExtension(const std::string& name, const std::string& ext);
std::string ExtractFolder(const std::string& name);     // ends with "/" when not empty
std::string ExtractName(const std::string& name);       // without folder and extension
std::string ExtractExtension(const std::string& name);  // without the point
std::string ExpandPath(const std::string& name);        // full path
std::string ShortFileName(const std::string& name);     // 8.3 form, no folder
bool FileExists(const std::string& name);
int EraseFile(const std::string& name);
bool FileDatedToday(const std::string& name);
std::string UniqueFilename();                           // "" after reporting a failure
long long FreeDiskSpace(const std::string& folder);     // bytes, -1 when unknown

}  // namespace xb
