#include "transfer_apply.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>

#include "box_map.h"
#include "catalogue_backup.h"
#include "bytefile.h"
#include "dbf4.h"
#include "durable_files.h"
#include "engine_guards.h"
#include "handheld_import.h"
#include "loans.h"
#include "locations.h"
#include "system_calls.h"
#include "text_file.h"
#include "work_memory.h"
#include "xbase.h"

namespace shelfmate {

namespace {

std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string TrimRight(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

// How the plan and the merge rule see a location.
std::string PlannedLocation(const std::string& location) {
    // Nearly every location is a box letter and its digits ("a5", "B12"),
    // which cleaning leaves as they are: read at once.
    const std::size_t size = location.size();
    const char box = size > 0 ? location[0] : '\0';
    if (size >= 2 && size <= 4 && ((box >= 'A' && box <= 'Z') || (box >= 'a' && box <= 'z')) &&
        std::all_of(location.begin() + 1, location.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const char upper = box >= 'a' ? static_cast<char>(box - 'a' + 'A') : box;
        // One digit but 0 takes a 0 before it, as NormaliseLocation does.
        if (size == 2 && location[1] != '0') return std::string{upper, '0', location[1]};
        std::string planned = location;
        planned[0] = upper;
        return planned;
    }
    return UpperAscii(NormaliseLocation(CleanValue(location)));
}

std::string Counted(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Which slots are taken, as the box map shows them, kept as bits: the plan
// asks only whether a box is named, how many slots it has and whether a
// slot holds a disc not marked for deletion.
class TakenSlots {
public:
    void Add(const std::string& location, bool deleted) {
        const LocationReading reading = ReadLocation(location);
        if (!reading.readable) return;
        BoxSlots& box = boxes_[static_cast<std::size_t>(reading.box - 'A')];
        box.named = true;
        Claim(box, reading.slot, deleted);
        for (int n : reading.furtherSlots) Claim(box, n, deleted);
    }
    bool Named(char box) const { return boxes_[static_cast<std::size_t>(box - 'A')].named; }
    // A box holds 100 slots when any location names one above 80.
    int SlotCount(char box) const {
        return boxes_[static_cast<std::size_t>(box - 'A')].large ? kLargeBoxSlots : kSmallBoxSlots;
    }
    bool Taken(char box, int slot) const {
        return boxes_[static_cast<std::size_t>(box - 'A')].taken.test(static_cast<std::size_t>(slot));
    }

private:
    struct BoxSlots {
        bool named = false;
        bool large = false;
        std::bitset<kLargeBoxSlots + 1> taken;
    };
    static void Claim(BoxSlots& box, int slot, bool deleted) {
        if (slot > kSmallBoxSlots) box.large = true;
        if (!deleted) box.taken.set(static_cast<std::size_t>(slot));
    }
    std::array<BoxSlots, 26> boxes_{};
};

// Free slots handed out in order: from a box and slot on, box after box.
// The giver only moves forward, so that no slot is given twice.
class SlotGiver {
public:
    SlotGiver(const TakenSlots& slots, char box, int slot) : slots_(slots), box_(box), slot_(slot) {}

    // The next free slot's name, or "" past box Z.
    std::string Next() {
        while (box_ >= 'A' && box_ <= 'Z') {
            const bool named = slots_.Named(box_);
            const int count = named ? slots_.SlotCount(box_) : kSmallBoxSlots;
            for (; slot_ <= count; ++slot_) {
                if (named && slots_.Taken(box_, slot_)) continue;
                return SlotName(box_, slot_++);
            }
            ++box_;
            slot_ = 1;
        }
        return std::string();
    }

private:
    const TakenSlots& slots_;
    char box_;
    int slot_;
};

// ---- Files --------------------------------------------------------------------------

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
    throw EOutputError(what + " \"" + path + "\". " + std::strerror(error));
}

// A temporary file of ours that is removed unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target) {
        xb::RemoveStaleTemporaries(target);
        if (xb::CreateTemporaryBeside(target, path_, fd_) != xb::kFileOk) Fail("Cannot create file", target, errno);
    }
    ~TemporaryFile() {
        CloseDescriptor();
        if (!path_.empty()) xb::Sys().unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& Path() const { return path_; }
    int Descriptor() const { return fd_; }
    int CloseDescriptor() {
        const int result = fd_ >= 0 ? xb::Sys().close(fd_) : 0;
        fd_ = -1;
        return result;
    }
    // Renames it over `target` and syncs the folder.
    void RenameOver(const std::string& target) {
        if (xb::ReplaceFile(path_, target) != xb::kFileOk) Fail("Cannot replace file", target, errno);
        path_.clear();
    }

private:
    std::string path_;
    int fd_ = -1;
};

// Copies the file at `from` into the open descriptor `to`, in blocks, and
// gives `to` the permissions of `from` (a catalogue kept private stays so).
void CopyInto(const std::string& from, int to, const std::string& toName) {
    const int in = xb::Sys().open(from.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (in < 0) Fail("Cannot read file", from, errno);
    struct stat info {};
    if (::fstat(in, &info) == 0) ::fchmod(to, info.st_mode & 07777);
    std::vector<char> block(1 << 20);
    off_t at = 0;
    for (;;) {
        const ssize_t got = xb::Sys().pread(in, block.data(), block.size(), at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            xb::Sys().close(in);
            Fail("Cannot read file", from, error);
        }
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = xb::Sys().pwrite(to, block.data() + done, static_cast<std::size_t>(got - done), at + done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                const int error = put == 0 ? EIO : errno;
                xb::Sys().close(in);
                Fail("Cannot write file", toName, error);
            }
            done += put;
        }
        at += got;
    }
    xb::Sys().close(in);
}

xb::WorkArea* AreaOf(tz::TTzFileDataSet& table) {
    const int number = table.CurrentArea();
    if (!table.Active() || number < 1 || number > xb::kAreaSlots) return nullptr;
    return xb::Engine().areas[static_cast<std::size_t>(number)].get();
}

// Where the catalogue's three fields are in its records.
struct RecordFields {
    const xb::FieldDescriptor* title = nullptr;
    const xb::FieldDescriptor* genre = nullptr;
    const xb::FieldDescriptor* location = nullptr;
};

RecordFields FindRecordFields(const xb::WorkArea& area) {
    RecordFields found;
    for (const xb::FieldDescriptor& f : area.fields) {
        if (f.type != 'C' || f.offset < 1 || f.offset + f.length > area.recordLength) continue;
        if (f.name == "TITLE") found.title = &f;
        if (f.name == "GENRE") found.genre = &f;
        if (f.name == "LOCATION") found.location = &f;
    }
    return found;
}

}  // namespace

// ---- Summary ------------------------------------------------------------------------

std::string ImportPlan::Summary() const {
    ImportOutcome planned;
    planned.loansKept = loans.size();
    return Summary(planned, false);
}

std::string ImportPlan::Summary(const ImportOutcome& done) const { return Summary(done, true); }

std::string ImportPlan::Summary(const ImportOutcome& outcome, bool done) const {
    std::string text = std::to_string(added) + (done ? " added" : " to add");
    if (alreadyThere > 0) text += ", " + std::to_string(alreadyThere) + " already there";
    if (titlesCut > 0) text += ", " + Counted(titlesCut, "title cut", "titles cut");
    if (genresCut > 0) text += ", " + Counted(genresCut, "genre cut", "genres cut");
    if (slotsGiven > 0) text += ", " + Counted(slotsGiven, "free slot given", "free slots given");
    if (outcome.loansKept > 0) text += ", " + Counted(outcome.loansKept, "loan", "loans");
    if (!refused.empty()) {
        // The first few by name; the window's preview lists them all.
        constexpr std::size_t kNamed = 5;
        text += ", " + std::to_string(refused.size()) + " refused: ";
        for (std::size_t i = 0; i < refused.size() && i < kNamed; ++i)
            text += (i ? ", " : "") + refused[i].where + " (" + refused[i].reason + ")";
        if (refused.size() > kNamed) text += ", ...";
    }
    return text;
}

// ---- Reading the catalogue -------------------------------------------------------------

ExportCatalogue ReadCatalogue(Catalogue& catalogue, const SearchType* order, TransferLoans* loans) {
    ExportCatalogue result;
    tz::TTzDbf& table = catalogue.Table();
    if (loans != nullptr) result.loans = loans->OpenLoans();
    if (order == nullptr) {
        // One pass over the file in record order, as the box map reads it.
        xb::WorkArea* area = AreaOf(table);
        if (area == nullptr || area->virtualFile || !area->file.IsOpen()) return result;
        const RecordFields fields = FindRecordFields(*area);
        auto text = [](const uint8_t* record, const xb::FieldDescriptor* field) {
            if (field == nullptr) return std::string();
            const char* start = reinterpret_cast<const char*>(record + field->offset);
            return TrimRight(std::string(start, strnlen(start, field->length)));
        };
        xb::ScanDbfRecords(*area, [&](int32_t n, const uint8_t* record) {
            result.discs.push_back({n, text(record, fields.title), text(record, fields.genre),
                                    text(record, fields.location), record[0] == '*'});
        });
        return result;
    }
    // The walk in the order asked for; order, position and views come back.
    const int32_t record = table.RecNo();
    const int savedOrder = table.CurrentOrder();
    table.DisableControls();
    try {
        catalogue.SetSearchType(*order);
        table.GoTop();
        while (!table.dEOF()) {
            result.discs.push_back({table.RecNo(), TrimRight(catalogue.Title().AsString()),
                                    TrimRight(catalogue.Genre().AsString()),
                                    TrimRight(catalogue.Location().AsString()), table.ActiveDeleted()});
            table.Skip(1);
        }
    } catch (...) {
        table.SetOrderTo(savedOrder);
        if (record > 0) table.Go(record);
        table.EnableControls();
        throw;
    }
    table.SetOrderTo(savedOrder);
    if (record > 0) table.Go(record);
    table.EnableControls();
    return result;
}

// ---- The plan --------------------------------------------------------------------------

namespace {

// The plan from `reading`: a const reading is copied from, another one
// has its texts moved into the plan (std::move of a const value copies).
template <typename Reading>
ImportPlan Plan(const ExportCatalogue& existing, Reading& reading, const ImportOptions& options) {
    ImportPlan plan;
    plan.action = options.action;
    plan.notes = std::move(reading.notes);
    const bool merge = options.action == ImportAction::Merge;

    // What is there already: (title, location) and titles of the discs
    // not marked for deletion, both without regard to case.
    std::set<std::pair<std::string, std::string>> present;
    std::set<std::string> presentTitles;
    TakenSlots slots;
    std::string highest;
    if (merge) {
        for (const ExportDisc& disc : existing.discs) {
            const std::string location = TrimRight(disc.location);
            slots.Add(location, disc.marked);
            highest = std::max(highest, UpperAscii(location));
            if (disc.marked) continue;
            present.insert({UpperAscii(disc.title), PlannedLocation(location)});
            presentTitles.insert(UpperAscii(disc.title));
        }
    }

    std::vector<RefusedRow> planRefused;
    plan.discs.reserve(reading.discs.size());
    xb::AdviseLargePages(plan.discs.data(), plan.discs.capacity() * sizeof(PlannedDisc));
    for (auto& in : reading.discs) {
        plan.discs.emplace_back();
        PlannedDisc& disc = plan.discs.back();
        disc.title = std::move(in.title);
        disc.genre = std::move(in.genre);
        disc.location = PlannedLocation(in.location);
        disc.marked = in.marked;
        disc.titleCut = in.titleCut;
        disc.genreCut = in.genreCut;
        disc.where = std::move(in.where);
        if (disc.title.empty()) {
            disc.state = PlannedState::Refused;
            disc.reason = "no title";
        } else if (disc.location.size() > kLocationWidth) {
            disc.state = PlannedState::Refused;
            disc.reason = "location longer than " + std::to_string(kLocationWidth) + " characters";
        } else if (merge && !presentTitles.empty() && (disc.location.empty() ? presentTitles.count(UpperAscii(disc.title)) > 0
                                                    : present.count({UpperAscii(disc.title), disc.location}) > 0)) {
            disc.state = PlannedState::AlreadyThere;
        } else if (!disc.location.empty()) {
            slots.Add(disc.location, disc.marked);
            if (disc.location > highest) highest = disc.location;
        }
    }

    // Free slots for the discs without a location.
    char box = 'A';
    int slot = 1;
    if (options.box >= 'A' && options.box <= 'Z') {
        box = options.box;
    } else {
        const std::string proposal = NextLocationAfter(highest);
        if (proposal.size() >= 2 && proposal[0] >= 'A' && proposal[0] <= 'Z') {
            box = proposal[0];
            slot = std::max(1, LocationSlotNumber(proposal));
        }
    }
    SlotGiver giver(slots, box, slot);
    for (PlannedDisc& disc : plan.discs) {
        if (disc.state != PlannedState::Add || !disc.location.empty()) continue;
        disc.location = giver.Next();
        if (disc.location.empty()) {
            disc.state = PlannedState::Refused;
            disc.reason = "no free slot left in boxes " + std::string(1, box) + " to Z";
        } else {
            disc.slotGiven = true;
        }
    }

    // Counts, and the refusals of the reader and of the plan in file order
    // (the reader names its rows "row N" or "entry N" in increasing order).
    auto number = [](const std::string& where) {
        const auto blank = where.rfind(' ');
        return blank == std::string::npos ? 0ull : std::strtoull(where.c_str() + blank + 1, nullptr, 10);
    };
    for (const PlannedDisc& disc : plan.discs) {
        switch (disc.state) {
            case PlannedState::Add:
                ++plan.added;
                plan.titlesCut += disc.titleCut;
                plan.genresCut += disc.genreCut;
                plan.slotsGiven += disc.slotGiven;
                break;
            case PlannedState::AlreadyThere: ++plan.alreadyThere; break;
            case PlannedState::Refused: planRefused.push_back({disc.where, disc.reason}); break;
        }
    }
    std::merge(std::make_move_iterator(reading.refused.begin()), std::make_move_iterator(reading.refused.end()),
               std::make_move_iterator(planRefused.begin()), std::make_move_iterator(planRefused.end()),
               std::back_inserter(plan.refused),
               [&](const RefusedRow& a, const RefusedRow& b) { return number(a.where) < number(b.where); });

    if (!options.keepLoans) {
        if (!reading.loans.empty())
            plan.notes.push_back(Counted(reading.loans.size(), "loan", "loans") +
                                   " left out: this catalogue keeps no loans");
        return plan;
    }
    std::size_t loansOfOthers = 0;
    for (auto& loan : reading.loans) {
        if (loan.disc >= plan.discs.size() || plan.discs[loan.disc].state != PlannedState::Add) {
            ++loansOfOthers;
            continue;
        }
        plan.loans.push_back({loan.disc, std::move(loan.borrower), std::move(loan.loanDate), std::move(loan.dueDate),
                              std::move(loan.note)});
    }
    if (loansOfOthers > 0)
        plan.notes.push_back(Counted(loansOfOthers, "loan", "loans") +
                               " of discs already there or refused: left as the catalogue has them");
    return plan;
}

}  // namespace

ImportPlan PlanImport(const ExportCatalogue& existing, const ImportReading& reading, const ImportOptions& options) {
    return Plan(existing, reading, options);
}

ImportPlan PlanImport(const ExportCatalogue& existing, ImportReading&& reading, const ImportOptions& options) {
    return Plan(existing, reading, options);
}

// ---- Applying it -----------------------------------------------------------------------

ImportOutcome ApplyImport(Catalogue& catalogue, const ImportPlan& plan, TransferLoans* loans,
                          const TransferProgress& progress) {
    ImportOutcome outcome;
    // Nothing to add changes nothing, also for a replace: a file whose rows
    // were all refused never empties the catalogue.
    if (plan.added == 0) return outcome;
    tz::TTzDbf& table = catalogue.Table();
    if (!table.Active()) catalogue.Load();
    // Engine failures come back as exceptions, so that the temporary
    // table is removed and the catalogue stays as it was.
    const xb::ErrorExceptionsGuard exceptions(true);
    const xb::ErrorTrapGuard trap(true);
    table.Cancel();
    table.FlushToDisk();
    xb::WorkArea* catalogueArea = AreaOf(table);
    if (catalogueArea == nullptr) throw EOutputError("The catalogue is not open.");
    const std::string path = catalogueArea->fileName;
    const bool replace = plan.action == ImportAction::Replace;
    const int32_t firstNew = (replace ? 0 : table.RecCount()) + 1;

    // The new catalogue beside the old one: the old file's bytes (header
    // and code page as they are), emptied for a replace, the new discs
    // appended, all of it on the disk before it takes the old one's name.
    TemporaryFile next(path);
    CopyInto(path, next.Descriptor(), next.Path());
    if (next.CloseDescriptor() != 0) Fail("Cannot write file", next.Path(), errno);
    std::vector<ExportLoan> newLoans;
    {
        const xb::CurrentAreaGuard keepArea;
        const xb::SwitchGuard<bool> language(xb::Engine().ansiTables, table.TableLanguage == tz::tlAnsi);
        const xb::SwitchGuard<bool> noWriteThrough(xb::Engine().writeThrough, false);
        xb::Select(0);
        xb::USE(next.Path() + " ALIAS IMPORTING EXCLUSIVE");
        // Also where a caller's error hook keeps failures from throwing.
        auto check = [&] {
            if (xb::ErrorCode() != 0) throw EOutputError("Cannot write file \"" + next.Path() + "\". " + xb::LastMessage());
        };
        check();
        try {
            if (replace) xb::Zap();
            check();
            const int title = xb::FieldNo("TITLE");
            const int genre = xb::FieldNo("GENRE");
            const int location = xb::FieldNo("LOCATION");
            if (title == 0 || genre == 0 || location == 0)
                throw EOutputError("\"" + path + "\" is not the catalogue: it lacks TITLE, GENRE or LOCATION.");
            std::vector<int32_t> recordOf(plan.discs.size(), 0);
            int32_t n = firstNew;
            std::size_t written = 0;
            for (std::size_t i = 0; i < plan.discs.size(); ++i) {
                const PlannedDisc& disc = plan.discs[i];
                if (disc.state != PlannedState::Add) continue;
                xb::ClearRecord();
                xb::SetFieldText(title, disc.title);
                xb::SetFieldText(genre, disc.genre);
                xb::SetFieldText(location, disc.location);
                xb::Append();
                if (disc.marked) xb::DeleteRec();
                check();
                recordOf[i] = n++;
                if (progress && (++written % 4096 == 0)) progress(written, plan.added);
            }
            xb::FlushDbf(*xb::CurrentArea(), true);
            check();
            xb::CloseArea();
            check();
            for (const PlannedLoan& loan : plan.loans)
                newLoans.push_back({recordOf[loan.disc], loan.borrower, loan.loanDate, loan.dueDate, loan.note});
        } catch (...) {
            xb::CloseArea();
            throw;
        }
    }
    if (progress) progress(plan.added, plan.added);

    // The old catalogue whole and durable as the backup before a replace
    // takes its place; then the new file takes the catalogue's name.
    // An empty catalogue leaves an older backup alone: replacing twice
    // cannot lose the discs the backup holds.
    if (replace) BackUpCatalogue(table);
    table.Close();
    try {
        next.RenameOver(path);
    } catch (...) {
        catalogue.Load();
        throw;
    }
    // From here on the import is saved; a failure to open it again is not
    // a failed import, and says so.
    try {
        catalogue.Load();
    } catch (const std::exception& error) {
        throw EImportedButNotReloaded(std::string("The discs are imported and saved, but the catalogue could not be opened "
                                       "again; the next start rebuilds its indexes. ") + error.what());
    }
    if (loans != nullptr && !newLoans.empty()) {
        outcome.notes = loans->AfterImport(plan.action, newLoans);
        outcome.loansKept = newLoans.size() - std::min(newLoans.size(), outcome.notes.size());
    }
    return outcome;
}

// ---- Exports ----------------------------------------------------------------------------

void WriteExportFile(Catalogue& catalogue, const std::string& path, const std::string& bytes) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::is_directory(path, error)) throw EOutputError("\"" + path + "\" is a folder, not a file.");
    // The catalogue's own files are never an export's target.
    xb::WorkArea* area = AreaOf(catalogue.Table());
    const fs::path catalogueFile = area != nullptr ? fs::path(area->fileName) : fs::path(kCatalogueFile);
    const fs::path folder = fs::weakly_canonical(fs::absolute(catalogueFile, error).parent_path(), error);
    const fs::path target = fs::weakly_canonical(fs::absolute(path, error), error);
    for (const char* name : {kCatalogueFile, kTitleIndexFile, kLocationIndexFile, kCatalogueBackupFile, kLoansFile}) {
        const fs::path own = folder / (std::string(name) == kCatalogueFile ? catalogueFile.filename() : fs::path(name));
        if (target == own || (fs::exists(target, error) && fs::equivalent(target, own, error)))
            throw EOutputError("\"" + path + "\" is one of the catalogue's own files; choose another name.");
    }
    // Also a file the program holds open, as the lists refuse it.
    std::vector<std::string> protectedFiles = CatalogueFiles(catalogueFile.string());
    protectedFiles.push_back((folder / kLoansFile).string());
    RefuseProtectedTarget(path, protectedFiles);
    xb::RemoveStaleTemporaries(path);
    if (xb::WriteFileAtomically(path, bytes.data(), bytes.size()) != xb::kFileOk)
        Fail("Cannot create file", path, errno);
}

}  // namespace shelfmate
