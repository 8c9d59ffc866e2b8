/*
 * Works on location strings (a box letter and a slot number): proposing the next slot, and
 * splitting a location that names several discs into its slot parts. LocationParts picks one
 * delimiter for the whole string, then repeatedly cuts a part off the front with
 * ParseWordFromDelimitedString and trims it.
 */
#include "locations.h"

#include "xbase.h"

namespace shelfmate {

std::string NextLocationAfter(const std::string& last) {
    if (last.empty()) return "A01";
    if (last.size() > 4) return "";
    const char box = last[0];
    // "A05" reads 5 and proposes "A06"; "A9" reads 9 and proposes "A10".
    const int slot = xb::Val(last.substr(1)) + 1;
    // "A80" gives slot 81, so the next box starts: "B01".
    if (slot > kSlotsPerBox) return std::string(1, static_cast<char>(box + 1)) + "01";
    if (slot < 10) return std::string(1, box) + "0" + std::to_string(slot);
    return std::string(1, box) + std::to_string(slot);
}

}  // namespace shelfmate

namespace shelfmate {

namespace {

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    // An all-blank text gives an empty string.
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string ParseWordFromDelimitedString(std::string& text, const std::string& delimiter) {
    const auto at = text.find(delimiter);
    std::string part = text.substr(0, at);
    // With no delimiter left, the whole text is the part and text becomes empty, which ends the
    // loop in LocationParts.
    text = at == std::string::npos ? std::string() : text.substr(at + delimiter.size());
    while (!part.empty() && part.back() == ' ') part.pop_back();
    return part;
}

std::string ChooseLocationDelimiter(const std::string& location) {
    if (location.find(',') != std::string::npos) return ",";
    if (location.find('&') != std::string::npos) return "&";
    if (location.find('/') != std::string::npos) return "/";
    return " ";
}

int LocationSlotNumber(const std::string& part) {
    if (xb::IsAlphaFirst(part)) return xb::Val(part.substr(1));
    return xb::Val(part);
}

std::string TwoDigitSlot(const std::string& number) {
    const int n = xb::Val(number);
    // "6" gives "06" and "12" gives "12".
    return (n < 10 ? "0" : "") + std::to_string(n);
}

std::vector<std::string> LocationParts(const std::string& location) {
    const std::string delimiter = ChooseLocationDelimiter(location);
    std::string rest = location;
    std::vector<std::string> parts;
    while (!rest.empty() && parts.size() < 4) parts.push_back(Trim(ParseWordFromDelimitedString(rest, delimiter)));
    return parts;
}

}  // namespace shelfmate
