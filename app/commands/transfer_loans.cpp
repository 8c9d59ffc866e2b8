/*
 * Connects the loans table to the translators. OpenLoans collects the table's open loans that name
 * a disc, for export. AfterImport first relinks the table to the new catalogue, then lends each
 * imported loan again and turns every refusal into a UTF-8 note.
 */
#include "transfer_loans.h"

#include "ansi_unicode.h"

namespace shelfmate {

std::vector<ExportLoan> CatalogueLoans::OpenLoans() {
    std::vector<ExportLoan> open;
    // An unavailable table gives no loans instead of failing the export.
    if (!loans_.Available()) return open;
    for (const Loan* loan : loans_.OpenLoans())
        if (loan->disc != 0)
            open.push_back({loan->disc, loan->borrower, loan->lent.Iso(), loan->due.Iso(), loan->note});
    return open;
}

std::vector<std::string> CatalogueLoans::AfterImport(ImportAction, const std::vector<ExportLoan>& loans) {
    std::vector<std::string> notes;
    // The open loans find their discs in the new catalogue first.
    if (loans_.Available()) loans_.Relink();
    for (const ExportLoan& loan : loans) {
        LendRequest request;
        request.borrower = loan.borrower;
        // A date that does not parse is lent as a default LoanDate rather than refusing the loan
        // here.
        request.lent = ParseIsoDate(loan.loanDate).value_or(LoanDate{});
        request.due = ParseIsoDate(loan.dueDate).value_or(LoanDate{});
        request.note = loan.note;
        try {
            loans_.Lend(loan.record, request);
        } catch (const LoanError& error) {
            notes.push_back("the loan to " + xb::AnsiToUtf8(loan.borrower) + " left out: " +
                            xb::AnsiToUtf8(error.what()));
        }
    }
    return notes;
}

}  // namespace shelfmate
