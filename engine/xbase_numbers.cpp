// Number helpers: number texts and the engine's readings of numbers from text.
#include <charconv>
#include <cmath>
#include <limits>

#include "engine_state.h"
#include "xbase.h"

namespace xb {
namespace {

// Right-aligns text in width characters; a wider text is kept whole.
std::string RightAlign(const char* text, std::size_t length, int width) {
    std::string out;
    if (width > 0 && length < static_cast<std::size_t>(width)) {
        out.assign(static_cast<std::size_t>(width) - length, ' ');
    }
    out.append(text, length);
    return out;
}

// The thousands separator that the readings remove: every "," while the
// decimal separator is ".", every "." otherwise.
char RemovedSeparator() { return Engine().settings.decimalSeparator == '.' ? ',' : '.'; }

std::string WithoutChar(const std::string& s, char c) {
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        if (ch != c) out += ch;
    }
    return out;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads an optional "-" and the digits after it; anything after the digits is
// ignored and no digits read as 0. The value saturates instead of overflowing.
long long LeadingWhole(const std::string& s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && s[i] == '-') {
        negative = true;
        ++i;
    }
    const long long limit = std::numeric_limits<long long>::max();
    long long value = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
        int digit = s[i] - '0';
        if (value > (limit - digit) / 10) {
            value = limit;
            break;
        }
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

}  // namespace

std::string Str(long long n, int width) {
    char buffer[32];
    std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, n);
    return RightAlign(buffer, static_cast<std::size_t>(r.ptr - buffer), width);
}

std::string FixedPointText(double x, int width, int decimals) {
    // NaN and infinities have no digits to show: they get the overflow text
    // that a numeric field shows for a value too wide for it.
    if (!std::isfinite(x)) return std::string(static_cast<std::size_t>(width > 0 ? width : 1), '*');
    if (decimals < 0) decimals = 0;
    if (decimals > 30) decimals = 30;
    // to_chars, unlike printf, ignores the C locale that a desktop toolkit
    // may have switched to the user's: the point is always a point here.
    char buffer[400];
    std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return std::string(static_cast<std::size_t>(width > 0 ? width : 1), '*');
    return RightAlign(buffer, static_cast<std::size_t>(r.ptr - buffer), width);
}

std::string NumberText(double x, int width, int decimals) {
    std::string out = FixedPointText(x, width, decimals);
    if (decimals > 0) {
        std::string::size_type point = out.find('.');
        if (point != std::string::npos) out[point] = Engine().settings.decimalSeparator;
    }
    return out;
}

int16_t Val(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i < s.size() && s[i] == '+') ++i;
    while (i < s.size() && s[i] == ' ') ++i;
    std::string text = WithoutChar(s.substr(i), RemovedSeparator());
    std::string::size_type dollar = text.find('$');
    if (dollar != std::string::npos) text.erase(dollar, 1);
    std::string::size_type blank = text.find(' ');
    if (blank != std::string::npos) text.resize(blank);
    std::size_t run = 0;
    while (run < text.size() && (IsDigit(text[run]) || text[run] == '-')) ++run;
    text.resize(run);
    if (text.empty()) return 0;
    long long value = LeadingWhole(text);
    if (value > 32767) return 32767;
    if (value < -32768) return -32768;
    return static_cast<int16_t>(value);
}

std::string CleanNumber(const std::string& s) {
    const char decimal = Engine().settings.decimalSeparator;
    std::string text = WithoutChar(s, '$');
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '+')) ++i;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        while (i < text.size() && (text[i] == ' ' || text[i] == '+' || text[i] == '-')) ++i;
    }
    text.erase(0, i);
    text = WithoutChar(text, RemovedSeparator());
    if (decimal != '.') {
        for (char& c : text) {
            if (c == decimal) c = '.';
        }
    }
    if (!text.empty() && text[0] == '.') text.insert(text.begin(), '0');
    std::string::size_type blank = text.find(' ');
    if (blank != std::string::npos) text.resize(blank);
    std::size_t run = 0;
    while (run < text.size() && (IsDigit(text[run]) || text[run] == '.')) ++run;
    text.resize(run);
    if (!text.empty() && text.back() == '.') text.pop_back();
    if (negative && !text.empty()) text.insert(text.begin(), '-');
    return text;
}

double ValReal(const std::string& s) {
    std::string text = CleanNumber(s);
    if (text.empty()) return 0.0;
    double value = 0.0;
    // from_chars ignores the C locale; a second point ends the number.
    std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large when a digit before the point is not 0, else too small.
        bool large = false;
        for (char c : text) {
            if (c == '.') break;
            if (c >= '1' && c <= '9') large = true;
        }
        if (!large) return 0.0;
        return text[0] == '-' ? -std::numeric_limits<double>::infinity()
                              : std::numeric_limits<double>::infinity();
    }
    if (r.ec != std::errc()) return 0.0;
    return value;
}

long long ValWhole(const std::string& s) {
    std::string text = s;
    std::string::size_type decimal = text.find(Engine().settings.decimalSeparator);
    if (decimal != std::string::npos) text.resize(decimal);
    return LeadingWhole(CleanNumber(text));
}

}  // namespace xb
