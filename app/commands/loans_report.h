// The printed "Loans" list: the discs that are out, one line each, laid out
// by the report engine the two catalogue lists use, so that its preview,
// print and PDF come out as theirs do.
//
// US Letter portrait, 12.7 mm margins, Arial 10 point. A heading band on
// every page (15.87 mm): "Loans" with the date of the list, then the column
// captions "Movie Title", "Box #", "Borrower", "Lent" and "Due". One 5.29 mm
// line per open loan, by borrower and then by the day lent; an overdue loan
// has "overdue" after its due date, a loan whose disc is no longer in the
// catalogue says so after its title.
#pragma once

#include <string>
#include <vector>

#include "loans.h"
#include "report.h"

namespace shelfmate {

// The loans in the order of the printed list.
std::vector<const Loan*> LoansForList(const Loans& loans);

// The open loans as report rows: fields TITLE, LOCATION, BORROWER, LENT and
// DUE as printed.
class LoanRows : public report::RowSource {
public:
    LoanRows(std::vector<const Loan*> loans, const LoanDate& today) : loans_(std::move(loans)), today_(today) {}
    bool Active() const override { return true; }
    void First() override { position_ = 0; }
    void Next() override {
        if (position_ < loans_.size()) ++position_;
    }
    bool Eof() const override { return position_ >= loans_.size(); }
    std::string FieldText(const std::string& field) const override;

private:
    std::vector<const Loan*> loans_;
    LoanDate today_;
    std::size_t position_ = 0;
};

// The template; `today` is the date in the heading.
void BuildLoansList(report::TQuickRep& report, const LoanDate& today);

}  // namespace shelfmate
