// The Lend dialog: who borrows the current disc, from which day, until
// which day (optional, two weeks ahead to begin with) and a note.
//
// The names of earlier borrowers are offered in the borrower's list. OK
// hands the loan to `Accept`; when that refuses it (an empty name, a date
// out of order, a character the catalogue's code page cannot hold) the
// reason shows in the dialog, which stays open.
#pragma once

#include <QDate>
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "loans.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

class TLendDialog : public QDialog {
    Q_OBJECT
public:
    // `disc` names the disc in the heading; `borrowers` fill the list.
    TLendDialog(const QString& disc, const std::vector<std::string>& borrowers, const QDate& today,
                QWidget* parent = nullptr);

    // Records the loan; returns the reason it was refused, or an empty text.
    std::function<QString(const shelfmate::LendRequest& request)> Accept;

    QLabel* lbDisc = nullptr;
    QComboBox* cbBorrower = nullptr;
    QDateEdit* edLent = nullptr;
    QCheckBox* cbxDue = nullptr;
    QDateEdit* edDue = nullptr;
    QLineEdit* edNote = nullptr;
    QLabel* lbProblem = nullptr;
    QDialogButtonBox* Buttons = nullptr;

public slots:
    // OK: the request as typed, to Accept; closes when it is taken.
    void accept() override;

private:
    void ShowProblem(const QString& problem);
};

shelfmate::LoanDate ToLoanDate(const QDate& date);
QDate ToQDate(const shelfmate::LoanDate& date);
// The text as ANSI bytes, or false when the catalogue's code page cannot
// hold one of its characters.
bool ToAnsiStrict(const QString& text, std::string& bytes);
