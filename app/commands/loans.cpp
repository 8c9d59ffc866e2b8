/*
 * Keeps the loans of catalogue discs in their own dBase table and mirrors every record of it in
 * memory. Open reads the file once through ReadAll into loans_, and Rebuild indexes the open,
 * linked loans by catalogue record in byDisc_. Lend, Return and ReturnLoan check their input,
 * write one record through WriteLoan and only then change loans_ and byDisc_, so memory follows
 * the disk. EnsureTable creates the table on first use through a temporary file renamed into place
 * and checks its fields. Any failure is kept in problem_ and problemCode_, which make the object
 * unavailable until the next Open.
 */
#include "loans.h"
#include "loans_internal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>

#include "dataset_fields.h"
#include "dbf4.h"
#include "durable_files.h"
#include "engine_state.h"
#include "system_calls.h"
#include "xbase.h"

namespace shelfmate {

using namespace loans_detail;

namespace {

// The widths of BORROWER and NOTE in LoanFields; CheckLoanText refuses longer text instead of
// letting the field cut it.
constexpr std::size_t kBorrowerWidth = 40;
constexpr std::size_t kNoteWidth = 100;

// The table's fields, as the table component creates them.
const std::vector<std::string>& LoanFields() {
    // Each entry is name, type, width and decimals. DISC is the one field missing from kRequired,
    // so a table without it still opens.
    static const std::vector<std::string> fields = {
        "title, C, 50, 0", "location, C, 12, 0", "borrower, C, 40, 0", "lent, D, 8, 0",
        "due, D, 8, 0",    "returned, D, 8, 0",  "note, C, 100, 0",     "disc, N, 9, 0",
    };
    return fields;
}

struct RequiredField {
    const char* name;
    char type;
};
// The fields a table must have for EnsureTable to accept it. ReadAll uses this order as indexes,
// TITLE 0 through NOTE 6, so its text and date calls must stay in step with it.
constexpr RequiredField kRequired[] = {{"TITLE", 'C'}, {"LOCATION", 'C'}, {"BORROWER", 'C'}, {"LENT", 'D'},
                                       {"DUE", 'D'},   {"RETURNED", 'D'}, {"NOTE", 'C'}};

// The only years ValidDay accepts; a date outside them is refused when typed and reads as blank
// when stored.
constexpr int kFirstYear = 1900;
constexpr int kLastYear = 2199;

// Uses the Gregorian leap rule: 2000 is a leap year (divisible by 400), while 1900 and 2100 are
// not. So February 29 is refused in 1900 and accepted in 2000. Day 0 fails, so a blank LoanDate
// never passes.
bool ValidDay(int year, int month, int day) {
    if (year < kFirstYear || year > kLastYear || month < 1 || month > 12 || day < 1) return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

long Julian(const LoanDate& date) { return xb::JulianFromYmd(date.year, date.month, date.day); }

// A Julian number the engine cannot turn into a day gives a blank date, so AddDays can yield a
// blank.
LoanDate FromJulian(long julian) {
    LoanDate date;
    if (!xb::YmdFromJulian(julian, &date.year, &date.month, &date.day)) return {};
    return date;
}

// A date field as stored: "YYYYMMDD" or blanks. Anything else another
// program may have written reads as no date.
LoanDate StoredDate(const char* bytes) {
    // Reads exactly eight bytes, so `bytes` must point at a field at least eight bytes long;
    // ReadAll ignores shorter date fields. A blank field fails on its first byte and a day such as
    // the 30th of February fails ValidDay; both give a blank date.
    int value[3] = {0, 0, 0};
    const int widths[3] = {4, 2, 2};
    const char* p = bytes;
    for (int part = 0; part < 3; ++part) {
        for (int i = 0; i < widths[part]; ++i, ++p) {
            if (*p < '0' || *p > '9') return {};
            value[part] = value[part] * 10 + (*p - '0');
        }
    }
    if (!ValidDay(value[0], value[1], value[2])) return {};
    return {value[0], value[1], value[2]};
}

std::string TrimBlanks(const std::string& text) {
    // Only spaces are stripped, not tabs; text made only of spaces gives an empty string.
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}


std::string DiscName(int32_t disc, const std::string& title, const std::string& location) {
    // Disc 12 titled "Alien" at "B3" gives "disc 12 (Alien, B3)"; an empty location drops the
    // comma part.
    return "disc " + std::to_string(disc) + " (" + title + (location.empty() ? "" : ", " + location) + ")";
}

// The engine's error, raised in exception mode, as one line.
std::string EngineMessage(const std::string& what) {
    // Only the first CRLF, between the engine's numbered heading and its message, becomes ": ".
    std::string text = what;
    const auto lineBreak = text.find("\r\n");
    if (lineBreak != std::string::npos) text.replace(lineBreak, 2, ": ");
    return text;
}

void SetDate(dataset::TField& field, const LoanDate& date) {
    if (date.Blank()) {
        field.Clear();
        return;
    }
    // SetAsDateTime takes days counted from 1899-12-30, so 1900-01-01 is stored as 2.0. A blank
    // date clears the field instead, and StoredDate reads those blanks back as blank.
    field.SetAsDateTime(static_cast<double>(Julian(date) - xb::JulianFromYmd(1899, 12, 30)));
}

}  // namespace

// ---- Dates ------------------------------------------------------------------------

std::string LoanDate::Iso() const {
    if (Blank()) return {};
    char text[16];
    // The modulo keeps each number within its printed width, and a single-digit month or day gets
    // a leading zero, as in "05".
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year % 10000, month % 100, day % 100);
    return text;
}

std::string LoanDate::Text() const {
    if (Blank()) return {};
    char stored[16];
    std::snprintf(stored, sizeof stored, "%04d%02d%02d", year % 10000, month % 100, day % 100);
    // Four-digit years apply only during this conversion; the guard puts the earlier setting back
    // when it leaves scope, so the rest of the program keeps its own date format.
    const xb::SwitchGuard<bool> century(xb::Engine().settings.century, true);
    return xb::FromDtos(stored);
}

// Counting through Julian numbers carries over month and year ends: January 30 plus 3 days gives
// February 2. The result is not checked against the years ValidDay allows.
LoanDate LoanDate::AddDays(int days) const { return Blank() ? LoanDate{} : FromJulian(Julian(*this) + days); }

std::optional<LoanDate> ParseIsoDate(const std::string& text) {
    // The shape is checked before stoi, so stoi only ever sees digits. "2026-02-30" passes the
    // shape check and then fails ValidDay.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    const LoanDate date{std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)), std::stoi(text.substr(8, 2))};
    if (!ValidDay(date.year, date.month, date.day)) return std::nullopt;
    return date;
}

LoanDate Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Local time, not UTC, so Today changes at local midnight.
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string CheckLoanText(const std::string& what, const std::string& text, std::size_t width) {
    // Every byte is checked before the length, so a text that is too long and holds a tab reports
    // the tab. The width counts bytes, which in single-byte ANSI text are characters.
    for (char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        // Below 32 and DEL are control characters; 0x81, 0x8D, 0x8F, 0x90
        // and 0x9D are bytes Windows-1252 gives no character.
        if (byte < 32 || byte == 0x7F)
            return what + " holds a control character.";
        if (byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D)
            return what + " holds a character the catalogue's code page cannot hold.";
    }
    if (text.size() > width)
        return what + " is longer than " + std::to_string(width) + " characters.";
    return {};
}

// ---- The table ---------------------------------------------------------------------

Loans::Loans(Catalogue& catalogue) : catalogue_(catalogue) {}

// Close also unhooks the catalogue's callbacks, so the catalogue does not call into a destroyed
// Loans.
Loans::~Loans() { Close(); }

// The file always follows the folder of the catalogue's current table.
std::string Loans::FileName() const { return xb::FolderOf(catalogue_.Table().DbfFileName()) + "/" + kLoansFile; }

void Loans::Close() {
    // Unhooks only when FollowCatalogue set following_; the hooks are set to nullptr, not restored
    // to any earlier value.
    if (following_) {
        catalogue_.OnRecordsRenumbered = nullptr;
        catalogue_.OnDiscPosted = nullptr;
        following_ = false;
    }
    if (table_) {
        // Errors are swallowed because Close runs in the destructor, where an escaping exception
        // would end the program.
        try {
            EngineErrorsRaise raise;
            table_->Close();
        } catch (const std::exception&) {
            // Every write was synced when it was made: nothing is lost here.
        }
        table_.reset();
    }
    // The in-memory loans are cleared even when no table was open.
    loans_.clear();
    byDisc_.clear();
}

bool Loans::Open() {
    Close();
    // Cleared first because EnsureTable refuses to try again while problem_ is set; in this code,
    // Open is the only place that clears it.
    problem_.clear();
    problemCode_ = 0;
    struct stat info;
    // Only a missing file counts as having no loans yet. Any other stat failure, such as a denied
    // permission, goes on to EnsureTable, whose Open fails and records the problem.
    if (stat(FileName().c_str(), &info) != 0 && errno == ENOENT) {
        // What a first loan left when making the table failed (a full
        // disk, a kill) goes; the table is made at the next loan.
        xb::RemoveStaleTemporaries(FileName());
        return true;
    }
    if (!EnsureTable()) return false;
    // ReadAll leaves every loan's disc at 0 and byDisc_ empty, so the loans stay unlinked until
    // Relink.
    Relink();
    return true;
}

bool Loans::EnsureTable() {
    if (table_) return true;
    // A recorded problem stops a retry, so a table that failed is not created or opened again at
    // every Lend.
    if (!problem_.empty()) return false;
    const std::string path = FileName();
    // Built in a local pointer and moved into table_ only after it opened and passed the field
    // check.
    auto table = std::make_unique<tz::TTzDbf>();
    table->Name = "loans";
    table->SetDbfFileName(path);
    table->DbfFields = LoanFields();
    table->TableLanguage = tz::tlOem;
    table->SetExclusive(true);
    // Creation is done below by hand, through a temporary file, never by Open.
    table->CreateIfNotFound = false;
    try {
        EngineErrorsRaise raise;
        struct stat info;
        if (stat(path.c_str(), &info) != 0 && errno == ENOENT) {
            // Made whole beside its place and renamed into it, so that a
            // kill never leaves a half-made table that would keep the loans
            // unavailable.
            xb::RemoveStaleTemporaries(path);
            std::string temporary;
            int fd = -1;
            // The descriptor is closed at once; CreateTable then writes the empty file under the
            // temporary name set just below.
            if (xb::CreateTemporaryBeside(path, temporary, fd) != 0)
                throw LoanError(LoanFailure::WriteFailed,
                                "Cannot create \"" + path + "\": " + std::strerror(errno));
            xb::Sys().close(fd);
            table->SetDbfFileName(temporary);
            bool created = false;
            try {
                created = table->CreateTable();
            } catch (...) {
                // A failed write leaves no half-made table beside the place.
                table->SetDbfFileName(path);
                xb::RemoveFile(temporary);
                throw;
            }
            // The final path is set back before the rename, so a later Open reaches the real file.
            table->SetDbfFileName(path);
            // A false return from CreateTable counts as a failed sync. The file is synced through
            // a fresh descriptor before the rename, so the table appears under its name only once
            // its bytes are on disk.
            fd = created ? xb::Sys().open(temporary.c_str(), O_RDWR, 0) : -1;
            const bool synced = fd >= 0 && xb::Sys().fsync(fd) == 0;
            if (fd >= 0) xb::Sys().close(fd);
            if (!synced || xb::ReplaceFile(temporary, path) != 0) {
                // errno is saved before RemoveFile can change it, so the message names the sync or
                // rename failure.
                const int saved = errno;
                xb::RemoveFile(temporary);
                throw LoanError(LoanFailure::WriteFailed, "Cannot create \"" + path + "\": " + std::strerror(saved));
            }
        }
        table->Open();
    } catch (const xb::EVezerError& e) {
        // The engine may raise without setting a code; 1 is used then, so ProblemCode is nonzero
        // whenever problem_ is set.
        problemCode_ = xb::ErrorCode() != 0 ? xb::ErrorCode() : 1;
        problem_ = EngineMessage(e.what());
    } catch (const LoanError& e) {
        problemCode_ = 1;
        problem_ = e.what();
    } catch (const std::exception& e) {
        problemCode_ = 1;
        problem_ = "\"" + path + "\" cannot be opened: " + e.what();
    }
    if (problem_.empty()) {
        for (const RequiredField& required : kRequired) {
            const dataset::TField* field = table->FindField(required.name);
            // FieldNo is asked only for a field FindField found; a missing field leaves n at 0.
            // The check stops at the first bad field: a NOTE of type M gives "lacks the text field
            // NOTE".
            const int n = field != nullptr ? table->FieldNo(required.name) : 0;
            if (n == 0 || table->FieldType(n) != required.type) {
                problemCode_ = 1;
                problem_ = "\"" + path + "\" is not a table of loans: it lacks the " +
                           (required.type == 'D' ? "date" : "text") + " field " + required.name + ".";
                break;
            }
        }
    }
    if (!problem_.empty()) {
        try {
            // The refused table is closed, and the engine's code is reset to 0 so a later call
            // does not report this failure as its own.
            EngineErrorsRaise raise;
            table->Close();
        } catch (const std::exception&) {
        }
        xb::SetErrorCode(0);
        return false;
    }
    // Without a numeric DISC field, WriteLoan writes no hint and ReadAll leaves every hint at 0.
    hints_ = table->FindField("DISC") != nullptr && table->FieldType(table->FieldNo("DISC")) == 'N';
    table_ = std::move(table);
    ReadAll();
    // ReadAll can set problem_ itself, so the result is checked after it; table_ is kept either
    // way.
    return problem_.empty();
}

// Every loan straight from the file in one pass; records another program
// marked for deletion are not loans.
void Loans::ReadAll() {
    loans_.clear();
    byDisc_.clear();
    // Records are read from the engine's work area of the open table, not through field objects.
    // An area number outside the engine's list leaves loans_ empty without recording a problem.
    xb::WorkArea* area = nullptr;
    const int number = table_->CurrentArea();
    if (number >= 1 && number < static_cast<int>(xb::Engine().areas.size()))
        area = xb::Engine().areas[static_cast<std::size_t>(number)].get();
    if (area == nullptr) return;
    // fields[i] pairs with kRequired[i]. A field left null reads as empty text or a blank date.
    const xb::FieldDescriptor* fields[std::size(kRequired)] = {};
    const xb::FieldDescriptor* hint = nullptr;
    for (const xb::FieldDescriptor& f : area->fields) {
        // Byte 0 of a record is the deletion flag, so fields start at offset 1. A field whose end
        // passes recordLength is ignored, so no read goes past the record.
        if (f.offset < 1 || f.offset + f.length > area->recordLength) continue;
        for (std::size_t i = 0; i < std::size(kRequired); ++i)
            if (f.name == kRequired[i].name && (f.type != 'D' || f.length >= 8)) fields[i] = &f;
        if (f.name == "DISC" && f.type == 'N') hint = &f;
    }
    auto text = [&](const uint8_t* record, std::size_t i) {
        if (fields[i] == nullptr) return std::string();
        const char* start = reinterpret_cast<const char*>(record + fields[i]->offset);
        std::size_t length = fields[i]->length;
        while (length > 0 && (start[length - 1] == ' ' || start[length - 1] == '\0')) --length;
        return std::string(start, length);
    };
    auto date = [&](const uint8_t* record, std::size_t i) {
        if (fields[i] == nullptr) return LoanDate{};
        return StoredDate(reinterpret_cast<const char*>(record + fields[i]->offset));
    };
    // A negative count would turn into a huge size_t; max gives 0 instead.
    loans_.reserve(static_cast<std::size_t>(std::max<int32_t>(0, area->recordCount)));
    try {
        EngineErrorsRaise raise;
        xb::ScanDbfRecords(*area, [&](int32_t n, const uint8_t* record) {
            if (record[0] == '*') return;
            Loan loan;
            loan.record = n;
            loan.title = text(record, 0);
            loan.location = text(record, 1);
            loan.borrower = text(record, 2);
            loan.lent = date(record, 3);
            loan.due = date(record, 4);
            loan.returned = date(record, 5);
            loan.note = text(record, 6);
            if (hint != nullptr) {
                // Digits after blanks; anything else is no hint.
                const char* digits = reinterpret_cast<const char*>(record + hint->offset);
                std::size_t i = 0;
                while (i < hint->length && digits[i] == ' ') ++i;
                for (; i < hint->length && digits[i] >= '0' && digits[i] <= '9' && loan.hint < 100000000; ++i)
                    loan.hint = loan.hint * 10 + (digits[i] - '0');
                if (i < hint->length) loan.hint = 0;
            }
            loans_.push_back(std::move(loan));
        });
    } catch (const xb::EVezerError& e) {
        // A read error leaves no partial list: loans_ is emptied, and the problem makes the loans
        // unavailable.
        problemCode_ = xb::ErrorCode() != 0 ? xb::ErrorCode() : 1;
        problem_ = EngineMessage(e.what());
        xb::SetErrorCode(0);
        loans_.clear();
    }
}

void Loans::WriteLoan(const Loan& loan, bool append) {
    tz::TTzDbf& table = *table_;
    try {
        EngineErrorsRaise raise;
        // An append adds a new record, and Lend reads its number from RecNo afterwards. An edit
        // moves to the loan's record only when the table is not already there.
        if (append) {
            table.Append();
        } else {
            if (table.RecNo() != loan.record) table.Go(loan.record);
            table.Edit();
        }
        table.FieldByName("TITLE").SetAsString(loan.title);
        table.FieldByName("LOCATION").SetAsString(loan.location);
        table.FieldByName("BORROWER").SetAsString(loan.borrower);
        SetDate(table.FieldByName("LENT"), loan.lent);
        SetDate(table.FieldByName("DUE"), loan.due);
        SetDate(table.FieldByName("RETURNED"), loan.returned);
        table.FieldByName("NOTE").SetAsString(loan.note);
        if (hints_) table.FieldByName("DISC").SetAsInteger(loan.hint);
        // Returns once the record and the header are synced to the disk.
        table.Post();
    } catch (const std::exception& e) {
        // The code is read before Cancel and the reset can change it. Only engine errors pass it
        // on; other errors carry 0.
        const int code = xb::ErrorCode();
        try {
            EngineErrorsRaise raise;
            table.Cancel();
        } catch (const std::exception&) {
        }
        xb::SetErrorCode(0);
        const bool engine = dynamic_cast<const xb::EVezerError*>(&e) != nullptr;
        throw LoanError(LoanFailure::WriteFailed,
                        "The loan could not be written to \"" + FileName() + "\": " +
                            (engine ? EngineMessage(e.what()) : std::string(e.what())),
                        engine ? code : 0);
    }
}

void Loans::Changed() {
    if (OnChanged) OnChanged();
}

void Loans::Rebuild() {
    byDisc_.clear();
    // Only open loans with a linked disc are indexed. When two open loans name the same disc, the
    // later one in file order wins.
    for (std::size_t i = 0; i < loans_.size(); ++i)
        if (loans_[i].Open() && loans_[i].disc != 0) byDisc_[loans_[i].disc] = i;
}

// ---- Lend and return ----------------------------------------------------------------

const Loan& Loans::Lend(int32_t disc, const LendRequest& request) {
    // The checks run in order: availability, record range, deletion mark, existing open loan, then
    // the request. Nothing is written until all of them pass.
    if (!Available()) throw LoanError(LoanFailure::Unavailable, problem_, problemCode_);
    tz::TTzDbf& catalogue = catalogue_.Table();
    if (disc < 1 || disc > catalogue.RecCount())
        throw LoanError(LoanFailure::NoSuchDisc, "There is no disc " + std::to_string(disc) + " in the catalogue.");
    // The catalogue is left on `disc` after Lend, also when Lend throws.
    if (catalogue.RecNo() != disc) catalogue.Go(disc);
    const std::string title = xb::TrimRight(catalogue_.Title().AsString());
    const std::string location = xb::TrimRight(catalogue_.Location().AsString());
    if (catalogue.ActiveDeleted())
        throw LoanError(LoanFailure::NoSuchDisc, "The " + DiscName(disc, title, location) +
                                                     " is marked for deletion and cannot be lent.");
    if (const Loan* open = OpenLoanOf(disc))
        throw LoanError(LoanFailure::AlreadyLent, "The " + DiscName(disc, title, location) + " is already lent to " +
                                                      open->borrower + " since " + open->lent.Iso() + ".");

    Loan loan;
    // Cut to the widths of TITLE and LOCATION, so the loan in memory matches the stored one.
    loan.title = title.substr(0, kTitleWidth);
    loan.location = location.substr(0, kLocationWidth);
    loan.borrower = TrimBlanks(request.borrower);
    loan.note = TrimBlanks(request.note);
    // A blank date lent becomes today, so no blank reaches the checks below.
    loan.lent = request.lent.Blank() ? Today() : request.lent;
    loan.due = request.due;
    std::string problem;
    if (loan.borrower.empty()) problem = "The borrower's name is empty.";
    if (problem.empty()) problem = CheckLoanText("The borrower's name", loan.borrower, kBorrowerWidth);
    if (problem.empty()) problem = CheckLoanText("The note", loan.note, kNoteWidth);
    if (problem.empty() && !ValidDay(loan.lent.year, loan.lent.month, loan.lent.day))
        problem = "The date lent is not a day between " + std::to_string(kFirstYear) + " and " +
                  std::to_string(kLastYear) + ".";
    if (problem.empty() && loan.lent > Today()) problem = "The date lent " + loan.lent.Iso() + " is after today.";
    if (problem.empty() && !loan.due.Blank() && !ValidDay(loan.due.year, loan.due.month, loan.due.day))
        problem = "The due date is not a day between " + std::to_string(kFirstYear) + " and " +
                  std::to_string(kLastYear) + ".";
    // A due date on the day lent is accepted; a due date on the 1st for a loan lent on the 10th of
    // the same month is refused.
    if (problem.empty() && !loan.due.Blank() && loan.due < loan.lent)
        problem = "The due date " + loan.due.Iso() + " is before the date lent " + loan.lent.Iso() + ".";
    if (!problem.empty()) throw LoanError(LoanFailure::BadInput, problem);

    // The table is made only here, after the input checks, so a refused request never creates an
    // empty loans.dbf.
    if (!EnsureTable()) throw LoanError(LoanFailure::Unavailable, problem_, problemCode_);
    loan.hint = disc;
    WriteLoan(loan, true);
    // Read right after the append, while the table still stands on the new record.
    loan.record = table_->RecNo();
    loan.disc = disc;
    loans_.push_back(std::move(loan));
    // byDisc_ keeps an index into loans_, which push_back leaves valid for every earlier loan.
    byDisc_[disc] = loans_.size() - 1;
    Changed();
    return loans_.back();
}

// Works on a copy that is assigned back only after WriteLoan succeeded, so a failed write leaves
// the loan open in memory as it is on disk.
Loan& Loans::Closing(Loan& loan, const LoanDate& on) {
    if (!Available()) throw LoanError(LoanFailure::Unavailable, problem_, problemCode_);
    // A clock set back must not give a loan that ended before it began.
    Loan closed = loan;
    closed.returned = on.Blank() ? Today() : on;
    if (!ValidDay(closed.returned.year, closed.returned.month, closed.returned.day))
        throw LoanError(LoanFailure::BadInput, "The date returned is not a day between " +
                                                   std::to_string(kFirstYear) + " and " + std::to_string(kLastYear) +
                                                   ".");
    // A loan lent on the 10th and returned on the 8th of the same month is stored as returned on
    // the 10th.
    if (!closed.lent.Blank() && closed.returned < closed.lent) closed.returned = closed.lent;
    WriteLoan(closed, false);
    // The disc is read before it is zeroed; erasing its entry means OpenLoanOf and Return no
    // longer find it.
    const int32_t disc = loan.disc;
    loan = closed;
    loan.disc = 0;
    byDisc_.erase(disc);
    Changed();
    return loan;
}

const Loan& Loans::Return(int32_t disc, const LoanDate& on) {
    if (!Available()) throw LoanError(LoanFailure::Unavailable, problem_, problemCode_);
    const auto at = byDisc_.find(disc);
    // A disc missing from byDisc_ is either not lent or its loan is unlinked. The catalogue is
    // moved and read here only to build the message.
    if (at == byDisc_.end()) {
        tz::TTzDbf& catalogue = catalogue_.Table();
        if (disc < 1 || disc > catalogue.RecCount())
            throw LoanError(LoanFailure::NoSuchDisc, "There is no disc " + std::to_string(disc) + " in the catalogue.");
        if (catalogue.RecNo() != disc) catalogue.Go(disc);
        throw LoanError(LoanFailure::NotLent,
                        "The " +
                            DiscName(disc, xb::TrimRight(catalogue_.Title().AsString()),
                                     xb::TrimRight(catalogue_.Location().AsString())) +
                            " is not lent.");
    }
    return Closing(loans_[at->second], on);
}

const Loan& Loans::ReturnLoan(int32_t loanRecord, const LoanDate& on) {
    // Searches by loan record, so it can close an open loan with disc 0 that Return cannot reach.
    // A closed loan is refused, with the day it was returned.
    for (Loan& loan : loans_) {
        if (loan.record != loanRecord) continue;
        if (!loan.Open())
            throw LoanError(LoanFailure::NotLent, "The loan of " + loan.title + " to " + loan.borrower +
                                                      " was closed on " + loan.returned.Iso() + ".");
        return Closing(loan, on);
    }
    throw LoanError(LoanFailure::NotLent, "There is no loan " + std::to_string(loanRecord) + ".");
}

// ---- Questions ------------------------------------------------------------------------

std::vector<const Loan*> Loans::OpenLoans() const {
    std::vector<const Loan*> open;
    for (const Loan& loan : loans_)
        if (loan.Open()) open.push_back(&loan);
    return open;
}

const Loan* Loans::OpenLoanOf(int32_t disc) const {
    // Only open, linked loans are in byDisc_, so a returned loan is never found here.
    const auto at = byDisc_.find(disc);
    return at == byDisc_.end() ? nullptr : &loans_[at->second];
}

const Loan* Loans::LoanAt(int32_t loanRecord) const {
    // Unlike OpenLoanOf, this also finds returned loans.
    for (const Loan& loan : loans_)
        if (loan.record == loanRecord) return &loan;
    return nullptr;
}

std::vector<const Loan*> Loans::OpenLoansAt(const std::string& location) const {
    // Only the asked location's trailing blanks are cut here: stored locations were already
    // trimmed when read or lent. The comparison itself is left to SameLocation.
    const std::string wanted = xb::TrimRight(location);
    std::vector<const Loan*> open;
    for (const Loan& loan : loans_)
        if (loan.Open() && SameLocation(loan.location, wanted)) open.push_back(&loan);
    return open;
}

std::vector<int32_t> Loans::LentDiscs() const {
    std::vector<int32_t> discs;
    discs.reserve(byDisc_.size());
    for (const auto& [disc, index] : byDisc_) discs.push_back(disc);
    // Sorted because byDisc_ is unordered.
    std::sort(discs.begin(), discs.end());
    return discs;
}

std::vector<std::string> Loans::Borrowers() const {
    // The latest spelling of a name wins.
    std::map<std::string, std::string> names;
    for (const Loan& loan : loans_) {
        if (loan.borrower.empty()) continue;
        // Keyed by the upper-case name, so "ann" and "Ann" count as one name. loans_ is in record
        // order, so the spelling written last is kept, and the result is sorted by the key, not by
        // that spelling.
        std::string key = xb::UpperCase(loan.borrower);
        names[key] = loan.borrower;
    }
    std::vector<std::string> sorted;
    for (const auto& [key, name] : names) sorted.push_back(name);
    return sorted;
}


}  // namespace shelfmate
