#include "csv_import.h"

#include <algorithm>
#include <array>

#include "ansi_unicode.h"
#include "loans.h"
#include "work_memory.h"

namespace shelfmate {

namespace {

// One record of the file, split into fields.
struct CsvRecord {
    std::vector<std::string> fields;
    std::string problem;   // why the record cannot be used (a limit, an open quote)
};

// Splits the text into records. Every field and record is bounded: past a
// limit the rest of the record is passed over and the record carries the
// problem instead of its fields.
class CsvTokenizer {
public:
    CsvTokenizer(const std::string& text, std::size_t start, char separator, const ImportLimits& limits)
        : text_(text), at_(start), separator_(separator), limits_(limits) {}

    bool AtEnd() const { return at_ >= text_.size(); }
    std::size_t Offset() const { return at_; }

    CsvRecord Next() {
        CsvRecord record;
        const std::size_t begin = at_;
        std::string field;
        bool quoted = false;        // inside a quoted part
        bool fieldStart = true;
        auto endField = [&] {
            if (record.problem.empty()) {
                if (record.fields.size() >= limits_.columns)
                    record.problem = "more than " + std::to_string(limits_.columns) + " columns";
                else
                    record.fields.push_back(std::move(field));
            }
            field.clear();
            fieldStart = true;
        };
        auto add = [&](char c) {
            if (!record.problem.empty()) return;
            if (field.size() >= limits_.fieldBytes)
                record.problem = "a cell longer than " + std::to_string(limits_.fieldBytes) + " bytes";
            else
                field.push_back(c);
        };
        record.fields.reserve(8);
        while (at_ < text_.size()) {
            // A run of plain bytes goes into the field at once, as far as it
            // stays inside the limits; the byte at a limit goes the long way.
            if (record.problem.empty()) {
                std::size_t end = at_;
                const std::size_t last = std::min({text_.size(), begin + limits_.recordBytes + 1,
                                                   at_ + (limits_.fieldBytes - std::min(limits_.fieldBytes, field.size()))});
                if (quoted) {
                    while (end < last && text_[end] != '"') ++end;
                } else if (!fieldStart || text_[at_] != '"') {
                    while (end < last && text_[end] != separator_ && text_[end] != '"' && text_[end] != '\r' &&
                           text_[end] != '\n')
                        ++end;
                }
                if (end > at_) {
                    field.append(text_, at_, end - at_);
                    at_ = end;
                    if (!quoted) fieldStart = false;
                    continue;
                }
            }
            if (record.problem.empty() && at_ - begin > limits_.recordBytes)
                record.problem = "a row longer than " + std::to_string(limits_.recordBytes) + " bytes";
            const char c = text_[at_++];
            if (quoted) {
                if (c != '"') {
                    add(c);
                } else if (at_ < text_.size() && text_[at_] == '"') {
                    add('"');
                    ++at_;
                } else {
                    quoted = false;   // anything up to the separator is taken as it stands
                }
                continue;
            }
            if (c == '"' && fieldStart) {
                quoted = true;
                fieldStart = false;
            } else if (c == separator_) {
                endField();
            } else if (c == '\r' || c == '\n') {
                if (c == '\r' && at_ < text_.size() && text_[at_] == '\n') ++at_;
                endField();
                return record;
            } else {
                add(c);
                fieldStart = false;
            }
        }
        if (quoted) {
            record.problem = "a quote that is not closed before the end of the file";
            return record;
        }
        endField();
        return record;
    }

private:
    const std::string& text_;
    std::size_t at_;
    char separator_;
    const ImportLimits& limits_;
};

// The separator the first line holds most often outside quotes.
char FindSeparator(const std::string& text, std::size_t start) {
    std::array<std::size_t, 3> counts{};
    const char separators[] = {',', ';', '\t'};
    bool quoted = false;
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\r' || c == '\n') break;
        for (std::size_t k = 0; k < counts.size(); ++k)
            if (c == separators[k]) ++counts[k];
    }
    const auto most = std::max_element(counts.begin(), counts.end());
    return *most == 0 ? ',' : separators[most - counts.begin()];
}

std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

enum Column { kTitle, kGenre, kLocation, kMarked, kBorrower, kLoanDate, kDueDate, kLoanNote, kColumnCount };

// The catalogue's own field names first (the loans table's for the loan
// columns), then the English words a spreadsheet's header is likely to use.
int KnownColumn(const std::string& header) {
    static const std::array<std::vector<std::string>, kColumnCount> names = {{
        {"TITLE", "NAME", "MOVIE", "FILM"},
        {"GENRE", "GENRES", "CATEGORY"},
        {"LOCATION", "PLACE", "SLOT"},
        {"MARKED"},
        {"BORROWER", "LENT TO", "LOANED TO"},
        {"LENT", "LOAN DATE", "DATE LENT"},
        {"DUE", "DUE DATE"},
        {"LOAN NOTE"},
    }};
    const std::string upper = UpperAscii(CleanValue(header));
    for (int column = 0; column < kColumnCount; ++column)
        for (const std::string& name : names[static_cast<std::size_t>(column)])
            if (upper == name) return column;
    return -1;
}

bool IsBlankRecord(const CsvRecord& record) {
    if (!record.problem.empty()) return false;
    return std::all_of(record.fields.begin(), record.fields.end(), IsBlankValue);
}

bool MeansYes(const std::string& value) {
    const std::string upper = UpperAscii(CleanValue(value));
    return upper == "YES" || upper == "Y" || upper == "TRUE" || upper == "1" || upper == "X" || upper == "*";
}

const char* SeparatorName(char separator) {
    switch (separator) {
        case ';': return "semicolons";
        case '\t': return "TABs";
        default: return "commas";
    }
}

}  // namespace

ImportReading CsvImporter::Read(const std::string& bytes, const ImportLimits& limits,
                                const TransferProgress& progress, const std::atomic<bool>* cancel) const {
    ImportReading reading;
    if (bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0)
        return RefusedReading("The file is UTF-16 text; save it as CSV in UTF-8 (or Windows-1252) and import that.");
    const bool byteOrderMark = bytes.rfind("\xEF\xBB\xBF", 0) == 0;
    const std::size_t start = byteOrderMark ? 3 : 0;
    const bool utf8 = byteOrderMark || IsValidUtf8(bytes);
    const char separator = FindSeparator(bytes, start);
    CsvTokenizer tokenizer(bytes, start, separator, limits);

    // Cell text in the catalogue's code page; false (with the reason) for a
    // character it cannot hold.
    auto cellText = [&](const std::string& cell, const char* field, std::string& text, std::string& reason) {
        if (!utf8) {
            text = cell;
            return true;
        }
        std::string offending;
        if (CatalogueText(cell, text, offending)) return true;
        reason = offending + " in " + field;
        return false;
    };

    // A row with a borrower is a disc that is out (the loan columns our own
    // export writes). The disc comes in whatever becomes of its loan; a loan
    // that cannot be kept as it stands is left out with a note, never kept
    // with a date made up.
    auto readLoan = [&](const std::string& where, const std::string& borrower, const std::string& lent,
                        const std::string& due, const std::string& note) {
        ImportedLoan loan;
        std::string reason;
        const bool readable = cellText(borrower, "borrower", loan.borrower, reason);
        if (readable && CleanValue(loan.borrower).empty()) return;   // not lent
        if (!readable || !cellText(note, "loan note", loan.note, reason) ||
            !cellText(lent, "date lent", loan.loanDate, reason) || !cellText(due, "due date", loan.dueDate, reason)) {
            reading.notes.push_back(where + ": the loan left out (" + reason + ")");
            return;
        }
        loan.borrower = CleanValue(loan.borrower);
        loan.note = CleanValue(loan.note);
        for (auto [date, what] : {std::pair{&loan.loanDate, "date lent"}, std::pair{&loan.dueDate, "due date"}}) {
            *date = CleanValue(*date);
            if (!date->empty() && !ParseIsoDate(*date)) {
                reading.notes.push_back(where + ": the loan left out (the " + what + " \"" + xb::AnsiToUtf8(*date) +
                                        "\" is not a day written YYYY-MM-DD)");
                return;
            }
        }
        loan.disc = reading.discs.size() - 1;
        reading.loans.push_back(std::move(loan));
    };

    std::array<int, kColumnCount> columns = {0, 1, 2, -1, -1, -1, -1, -1};
    std::size_t row = 0;
    bool header = false;
    std::size_t leftOutColumns = 0;
    std::size_t rows = 0;
    std::size_t nextReport = 0;
    // Room for the rows the size allows (a row of three short texts takes
    // some 40 bytes), so that the list of a large file is not copied to
    // fresh memory as it grows; pages never filled cost nothing. No more
    // than half a million ahead of the rows.
    constexpr std::size_t kRowsAhead = 1 << 19;
    reading.discs.reserve(std::min({bytes.size() / 40, static_cast<std::size_t>(limits.rows), kRowsAhead}));
    xb::AdviseLargePages(reading.discs.data(), reading.discs.capacity() * sizeof(ImportedDisc));
    while (!tokenizer.AtEnd()) {
        if (cancel != nullptr && cancel->load()) {
            reading.cancelled = true;
            return reading;
        }
        if (progress && tokenizer.Offset() >= nextReport) {
            progress(tokenizer.Offset(), bytes.size());
            nextReport = tokenizer.Offset() + (1u << 18);
        }
        CsvRecord record = tokenizer.Next();
        ++row;
        const std::string where = "row " + std::to_string(row);
        if (row == 1 && record.problem.empty()) {
            std::array<int, kColumnCount> named;
            named.fill(-1);
            std::size_t known = 0;
            for (std::size_t i = 0; i < record.fields.size(); ++i) {
                const int column = KnownColumn(record.fields[i]);
                if (column < 0 || named[static_cast<std::size_t>(column)] >= 0) continue;
                named[static_cast<std::size_t>(column)] = static_cast<int>(i);
                ++known;
            }
            if (known > 0) {
                if (named[kTitle] < 0) return RefusedReading("The header row names no title column (Title or TITLE).");
                columns = named;
                header = true;
                leftOutColumns = record.fields.size() - known;
                continue;
            }
        }
        if (IsBlankRecord(record)) continue;
        if (++rows > limits.rows) return RefusedReading("The file holds more than " + std::to_string(limits.rows) + " rows.");
        if (!record.problem.empty()) {
            reading.refused.push_back({where, record.problem});
            continue;
        }
        static const std::string kNoCell;
        auto cell = [&](int column) -> const std::string& {
            return column >= 0 && static_cast<std::size_t>(column) < record.fields.size()
                       ? record.fields[static_cast<std::size_t>(column)]
                       : kNoCell;
        };
        std::string title, genre, location, reason;
        if (!cellText(cell(columns[kTitle]), "title", title, reason) ||
            !cellText(cell(columns[kGenre]), "genre", genre, reason) ||
            !cellText(cell(columns[kLocation]), "location", location, reason)) {
            reading.refused.push_back({where, reason});
            continue;
        }
        ImportedDisc disc;
        PutTitleAndGenre(disc, title, genre);
        disc.location = CleanValue(location);
        disc.marked = MeansYes(cell(columns[kMarked]));
        disc.where = where;
        reading.discs.push_back(std::move(disc));
        readLoan(where, cell(columns[kBorrower]), cell(columns[kLoanDate]), cell(columns[kDueDate]),
                 cell(columns[kLoanNote]));
    }
    if (progress) progress(bytes.size(), bytes.size());

    reading.description = std::string("CSV, ") + (utf8 ? "UTF-8" : "Windows-1252") +
                          (byteOrderMark ? " with byte-order mark" : "") + ", separated by " +
                          SeparatorName(separator) + (header ? ", header row" : ", no header row");
    if (!header) reading.description += " (title, genre, location)";
    if (leftOutColumns > 0)
        reading.notes.push_back(std::to_string(leftOutColumns) + " other column" +
                                  (leftOutColumns == 1 ? "" : "s") + " left out");
    return reading;
}

}  // namespace shelfmate
