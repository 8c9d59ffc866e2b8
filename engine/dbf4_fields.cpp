// The work record: decoding stored records into native values and back, and
// the structure queries.
//
// Work record layout: byte 0 deleted flag (1/0), then per field
//   C length L   length byte + L characters        L + 1
//   D            length byte + up to 10 characters  11   (current date format)
//   N/F dec > 0  IEEE double                         8
//   N/F dec = 0  32-bit signed integer               4
//   L            1 or 0                              1
//   M            32-bit memo block number            4
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "dbf4.h"
#include "xbase.h"

namespace xb {

namespace {

// Reads a number from stored field text: blanks around it are ignored and a
// blank field is 0.
double ParseNumber(const uint8_t* p, std::size_t n) {
    std::size_t start = 0;
    while (start < n && p[start] == ' ') ++start;
    std::size_t end = n;
    while (end > start && p[end - 1] == ' ') --end;
    if (end == start) return 0.0;
    // Read without the process locale; a leading "+" is allowed, and text
    // after the number is ignored.
    const char* first = reinterpret_cast<const char*>(p) + start;
    const char* last = reinterpret_cast<const char*>(p) + end;
    if (*first == '+') ++first;
    double value = 0.0;
    std::from_chars(first, last, value);
    if (!std::isfinite(value)) return 0.0;
    return value;
}

int32_t ToInt32(double value) {
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Stored YYYYMMDD (or blanks) -> date text in the current format.
uint8_t FormatStoredDate(const uint8_t* stored, char* out) {
    const HelperSettings& s = Engine().settings;
    bool blank = true;
    for (int i = 0; i < 8; ++i)
        if (stored[i] != ' ' && stored[i] != 0) blank = false;
    const int yearDigits = s.century ? 4 : 2;
    char sep = '/';
    switch (s.dateFormat) {
        case 1: sep = '.'; break;
        case 3: sep = '-'; break;
        case 4: case 5: case 6: case 7: case 8: sep = '.'; break;
        default: sep = '/'; break;
    }
    char year[4], month[2], day[2];
    if (blank) {
        std::memset(year, ' ', 4);
        std::memset(month, ' ', 2);
        std::memset(day, ' ', 2);
    } else {
        std::memcpy(year, stored, 4);
        std::memcpy(month, stored + 4, 2);
        std::memcpy(day, stored + 6, 2);
    }
    const char* y = year + (4 - yearDigits);
    char* p = out;
    auto put = [&p](const char* part, int n) {
        std::memcpy(p, part, static_cast<std::size_t>(n));
        p += n;
    };
    if (s.dateFormat == 0) {
        put(month, 2); *p++ = sep; put(day, 2); *p++ = sep; put(y, yearDigits);
    } else if (s.dateFormat == 1) {
        put(y, yearDigits); *p++ = sep; put(month, 2); *p++ = sep; put(day, 2);
    } else {
        put(day, 2); *p++ = sep; put(month, 2); *p++ = sep; put(y, yearDigits);
    }
    return static_cast<uint8_t>(p - out);
}

bool AllDigits(const std::string& s, std::size_t from, std::size_t count) {
    if (from + count > s.size()) return false;
    for (std::size_t i = from; i < from + count; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// Date text in the current format -> stored YYYYMMDD, or 8 blanks. A date
// the date check accepts is stored as the check reads it (so "1/5/2017" is
// 5 January 2017 under MM/DD/YYYY); blank pictures of every format store
// blanks. A refused text laid out like the current format keeps the digits
// at their places; anything else is no date.
void StoreDate(const std::string& text, uint8_t* stored) {
    std::string checked;
    if (DateCheckStored(text, &checked)) {
        std::memcpy(stored, checked.data(), 8);
        return;
    }
    std::memset(stored, ' ', 8);
    const HelperSettings& s = Engine().settings;
    const std::size_t yearLength = s.century ? 4 : 2;
    if (text.size() != yearLength + 6) return;
    std::size_t year = 6, month = 3, day = 0;
    if (s.dateFormat == 0) {
        month = 0;
        day = 3;
    } else if (s.dateFormat == 1) {
        year = 0;
        month = yearLength + 1;
        day = yearLength + 4;
    }
    if (!AllDigits(text, year, yearLength) || !AllDigits(text, month, 2) || !AllDigits(text, day, 2)) return;
    std::string digits = text.substr(year, yearLength);
    if (yearLength == 2) {
        const int full = CompleteYear(std::atoi(digits.c_str()));
        digits = std::to_string(full);
        if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    }
    std::memcpy(stored, digits.data(), 4);
    std::memcpy(stored + 4, text.data() + month, 2);
    std::memcpy(stored + 6, text.data() + day, 2);
}

// The size of field i (0-based) in the work record.
std::size_t WorkFieldSize(const WorkArea& area, std::size_t i) {
    const std::size_t next = i + 2 < area.workOffsets.size() ? area.workOffsets[i + 2] : area.workRecordSize;
    return next - area.workOffsets[i + 1];
}

// True when field i (0-based) of the work record still holds what decoding
// the raw record gave; its stored bytes are then in area.decodedRaw.
bool Unchanged(const WorkArea& area, std::size_t i) {
    if (area.decodedRaw.size() != area.recordLength || area.decodedWork.size() != area.workRecordSize ||
        area.workRecord == nullptr || i + 1 >= area.workOffsets.size())
        return false;
    const std::size_t at = area.workOffsets[i + 1];
    const std::size_t size = WorkFieldSize(area, i);
    if (at + size > area.workRecordSize) return false;
    const FieldDescriptor& f = area.fields[i];
    if (static_cast<std::size_t>(f.offset) + f.length > area.recordLength) return false;
    return std::memcmp(area.workRecord + at, area.decodedWork.data() + at, size) == 0;
}

// A whole number stored in field i (N or F without decimals) that its
// 32-bit work-record form cannot hold, while the work record still holds
// the decoded (clamped) value: true, with the stored text and value.
bool StoredBeyondWorkForm(const WorkArea& area, std::size_t i, std::string* text, double* value) {
    const FieldDescriptor& f = area.fields[i];
    if ((f.type != 'N' && f.type != 'F') || f.decimals != 0 || !Unchanged(area, i)) return false;
    const uint8_t* stored = area.decodedRaw.data() + f.offset;
    const double v = ParseNumber(stored, f.length);
    if (v > -2147483649.0 && v < 2147483648.0) return false;
    if (value != nullptr) *value = v;
    if (text != nullptr) {
        std::size_t start = 0, end = f.length;
        while (start < end && stored[start] == ' ') ++start;
        while (end > start && stored[end - 1] == ' ') --end;
        text->assign(f.length - (end - start), ' ');
        text->append(reinterpret_cast<const char*>(stored) + start, end - start);
    }
    return true;
}

// A number for a work-record field of the 32-bit form (N and F without
// decimals, M): rounded half away from zero, as STR rounds; false when the
// form cannot hold it.
bool WholeForWorkForm(double value, int32_t* whole) {
    const double rounded = std::round(value);
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) return false;
    *whole = static_cast<int32_t>(rounded);
    return true;
}

std::string NumberForMessage(double value) {
    char buffer[64];
    std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    return r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string("?");
}

// Numbers are written with a point whatever the process locale says.
void StoreNumber(double value, const FieldDescriptor& f, uint8_t* out) {
    std::string text;
    if (std::isfinite(value) && std::fabs(value) <= 1e300) text = FixedPointText(value, f.length, f.decimals);
    if (text.empty() || text.size() > f.length || text.find('*') != std::string::npos) {
        std::memset(out, '*', f.length);
        return;
    }
    std::memcpy(out, text.data(), text.size());
}

}  // namespace

void DecodeRecord(WorkArea& area) {
    if (area.virtualFile) return;
    const uint8_t* raw = area.rawRecord;
    uint8_t* work = area.workRecord;
    if (raw == nullptr || work == nullptr) return;
    work[0] = raw[0] == '*' ? 1 : 0;
    const std::size_t count = area.fields.size();
    for (std::size_t i = 0; i < count; ++i) {
        const FieldDescriptor& f = area.fields[i];
        const uint8_t* src = raw + f.offset;
        uint8_t* dst = work + area.workOffsets[i + 1];
        switch (f.type) {
            case 'C':
                dst[0] = f.length;
                std::memcpy(dst + 1, src, f.length);
                break;
            case 'D':
                if (f.length >= 8) {
                    char text[16];
                    dst[0] = FormatStoredDate(src, text);
                    std::memcpy(dst + 1, text, dst[0]);
                } else {
                    dst[0] = 0;
                }
                break;
            case 'N':
            case 'F': {
                double value = ParseNumber(src, f.length);
                if (f.decimals > 0) {
                    std::memcpy(dst, &value, 8);
                } else {
                    int32_t whole = ToInt32(value);
                    std::memcpy(dst, &whole, 4);
                }
                break;
            }
            case 'L':
                dst[0] = (f.length > 0 && (src[0] == 'T' || src[0] == 't' || src[0] == 'Y' || src[0] == 'y')) ? 1 : 0;
                break;
            case 'M': {
                int32_t block = ToInt32(ParseNumber(src, f.length));
                std::memcpy(dst, &block, 4);
                break;
            }
            default:
                break;
        }
    }
    // Remember what this work record was decoded from: encoding keeps the
    // stored bytes of every field whose value is left as decoded. A blank
    // record (ClearRecord, the phantom record) has nothing to keep: its
    // fields are written in their own blank forms ("F", 0).
    bool blank = true;
    for (uint16_t i = 1; i < area.recordLength && blank; ++i) blank = raw[i] == ' ';
    if (blank) {
        area.decodedRaw.clear();
        area.decodedWork.clear();
        return;
    }
    area.decodedRaw.assign(raw, raw + area.recordLength);
    area.decodedWork.assign(work, work + area.workRecordSize);
}

void EncodeRecord(WorkArea& area) {
    if (area.virtualFile) return;
    uint8_t* raw = area.rawRecord;
    const uint8_t* work = area.workRecord;
    if (raw == nullptr || work == nullptr) return;
    raw[0] = work[0] != 0 ? '*' : ' ';
    const std::size_t count = area.fields.size();
    for (std::size_t i = 0; i < count; ++i) {
        const FieldDescriptor& f = area.fields[i];
        uint8_t* dst = raw + f.offset;
        const uint8_t* src = work + area.workOffsets[i + 1];
        // A field left as decoded keeps its stored bytes: its text may not
        // survive a round trip (a date read under another date format, a
        // number beyond the 32-bit work-record form, another program's
        // spelling of a number).
        if (Unchanged(area, i)) {
            std::memcpy(dst, area.decodedRaw.data() + f.offset, f.length);
            continue;
        }
        switch (f.type) {
            case 'C': {
                std::size_t n = src[0] < f.length ? src[0] : f.length;
                std::memcpy(dst, src + 1, n);
                std::memset(dst + n, ' ', f.length - n);
                break;
            }
            case 'D': {
                std::size_t n = src[0] <= 10 ? src[0] : 10;
                uint8_t stored[8];
                StoreDate(std::string(reinterpret_cast<const char*>(src + 1), n), stored);
                std::memcpy(dst, stored, f.length < 8 ? f.length : 8);
                break;
            }
            case 'N':
            case 'F': {
                double value;
                if (f.decimals > 0) {
                    std::memcpy(&value, src, 8);
                } else {
                    int32_t whole;
                    std::memcpy(&whole, src, 4);
                    value = whole;
                }
                StoreNumber(value, f, dst);
                break;
            }
            case 'L':
                if (f.length > 0) dst[0] = src[0] != 0 ? 'T' : 'F';
                break;
            case 'M': {
                int32_t block;
                std::memcpy(&block, src, 4);
                FieldDescriptor asNumber = f;
                asNumber.decimals = 0;
                StoreNumber(block, asNumber, dst);
                break;
            }
            default:
                break;
        }
    }
}

// ---- Structure queries ------------------------------------------------------

namespace {
const FieldDescriptor* CheckField(int n, const char* operation, bool allowZero = false) {
    // The name for the message is put together only when there is one to give.
    WorkArea* area = CurrentArea();
    if (area == nullptr) {
        CheckTable(std::string(operation) + "()");
        return nullptr;
    }
    if ((n == 0 && !allowZero) || n < 0 || n > static_cast<int>(area->fields.size())) {
        ReportError(220, "Invalid field number. [" + std::string(operation) + "(" + std::to_string(n) + ")]");
        return nullptr;
    }
    return n == 0 ? nullptr : &area->fields[static_cast<std::size_t>(n - 1)];
}
}  // namespace

uint8_t FieldCount() {
    WorkArea* area = CheckTable("FieldCount()");
    return area ? static_cast<uint8_t>(area->fields.size()) : 0;
}

std::string Field(int n) {
    const FieldDescriptor* f = CheckField(n, "Field");
    return f ? f->name : std::string();
}

char FieldType(int n) {
    const FieldDescriptor* f = CheckField(n, "FieldType");
    return f ? f->type : ' ';
}

uint8_t FieldLen(int n) {
    const FieldDescriptor* f = CheckField(n, "FieldLen");
    if (f == nullptr) return 0;
    if (f->type == 'D') return Engine().settings.century ? 10 : 8;
    return f->length;
}

uint8_t FieldDec(int n) {
    const FieldDescriptor* f = CheckField(n, "FieldDec");
    return f ? f->decimals : 0;
}

uint8_t* FieldAddress(int n) {
    WorkArea* area = CheckTable("FieldAddress()");
    if (area == nullptr) return nullptr;
    if (n > static_cast<int>(area->fields.size()) || n < 0) {
        ReportError(220, "Invalid field number. [FieldAddress(" + std::to_string(n) + ")]");
        return nullptr;
    }
    if (n == 0) return area->workRecord;
    if (area->workOffsets.size() <= static_cast<std::size_t>(n)) return nullptr;
    return area->workRecord + area->workOffsets[static_cast<std::size_t>(n)];
}

uint8_t FieldNo(const std::string& name) {
    WorkArea* area = CheckTable("FieldNo()");
    if (area == nullptr) return 0;
    std::string key = name.substr(0, 10);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (std::size_t i = 0; i < area->fields.size(); ++i)
        if (area->fields[i].name == key) return static_cast<uint8_t>(i + 1);
    return 0;
}

std::string FieldText(int n) {
    WorkArea* area = CheckTable("SField()");
    if (area == nullptr) return std::string();
    if (n < 1 || n > static_cast<int>(area->fields.size()) || area->workOffsets.size() <= static_cast<std::size_t>(n)) {
        ReportError(220, "Invalid field number. [Field(" + std::to_string(n) + ")]");
        return std::string();
    }
    const FieldDescriptor& f = area->fields[static_cast<std::size_t>(n - 1)];
    const uint8_t* p = area->workRecord + area->workOffsets[static_cast<std::size_t>(n)];
    switch (f.type) {
        case 'C': {
            std::size_t len = p[0] < f.length ? p[0] : f.length;
            return std::string(reinterpret_cast<const char*>(p + 1), len);
        }
        case 'D': {
            std::size_t len = p[0] <= 10 ? p[0] : 10;
            return std::string(reinterpret_cast<const char*>(p + 1), len);
        }
        case 'N':
        case 'F':
            if (f.decimals > 0) {
                double value;
                std::memcpy(&value, p, 8);
                return NumberText(value, f.length, f.decimals);
            } else {
                std::string stored;
                if (StoredBeyondWorkForm(*area, static_cast<std::size_t>(n - 1), &stored, nullptr)) return stored;
                int32_t value;
                std::memcpy(&value, p, 4);
                return Str(value, f.length);
            }
        case 'L':
            return std::string(1, p[0] ? Engine().settings.trueLetter : Engine().settings.falseLetter);
        case 'M': {
            int32_t block;
            std::memcpy(&block, p, 4);
            return block == 0 ? "none" : (block > 0 ? "MEMO" : "BLOB");
        }
        default:
            return std::string();
    }
}

void SetFieldText(int n, const std::string& value) {
    WorkArea* area = CheckTable("Replace");
    if (area == nullptr) return;
    if (n < 1 || n > static_cast<int>(area->fields.size())) {
        ReportError(220, "Invalid field number. [Field(" + std::to_string(n) + ")]");
        return;
    }
    const FieldDescriptor& f = area->fields[static_cast<std::size_t>(n - 1)];
    uint8_t* p = area->workRecord + area->workOffsets[static_cast<std::size_t>(n)];
    switch (f.type) {
        case 'C': {
            std::size_t len = value.size() < f.length ? value.size() : f.length;
            p[0] = static_cast<uint8_t>(len);
            std::memcpy(p + 1, value.data(), len);
            break;
        }
        case 'D': {
            std::size_t len = value.size() < 10 ? value.size() : 10;
            p[0] = static_cast<uint8_t>(len);
            std::memcpy(p + 1, value.data(), len);
            break;
        }
        case 'N':
        case 'F':
        case 'M':
            SetFieldNumber(n, ValReal(value));
            break;
        case 'L':
            p[0] = (!value.empty() && std::strchr("TtYy", value[0]) != nullptr) ? 1 : 0;
            break;
        default:
            break;
    }
}

void SetFieldNumber(int n, double value) {
    WorkArea* area = CheckTable("Replace");
    if (area == nullptr) return;
    if (n < 1 || n > static_cast<int>(area->fields.size())) {
        ReportError(220, "Invalid field number. [Field(" + std::to_string(n) + ")]");
        return;
    }
    const FieldDescriptor& f = area->fields[static_cast<std::size_t>(n - 1)];
    uint8_t* p = area->workRecord + area->workOffsets[static_cast<std::size_t>(n)];
    if ((f.type == 'N' || f.type == 'F') && f.decimals > 0) {
        std::memcpy(p, &value, 8);
    } else if (f.type == 'N' || f.type == 'F' || f.type == 'M') {
        int32_t whole = 0;
        if (!WholeForWorkForm(value, &whole)) {
            // Never clamped: the field keeps its value.
            ReportError(201, "Number " + NumberForMessage(value) + " is out of range for field " + f.name +
                                 " [REPLACE(" + f.name + ")]");
            return;
        }
        std::memcpy(p, &whole, 4);
    } else if (f.type == 'L') {
        p[0] = value != 0 ? 1 : 0;
    }
}

void SetFieldLogical(int n, bool value) { SetFieldNumber(n, value ? 1 : 0); }

double FieldNumber(int n) {
    WorkArea* area = CheckTable("FieldNumber()");
    if (area == nullptr || n < 1 || n > static_cast<int>(area->fields.size())) return 0;
    const FieldDescriptor& f = area->fields[static_cast<std::size_t>(n - 1)];
    const uint8_t* p = area->workRecord + area->workOffsets[static_cast<std::size_t>(n)];
    if ((f.type == 'N' || f.type == 'F') && f.decimals > 0) {
        double value;
        std::memcpy(&value, p, 8);
        return value;
    }
    if (f.type == 'N' || f.type == 'F' || f.type == 'M') {
        double stored = 0;
        if (StoredBeyondWorkForm(*area, static_cast<std::size_t>(n - 1), nullptr, &stored)) return stored;
        int32_t whole;
        std::memcpy(&whole, p, 4);
        return whole;
    }
    if (f.type == 'L') return p[0];
    return 0;
}

uint16_t RecSize() {
    WorkArea* area = CheckTable("RecSize()");
    return area ? area->recordLength : 0;
}

int32_t RecCount() {
    WorkArea* area = CheckTable("RecCount()");
    if (area == nullptr) return 0;
    RefreshRecordCount(*area);
    return area->recordCount;
}

int32_t RecNo() {
    WorkArea* area = CheckTable("RecNo()");
    return area ? area->recordNumber : 0;
}

bool Deleted() {
    WorkArea* area = CheckTable("Deleted()");
    if (area == nullptr || area->workRecord == nullptr) return false;
    // [virtual files] A variable-length record has its flag at byte 2, when
    // its length (bytes 0-1) reaches it.
    if (area->virtualFile && area->recordLength == 0)
        return (area->workRecord[0] | area->workRecord[1]) != 0 && area->workRecord[2] != 0;
    return area->workRecord[0] != 0;
}

}  // namespace xb
