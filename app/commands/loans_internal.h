// What the loans' own files share (loans.cpp, loans_link.cpp).
#pragma once

#include <cstddef>
#include <string>

#include "engine_guards.h"

namespace shelfmate::loans_detail {

// The widths of the table's text fields that copy the disc's.
inline constexpr std::size_t kTitleWidth = 50;
inline constexpr std::size_t kLocationWidth = 12;

// Engine failures inside come back as EVezerError instead of ending the
// program, whatever the caller's switches are.
class EngineErrorsRaise {
public:
    EngineErrorsRaise() : trap_(true), exceptions_(true) {}

private:
    xb::ErrorTrapGuard trap_;
    xb::ErrorExceptionsGuard exceptions_;
};

// Locations compared as the box map reads them: a-z as A-Z.
inline bool SameLocation(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    auto capital = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (capital(a[i]) != capital(b[i])) return false;
    return true;
}

}  // namespace shelfmate::loans_detail
