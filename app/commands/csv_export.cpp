/*
 * Builds the CSV text from an export catalogue. Each disc's title, genre and location are turned
 * from ANSI to UTF-8 and quoted where needed, followed by its deletion mark. When there are any
 * loans, each row also gets the four values of the loan whose record matches the disc. CsvField
 * does the quoting for every text value Write emits.
 */
#include "csv_export.h"

#include <map>

#include "ansi_unicode.h"

namespace shelfmate {

std::string CsvField(const std::string& utf8) {
    // A value with no comma, quote, CR or LF goes out as it stands. For example, a"b becomes
    // "a""b".
    if (utf8.find_first_of(",\"\r\n") == std::string::npos) return utf8;
    std::string quoted = "\"";
    for (char c : utf8) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string CsvExporter::Write(const ExportCatalogue& catalogue, const ExportOptions& options) const {
    // Any loan at all gives every row the four loan columns, lent or not.
    const bool loans = !catalogue.loans.empty();
    // One open loan per disc; should the loans table hold two, the first counts.
    std::map<std::int32_t, const ExportLoan*> loanOf;
    for (const ExportLoan& loan : catalogue.loans) loanOf.emplace(loan.record, &loan);

    std::string out = options.byteOrderMark ? "\xEF\xBB\xBF" : "";
    out += loans ? "Title,Genre,Location,Marked,Borrower,Loan Date,Due Date,Loan Note\r\n"
                 : "Title,Genre,Location,Marked\r\n";
    out.reserve(out.size() + catalogue.discs.size() * 64);
    for (const ExportDisc& disc : catalogue.discs) {
        out += CsvField(xb::AnsiToUtf8(disc.title));
        out += ',';
        out += CsvField(xb::AnsiToUtf8(disc.genre));
        out += ',';
        out += CsvField(xb::AnsiToUtf8(disc.location));
        out += ',';
        // An unmarked disc leaves Marked empty rather than writing "no".
        if (disc.marked) out += "yes";
        if (loans) {
            const auto found = loanOf.find(disc.record);
            if (found == loanOf.end()) {
                // Four empty cells keep an unlent disc's row at the header's eight columns.
                out += ",,,,";
            } else {
                const ExportLoan& loan = *found->second;
                for (const std::string* value : {&loan.borrower, &loan.loanDate, &loan.dueDate, &loan.note}) {
                    out += ',';
                    out += CsvField(xb::AnsiToUtf8(*value));
                }
            }
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace shelfmate
