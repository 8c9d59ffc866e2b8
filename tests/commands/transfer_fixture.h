// Shared pieces of the import and export tests: readings and plans as
// lines of text (UTF-8) that one assertion compares whole, and files.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ansi_unicode.h"
#include "transfer_apply.h"
#include "translators.h"

namespace transfer_test {

// "title|genre|location" per disc, "*" after a marked one, then
// "refused <where>: <reason>" per refused row.
inline std::vector<std::string> Lines(const shelfmate::ImportReading& reading) {
    std::vector<std::string> lines;
    if (!reading.error.empty()) lines.push_back("ERROR " + reading.error);
    for (const auto& d : reading.discs)
        lines.push_back(xb::AnsiToUtf8(d.title + "|" + d.genre + "|" + d.location) + (d.marked ? "*" : ""));
    for (const auto& r : reading.refused) lines.push_back("refused " + r.where + ": " + r.reason);
    return lines;
}

// "title|genre|location" per disc of the catalogue, "*" after a marked one.
inline std::vector<std::string> Lines(const shelfmate::ExportCatalogue& catalogue) {
    std::vector<std::string> lines;
    for (const auto& d : catalogue.discs)
        lines.push_back(xb::AnsiToUtf8(d.title + "|" + d.genre + "|" + d.location) + (d.marked ? "*" : ""));
    return lines;
}

// "borrower|loan date|due date|note @ title" per loan.
inline std::vector<std::string> LoanLines(const shelfmate::ExportCatalogue& catalogue) {
    std::vector<std::string> lines;
    for (const auto& loan : catalogue.loans) {
        std::string title;
        for (const auto& d : catalogue.discs)
            if (d.record == loan.record) title = d.title;
        lines.push_back(xb::AnsiToUtf8(loan.borrower + "|" + loan.loanDate + "|" + loan.dueDate + "|" + loan.note +
                                       " @ " + title));
    }
    return lines;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace transfer_test
