// The CSV exporter: the catalogue as a spreadsheet opens it.
//
// UTF-8 (a byte-order mark only when asked for), comma-separated, every
// line ending with CR LF as RFC 4180 has it. The header row is
// Title,Genre,Location,Marked, followed by Borrower,Loan Date,Due Date,
// Loan Note when the catalogue has open loans. A value is quoted when it
// holds a comma, a double quote, a CR or an LF, its quotes doubled; Marked
// is "yes" for a disc marked for deletion.
#pragma once

#include "translators.h"

namespace shelfmate {

class CsvExporter : public Exporter {
public:
    std::string Write(const ExportCatalogue& catalogue, const ExportOptions& options) const override;
};

// One CSV field, quoted when it must be.
std::string CsvField(const std::string& utf8);

}  // namespace shelfmate
