// Moving a catalogue in and out of other programs: one importer and one
// exporter per file format, behind the two small interfaces below.
//
// An importer turns the bytes of a file into rows (title, genre, location),
// the loans that point at them and an account of what it met; it never
// touches the catalogue. The apply step (transfer_apply.h) decides what
// becomes of the rows. An exporter turns the catalogue's rows (and its open
// loans) into the bytes of a file; the caller writes them.
//
// Catalogue text is ANSI bytes (Windows-1252) as everywhere in the
// commands; the messages of an import (why a row or a file was refused,
// what was left out) are UTF-8, since they may quote a character that the
// catalogue's code page cannot hold.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace shelfmate {

// The widths of the catalogue's fields.
inline constexpr std::size_t kTitleWidth = 50;
inline constexpr std::size_t kGenreWidth = 30;
inline constexpr std::size_t kLocationWidth = 12;

// What a reader may take from a file at most. Every file is read whole
// into memory, so the file size bounds the rest; the other limits keep a
// damaged or hostile file from making any one piece huge.
struct ImportLimits {
    std::uint64_t fileBytes = 256ull << 20;
    std::size_t rows = 2000000;
    std::size_t recordBytes = 1 << 20;   // one CSV record, quoted line breaks included
    std::size_t fieldBytes = 64 << 10;   // one CSV field, one XML text
    std::size_t columns = 1000;
    std::size_t zipEntries = 10000;
    std::uint64_t zipEntryBytes = 256ull << 20;   // the collection, uncompressed
    std::uint64_t zipRatio = 200;                 // uncompressed : compressed
    int xmlDepth = 64;
};

// One disc as a file gives it: the text as read (ANSI, blanks around it
// removed, cut to the field's width), the location not yet normalised.
struct ImportedDisc {
    std::string title;
    std::string genre;
    std::string location;
    bool marked = false;      // marked for deletion (our own CSV says so)
    bool titleCut = false;    // longer than the field in the file
    bool genreCut = false;
    std::string where;        // "row 57", "entry 12": how a message names it
};

// A loan of an imported disc. Dates are "YYYY-MM-DD" or empty.
struct ImportedLoan {
    std::size_t disc = 0;     // index into ImportReading::discs
    std::string borrower;     // ANSI
    std::string loanDate;
    std::string dueDate;
    std::string note;         // ANSI
};

struct RefusedRow {
    std::string where;        // "row 57"
    std::string reason;       // "ő in title" (UTF-8)
    bool operator==(const RefusedRow&) const = default;
};

// What an importer read.
struct ImportReading {
    // Not empty: the file is refused as a whole (UTF-8); nothing else counts.
    std::string error;
    std::vector<ImportedDisc> discs;
    std::vector<ImportedLoan> loans;
    std::vector<RefusedRow> refused;
    // What was read but has no place in the catalogue, one line each
    // ("34 other fields left out", "1 cover left out"), UTF-8.
    std::vector<std::string> notes;
    // How the file was read, for the dialog: "CSV, UTF-8, separator ';', header row".
    std::string description;
    bool cancelled = false;
};

// done of total (bytes or rows); called now and then, not for every row.
using TransferProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

class Importer {
public:
    virtual ~Importer() = default;
    // `cancel` (may be null) is polled between rows; when it turns true the
    // reading stops with `cancelled` set.
    virtual ImportReading Read(const std::string& bytes, const ImportLimits& limits,
                               const TransferProgress& progress = {},
                               const std::atomic<bool>* cancel = nullptr) const = 0;
};

// Reads `path` whole (refused when larger than limits.fileBytes) and hands
// it to the importer. A file that cannot be read is refused with the
// system's reason.
ImportReading ReadImportFile(const Importer& importer, const std::string& path, const ImportLimits& limits,
                             const TransferProgress& progress = {}, const std::atomic<bool>* cancel = nullptr);

// One disc as an exporter gets it: ANSI, trailing blanks removed.
struct ExportDisc {
    std::int32_t record = 0;
    std::string title;
    std::string genre;
    std::string location;
    bool marked = false;
};

struct ExportLoan {
    std::int32_t record = 0;   // the disc's record number
    std::string borrower;      // ANSI
    std::string loanDate;      // "YYYY-MM-DD" or empty
    std::string dueDate;
    std::string note;          // ANSI
};

// The catalogue as the exporters see it: the discs in the order chosen,
// the open loans.
struct ExportCatalogue {
    std::vector<ExportDisc> discs;
    std::vector<ExportLoan> loans;
};

struct ExportOptions {
    bool byteOrderMark = false;   // CSV: a UTF-8 byte-order mark first
};

class Exporter {
public:
    virtual ~Exporter() = default;
    // The whole file; nothing is written.
    virtual std::string Write(const ExportCatalogue& catalogue, const ExportOptions& options) const = 0;
};

// ---- Text helpers shared by the translators -----------------------------------

// UTF-8 to the catalogue's code page. False when a character cannot be
// held; `offending` is then that character (UTF-8). Invalid UTF-8 gives
// false with U+FFFD as the offender.
bool CatalogueText(const std::string& utf8, std::string& ansi, std::string& offending);

// Blanks (and control characters) around the text removed; control
// characters inside it (a line break in a quoted cell, a TAB) each become
// one blank, so that a value stays on one line in every export.
std::string CleanValue(const std::string& ansi);

// True when CleanValue would leave nothing of the text.
bool IsBlankValue(const std::string& text);

// Title and genre as the catalogue keeps them: CleanValue, then cut to the
// field's width; the disc says what was cut.
void PutTitleAndGenre(ImportedDisc& disc, const std::string& title, const std::string& genre);

// "256 MB", "5 bytes": a size in a message.
std::string SizeText(std::uint64_t bytes);

// A reading that refuses the file with `why`.
ImportReading RefusedReading(const std::string& why);

// True when the bytes are valid UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(const std::string& bytes);

}  // namespace shelfmate
