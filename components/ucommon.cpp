/*
 * Implements the helpers declared in ucommon.h: case-insensitive field lookup, parsing and
 * correcting DbfFields entries into engine descriptors, converting between engine date text and
 * the framework's day values, and the number and date field classes built on them. Both date
 * conversions count days from the Julian number of 1899-12-30, computed once and shared, so
 * framework day 0 is that Julian day. CorrectFieldDef decides types, widths and decimals, while
 * ToDescriptor only upper-cases the name and clamps to what the header's bytes can hold.
 */
#include "ucommon.h"

#include <cstdio>

#include "engine_guards.h"
#include "engine_state.h"
#include "tzmsg.h"
#include "xbase.h"

namespace tz {

namespace {

// Only a to z change, so bytes above 127 (OEM or ANSI letters) must match exactly in FieldNo.
std::string UpperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Day number of 1899-12-30, the framework's day 0.
long ZeroDayJulian() {
    // Function-local static: the Julian number is computed on the first call and reused.
    static const long zero = xb::JulianFromYmd(1899, 12, 30);
    return zero;
}

}  // namespace

int TDbfFieldProps::FieldNo(const std::string& name) const {
    const std::string key = UpperAscii(name);
    for (std::size_t i = 0; i < FFields.size(); ++i)
        if (UpperAscii(FFields[i].FName) == key) return static_cast<int>(i + 1);
    return 0;
}

bool ParseFieldDef(const std::string& entry, TFieldDefinition& out) {
    // "NAME,C,10" has two commas and is refused, and so is an entry with a fourth comma; the loop
    // below relies on exactly four items.
    if (xb::CountOccurrences(",", entry) != 3) return false;
    std::vector<std::string> items;
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        std::size_t comma = entry.find(',', start);
        items.push_back(xb::TrimControl(entry.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        // After the last item find returns npos, which takes the substring to the end and stops
        // start at the end.
        start = comma == std::string::npos ? entry.size() : comma + 1;
    }
    out.name = items[0].substr(0, 10);
    // An empty type item becomes a blank, which CorrectFieldDef turns into C.
    out.type = items[1].empty() ? ' ' : items[1][0];
    out.width = xb::Val(items[2]);
    out.decimals = xb::Val(items[3]);
    return true;
}

bool CorrectFieldDef(const std::string& owner, TFieldDefinition& def, std::string* message) {
    const TFieldDefinition entered = def;
    char type = static_cast<char>(xb::UpperChar(static_cast<unsigned char>(def.type)));
    if (type == 'B' || type == 'G' || type == 'P') type = 'M';
    // Any type outside C, D, F, L, M and N, blank included, becomes C.
    if (std::string("CDFLMN").find(type) == std::string::npos || type == 0) type = 'C';
    def.type = type;
    if (type == 'N') {
        if (def.width > 20) def.width = 20;
        if (def.decimals > 18) def.decimals = 18;
        // N 5,4: width 5 fits and decimals 4 fit, but 5 - 4 = 1 leaves no room for digit and
        // point, so decimals become 5 - 2 = 3, giving N 5,3.
        if (entered.decimals != 0 && entered.width - entered.decimals < 2)
            def.decimals = entered.width - 2 < 0 ? 0 : entered.width - 2;
    }
    // Decimals must leave room for a digit and the point in the width as
    // corrected (N 22,95 would otherwise become N 20,20), for F fields too.
    if ((type == 'N' || type == 'F') && def.decimals != 0 && def.width - def.decimals < 2)
        def.decimals = def.width - 2 < 0 ? 0 : def.width - 2;
    // C 255 is cut to C 254 with decimals cleared.
    if (type == 'C' && def.width == 255) {
        def.width = 254;
        def.decimals = 0;
    }
    // Only type, width and decimals are compared; the name passes through unchanged.
    const bool changed = def.type != entered.type || def.width != entered.width || def.decimals != entered.decimals;
    if (changed && message != nullptr) {
        char text[512];
        // The text is cut at 511 characters if owner and names are long.
        std::snprintf(text, sizeof text,
                      "Invalid field definition for %s: %s,%c,%d,%d. Will use corrected definition: %s,%c,%d,%d",
                      owner.c_str(), entered.name.c_str(), entered.type, entered.width, entered.decimals,
                      def.name.c_str(), def.type, def.width, def.decimals);
        *message = text;
    }
    return changed;
}

xb::FieldDescriptor ToDescriptor(const TFieldDefinition& def) {
    xb::FieldDescriptor f;
    f.name = UpperAscii(def.name);
    f.type = def.type;
    // A width the header cannot hold becomes 0, which the engine refuses,
    // rather than some other width nobody asked for.
    f.length = static_cast<uint8_t>(def.width < 0 || def.width > 255 ? 0 : def.width);
    // Decimals outside 0 to 255 become 0 as well.
    f.decimals = static_cast<uint8_t>(def.decimals < 0 || def.decimals > 255 ? 0 : def.decimals);
    return f;
}

void ShowTzMessage(const std::string& text) {
    // In any other message mode the text is dropped.
    if (xb::Engine().messageMode != 2) return;
    std::unique_ptr<xb::TTzMsg> window = xb::NewTzMsg();
    if (!window) return;
    window->Show(text);
    window->Hide();
}

double EngineDateToDateTime(const std::string& text) {
    // The blank picture starts with blanks: test it before trimming them.
    if (xb::IsBlankDate(text) || xb::TrimRight(text).empty()) return 0;
    std::string t = xb::TrimLeft(text);
    // Only the first 10 characters, the engine's longest date text, are checked.
    if (t.size() > 10) t.resize(10);
    if (xb::IsBlankDate(t) || !xb::DateCheck(t)) return 0;
    const long julian = xb::DateToJulian(t);
    if (julian <= 0) return 0;
    // 1900-01-01 is two days after 1899-12-30 and gives 2.
    return static_cast<double>(julian - ZeroDayJulian());
}

std::string DateTimeToEngineDate(double dateTime) {
    // 0 is the framework's empty date and becomes the engine's blank date picture.
    if (dateTime == 0) return xb::BlankDate();
    // NaN fails both comparisons and yields "", as do values of ten million days or more.
    if (!(dateTime > -1e7 && dateTime < 1e7)) return std::string();
    // Negative values move down to the earlier day: -0.5 becomes -1.499999, truncated to -1, which
    // is 1899-12-29; positive values are truncated, so 1.75 gives day 1.
    const long julian = static_cast<long>(dateTime >= 0 ? dateTime : dateTime - 0.999999) + ZeroDayJulian();
    int y = 0, m = 0, d = 0;
    if (!xb::YmdFromJulian(julian, &y, &m, &d)) return std::string();
    // Four-digit years whatever the century switch says: a two-digit year
    // would be completed again on the way into the file and could land in
    // the wrong century.
    xb::SwitchGuard<bool> century(xb::Engine().settings.century, true);
    return xb::JulianToDate(julian);
}

void TTzIntegerField::SetSize(int value) {
    // Sizes 0 to 20 go to the plain TField setter, skipping the TIntegerField's own size rules;
    // anything else still meets them.
    if (value >= 0 && value <= 20)
        dataset::TField::SetSize(value);
    else
        dataset::TIntegerField::SetSize(value);
}

void TTzFloatField::SetSize(int value) {
    if (value >= 0 && value <= 20)
        dataset::TField::SetSize(value);
    else
        dataset::TFloatField::SetSize(value);
}

std::string TTzDateField::GetText(bool displayText) const {
    std::string text = dataset::TDateField::GetText(displayText);
    // A framework text longer than 10 characters keeps only its first 10 when those form a valid
    // engine date.
    if (text.size() > 10) {
        std::string head = text.substr(0, 10);
        if (xb::DateCheck(head)) return head;
    }
    return text;
}

void TTzDateField::SetText(const std::string& value) {
    std::string text = value.size() > 10 ? value.substr(0, 10) : value;
    // The blank picture or an empty text clears the field to null instead of failing.
    if (xb::TrimRight(text) == xb::TrimRight(xb::BlankDate()) || xb::TrimRight(text).empty()) {
        Clear();
        return;
    }
    double dateTime = 0;
    // A valid engine date that converts to 0 (1899-12-30) falls through to the framework's own
    // parser below.
    if (xb::DateCheck(text) && (dateTime = EngineDateToDateTime(text)) != 0) {
        SetAsDateTime(dateTime);
        return;
    }
    // The framework parses the whole text, not the 10-character cut; failure raises the
    // component's exception.
    if (!dataset::TextToDate(value, dateTime)) throw ETzDataSetError(" Invalid date " + value);
    SetAsDateTime(dateTime);
}

}  // namespace tz
