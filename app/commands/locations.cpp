#include "locations.h"

#include "xbase.h"

namespace shelfmate {

std::string NextLocationAfter(const std::string& last) {
    if (last.empty()) return "A01";
    if (last.size() > 4) return "";
    const char box = last[0];
    const int slot = xb::Val(last.substr(1)) + 1;
    if (slot > kSlotsPerBox) return std::string(1, static_cast<char>(box + 1)) + "01";
    if (slot < 10) return std::string(1, box) + "0" + std::to_string(slot);
    return std::string(1, box) + std::to_string(slot);
}

}  // namespace shelfmate
