// The CSV importer: a spreadsheet's or another program's list of discs.
//
// - Encoding: UTF-8 with or without a byte-order mark; bytes that are not
//   valid UTF-8 are read as Windows-1252 (what spreadsheet programs on
//   Western Windows write). UTF-16 is refused with a message.
// - Separator: comma, semicolon or TAB, whichever the first line holds most
//   often outside quotes (comma when it holds none).
// - Quoting as RFC 4180 has it: a field in double quotes may hold the
//   separator, line breaks and doubled quotes. Records end at CR LF, LF or CR.
// - The first row is a header when one of its cells names a column the
//   catalogue knows (any case): Title (or Name, Movie, Film), Genre (or
//   Genres, Category), Location (or Place, Slot), Marked, and the loan
//   columns Borrower (or Lent To), Loan Date (or Lent), Due Date (or Due),
//   Loan Note; other columns are left out. Without such a row the first
//   three columns are title, genre and location.
// - A row with a borrower is a disc that is lent: dates as YYYY-MM-DD (a
//   blank date lent is today). A loan that cannot be kept as it stands (a
//   date written otherwise, a character the code page lacks) is left out
//   with a note; the disc comes in all the same.
// - Rows are numbered as a spreadsheet numbers them, the header being row 1;
//   blank rows are passed over.
#pragma once

#include "translators.h"

namespace shelfmate {

class CsvImporter : public Importer {
public:
    ImportReading Read(const std::string& bytes, const ImportLimits& limits, const TransferProgress& progress = {},
                       const std::atomic<bool>* cancel = nullptr) const override;
};

}  // namespace shelfmate
