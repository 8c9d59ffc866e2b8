// Arithmetic helpers of the expression functions: Julian day numbers,
// fixed-point number text and number reading. None of them
// allocates: they run inside Evaluate.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "riradaze_internal.h"
#include "xbase.h"

namespace xb::expr {

// The calendar itself lives with the date helpers; a day number on the
// work stack is a double, so it is checked before it becomes a whole day.
bool YmdFromJulian(double value, int* year, int* month, int* dayOfMonth) {
    if (!(value > kFirstDay && value < kLastDay + 1.0)) return false;   // NaN too
    return xb::YmdFromJulian(static_cast<long>(value), year, month, dayOfMonth);
}

long TodayJulian() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return JulianFromYmd(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

int FormatFixed(double x, int width, int decimals, char* out, int room) {
    if (!std::isfinite(x)) return -1;
    if (decimals < 0) decimals = 0;
    if (decimals > kMaxText) decimals = kMaxText;
    // printf rounds an exact tie to even; numbers are rounded half away
    // from zero, so an exact tie is moved to its outer neighbour first.
    if (decimals <= 22) {
        static constexpr double kPowers[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const double scale = kPowers[decimals];
        const double scaled = x * scale;
        if (std::isfinite(scaled) && std::fma(x, scale, -scaled) == 0 && scaled - std::floor(scaled) == 0.5)
            x = (scaled > 0 ? std::ceil(scaled) : std::floor(scaled)) / scale;
    }
    char text[700];
    int n = std::snprintf(text, sizeof text, "%*.*f", width < 0 ? 0 : width, decimals, x);
    if (n < 0 || n >= static_cast<int>(sizeof text)) return -1;
    // A negative number that rounds to zero is shown as zero.
    if (char* minus = std::strchr(text, '-')) {
        bool zero = true;
        for (char* p = minus + 1; *p != '\0'; ++p)
            if (*p != '0' && *p != '.') zero = false;
        if (zero) {
            if (n > width) {
                std::memmove(minus, minus + 1, std::strlen(minus));
                --n;
            } else {
                *minus = ' ';
            }
        }
    }
    if (n > room) return -1;
    std::memcpy(out, text, static_cast<std::size_t>(n));
    return n;
}

double ReadNumber(const char* text, int length) {
    int start = 0;
    while (start < length && (text[start] == ' ' || text[start] == '\t')) ++start;
    int end = length;
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\0')) --end;
    if (start < end && text[start] == '+') ++start;
    // Only a digit or a point (after an optional minus) starts a number, so
    // texts like "inf" or "nan" read as 0.
    int first = start < end && text[start] == '-' ? start + 1 : start;
    if (first >= end || !((text[first] >= '0' && text[first] <= '9') || text[first] == '.')) return 0;
    double value = 0;
    const auto result = std::from_chars(text + start, text + end, value);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone: too large or too small.
        bool negative = text[start] == '-';
        const char* e = static_cast<const char*>(std::memchr(text + start, 'e', static_cast<std::size_t>(end - start)));
        if (e == nullptr)
            e = static_cast<const char*>(std::memchr(text + start, 'E', static_cast<std::size_t>(end - start)));
        const bool tiny = e != nullptr && e + 1 < text + end && e[1] == '-';
        value = tiny ? 0.0 : (negative ? -HUGE_VAL : HUGE_VAL);
    } else if (result.ec != std::errc()) {
        return 0;
    }
    return value;
}

}  // namespace xb::expr
