// Field definitions and field objects: native data forms, conversions
// between them and texts, numbers and date-times, and the short date format.
#include "dataset_fields.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "dataset.h"

namespace dataset {

namespace {

// Strips only spaces and tabs from both ends, so other whitespace such as a line break stays in
// the result; blank or empty input gives an empty string.
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// Case-insensitive equality for ASCII letters only: bytes outside a to z are compared exactly, and
// texts of different lengths are never equal.
bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// Every error in this file goes through here, and the noreturn mark lets value-returning accessors
// end in a call to it with no return statement.
[[noreturn]] void Fail(const std::string& message) { throw EDatabaseError(message); }

// Parses a base-10 integer that must fill the whole trimmed text. For example "2147483648" fits a
// long long but exceeds the int32 range, so it fails. On failure value is left as it was.
bool ParseInteger(const std::string& text, int32_t& value) {
    std::string t = Trim(text);
    if (t.empty()) return false;
    const char* begin = t.c_str();
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(begin, &end, 10);
    // Checking end against begin rejects texts with no digits, and checking *end rejects trailing
    // garbage such as "12abc".
    if (end == begin || *end != '\0' || errno == ERANGE) return false;
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
    value = static_cast<int32_t>(v);
    return true;
}

// Decimal numbers only: no hexadecimal, infinity or NaN from a text.
bool ParseFloat(const std::string& text, double& value) {
    std::string t = Trim(text);
    if (t.empty()) return false;
    // The character filter runs before strtod, so texts like "inf", "nan" or "0x1A" fail here even
    // though strtod alone would accept them.
    for (char c : t)
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')) return false;
    const char* begin = t.c_str();
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(begin, &end);
    // Rejecting non-finite results turns an overflowing text like "1e999" into a parse failure
    // instead of an infinite value.
    if (end == begin || *end != '\0' || !std::isfinite(v)) return false;
    value = v;
    return true;
}

// ---- Calendar ------------------------------------------------------------

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

// Day 0 of every date-time double used here. DateFromYmd counts whole days from it, so 1900-01-01
// becomes 2 and dates before it become negative.
constexpr sys_days kZeroDate = sys_days{std::chrono::year{1899} / 12 / 30};

bool DateFromYmd(int y, int m, int d, double& dateTime) {
    // The ranges are checked before chrono types are built, and ymd.ok() then rejects impossible
    // days such as February 30, or February 29 in a non-leap year.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return false;
    year_month_day ymd{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                       std::chrono::day{static_cast<unsigned>(d)}};
    if (!ymd.ok()) return false;
    dateTime = static_cast<double>((sys_days{ymd} - kZeroDate).count());
    return true;
}

// Day part of a date-time: its whole days (towards zero, as the time stamp
// conversion counts them).
long long WholeDays(double dateTime) { return static_cast<long long>(std::trunc(dateTime)); }

bool YmdFromDate(double dateTime, int& y, int& m, int& d) {
    // The bound keeps the day count small before chrono arithmetic. The day part is truncated
    // toward zero, so -1.5 maps to day -1, which is 1899-12-29.
    if (!std::isfinite(dateTime) || std::fabs(dateTime) > 3.0e6) return false;
    year_month_day ymd{kZeroDate + days{WholeDays(dateTime)}};
    y = static_cast<int>(ymd.year());
    if (y < 1 || y > 9999) return false;
    m = static_cast<int>(static_cast<unsigned>(ymd.month()));
    d = static_cast<int>(static_cast<unsigned>(ymd.day()));
    return true;
}

int32_t MillisecondOfDay(double dateTime) {
    if (!std::isfinite(dateTime)) return 0;
    // Only the magnitude of the fraction is used, so 1.25 and -1.25 give the same time of day.
    double ms = std::round(std::fabs(dateTime - std::trunc(dateTime)) * kMillisecondsPerDay);
    // Rounding a fraction very close to 1 can reach a whole day, so it is clamped to the last
    // millisecond and a time never rolls into the next day.
    if (ms >= kMillisecondsPerDay) ms = kMillisecondsPerDay - 1;
    return static_cast<int32_t>(ms);
}

int CurrentYear() {
    // Takes the current date from the system clock, floored to whole days in UTC.
    const auto today = std::chrono::floor<days>(std::chrono::system_clock::now());
    return static_cast<int>(year_month_day{today}.year());
}

std::string& DateFormat() {
    // One function-local pattern is shared by formatting, parsing and the public setter and
    // getter. Initializing it inside the function guarantees it exists before its first use.
    static std::string format = "mm/dd/yyyy";
    return format;
}

std::string TwoDigits(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

// Walks the pattern, turning each run of d, m or y letters (in either case) into a number and
// copying every other character as it is. For 2024-03-05, "dd.mm.yyyy" gives "05.03.2024" and
// "d/m/yy" gives "5/3/24". A date outside years 1 to 9999 gives empty text.
std::string FormatDate(double dateTime) {
    int y = 0, m = 0, d = 0;
    if (!YmdFromDate(dateTime, y, m, d)) return std::string();
    const std::string& f = DateFormat();
    std::string out;
    for (size_t i = 0; i < f.size();) {
        // OR-ing with 0x20 lower-cases ASCII letters, so "DD" and "dd" are the same run.
        char c = static_cast<char>(f[i] | 0x20);
        if (c != 'd' && c != 'm' && c != 'y') {
            out += f[i++];
            continue;
        }
        size_t n = 0;
        while (i < f.size() && static_cast<char>(f[i] | 0x20) == c) ++i, ++n;
        if (c == 'y') {
            // A run of one or two y letters prints the last two digits of the year. Three or more
            // print four digits, zero-padded.
            if (n <= 2) {
                out += TwoDigits(y % 100);
            } else {
                char buf[16];
                std::snprintf(buf, sizeof buf, "%04d", y);
                out += buf;
            }
        } else {
            int v = c == 'd' ? d : m;
            // A single d or m prints without padding. Longer runs print two digits.
            out += n == 1 ? std::to_string(v) : TwoDigits(v);
        }
    }
    return out;
}

std::string FormatTime(double dateTime) {
    // Produces 24-hour hh:mm:ss, and the milliseconds are dropped by integer division. For example
    // 0.75 gives 18:00:00.
    int32_t ms = MillisecondOfDay(dateTime);
    int s = ms / 1000;
    return TwoDigits(s / 3600) + ":" + TwoDigits(s / 60 % 60) + ":" + TwoDigits(s % 60);
}

// Numbers of a text: groups of digits separated by single separators (any
// punctuation when separator is 0).
bool SplitNumbers(const std::string& text, char separator, std::vector<std::string>& parts) {
    // Empty text, a leading, doubled or trailing separator, and any other character, including a
    // space, all make the split fail. With separator 0, "2024-03-05" splits into three groups
    // because '-' counts as punctuation.
    parts.clear();
    std::string current;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            current += c;
        } else if (c == separator || (separator == 0 && std::ispunct(static_cast<unsigned char>(c)))) {
            if (current.empty()) return false;
            parts.push_back(current);
            current.clear();
        } else {
            return false;
        }
    }
    if (current.empty()) return false;
    parts.push_back(current);
    return true;
}

bool ParseDate(const std::string& text, double& dateTime) {
    std::string t = Trim(text);
    std::vector<std::string> parts;
    if (!SplitNumbers(t, 0, parts) || parts.size() != 3) return false;
    // The order of day, month and year follows the format.
    std::string order;
    // Takes the first appearance of each letter, so "yyyy-mm-dd" gives "ymd" and "dd.mm.yyyy"
    // gives "dmy".
    for (char ch : DateFormat()) {
        char c = static_cast<char>(ch | 0x20);
        if ((c == 'd' || c == 'm' || c == 'y') && order.find(c) == std::string::npos) order += c;
    }
    // A pattern missing any of the three letters falls back to month, day, year order.
    if (order.size() != 3) order = "mdy";
    int y = 0, m = 0, d = 0;
    for (size_t i = 0; i < 3; ++i) {
        if (parts[i].size() > 4) return false;
        int v = std::atoi(parts[i].c_str());
        if (order[i] == 'y') {
            y = v;
            // Years of one or two digits are expanded. With the current year 2024 the threshold is
            // 1974, so "75" becomes 1975, while "73" is below the threshold and becomes 2073.
            // Three- or four-digit years are kept as written.
            if (parts[i].size() <= 2) {
                // Two-digit years fall within the 50 years before and after now.
                int threshold = CurrentYear() - 50;
                y += threshold / 100 * 100;
                if (y < threshold) y += 100;
            }
        } else if (order[i] == 'm') {
            m = v;
        } else {
            d = v;
        }
    }
    // Range checks of day, month and year are left to DateFromYmd. The output is written only when
    // the whole date is valid.
    return DateFromYmd(y, m, d, dateTime);
}

bool ParseTime(const std::string& text, double& dateTime) {
    std::vector<std::string> parts;
    // Accepts only h:m or h:m:s, each part at most two digits. Milliseconds and AM/PM markers are
    // not accepted.
    if (!SplitNumbers(Trim(text), ':', parts) || parts.size() < 2 || parts.size() > 3) return false;
    int v[3] = {0, 0, 0};
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].size() > 2) return false;
        v[i] = std::atoi(parts[i].c_str());
    }
    if (v[0] > 23 || v[1] > 59 || v[2] > 59) return false;
    // The result is a fraction of a day with no date part. For example "6:30" gives 23400 / 86400,
    // about 0.2708.
    dateTime = (v[0] * 3600.0 + v[1] * 60.0 + v[2]) / 86400.0;
    return true;
}

}  // namespace

// ---- Dates -------------------------------------------------------------------

int32_t DateTimeToDayNumber(double dateTime) {
    // Non-finite or far out-of-range values give 0 rather than failing. The time of day is dropped
    // by truncating toward zero.
    if (!std::isfinite(dateTime) || std::fabs(dateTime) > 3.0e6) return 0;
    return static_cast<int32_t>(kZeroDateDayNumber + WholeDays(dateTime));
}

double DayNumberToDateTime(int32_t dayNumber) {
    // The day number is widened to 64 bits before subtracting, so the subtraction cannot overflow
    // int32.
    return static_cast<double>(static_cast<int64_t>(dayNumber) - kZeroDateDayNumber);
}

// Not validated: a pattern missing d, m or y makes parsing fall back to month, day, year order,
// while formatting simply leaves the missing part out.
void SetShortDateFormat(const std::string& pattern) { DateFormat() = pattern; }

const std::string& ShortDateFormat() { return DateFormat(); }

// A zero date-time is treated as "no date" and gives empty text, so 1899-12-30 itself never shows
// through this function.
std::string DateToText(double dateTime) { return dateTime == 0 ? std::string() : FormatDate(dateTime); }

bool TextToDate(const std::string& text, double& dateTime) { return ParseDate(text, dateTime); }

// ---- Field definitions -------------------------------------------------------

TFieldDef& TFieldDefs::Add(const std::string& name, FieldType type, int size, bool required) {
    // FieldNo is the one-based position in the list. Unlike TFields::Add, duplicate names are not
    // rejected here.
    TFieldDef def;
    def.Name = name;
    def.DataType = type;
    def.Size = size;
    def.Required = required;
    def.FieldNo = static_cast<int>(defs_.size()) + 1;
    defs_.push_back(def);
    return defs_.back();
}

const TFieldDef* TFieldDefs::Find(const std::string& name) const {
    // Name matching ignores ASCII case, and the first match wins.
    for (const auto& def : defs_)
        if (SameText(def.Name, name)) return &def;
    return nullptr;
}

// ---- TFields -------------------------------------------------------------------

TField* TFields::Find(const std::string& name) const {
    // Matches names ignoring ASCII case. The returned pointer is borrowed, because the list keeps
    // ownership.
    for (const auto& field : fields_)
        if (SameText(field->FieldName, name)) return field.get();
    return nullptr;
}

TField& TFields::Add(std::unique_ptr<TField> field, TDataSet* owner) {
    // A rejected field is destroyed along with the by-value argument when the exception leaves
    // this function.
    if (!field) Fail("No field to add");
    if (Find(field->FieldName) != nullptr) Fail("Duplicate field name '" + field->FieldName + "'");
    // The back-link and the zero-based index are set before the field is stored, so the stored
    // field is always attached to its owner.
    field->dataSet_ = owner;
    field->index_ = static_cast<int>(fields_.size());
    fields_.push_back(std::move(field));
    return *fields_.back();
}

// ---- TField ----------------------------------------------------------------------

TField::TField(FieldType type, int size) : dataType_(type), size_(size) {}

void TField::SetSize(int value) {
    if (value < 0) Fail("Invalid field size");
    // A size change is refused while the owning dataset is active, since DataSize, and so the
    // record buffer each field reads, depends on it.
    if (dataSet_ != nullptr && dataSet_->Active()) Fail("Cannot perform this operation on an open dataset");
    size_ = value;
}

int TField::DataSize() const {
    // Returns the byte size of the native buffer. A string field gets one extra byte for its
    // terminator. A memo field's 4 bytes hold no text, because memo text goes through GetMemoText
    // and SetMemoText. Unknown types give 0.
    switch (dataType_) {
        case FieldType::String: return size_ + 1;
        case FieldType::Integer: return 4;
        case FieldType::Float: return 8;
        case FieldType::Boolean: return 2;
        case FieldType::Date: return 4;
        case FieldType::Time: return 4;
        case FieldType::DateTime: return 8;
        case FieldType::Memo: return 4;
        default: return 0;
    }
}

bool TField::GetData(void* buffer) const {
    // While OnValidate runs, reads come from the pending buffer, so the handler sees the proposed
    // value. A pending null buffer, as Clear passes, reads as null.
    if (validating_) {
        if (validateBuffer_ == nullptr) return false;
        if (buffer != nullptr) std::memcpy(buffer, validateBuffer_, static_cast<size_t>(DataSize()));
        return true;
    }
    if (dataSet_ == nullptr) return false;
    // A null buffer asks only whether a value exists. A false result means null.
    return dataSet_->GetFieldData(*this, buffer);
}

void TField::Validate(const void* buffer) {
    if (dataSet_ == nullptr) Fail("Field '" + DisplayName() + "' has no dataset");
    const DataSetState s = dataSet_->State();
    // SetKey, Filter, CalcFields and the internal states count as writable alongside Edit and
    // Insert.
    const bool writable = s == DataSetState::Edit || s == DataSetState::Insert || s == DataSetState::SetKey ||
                          s == DataSetState::CalcFields || s == DataSetState::Filter ||
                          s == DataSetState::NewValue || s == DataSetState::InternalCalc;
    if (!writable) Fail("Dataset not in edit or insert mode");
    // In CalcFields state only calculated fields may be written. Read-only fields may still be set
    // in SetKey and Filter states.
    if (!Calculated()) {
        if (s == DataSetState::CalcFields) Fail("Dataset not in edit or insert mode");
        if (ReadOnly && s != DataSetState::SetKey && s != DataSetState::Filter)
            Fail("Field '" + DisplayName() + "' cannot be modified");
    }
    if (OnValidate) {
        // The guard clears the validating mode in its destructor, so a handler that throws to veto
        // the value does not leave the field reading from a stale buffer.
        struct Guard {
            TField& f;
            ~Guard() {
                f.validating_ = false;
                f.validateBuffer_ = nullptr;
            }
        } guard{*this};
        validateBuffer_ = buffer;
        validating_ = true;
        OnValidate(*this);
    }
}

void TField::SetData(const void* buffer) {
    // Validate fails when there is no dataset, so the dereferences below are reached only with an
    // attached dataset. The value is stored before listeners are told it changed.
    Validate(buffer);
    dataSet_->SetFieldData(*this, buffer);
    dataSet_->FieldDataChanged(*this);
}

bool TField::IsNull() const { return !GetData(nullptr); }

// A null buffer goes through the same validation and store path as a real value, and it stores
// null.
void TField::Clear() { SetData(nullptr); }

// The base accessors all throw; each field class overrides only the conversions it supports.
std::string TField::AsString() const { Fail("Cannot access field '" + DisplayName() + "' as type String"); }
void TField::SetAsString(const std::string&) {
    Fail("Cannot access field '" + DisplayName() + "' as type String");
}
int32_t TField::AsInteger() const { Fail("Cannot access field '" + DisplayName() + "' as type Integer"); }
void TField::SetAsInteger(int32_t) { Fail("Cannot access field '" + DisplayName() + "' as type Integer"); }
double TField::AsFloat() const { Fail("Cannot access field '" + DisplayName() + "' as type Float"); }
void TField::SetAsFloat(double) { Fail("Cannot access field '" + DisplayName() + "' as type Float"); }
bool TField::AsBoolean() const { Fail("Cannot access field '" + DisplayName() + "' as type Boolean"); }
void TField::SetAsBoolean(bool) { Fail("Cannot access field '" + DisplayName() + "' as type Boolean"); }
double TField::AsDateTime() const { Fail("Cannot access field '" + DisplayName() + "' as type DateTime"); }
void TField::SetAsDateTime(double) { Fail("Cannot access field '" + DisplayName() + "' as type DateTime"); }

// The flag is ignored here, so the displayed text and the edited text are the same.
std::string TField::GetText(bool) const { return AsString(); }

void TField::FocusControl() {
    if (dataSet_ == nullptr || !dataSet_->Active()) return;
    TField* field = this;
    // The event argument is the address of a local pointer to this field, valid only for the
    // duration of the DataEvent call.
    dataSet_->DataEvent(dataset::DataEvent::FocusControl, reinterpret_cast<intptr_t>(&field));
}

// ---- TStringField ----------------------------------------------------------------

TStringField::TStringField(int size) : TField(FieldType::String, size) {}

// The buffer is one byte larger than DataSize, and it is zeroed, so strnlen always finds an end
// even if the stored text fills the whole field. For example, Size 20 needs 22 bytes on the stack,
// while Size 600 uses the heap vector.
std::string TStringField::AsString() const {
    // Read for every field of every row a view walks: a text field of a
    // table fits the buffer on the stack, so only the result is allocated.
    const size_t size = static_cast<size_t>(DataSize()) + 1;
    char local[512];
    std::vector<char> large;
    char* data = local;
    if (size > sizeof local) {
        large.resize(size);
        data = large.data();
    }
    std::memset(data, 0, size);
    if (!GetData(data)) return std::string();
    return std::string(data, strnlen(data, size));
}

void TStringField::SetAsString(const std::string& value) {
    std::vector<char> data(static_cast<size_t>(DataSize()), '\0');
    // The text is cut at Size() characters and again at any embedded NUL, and the rest of the
    // buffer stays zero. For example, with Size 5, "abcdefg" is stored as "abcde".
    size_t n = std::min(value.size(), static_cast<size_t>(Size()));
    n = std::min(n, std::strlen(value.c_str()));
    std::memcpy(data.data(), value.data(), n);
    SetData(data.data());
}

int32_t TStringField::AsInteger() const {
    std::string text = AsString();
    int32_t v = 0;
    // Blank or null text reads as 0 rather than failing.
    if (Trim(text).empty()) return 0;
    if (!ParseInteger(text, v)) Fail("'" + text + "' is not a valid integer value");
    return v;
}

double TStringField::AsFloat() const {
    std::string text = AsString();
    double v = 0;
    if (Trim(text).empty()) return 0;
    if (!ParseFloat(text, v)) Fail("'" + text + "' is not a valid floating point value");
    return v;
}

bool TStringField::AsBoolean() const {
    std::string text = Trim(AsString());
    if (text.empty()) return false;
    // Only the first character decides, so "Yes" and "Tomato" read as true and "nope" reads as
    // false.
    switch (text[0]) {
        case 'T': case 't': case 'Y': case 'y': return true;
        case 'F': case 'f': case 'N': case 'n': return false;
        default: Fail("'" + text + "' is not a valid boolean value");
    }
}

// ---- TIntegerField ---------------------------------------------------------------

TIntegerField::TIntegerField() : TField(FieldType::Integer, 0) { FieldAlignment = Alignment::Right; }

int32_t TIntegerField::AsInteger() const {
    int32_t v = 0;
    // Null reads as 0, the same as a stored zero. IsNull is the only way to tell them apart.
    return GetData(&v) ? v : 0;
}

void TIntegerField::SetAsInteger(int32_t value) { SetData(&value); }

std::string TIntegerField::AsString() const {
    int32_t v = 0;
    return GetData(&v) ? std::to_string(v) : std::string();
}

void TIntegerField::SetAsString(const std::string& value) {
    // Blank text clears the field to null instead of storing 0.
    if (Trim(value).empty()) {
        Clear();
        return;
    }
    int32_t v = 0;
    if (!ParseInteger(value, v)) Fail("'" + value + "' is not a valid integer value");
    SetAsInteger(v);
}

double TIntegerField::AsFloat() const { return AsInteger(); }

void TIntegerField::SetAsFloat(double value) {
    // std::round rounds halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3. A NaN fails
    // both comparisons and is reported as invalid.
    double r = std::round(value);
    if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max())) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%g", value);
        Fail("'" + std::string(buf) + "' is not a valid integer value");
    }
    SetAsInteger(static_cast<int32_t>(r));
}

void TIntegerField::SetSize(int value) {
    // The stored width is fixed, so 0 is the only size accepted.
    if (value != 0) Fail("Invalid field size");
    TField::SetSize(value);
}

std::string TIntegerField::GetText(bool) const { return AsString(); }

// ---- TFloatField -------------------------------------------------------------------

TFloatField::TFloatField() : TField(FieldType::Float, 0) { FieldAlignment = Alignment::Right; }

double TFloatField::AsFloat() const {
    double v = 0;
    return GetData(&v) ? v : 0;
}

void TFloatField::SetAsFloat(double value) { SetData(&value); }

std::string TFloatField::AsString() const {
    double v = 0;
    if (!GetData(&v)) return std::string();
    char buf[64];
    // Precision is clamped to 1 through 17, and a value below 1 uses 15. For example, 0.1 with
    // Precision 0 prints as "0.1".
    int precision = Precision < 1 ? 15 : Precision > 17 ? 17 : Precision;
    std::snprintf(buf, sizeof buf, "%.*g", precision, v);
    return buf;
}

void TFloatField::SetAsString(const std::string& value) {
    if (Trim(value).empty()) {
        Clear();
        return;
    }
    double v = 0;
    if (!ParseFloat(value, v)) Fail("'" + value + "' is not a valid floating point value");
    SetAsFloat(v);
}

int32_t TFloatField::AsInteger() const {
    // Rounds to the nearest integer and fails when the result is outside the int32 range, quoting
    // the stored text in the message.
    double r = std::round(AsFloat());
    if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()))
        Fail("'" + AsString() + "' is not a valid integer value");
    return static_cast<int32_t>(r);
}

void TFloatField::SetAsInteger(int32_t value) { SetAsFloat(value); }

void TFloatField::SetSize(int value) {
    if (value != 0) Fail("Invalid field size");
    TField::SetSize(value);
}

std::string TFloatField::GetText(bool) const { return AsString(); }

// ---- TBooleanField -------------------------------------------------------------------

TBooleanField::TBooleanField() : TField(FieldType::Boolean, 0) {}

bool TBooleanField::AsBoolean() const {
    uint16_t v = 0;
    // Any nonzero stored word reads as true. Null reads as false.
    return GetData(&v) && v != 0;
}

void TBooleanField::SetAsBoolean(bool value) {
    uint16_t v = value ? 1 : 0;
    SetData(&v);
}

std::string TBooleanField::AsString() const {
    uint16_t v = 0;
    if (!GetData(&v)) return std::string();
    return v != 0 ? "True" : "False";
}

void TBooleanField::SetAsString(const std::string& value) {
    std::string t = Trim(value);
    if (t.empty()) {
        Clear();
        return;
    }
    // Any beginning of "True" or "False", in any case.
    auto prefixOf = [&](const std::string& word) { return t.size() <= word.size() && SameText(t, word.substr(0, t.size())); };
    if (prefixOf("True"))
        SetAsBoolean(true);
    else if (prefixOf("False"))
        SetAsBoolean(false);
    else
        Fail("'" + value + "' is not a valid boolean value for field '" + DisplayName() + "'");
}

// ---- TDateTimeField and kin ------------------------------------------------------------

TDateTimeField::TDateTimeField() : TField(FieldType::DateTime, 0) {}
// Date and time fields share this class. Every conversion below switches on DataType to pick the
// stored layout.
TDateTimeField::TDateTimeField(FieldType type) : TField(type, 0) {}
TDateField::TDateField() : TDateTimeField(FieldType::Date) {}
TTimeField::TTimeField() : TDateTimeField(FieldType::Time) {}

double TDateTimeField::AsDateTime() const {
    // A date field stores an int32 day number, and a time field stores an int32 millisecond of the
    // day. Otherwise the store is a double of total milliseconds, computed as day number times
    // milliseconds per day plus the millisecond of the day.
    switch (DataType()) {
        case FieldType::Date: {
            int32_t day = 0;
            return GetData(&day) ? DayNumberToDateTime(day) : 0;
        }
        case FieldType::Time: {
            int32_t ms = 0;
            return GetData(&ms) ? ms / kMillisecondsPerDay : 0;
        }
        default: {
            double total = 0;
            if (!GetData(&total)) return 0;
            // Flooring keeps the millisecond remainder non-negative, even for day numbers before
            // the zero date.
            double day = std::floor(total / kMillisecondsPerDay);
            double ms = total - day * kMillisecondsPerDay;
            double dateTime = day - kZeroDateDayNumber;
            // Before the zero date the time is subtracted, which matches SetAsDateTime. For
            // example, -1.25 is stored as the zero day minus one plus a quarter day, and it reads
            // back as -1 - 0.25 = -1.25.
            return dateTime < 0 ? dateTime - ms / kMillisecondsPerDay : dateTime + ms / kMillisecondsPerDay;
        }
    }
}

void TDateTimeField::SetAsDateTime(double value) {
    switch (DataType()) {
        case FieldType::Date: {
            int32_t day = DateTimeToDayNumber(value);
            SetData(&day);
            break;
        }
        case FieldType::Time: {
            int32_t ms = MillisecondOfDay(value);
            SetData(&ms);
            break;
        }
        default: {
            // For example, 2.5 stores the zero day number plus 2, times milliseconds per day, plus
            // half a day of milliseconds.
            double total = static_cast<double>(DateTimeToDayNumber(value)) * kMillisecondsPerDay +
                           MillisecondOfDay(value);
            SetData(&total);
            break;
        }
    }
}

std::string TDateTimeField::GetText(bool) const {
    if (IsNull()) return std::string();
    double v = AsDateTime();
    switch (DataType()) {
        case FieldType::Date: return FormatDate(v);
        case FieldType::Time: return FormatTime(v);
        default: {
            bool hasTime = MillisecondOfDay(v) != 0;
            // A date-time with no day part but with a time shows only the time. With no time it
            // shows only the date, so a value of exactly 0 formats as the zero date.
            if (WholeDays(v) == 0 && hasTime) return FormatTime(v);
            return hasTime ? FormatDate(v) + " " + FormatTime(v) : FormatDate(v);
        }
    }
}

std::string TDateTimeField::AsString() const { return GetText(false); }

void TDateTimeField::SetAsString(const std::string& value) {
    std::string t = Trim(value);
    if (t.empty()) {
        Clear();
        return;
    }
    double v = 0;
    switch (DataType()) {
        case FieldType::Date:
            if (!ParseDate(t, v)) Fail("'" + value + "' is not a valid date");
            break;
        case FieldType::Time:
            if (!ParseTime(t, v)) Fail("'" + value + "' is not a valid time");
            break;
        default: {
            // Without a blank, the text is tried as a date and then as a time alone. With a blank,
            // the date comes before the first space and the time after it. ParseTime trims, so
            // extra spaces are tolerated.
            size_t blank = t.find(' ');
            double date = 0, time = 0;
            bool ok = blank == std::string::npos
                          ? (ParseDate(t, date) || ParseTime(t, time))
                          : (ParseDate(t.substr(0, blank), date) && ParseTime(t.substr(blank + 1), time));
            if (!ok) Fail("'" + value + "' is not a valid date and time");
            // A negative date subtracts the time so that its magnitude matches the stored layout.
            // For example, date -1 with "06:00" gives -1.25.
            v = date < 0 ? date - time : date + time;
            break;
        }
    }
    SetAsDateTime(v);
}

// ---- TMemoField ---------------------------------------------------------------------------

TMemoField::TMemoField() : TField(FieldType::Memo, 0) {}

std::string TMemoField::AsString() const {
    // Memo text lives outside the record buffer. Without a dataset it reads as empty.
    if (DataSet() == nullptr) return std::string();
    return DataSet()->GetMemoText(*this);
}

void TMemoField::SetAsString(const std::string& value) {
    if (DataSet() == nullptr) Fail("Field '" + DisplayName() + "' has no dataset");
    // A null buffer is validated, so an OnValidate handler sees the field as null rather than the
    // new text. The text is stored before listeners are notified.
    Validate(nullptr);
    DataSet()->SetMemoText(*this, value);
    DataSet()->FieldDataChanged(*this);
}

}  // namespace dataset
