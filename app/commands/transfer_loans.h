// The catalogue's loans table ("loans.dbf", loans.h) as the translators
// meet it: the open loans go out with the discs, and the loans of imported
// discs are lent in it after the import.
#pragma once

#include "loans.h"
#include "transfer_apply.h"

namespace shelfmate {

// Over loans the caller has opened (Loans::Open). An imported loan is lent
// as any other loan, so the loans table's rules hold for it: a disc lent
// already keeps the loan it has, a date after today or a borrower's name
// the table cannot hold refuses the loan; each refusal is a note. After a
// replace, the open loans of discs that are gone stay open, shown as "disc
// not in the catalogue", as they are after any change of the catalogue.
class CatalogueLoans : public TransferLoans {
public:
    explicit CatalogueLoans(Loans& loans) : loans_(loans) {}
    std::vector<ExportLoan> OpenLoans() override;
    std::vector<std::string> AfterImport(ImportAction action, const std::vector<ExportLoan>& loans) override;

private:
    Loans& loans_;
};

}  // namespace shelfmate
