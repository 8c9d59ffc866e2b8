// What an import does with the rows an importer read, and what an export
// takes from the catalogue.
//
// An import is planned first (PlanImport: no file is touched, the window
// shows the plan as its preview) and then applied as a whole
// (ApplyImport): the new catalogue is built beside the old one under a
// temporary name, made durable and renamed over "reelbook.dbf", so that a
// failure or a kill leaves the old catalogue or the new one, never a mix.
//
// The rules of the plan:
// - Locations lose the blanks around them, are normalised as the handheld
//   import normalises them ("A5" -> "A05") and written in capitals. A
//   location longer than the field (12) refuses the row; a title too.
// - Merge (the default): a row whose title (without regard to case) and
//   location equal those of a disc not marked for deletion is already
//   there; a row without a location is already there when such a disc has
//   its title. Other rows are added after the catalogue's discs.
// - Replace: the catalogue is emptied first, after keeping it whole as
//   "reelbook.bak"; every row is added. A file that adds nothing leaves
//   the catalogue as it is.
// - A row without a location gets the next free slot: from New Disk's
//   proposal on (the slot after the highest location), or from slot 01 of
//   the box chosen; a full box goes on in the next box letter. A slot is
//   free when no disc (not marked for deletion) and no other row names it.
//   Past box Z the row is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue.h"
#include "text_file.h"
#include "translators.h"

namespace shelfmate {

enum class ImportAction { Merge, Replace };

struct ImportOptions {
    ImportAction action = ImportAction::Merge;
    // 'A'..'Z': rows without a location fill the free slots of this box
    // (then of the next ones); 0: from New Disk's proposal on.
    char box = 0;
    // The caller hands ApplyImport a place for loans; otherwise the file's
    // loans are left out (and the plan says so).
    bool keepLoans = false;
};

enum class PlannedState { Add, AlreadyThere, Refused };

struct PlannedDisc {
    std::string title;      // ANSI, as it will be stored
    std::string genre;
    std::string location;   // normalised, capitals; the slot given when slotGiven
    bool marked = false;
    bool slotGiven = false;
    bool titleCut = false;
    bool genreCut = false;
    PlannedState state = PlannedState::Add;
    std::string where;      // "row 57"
    std::string reason;     // why it is refused (UTF-8)
};

struct PlannedLoan {
    std::size_t disc = 0;   // index into ImportPlan::discs (a disc to add)
    std::string borrower, loanDate, dueDate, note;
};

struct ImportPlan {
    ImportAction action = ImportAction::Merge;
    std::vector<PlannedDisc> discs;         // the file's rows in file order (refused ones too)
    std::vector<PlannedLoan> loans;         // of the discs to add
    std::size_t added = 0;
    std::size_t alreadyThere = 0;
    std::size_t titlesCut = 0;              // among the discs to add
    std::size_t genresCut = 0;
    std::size_t slotsGiven = 0;
    std::vector<RefusedRow> refused;        // the reader's and the plan's, in file order
    std::vector<std::string> notes;       // the reader's notes and the plan's

    // What the plan will do: "212 to add, 8 already there, 3 titles cut,
    // 1 refused: row 57 (ő in title)" (UTF-8).
    std::string Summary() const;
    // What the import did: "212 added, ...", the loans counted as kept.
    std::string Summary(const struct ImportOutcome& done) const;

private:
    std::string Summary(const ImportOutcome& outcome, bool done) const;
};

// What ApplyImport did beyond the plan.
struct ImportOutcome {
    std::size_t loansKept = 0;
    std::vector<std::string> notes;   // loans the loans table refused, and why (UTF-8)
};

// The catalogue's discs (in record-number order when `order` is null) and,
// when `loans` is given, the open loans. Order, position and views are
// restored.
struct TransferLoans;
ExportCatalogue ReadCatalogue(Catalogue& catalogue, const SearchType* order = nullptr,
                              TransferLoans* loans = nullptr);

// `existing`: the catalogue as ReadCatalogue gives it (ignored by Replace).
ImportPlan PlanImport(const ExportCatalogue& existing, const ImportReading& reading, const ImportOptions& options);
// The same plan, taking the reading's texts rather than copying them.
ImportPlan PlanImport(const ExportCatalogue& existing, ImportReading&& reading, const ImportOptions& options);

// The loans the translators carry in and out. The catalogue keeps its
// loans in a table of their own (transfer_loans.h); this is where the
// translators meet it.
struct TransferLoans {
    virtual ~TransferLoans() = default;
    // The open loans of discs in the catalogue, by their record numbers.
    virtual std::vector<ExportLoan> OpenLoans() = 0;
    // After the catalogue was rewritten and loaded again: `loans` (record
    // numbers of the new catalogue) are added. Returns a note (UTF-8) for
    // each loan that could not be kept.
    virtual std::vector<std::string> AfterImport(ImportAction action, const std::vector<ExportLoan>& loans) = 0;
};

// The import is written and renamed into place, but the catalogue could
// not be loaded again afterwards (its indexes are rebuilt at the next start).
class EImportedButNotReloaded : public EOutputError {
public:
    using EOutputError::EOutputError;
};

// Writes the plan into the catalogue, all or nothing, and loads it again
// (both indexes rebuilt, the lists refilled). A plan that adds nothing
// changes nothing (a replace included). A replace keeps the catalogue as
// "reelbook.bak" first, unless the catalogue is empty. Throws EOutputError (the
// files could not be written; the catalogue is as it was) or the engine's
// error; EImportedButNotReloaded after the rename. `loans` null: the plan's loans are not kept. `progress` counts
// the discs written.
ImportOutcome ApplyImport(Catalogue& catalogue, const ImportPlan& plan, TransferLoans* loans = nullptr,
                          const TransferProgress& progress = {});

// Writes an export's bytes to `path` whole (temporary beside it, synced,
// renamed over it). The catalogue itself, its indexes and its backup are
// refused as targets (EOutputError), as is a path that names a folder.
void WriteExportFile(Catalogue& catalogue, const std::string& path, const std::string& bytes);

}  // namespace shelfmate
