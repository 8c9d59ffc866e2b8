// shelfmate-cli commands for loans.
//
// lend RECNO|LOCATION BORROWER [--due YYYY-MM-DD] [--lent YYYY-MM-DD] [--note TEXT]
//     lends the disc (a record number, or the location of one disc not
//     marked for deletion) from today (or the day given with --lent) and
//     prints "lent <recno> <location> to <borrower>" once the loan is on disk.
// return RECNO|LOCATION
//     closes the disc's open loan today and prints
//     "returned <recno> <location> from <borrower>"; a loan whose disc is no
//     longer in the catalogue is returned by its location and prints "-" for
//     the record number.
// loans [--all] [--overdue]
//     one line per loan, TAB separated: location, title, borrower, lent,
//     due, returned (dates as YYYY-MM-DD, empty when there is none); open
//     loans in the order lent, with --all the returned ones too, with
//     --overdue only open loans whose due date has passed.
//
// Exit status beyond the common ones: 40 no such disc (or the disc is
// marked for deletion), 41 the disc is already lent, 42 the disc is not
// lent, 43 the location names several discs. A "loans.dbf" the engine
// cannot read gives "ERROR <code> ..." and the code's low byte, as every
// engine failure does; the catalogue itself is not touched by it.
#include <iostream>
#include <ostream>

#include "ansi_unicode.h"
#include "cli_commands.h"
#include "loans.h"

namespace shelfmate::cli {

namespace {

constexpr int kNoSuchDisc = 40;
constexpr int kAlreadyLent = 41;
constexpr int kNotLent = 42;
constexpr int kAmbiguous = 43;

int LowByte(int code) { return (code & 0xFF) != 0 ? (code & 0xFF) : 1; }

int Failed(const LoanError& error) {
    int status = 1;
    switch (error.Failure()) {
        case LoanFailure::BadInput: throw UsageError(xb::AnsiToUtf8(error.what()));
        case LoanFailure::NoSuchDisc: status = kNoSuchDisc; break;
        case LoanFailure::AlreadyLent: status = kAlreadyLent; break;
        case LoanFailure::NotLent: status = kNotLent; break;
        case LoanFailure::Ambiguous: status = kAmbiguous; break;
        case LoanFailure::Unavailable:
        case LoanFailure::WriteFailed: status = LowByte(error.EngineCode()); break;
    }
    std::cerr << "ERROR " << (error.EngineCode() != 0 ? std::to_string(error.EngineCode()) + " " : std::string())
              << xb::AnsiToUtf8(error.what()) << "\n";
    return status;
}

// The loans beside the catalogue; a table that cannot be read is the
// engine's failure of the command.
void OpenLoans(Loans& loans) {
    if (!loans.Open()) throw LoanError(LoanFailure::Unavailable, "Loans unavailable: " + loans.Problem(), loans.ProblemCode());
}

// "--name VALUE" among the arguments; the rest stays in `args`.
std::optional<std::string> TakeOption(std::vector<std::string>& args, const std::string& name) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != name) continue;
        if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
        std::string value = args[i + 1];
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        return value;
    }
    return std::nullopt;
}

bool TakeFlag(std::vector<std::string>& args, const std::string& name) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != name) continue;
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
    }
    return false;
}

LoanDate DateOption(std::vector<std::string>& args, const std::string& name) {
    const std::optional<std::string> text = TakeOption(args, name);
    if (!text) return {};
    const std::optional<LoanDate> date = ParseIsoDate(*text);
    if (!date) throw UsageError(name + " takes a date YYYY-MM-DD from 1900 to 2199: " + *text);
    return *date;
}

bool IsRecordNumber(const std::string& text) {
    return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string ListOf(const std::vector<int32_t>& records) {
    std::string list;
    for (int32_t record : records) list += (list.empty() ? "" : ", ") + std::to_string(record);
    return list;
}

// The disc a RECNO|LOCATION argument names for lending.
int32_t DiscToLend(Loans& loans, const std::string& argument) {
    if (IsRecordNumber(argument)) return static_cast<int32_t>(std::stol(argument));
    const std::string location = AnsiArgument(argument);
    const std::vector<int32_t> discs = loans.DiscsAt(location);
    if (discs.empty()) throw LoanError(LoanFailure::NoSuchDisc, "There is no disc at " + location + ".");
    if (discs.size() > 1)
        throw LoanError(LoanFailure::Ambiguous,
                        "The location " + location + " names the discs " + ListOf(discs) + ": give the record number.");
    return discs.front();
}

std::string Plain(const std::string& ansi) { return xb::AnsiToUtf8(ansi); }

int Lend(Catalogue& catalogue, const std::vector<std::string>& arguments, std::ostream& out) {
    std::vector<std::string> args = arguments;
    LendRequest request;
    request.due = DateOption(args, "--due");
    request.lent = DateOption(args, "--lent");
    if (const auto note = TakeOption(args, "--note")) request.note = AnsiArgument(*note);
    if (args.size() != 2) throw UsageError("lend takes RECNO|LOCATION BORROWER [--due YYYY-MM-DD] [--note TEXT]");
    request.borrower = AnsiArgument(args[1]);
    Loans loans(catalogue);
    try {
        OpenLoans(loans);
        const int32_t disc = DiscToLend(loans, args[0]);
        const Loan& loan = loans.Lend(disc, request);
        // Lend returns once the loan is synced to the disk.
        out << "lent " << disc << ' ' << Plain(loan.location) << " to " << Plain(loan.borrower) << '\n' << std::flush;
    } catch (const LoanError& e) {
        return Failed(e);
    }
    return 0;
}

int Return(Catalogue& catalogue, const std::vector<std::string>& args, std::ostream& out) {
    if (args.size() != 1) throw UsageError("return takes RECNO|LOCATION");
    Loans loans(catalogue);
    try {
        OpenLoans(loans);
        if (IsRecordNumber(args[0])) {
            const int32_t disc = static_cast<int32_t>(std::stol(args[0]));
            const Loan& loan = loans.Return(disc, Today());
            out << "returned " << disc << ' ' << Plain(loan.location) << " from " << Plain(loan.borrower) << '\n';
            return 0;
        }
        const std::string location = AnsiArgument(args[0]);
        const std::vector<const Loan*> open = loans.OpenLoansAt(location);
        if (open.size() > 1)
            throw LoanError(LoanFailure::Ambiguous, "Several discs are lent from " + location + ": give the record number.");
        if (open.size() == 1) {
            const int32_t disc = open.front()->disc;
            const Loan& loan = loans.ReturnLoan(open.front()->record, Today());
            out << "returned " << (disc != 0 ? std::to_string(disc) : "-") << ' ' << Plain(loan.location) << " from "
                << Plain(loan.borrower) << '\n';
            return 0;
        }
        if (loans.DiscsAt(location).empty()) throw LoanError(LoanFailure::NoSuchDisc, "There is no disc at " + location + ".");
        throw LoanError(LoanFailure::NotLent, "No disc at " + location + " is lent.");
    } catch (const LoanError& e) {
        return Failed(e);
    }
}

int ListLoans(Catalogue& catalogue, const std::vector<std::string>& arguments, std::ostream& out) {
    std::vector<std::string> args = arguments;
    const bool all = TakeFlag(args, "--all");
    const bool overdue = TakeFlag(args, "--overdue");
    if (!args.empty()) throw UsageError("loans takes [--all] [--overdue]");
    Loans loans(catalogue);
    try {
        OpenLoans(loans);
    } catch (const LoanError& e) {
        return Failed(e);
    }
    const LoanDate today = Today();
    for (const Loan& loan : loans.All()) {
        if (overdue ? !loan.Overdue(today) : !all && !loan.Open()) continue;
        out << Plain(loan.location) << '\t' << Plain(loan.title) << '\t' << Plain(loan.borrower) << '\t'
            << loan.lent.Iso() << '\t' << loan.due.Iso() << '\t' << loan.returned.Iso() << '\n';
    }
    return 0;
}

}  // namespace

const std::vector<Command>& LoanCommands() {
    static const std::vector<Command> commands = {
        {"lend", "RECNO|LOCATION BORROWER [--due YYYY-MM-DD] [--lent YYYY-MM-DD] [--note TEXT]", Lend},
        {"return", "RECNO|LOCATION", Return},
        {"loans", "[--all] [--overdue]", ListLoans},
    };
    return commands;
}

}  // namespace shelfmate::cli
