/*
 * Lays out the printed list of open loans and feeds its rows. LoansForList orders the loans,
 * LoanRows steps through them and answers each field by name, and BuildLoansList adds a heading
 * band and a detail band whose text elements name those same fields. The field string in kColumns
 * is the only link between a printed column and FieldText, so a column added there needs a
 * matching branch in FieldText or printing throws.
 */
#include "loans_report.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "xbase.h"

namespace shelfmate {

namespace {

// One printed column: its caption, the field name FieldText answers for it, and its left edge and
// width in millimetres.
struct Column {
    const char* caption;
    const char* field;
    double left, width;
};

// The five columns across the 190.5 mm between the margins.
constexpr Column kColumns[] = {
    {"Movie Title", "TITLE", 0.99, 70.0},   {"Box #", "LOCATION", 73.0, 18.0},
    {"Borrower", "BORROWER", 93.0, 40.0},   {"Lent", "LENT", 135.0, 21.0},
    {"Due", "DUE", 158.0, 32.5},
};
// Holds the title (top 1.0 + 6.35 = 7.35) and the captions below it (8.47 + 5.29 = 13.76), both
// inside 15.87.
constexpr double kHeadingHeight = 15.87;
constexpr double kLineHeight = 5.29;

}  // namespace

std::vector<const Loan*> LoansForList(const Loans& loans) {
    std::vector<const Loan*> open = loans.OpenLoans();
    // Both borrowers are upper-cased, so "ann" and "Ann" sort together; equal names fall back to
    // the day lent, and stable_sort keeps the OpenLoans order for loans equal in both.
    std::stable_sort(open.begin(), open.end(), [](const Loan* a, const Loan* b) {
        const std::string x = xb::UpperCase(a->borrower), y = xb::UpperCase(b->borrower);
        return x != y ? x < y : a->lent < b->lent;
    });
    return open;
}

std::string LoanRows::FieldText(const std::string& field) const {
    // Past the last loan every field reads empty instead of throwing.
    if (position_ >= loans_.size()) return {};
    const Loan& loan = *loans_[position_];
    // A loan with disc 0 has no linked catalogue record, so kNotInCatalogue follows its title in
    // parentheses.
    if (field == "TITLE") return loan.disc != 0 ? loan.title : loan.title + " (" + kNotInCatalogue + ")";
    if (field == "LOCATION") return loan.location;
    if (field == "BORROWER") return loan.borrower;
    if (field == "LENT") return loan.lent.Text();
    if (field == "DUE") return loan.due.Text() + (loan.Overdue(today_) ? " overdue" : "");
    throw std::runtime_error("Field '" + field + "' not found");
}

void BuildLoansList(report::TQuickRep& report, const LoanDate& today) {
    report.Name = "LoansList";
    report.Page = report::TPageSetup{};   // US Letter portrait, 12.7 mm margins, one column
    report.Font = {"Arial", 10, false};
    report::TQRBand& heading = report.AddBand(report::BandType::ColumnHeader, kHeadingHeight, "LoansHeading");
    report::TQRLabel& title = heading.Add<report::TQRLabel>("LoansTitle");
    title.Caption = "Loans on " + today.Text();
    title.Left = 0.99;
    title.Top = 1.0;
    title.Width = 188.0;
    title.Height = 6.35;
    title.ParentFont = false;
    title.Font = {"Arial", 12, true};
    report::TQRBand& detail = report.AddBand(report::BandType::Detail, kLineHeight, "LoanLine");
    // Each caption and its detail text share the column's left and width, so the heading lines up
    // with the rows.
    for (const Column& column : kColumns) {
        report::TQRLabel& caption = heading.Add<report::TQRLabel>(std::string("Caption") + column.field);
        caption.Caption = column.caption;
        caption.Left = column.left;
        caption.Top = 8.47;
        caption.Width = column.width;
        caption.Height = kLineHeight;
        caption.ParentFont = false;
        caption.Font = {"Arial", 10, true};
        caption.FrameSides = report::FrameBottom;
        report::TQRDBText& text = detail.Add<report::TQRDBText>(std::string("Loan") + column.field);
        text.DataField = column.field;
        text.Left = column.left;
        text.Width = column.width;
        text.Height = kLineHeight;
        // One line per loan: what does not fit its column is cut.
        text.WordWrap = false;
    }
}

}  // namespace shelfmate
