// Loans: where a disc is when it is not in its slot.
//
// The loans live in their own dBase table "loans.dbf" beside the catalogue,
// one record per loan, kept as history after the disc came back. The
// catalogue's own table is never touched. Other programs read the table
// like the catalogue (level 3, OEM text):
//
//   field     type  width  content
//   TITLE     C     50     the disc's title, kept in step while the loan is open
//   LOCATION  C     12     the disc's location, likewise
//   BORROWER  C     40     who has the disc
//   LENT      D     8      the day it was lent
//   DUE       D     8      the day it should come back; blank: no due date
//   RETURNED  D     8      the day it came back; blank while it is out
//   NOTE      C     100    free text
//   DISC      N     9      the catalogue record the disc stood in when the
//                          loan was last linked: a hint, never trusted alone
//
// A loan names its disc by title and location, not by record number: record
// numbers change at every Erase Deletes and every import. At every opening,
// after Erase Deletes and after an import the open loans are linked again
// to the discs with the same title and location. The record of DISC is read
// first and taken when its title and location are the loan's (so two discs
// alike in both keep their loans apart); otherwise the catalogue is
// searched, discs not marked for deletion first, then by record order. The
// hints found stale are written anew. A loan whose disc is not found is
// kept and shown as "disc not in the catalogue", never attached to another
// disc. A table without DISC (made by another program) works without hints.
// An edit of a lent disc's title or location made in this program is
// carried into its open loan.
//
// Every lend and return is on disk (synced) before the call returns. A
// missing table is created at the first loan; a table that cannot be read
// leaves the loans unavailable (Problem() says why) and the catalogue as
// it is. Text is ANSI bytes throughout.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalogue.h"

namespace shelfmate {

inline constexpr const char* kLoansFile = "loans.dbf";
inline constexpr const char* kNotInCatalogue = "disc not in the catalogue";

// A calendar day; all zero is "no date".
struct LoanDate {
    int year = 0;
    int month = 0;
    int day = 0;

    bool Blank() const { return year == 0 && month == 0 && day == 0; }
    auto operator<=>(const LoanDate&) const = default;
    // "2026-05-01"; "" when blank.
    std::string Iso() const;
    // As the program shows dates (the engine's date format, four-digit
    // year); "" when blank.
    std::string Text() const;
    LoanDate AddDays(int days) const;
};

// "YYYY-MM-DD" with a real day of a year from 1900 to 2199; nothing else.
std::optional<LoanDate> ParseIsoDate(const std::string& text);
// The system's date.
LoanDate Today();

struct Loan {
    int32_t record = 0;        // in "loans.dbf"
    std::string title;         // trailing blanks removed
    std::string location;
    std::string borrower;
    LoanDate lent;
    LoanDate due;
    LoanDate returned;
    std::string note;
    // The catalogue record of the disc of an open loan; 0 when the disc is
    // not in the catalogue (and for returned loans).
    int32_t disc = 0;
    int32_t hint = 0;          // DISC as stored

    bool Open() const { return returned.Blank(); }
    bool Overdue(const LoanDate& today) const { return Open() && !due.Blank() && due < today; }
};

struct LendRequest {
    std::string borrower;      // blanks at both ends are dropped
    LoanDate lent;             // blank: today
    LoanDate due;              // may be blank
    std::string note;
};

enum class LoanFailure {
    BadInput,      // empty borrower, bad date, control character, too long
    NoSuchDisc,    // no such record, marked for deletion, or no disc at a location
    AlreadyLent,
    NotLent,
    Ambiguous,     // a location that names several discs or loans
    Unavailable,   // "loans.dbf" cannot be used (Problem())
    WriteFailed,   // the engine refused the write; nothing was recorded
};

class LoanError : public std::runtime_error {
public:
    LoanError(LoanFailure failure, const std::string& message, int engineCode = 0)
        : std::runtime_error(message), failure_(failure), engineCode_(engineCode) {}
    LoanFailure Failure() const { return failure_; }
    // The engine's error code for Unavailable and WriteFailed, else 0.
    int EngineCode() const { return engineCode_; }

private:
    LoanFailure failure_;
    int engineCode_;
};

// What is wrong with a text typed for a loan ("" when it can be stored):
// control characters, bytes Windows-1252 leaves undefined, more than
// `width` characters. `what` names it in the message ("The borrower").
std::string CheckLoanText(const std::string& what, const std::string& text, std::size_t width);

class Loans {
public:
    explicit Loans(Catalogue& catalogue);
    ~Loans();
    Loans(const Loans&) = delete;
    Loans& operator=(const Loans&) = delete;

    // Reads every loan from "loans.dbf" beside the catalogue and links the
    // open ones. A missing table means no loans yet (it is created by the
    // first Lend). False when the table cannot be used: the loans are then
    // unavailable and Problem() holds the reason (the engine's numbered
    // error text and message for a damaged file).
    bool Open();
    void Close();
    bool Available() const { return problem_.empty(); }
    const std::string& Problem() const { return problem_; }
    int ProblemCode() const { return problemCode_; }
    std::string FileName() const;

    // Lends catalogue record `disc` (not marked for deletion, not lent).
    // Throws LoanError; the loan is on disk when it returns.
    const Loan& Lend(int32_t disc, const LendRequest& request);
    // Closes the open loan of `disc` on day `on` (not before the day lent).
    const Loan& Return(int32_t disc, const LoanDate& on);
    // The same for the loan stored as `loanRecord`, also one whose disc is
    // not in the catalogue.
    const Loan& ReturnLoan(int32_t loanRecord, const LoanDate& on);

    // Every loan in the order lent (record order), history included.
    const std::vector<Loan>& All() const { return loans_; }
    std::vector<const Loan*> OpenLoans() const;
    const Loan* OpenLoanOf(int32_t disc) const;
    const Loan* LoanAt(int32_t loanRecord) const;
    // Open loans of discs at `location` (either case), whether or not the
    // disc is still in the catalogue.
    std::vector<const Loan*> OpenLoansAt(const std::string& location) const;
    // The catalogue records of lent discs.
    std::vector<int32_t> LentDiscs() const;
    // The names used before, each once (without regard to case), sorted.
    std::vector<std::string> Borrowers() const;

    // Records not marked for deletion whose location is `location` (either
    // case, trailing blanks ignored), by record number.
    std::vector<int32_t> DiscsAt(const std::string& location);

    // Links every open loan to its disc again (after the catalogue's
    // records were renumbered or replaced).
    void Relink();
    // After catalogue record `disc` was saved (the catalogue's current
    // record): its open loan takes the new title and location; a disc
    // without loan takes an open loan whose disc was missing and that now
    // matches it.
    void DiscPosted(int32_t disc);
    // Ties Relink and DiscPosted to the catalogue's hooks (loading, Erase
    // Deletes, every post) until Close.
    void FollowCatalogue();

    // Told after the loans or their links changed (views refresh).
    std::function<void()> OnChanged;
    // Told when a change of the catalogue could not be carried into a loan.
    std::function<void(const std::string& message)> OnProblem;

private:
    bool EnsureTable();
    void ReadAll();
    void StoreHints();
    void WriteLoan(const Loan& loan, bool append);
    void Rebuild();
    void Changed();
    Loan& Closing(Loan& loan, const LoanDate& on);

    Catalogue& catalogue_;
    std::unique_ptr<tz::TTzDbf> table_;
    std::vector<Loan> loans_;
    std::unordered_map<int32_t, std::size_t> byDisc_;   // disc record -> index in loans_
    std::string problem_;
    int problemCode_ = 0;
    bool following_ = false;
    bool hints_ = false;       // the table has the field DISC
};

}  // namespace shelfmate
