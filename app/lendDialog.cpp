/*
 * Builds the Lend dialog and turns what is typed into a LendRequest. The borrower and the note are
 * converted strictly to the catalogue's ANSI bytes, the dates become LoanDate values, and the
 * request goes to the Accept callback. A refusal, from the conversion or from Accept, shows in the
 * red problem label and the dialog stays open; only an empty answer closes it.
 */
#include "lendDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ansi_text.h"
#include "ansi_unicode.h"

namespace {

// The first due date is today plus this many days. A lent day moved past the due date pushes the
// due date to that day plus this many.
constexpr int kDueAfterDays = 14;
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

QDateEdit* DateEdit(QWidget* parent, const char* name, const QDate& date) {
    auto* edit = new QDateEdit(date, parent);
    edit->setObjectName(QLatin1String(name));
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(kDateFormat);
    edit->setDateRange(QDate(1900, 1, 1), QDate(2199, 12, 31));
    return edit;
}

}  // namespace

shelfmate::LoanDate ToLoanDate(const QDate& date) {
    // An invalid date becomes a default LoanDate; ToQDate turns a blank one back into an invalid
    // QDate.
    if (!date.isValid()) return {};
    return {date.year(), date.month(), date.day()};
}

QDate ToQDate(const shelfmate::LoanDate& date) {
    return date.Blank() ? QDate() : QDate(date.year, date.month, date.day);
}

// The text goes through UTF-8 first; false means some character has no ANSI form.
bool ToAnsiStrict(const QString& text, std::string& bytes) { return xb::Utf8ToAnsi(text.toStdString(), bytes); }

TLendDialog::TLendDialog(const QString& disc, const std::vector<std::string>& borrowers, const QDate& today,
                         QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("dlgLend"));
    setWindowTitle(QStringLiteral("Lend Disc"));
    auto* column = new QVBoxLayout(this);

    lbDisc = new QLabel(disc, this);
    lbDisc->setObjectName(QStringLiteral("lbDisc"));
    QFont bold = lbDisc->font();
    bold.setBold(true);
    lbDisc->setFont(bold);
    column->addWidget(lbDisc);

    auto* form = new QFormLayout;
    column->addLayout(form);
    cbBorrower = new QComboBox(this);
    cbBorrower->setObjectName(QStringLiteral("cbBorrower"));
    cbBorrower->setEditable(true);
    // Typed names are used as they are but never added to the list.
    cbBorrower->setInsertPolicy(QComboBox::NoInsert);
    for (const std::string& name : borrowers) cbBorrower->addItem(xbqt::AnsiToQString(name));
    // Starts with no borrower chosen rather than the first earlier one, so a name must be typed or
    // picked.
    cbBorrower->setCurrentIndex(-1);
    cbBorrower->setEditText(QString());
    cbBorrower->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    cbBorrower->lineEdit()->setMaxLength(40);
    cbBorrower->setMinimumWidth(260);
    form->addRow(QStringLiteral("&Borrower:"), cbBorrower);

    edLent = DateEdit(this, "edLent", today);
    // A loan cannot be dated after today.
    edLent->setMaximumDate(today);
    form->addRow(QStringLiteral("&Lent on:"), edLent);

    auto* due = new QHBoxLayout;
    cbxDue = new QCheckBox(QStringLiteral("&Due back"), this);
    cbxDue->setObjectName(QStringLiteral("cbxDue"));
    cbxDue->setChecked(true);
    edDue = DateEdit(this, "edDue", today.addDays(kDueAfterDays));
    due->addWidget(edDue, 1);
    form->addRow(cbxDue, due);
    // With the box cleared, the due date is greyed out and accept leaves the request's due date
    // unset.
    connect(cbxDue, &QCheckBox::toggled, edDue, &QWidget::setEnabled);
    // The due date keeps its distance when the day lent changes.
    connect(edLent, &QDateEdit::dateChanged, this, [this](const QDate& lent) {
        // Only a due date that would fall before the new lent day moves, to that day plus
        // kDueAfterDays. Moving the lent day earlier leaves the due date where it was.
        if (edDue->date() < lent) edDue->setDate(lent.addDays(kDueAfterDays));
    });

    edNote = new QLineEdit(this);
    edNote->setObjectName(QStringLiteral("edNote"));
    edNote->setMaxLength(100);
    form->addRow(QStringLiteral("&Note:"), edNote);

    lbProblem = new QLabel(this);
    lbProblem->setObjectName(QStringLiteral("lbProblem"));
    lbProblem->setWordWrap(true);
    QPalette red = lbProblem->palette();
    red.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x00));
    lbProblem->setPalette(red);
    // Hidden until ShowProblem has a reason to show.
    lbProblem->hide();
    column->addWidget(lbProblem);

    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Lend"));
    column->addWidget(Buttons);
    // OK goes through this class's accept, which may refuse and keep the dialog open; Cancel
    // closes it directly.
    connect(Buttons, &QDialogButtonBox::accepted, this, &TLendDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    cbBorrower->setFocus();
}

void TLendDialog::accept() {
    shelfmate::LendRequest request;
    const struct {
        QString text;
        std::string* into;
        const char* what;
    } texts[] = {{cbBorrower->currentText(), &request.borrower, "The borrower's name"},
                 {edNote->text(), &request.note, "The note"}};
    // The first text that cannot be converted stops the request before Accept sees it, and the
    // message names the field at fault.
    for (const auto& t : texts) {
        if (!ToAnsiStrict(t.text, *t.into)) {
            ShowProblem(QLatin1String(t.what) +
                        QStringLiteral(" holds a character the catalogue's code page cannot hold."));
            return;
        }
    }
    request.lent = ToLoanDate(edLent->date());
    if (cbxDue->isChecked()) request.due = ToLoanDate(edDue->date());
    // Without an Accept callback the problem is empty, so the dialog simply closes and records
    // nothing.
    const QString problem = Accept ? Accept(request) : QString();
    if (!problem.isEmpty()) {
        ShowProblem(problem);
        return;
    }
    QDialog::accept();
}

void TLendDialog::ShowProblem(const QString& problem) {
    lbProblem->setText(problem);
    lbProblem->show();
    // The dialog grows to fit the label that has just been shown and word-wrapped.
    adjustSize();
}
