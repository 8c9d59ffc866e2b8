// Lending and returning under the fault harness: the first loan makes
// "loans.dbf" beside the catalogue, a return rewrites a loan in it. Each is
// failed, killed and cut off from power at every call it makes; afterwards
// the loans table opens, holds the loan whole or not at all, and a loan
// acknowledged is there.
#include <gtest/gtest.h>

#include <string>

#include "catalogue_harness.h"
#include "loans.h"
#include "engine_guards.h"
#include "engine_state.h"
#include "tzcommon.h"
#include "xbase.h"

namespace {

using safety::Operation;
using safety::SampleDiscs;
using shelfmate::Loan;
using shelfmate::LoanDate;
using shelfmate::Loans;

constexpr int32_t kDisc = 5;
constexpr LoanDate kLent{2026, 5, 1};
constexpr LoanDate kBack{2026, 5, 9};

// What "loans.dbf" holds now, read as the program reads it. `returned`:
// whether the one loan there must be closed. Returns a problem, or "".
std::string CheckLoans(bool mustHaveLoan, bool acknowledgedReturn) {
    shelfmate::Catalogue unloaded;
    Loans loans(unloaded);
    if (!loans.Open()) return "loans.dbf does not open: " + loans.Problem();
    const auto& all = loans.All();
    if (all.size() > 1) return "loans.dbf holds " + std::to_string(all.size()) + " loans for one lent disc";
    if (all.empty()) return mustHaveLoan ? "the loan acknowledged is not in loans.dbf" : std::string();
    const Loan& loan = all.front();
    if (loan.borrower != "Ann" || loan.lent != kLent || loan.note != "cracked box")
        return "the loan in loans.dbf is not whole: " + loan.borrower + "/" + loan.lent.Iso() + "/" + loan.note;
    if (acknowledgedReturn && loan.returned != kBack) return "the return acknowledged is not in loans.dbf";
    if (!loan.returned.Blank() && loan.returned != kBack) return "the loan's return date is torn";
    return std::string();
}

bool LendIfNotLent(shelfmate::Catalogue& c) {
    Loans loans(c);
    if (!loans.Open()) throw std::runtime_error(loans.Problem());
    if (loans.OpenLoanOf(kDisc) == nullptr) loans.Lend(kDisc, {"Ann", kLent, {}, "cracked box"});
    return true;
}

TEST(LoansSafety, FirstLoanMakesTheTable) {
    Operation op;
    op.name = "lend";
    op.fixture = SampleDiscs(12);
    op.run = LendIfNotLent;
    op.checkFiles = [](bool acknowledged) { return CheckLoans(acknowledged, false); };
    safety::CheckEveryPoint(op);
}

TEST(LoansSafety, Return) {
    Operation op;
    op.name = "return";
    op.fixture = SampleDiscs(12);
    op.prepare = [] {
        xb::ResetEngine();
        xb::SetErrorTrap(true);
        xb::SetErrorExceptions(true);
        {
            shelfmate::Catalogue c;
            c.Load();
            LendIfNotLent(c);
        }
        xb::SetErrorExceptions(false);
        xb::SetErrorTrap(false);
        xb::EngineShutdown();
    };
    op.run = [](shelfmate::Catalogue& c) {
        Loans loans(c);
        if (!loans.Open()) throw std::runtime_error(loans.Problem());
        if (loans.OpenLoanOf(kDisc) != nullptr) loans.Return(kDisc, kBack);
        return true;
    };
    op.checkFiles = [](bool acknowledged) { return CheckLoans(true, acknowledged); };
    safety::CheckEveryPoint(op);
}

}  // namespace
