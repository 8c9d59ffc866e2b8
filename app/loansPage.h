// The "Loans" page of the main window: the discs that are out (title,
// location, borrower, the day lent, the day due), overdue ones highlighted,
// and with "History" the loans that came back. From here a loan is
// returned, a new one made for the current disc, and the printed list
// previewed, printed or saved as PDF; a click on a loan moves the grid to
// its disc.
//
// The page does no table work itself: it shows what it is given and emits
// what the user asked for.
#pragma once

#include <QWidget>
#include <cstdint>
#include <vector>

#include "loans.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

class TLoansPage : public QWidget {
    Q_OBJECT
public:
    explicit TLoansPage(QWidget* parent = nullptr);

    // The loans the page shows.
    void SetLoans(const shelfmate::Loans* loans) { loans_ = loans; }
    // The loans changed: shown again now when the page is on screen, else
    // when it is next shown.
    void Follow();
    // Shows the loans as they are now; `today` decides which are overdue.
    void Show(const shelfmate::Loans& loans, const shelfmate::LoanDate& today);
    bool Stale() const { return stale_; }
    // The loan (its record in the loans table) of a row, 0 for none.
    int32_t LoanOfRow(int row) const;
    int32_t SelectedLoan() const;

    QPushButton* btLendDisc = nullptr;
    QPushButton* btReturnLoan = nullptr;
    QCheckBox* cbxHistory = nullptr;
    QPushButton* btLoansPreview = nullptr;
    QPushButton* btLoansPrint = nullptr;
    QPushButton* btLoansPdf = nullptr;
    QTableWidget* LoanGrid = nullptr;
    QLabel* lbLoansStatus = nullptr;

signals:
    void LendClicked();
    void ReturnClicked(int loanRecord);
    void GoToDisc(int disc);
    void PreviewClicked();
    void PrintClicked();
    void PdfClicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdateReturnButton();

    const shelfmate::Loans* loans_ = nullptr;
    bool stale_ = true;
    std::vector<int32_t> rowLoans_;
    std::vector<int32_t> rowDiscs_;
    std::vector<bool> rowOpen_;
};
