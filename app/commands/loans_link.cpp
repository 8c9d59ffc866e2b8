// Keeping each open loan linked to its disc: by the hint, else by title
// and location (see loans.h), after every change of the catalogue.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "loans.h"
#include "loans_internal.h"
#include "xbase.h"

namespace shelfmate {

using namespace loans_detail;

namespace {

std::string LinkKey(const std::string& title, const std::string& location) { return title + '\0' + location; }

}  // namespace

std::vector<int32_t> Loans::DiscsAt(const std::string& location) {
    const std::string wanted = xb::TrimRight(location);
    std::vector<int32_t> discs;
    catalogue_.ScanDiscs([&](int32_t record, bool deleted, const std::string&, const std::string& at) {
        if (!deleted && SameLocation(at, wanted)) discs.push_back(record);
    });
    return discs;
}

// ---- Keeping the link -------------------------------------------------------------------

void Loans::Relink() {
    std::unordered_map<int32_t, std::size_t> claimed;   // disc -> loan
    std::vector<std::size_t> unlinked;
    // The disc the loan was linked to (or the stored hint) first: one read
    // each, where a search would read the whole catalogue.
    std::string title, location;
    for (std::size_t i = 0; i < loans_.size(); ++i) {
        Loan& loan = loans_[i];
        const int32_t hint = loan.disc != 0 ? loan.disc : loan.hint;
        loan.disc = 0;
        if (!loan.Open()) continue;
        bool deleted = false;
        if (hint != 0 && !claimed.count(hint) && catalogue_.ReadDisc(hint, deleted, title, location) && !deleted &&
            title == loan.title && location == loan.location) {
            loan.disc = hint;
            claimed[hint] = i;
        } else {
            unlinked.push_back(i);
        }
    }
    if (!unlinked.empty()) {
        struct Candidate {
            int32_t record;
            bool deleted;
        };
        struct Link {
            std::vector<std::size_t> loans;   // in the order made
            std::vector<Candidate> discs;
        };
        std::unordered_map<std::string, Link> links;   // by title and location
        // Most discs are at locations no loan names: the search looks at a
        // title only where the location is a loan's.
        std::unordered_map<std::string, int> locations;
        for (std::size_t i : unlinked) {
            links[LinkKey(loans_[i].title, loans_[i].location)].loans.push_back(i);
            ++locations[loans_[i].location];
        }
        catalogue_.ScanDiscs([&](int32_t record, bool deleted, const std::string& t, const std::string& l) {
            if (locations.find(l) == locations.end() || claimed.count(record)) return;
            const auto at = links.find(LinkKey(t, l));
            if (at != links.end()) at->second.discs.push_back({record, deleted});
        });
        // One disc per loan: discs not marked for deletion first, each group
        // in record order, given to the loans in the order they were made.
        for (auto& [key, link] : links) {
            std::stable_sort(link.discs.begin(), link.discs.end(),
                             [](const Candidate& a, const Candidate& b) { return !a.deleted && b.deleted; });
            for (std::size_t k = 0; k < link.loans.size() && k < link.discs.size(); ++k)
                loans_[link.loans[k]].disc = link.discs[k].record;
        }
    }
    Rebuild();
    StoreHints();
    Changed();
}

// The links found become the stored hints, in one synced write. Hints only
// save time, so a failure here is let go: the next opening searches again.
void Loans::StoreHints() {
    if (!table_ || !hints_) return;
    std::vector<Loan*> stale;
    for (Loan& loan : loans_)
        if (loan.Open() && loan.disc != 0 && loan.disc != loan.hint) stale.push_back(&loan);
    if (stale.empty()) return;
    EngineErrorsRaise raise;
    table_->BeginBulk();
    try {
        for (Loan* loan : stale) {
            Loan updated = *loan;
            updated.hint = loan->disc;
            WriteLoan(updated, false);
            loan->hint = updated.hint;
        }
        table_->EndBulk();
    } catch (const std::exception&) {
        try {
            table_->EndBulk();
        } catch (const std::exception&) {
        }
        xb::SetErrorCode(0);
    }
}

void Loans::DiscPosted(int32_t disc) {
    if (!Available() || disc < 1) return;
    const std::string title = xb::TrimRight(catalogue_.Title().AsString()).substr(0, kTitleWidth);
    const std::string location = xb::TrimRight(catalogue_.Location().AsString()).substr(0, kLocationWidth);
    const auto at = byDisc_.find(disc);
    if (at != byDisc_.end()) {
        Loan& loan = loans_[at->second];
        if (loan.title == title && loan.location == location) return;
        Loan moved = loan;
        moved.title = title;
        moved.location = location;
        try {
            WriteLoan(moved, false);
            loan = moved;
        } catch (const LoanError& e) {
            if (OnProblem)
                OnProblem(std::string(e.what()) + " The loan to " + loan.borrower + " still names " + loan.title +
                          (loan.location.empty() ? "" : ", " + loan.location) + ".");
        }
        Changed();
        return;
    }
    for (std::size_t i = 0; i < loans_.size(); ++i) {
        Loan& loan = loans_[i];
        if (loan.Open() && loan.disc == 0 && loan.title == title && loan.location == location) {
            loan.disc = disc;
            byDisc_[disc] = i;
            Changed();
            return;
        }
    }
}

void Loans::FollowCatalogue() {
    following_ = true;
    catalogue_.OnRecordsRenumbered = [this] { Relink(); };
    catalogue_.OnDiscPosted = [this](int32_t disc) { DiscPosted(disc); };
}

}  // namespace shelfmate
