/*
 * Shows a Loans collection in a read-only grid with single-row selection, a toolbar and a status
 * line, and turns clicks into signals for the owner to act on. Show rebuilds every row and keeps
 * three vectors parallel to the rows: the loan record, the disc, and whether the loan is open. The
 * Return button, ReturnClicked and GoToDisc read these back. Follow and showEvent share the stale_
 * flag, so a change made while the page is hidden is redrawn only when the page appears. Both need
 * SetLoans to have been called first.
 */
#include "loansPage.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ansi_text.h"
#include "platform_fonts.h"

namespace {

const QString kWindowFamily = QStringLiteral("MS Sans Serif");
constexpr int kTextPixels = 11;
constexpr int kRowHeight = 16;

// The overdue text colour also paints the status line when the loans are unavailable.
const QColor kOverdueBack(0xFF, 0xD0, 0xC8);
const QColor kOverdueText(0x90, 0x10, 0x00);
const QColor kMissingText(0x70, 0x70, 0x70);
const QColor kReturnedText(0x80, 0x80, 0x80);

// Order of the grid's columns. It must match the header labels and the texts array in Show, and
// ColumnCount sizes both.
enum Column { TitleColumn, LocationColumn, BorrowerColumn, LentColumn, DueColumn, ReturnedColumn, ColumnCount };

QString Text(const std::string& ansi) { return xbqt::AnsiToQString(ansi); }

QPushButton* SmallButton(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    // Keeps the button from becoming the default one, so Enter does not press it.
    button->setAutoDefault(false);
    return button;
}

// Plural(1, "disc lent", "discs lent") gives "1 disc lent"; Plural(3, ...) gives "3 discs lent".
QString Plural(std::size_t n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

}  // namespace

TLoansPage::TLoansPage(QWidget* parent) : QWidget(parent) {
    setFont(xbqt::PlatformFont(kWindowFamily, kTextPixels));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(2);

    auto* commands = new QHBoxLayout;
    commands->setSpacing(3);
    column->addLayout(commands);
    btLendDisc = SmallButton(this, "btLendDisc", QStringLiteral("Lend..."));
    btLendDisc->setToolTip(QStringLiteral("Lend the disc shown in the editor (Ctrl+L)"));
    btReturnLoan = SmallButton(this, "btReturnLoan", QStringLiteral("Return"));
    btReturnLoan->setToolTip(QStringLiteral("The chosen disc came back"));
    cbxHistory = new QCheckBox(QStringLiteral("History"), this);
    cbxHistory->setObjectName(QStringLiteral("cbxHistory"));
    cbxHistory->setToolTip(QStringLiteral("Also the loans that came back"));
    btLoansPreview = SmallButton(this, "btLoansPreview", QStringLiteral("Preview"));
    btLoansPrint = SmallButton(this, "btLoansPrint", QStringLiteral("Print"));
    btLoansPdf = SmallButton(this, "btLoansPdf", QStringLiteral("PDF..."));
    btLoansPdf->setToolTip(QStringLiteral("Save the printed list of loans as a PDF file"));
    commands->addWidget(btLendDisc);
    commands->addWidget(btReturnLoan);
    commands->addWidget(cbxHistory);
    commands->addStretch(1);
    commands->addWidget(btLoansPreview);
    commands->addWidget(btLoansPrint);
    commands->addWidget(btLoansPdf);

    LoanGrid = new QTableWidget(0, ColumnCount, this);
    LoanGrid->setObjectName(QStringLiteral("LoanGrid"));
    LoanGrid->setHorizontalHeaderLabels({QStringLiteral("Title"), QStringLiteral("Box #"), QStringLiteral("Borrower"),
                                         QStringLiteral("Lent"), QStringLiteral("Due"), QStringLiteral("Returned")});
    LoanGrid->verticalHeader()->hide();
    LoanGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    LoanGrid->verticalHeader()->setDefaultSectionSize(kRowHeight);
    LoanGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Every column fits its content except the title, which takes the remaining width.
    LoanGrid->horizontalHeader()->setSectionResizeMode(TitleColumn, QHeaderView::Stretch);
    LoanGrid->horizontalHeader()->setHighlightSections(false);
    LoanGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LoanGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    LoanGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    LoanGrid->setWordWrap(false);
    LoanGrid->setTextElideMode(Qt::ElideRight);
    // The Returned column shows only with History; Show sets this again each time it runs.
    LoanGrid->setColumnHidden(ReturnedColumn, true);
    column->addWidget(LoanGrid, 1);

    lbLoansStatus = new QLabel(this);
    lbLoansStatus->setObjectName(QStringLiteral("lbLoansStatus"));
    lbLoansStatus->setTextFormat(Qt::PlainText);
    column->addWidget(lbLoansStatus);

    connect(btLendDisc, &QPushButton::clicked, this, &TLoansPage::LendClicked);
    connect(btReturnLoan, &QPushButton::clicked, this, [this] {
        // SelectedLoan answers 0 when no row is chosen, so nothing is emitted then.
        if (const int32_t loan = SelectedLoan()) emit ReturnClicked(loan);
    });
    // Toggling History redraws through Follow, at once when the page is on screen.
    connect(cbxHistory, &QCheckBox::toggled, this, [this] { Follow(); });
    connect(btLoansPreview, &QPushButton::clicked, this, &TLoansPage::PreviewClicked);
    connect(btLoansPrint, &QPushButton::clicked, this, &TLoansPage::PrintClicked);
    connect(btLoansPdf, &QPushButton::clicked, this, &TLoansPage::PdfClicked);
    connect(LoanGrid, &QTableWidget::itemSelectionChanged, this, &TLoansPage::UpdateReturnButton);
    connect(LoanGrid, &QTableWidget::cellClicked, this, [this](int row, int) {
        // Rows outside the vectors emit nothing, and neither do loans whose disc is 0 (not in the
        // catalogue).
        if (row >= 0 && static_cast<std::size_t>(row) < rowDiscs_.size() && rowDiscs_[static_cast<std::size_t>(row)] != 0)
            emit GoToDisc(rowDiscs_[static_cast<std::size_t>(row)]);
    });
    // With no rows yet, this starts the Return button disabled.
    UpdateReturnButton();
}

void TLoansPage::Follow() {
    // The flag is set even when the redraw happens now, since Show clears it. A hidden page, or
    // one without loans, keeps the flag for showEvent.
    stale_ = true;
    if (isVisible() && loans_ != nullptr) Show(*loans_, shelfmate::Today());
}

void TLoansPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Catches up on changes made while the page was hidden; a page that is already current is not
    // rebuilt.
    if (stale_ && loans_ != nullptr) Show(*loans_, shelfmate::Today());
}

void TLoansPage::Show(const shelfmate::Loans& loans, const shelfmate::LoanDate& today) {
    stale_ = false;
    // The selected loan's record is read before the rows are rebuilt, and its row is selected
    // again by record. The choice therefore survives a redraw even when the rows shift.
    const int32_t selected = SelectedLoan();
    const bool history = cbxHistory->isChecked();
    // The discs out in the order lent; then, with History, the loans that
    // came back, the latest first.
    std::vector<const shelfmate::Loan*> shown = loans.OpenLoans();
    // Overdue and missing loans are counted among the open ones only, before History appends
    // returned loans; each bool adds 0 or 1.
    std::size_t overdue = 0, missing = 0;
    for (const shelfmate::Loan* loan : shown) {
        overdue += loan->Overdue(today);
        missing += loan->disc == 0;
    }
    const std::size_t open = shown.size();
    // With History on, returned loans follow, taken from All walked backwards; open ones are
    // skipped because they are listed already.
    if (history)
        for (auto at = loans.All().rbegin(); at != loans.All().rend(); ++at)
            if (!at->Open()) shown.push_back(&*at);

    LoanGrid->setColumnHidden(ReturnedColumn, !history);
    LoanGrid->setRowCount(static_cast<int>(shown.size()));
    // The three vectors are resized to the row count and refilled below, one entry per row.
    rowLoans_.assign(shown.size(), 0);
    rowDiscs_.assign(shown.size(), 0);
    rowOpen_.assign(shown.size(), false);
    QFont italic = font();
    italic.setItalic(true);
    QFont bold = font();
    bold.setBold(true);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const shelfmate::Loan& loan = *shown[i];
        const int row = static_cast<int>(i);
        rowLoans_[i] = loan.record;
        rowDiscs_[i] = loan.disc;
        rowOpen_[i] = loan.Open();
        QString title = Text(loan.title);
        // An open loan whose disc is 0 gets kNotInCatalogue in brackets after its title.
        if (loan.Open() && loan.disc == 0) title += QStringLiteral(" (") + QLatin1String(shelfmate::kNotInCatalogue) + QLatin1Char(')');
        const QString texts[ColumnCount] = {title,
                                            Text(loan.location),
                                            Text(loan.borrower),
                                            Text(loan.lent.Text()),
                                            Text(loan.due.Text()),
                                            Text(loan.returned.Text())};
        // One tooltip covers the whole row, e.g. "Title, A12: lent to Name since <lent>". The due
        // day, the day back, "(overdue)" and the note on a new line are added as they apply.
        QString tip = QStringLiteral("%1, %2: lent to %3 since %4")
                          .arg(texts[TitleColumn], texts[LocationColumn], texts[BorrowerColumn], texts[LentColumn]);
        if (!loan.due.Blank()) tip += QStringLiteral(", due %1").arg(texts[DueColumn]);
        if (!loan.Open()) tip += QStringLiteral(", back %1").arg(texts[ReturnedColumn]);
        if (loan.Overdue(today)) tip += QStringLiteral(" (overdue)");
        if (!loan.note.empty()) tip += QStringLiteral("\n") + Text(loan.note);
        for (int c = 0; c < ColumnCount; ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            item->setToolTip(tip);
            // Overdue styling wins over the grey of returned loans, and the due cell is bold. A
            // loan not in the catalogue is also italic, and grey only when it is not overdue.
            if (loan.Overdue(today)) {
                item->setBackground(kOverdueBack);
                item->setForeground(kOverdueText);
                if (c == DueColumn) item->setFont(bold);
            } else if (!loan.Open()) {
                item->setForeground(kReturnedText);
            }
            if (loan.Open() && loan.disc == 0) {
                item->setFont(italic);
                if (!loan.Overdue(today)) item->setForeground(kMissingText);
            }
            LoanGrid->setItem(row, c, item);
        }
        if (loan.record == selected) LoanGrid->selectRow(row);
    }
    QString status;
    // With loans unavailable, the status gives the reason. Otherwise, for example, 3 open loans
    // with 1 overdue give "3 discs lent, 1 overdue".
    if (!loans.Available()) {
        status = QStringLiteral("Loans unavailable: ") + Text(loans.Problem());
    } else {
        status = open == 0 ? QStringLiteral("No disc is lent.") : Plural(open, "disc lent", "discs lent");
        if (overdue > 0) status += QStringLiteral(", %1 overdue").arg(overdue);
        if (missing > 0) status += QStringLiteral(", %1 not in the catalogue").arg(missing);
    }
    lbLoansStatus->setText(status);
    lbLoansStatus->setToolTip(status);
    QPalette colours = lbLoansStatus->palette();
    colours.setColor(QPalette::WindowText, loans.Available() ? palette().color(QPalette::WindowText) : kOverdueText);
    lbLoansStatus->setPalette(colours);
    // No new loan can be made while the loans are unavailable.
    btLendDisc->setEnabled(loans.Available());
    UpdateReturnButton();
}

int32_t TLoansPage::LoanOfRow(int row) const {
    // Out-of-range rows, -1 included, give 0, the same as no loan.
    return row >= 0 && static_cast<std::size_t>(row) < rowLoans_.size() ? rowLoans_[static_cast<std::size_t>(row)] : 0;
}

int32_t TLoansPage::SelectedLoan() const {
    const QList<QTableWidgetItem*> items = LoanGrid->selectedItems();
    // Selection is by single whole rows, so the first selected item's row is the selected row.
    return items.isEmpty() ? 0 : LoanOfRow(items.front()->row());
}

void TLoansPage::UpdateReturnButton() {
    const QList<QTableWidgetItem*> items = LoanGrid->selectedItems();
    const int row = items.isEmpty() ? -1 : items.front()->row();
    // Only a row holding an open loan enables Return, so returned loans shown by History cannot be
    // returned again.
    btReturnLoan->setEnabled(row >= 0 && static_cast<std::size_t>(row) < rowOpen_.size() &&
                             rowOpen_[static_cast<std::size_t>(row)]);
}
