// The main window's loans: Lend (Ctrl+L) and Return of the disc in the
// editor, the line "Lent to <name> since <date>" below the editor's
// buttons, the lent rows of the grid (italic, marked "lent", borrower and
// due date in the tooltip), the lent slots of the box map, and the "Loans"
// page with its printed list (preview, print, PDF).
//
// The table work is the loans' (app/commands/loans.h). Loans that cannot be
// read leave the catalogue working: the editor's line and the page say so.
#include <QDate>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>

#include <optional>
#include <stdexcept>

#include "ansi_text.h"
#include "frmReelbookUnit.h"
#include "lendDialog.h"
#include "loansPage.h"
#include "loans_report.h"
#include "platform_fonts.h"
#include "printer_settings.h"
#include "report_preview.h"
#include "report_printing.h"
#include "tz_grid.h"
#include "tzdialog.h"
#include "xbase.h"

namespace {

const QColor kLateText(0xB0, 0x10, 0x00);
const QColor kLentText(0x10, 0x40, 0x90);

QString Text(const std::string& ansi) { return xbqt::AnsiToQString(ansi); }

// "Casablanca (A03)".
QString DiscName(const std::string& title, const std::string& location) {
    return location.empty() ? Text(title) : QStringLiteral("%1 (%2)").arg(Text(title), Text(location));
}

QString LentText(const shelfmate::Loan& loan) {
    return QStringLiteral("Lent to %1 since %2").arg(Text(loan.borrower), Text(loan.lent.Text()));
}

// Where the disc is, for a tooltip: borrower, day lent, day due.
QString LoanDetails(const shelfmate::Loan& loan, const shelfmate::LoanDate& today) {
    QString tip = LentText(loan);
    if (loan.due.Blank())
        tip += QStringLiteral("\nNo due date");
    else
        tip += QStringLiteral("\nDue back %1%2").arg(Text(loan.due.Text()),
                                                     loan.Overdue(today) ? QStringLiteral(" (overdue)") : QString());
    if (!loan.note.empty()) tip += QLatin1Char('\n') + Text(loan.note);
    return tip;
}

// Follows the catalogue's current record for the editor's line.
class TLentLineLink : public dataset::TDataLink {
public:
    explicit TLentLineLink(std::function<void()> changed) : changed_(std::move(changed)) {}

protected:
    void ActiveChanged() override { changed_(); }
    void RecordChanged(dataset::TField* field) override {
        if (field == nullptr) changed_();
    }
    void EditingChanged() override { changed_(); }

private:
    std::function<void()> changed_;
};

// The printed list of the loans as they are at the command.
class TLoansList {
public:
    explicit TLoansList(const shelfmate::Loans& loans)
        : rows_(shelfmate::LoansForList(loans), shelfmate::Today()) {
        shelfmate::BuildLoansList(report, shelfmate::Today());
        report.SetRows(&rows_);
        report.PrinterSettings.PrinterIndex = xbqt::CurrentPrinterIndex();
        xbqt::TransferPrinterCodes(report);
    }

private:
    shelfmate::LoanRows rows_;

public:
    report::TQuickRep report;
};

}  // namespace

void TfrmReelbookMain::CreateLoansControls() {
    // Below the editor's buttons: where the disc is, and the command that
    // fits it.
    lbLent = new QLabel(Panel7);
    lbLent->setObjectName(QStringLiteral("lbLent"));
    lbLent->setGeometry(8, 284, 292, 20);
    lbLent->setFont(xbqt::PlatformFont(QStringLiteral("MS Sans Serif"), 13, true));
    lbLent->setTextFormat(Qt::PlainText);
    btLend = new QPushButton(QStringLiteral("&Lend..."), Panel7);
    btLend->setObjectName(QStringLiteral("btLend"));
    btLend->setGeometry(304, 283, 89, 22);
    btLend->setToolTip(QStringLiteral("Lend this disc (Ctrl+L)"));
    btReturn = new QPushButton(QStringLiteral("Re&turn"), Panel7);
    btReturn->setObjectName(QStringLiteral("btReturn"));
    btReturn->setGeometry(304, 283, 89, 22);
    btReturn->setToolTip(QStringLiteral("The disc came back"));
    btReturn->hide();
    connect(btLend, &QPushButton::clicked, this, &TfrmReelbookMain::btLendClick);
    connect(btReturn, &QPushButton::clicked, this, &TfrmReelbookMain::btReturnClick);
    auto* lend = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
    connect(lend, &QShortcut::activated, this, &TfrmReelbookMain::btLendClick);

    auto* page = new TLoansPage(PageControl1);
    page->setObjectName(QStringLiteral("tsLoans"));
    page->SetLoans(&loans);
    tsLoans = page;
    PageControl1->addTab(page, QStringLiteral("Loans"));
    connect(page, &TLoansPage::LendClicked, this, &TfrmReelbookMain::btLendClick);
    connect(page, &TLoansPage::ReturnClicked, this, &TfrmReelbookMain::ReturnLoan);
    connect(page, &TLoansPage::PreviewClicked, this, &TfrmReelbookMain::btLoansPreviewClick);
    connect(page, &TLoansPage::PrintClicked, this, &TfrmReelbookMain::btLoansPrintClick);
    connect(page, &TLoansPage::PdfClicked, this, &TfrmReelbookMain::btLoansPdfClick);
    connect(page, &TLoansPage::GoToDisc, this, [this](int disc) {
        // As a click on another row of the grid: a change being typed is
        // saved first.
        Run([this, disc] {
            reelbook.CheckBrowseMode();
            if (disc >= 1 && disc <= reelbook.RecCount()) reelbook.Go(disc);
        });
        UpdateButtons();
    });

    VideoNameGrid->ActiveRowStyle = [this] {
        xbqt::TTzGrid::RowStyle style;
        if (const shelfmate::Loan* loan = loans.OpenLoanOf(reelbook.RecNo())) {
            const shelfmate::LoanDate today = shelfmate::Today();
            style.italic = true;
            style.marker = loan->Overdue(today) ? QStringLiteral("overdue") : QStringLiteral("lent");
            style.toolTip = LoanDetails(*loan, today);
        }
        return style;
    };
    lentLineLink_ = std::make_unique<TLentLineLink>([this] { ShowLentLine(); });
    lentLineLink_->SetDataSource(&dsreelbook);
    loans.OnChanged = [this] { ShowLoans(); };
    // Told inside a save of the catalogue: shown once the save is over.
    loans.OnProblem = [this](const std::string& message) {
        QTimer::singleShot(0, this, [this, text = Text(message)] {
            QMessageBox::warning(this, QStringLiteral("Loans"), text);
        });
    };
}

void TfrmReelbookMain::LoansFollowCatalogue() {
    if (!loansOpened_) {
        // Opened once, after the catalogue; from then on the loans follow
        // the catalogue's reloads, Erase Deletes and saves by themselves.
        loansOpened_ = true;
        Run([this] {
            loans.Open();
            loans.FollowCatalogue();
        });
    }
    ShowLoans();
}

void TfrmReelbookMain::ShowLoans() {
    if (destroying_) return;
    VideoNameGrid->viewport()->update();
    ShowLentLine();
    BoxMapFollowCatalogue();
    if (auto* page = qobject_cast<TLoansPage*>(tsLoans)) page->Follow();
}

void TfrmReelbookMain::ShowLentLine() {
    if (destroying_ || lbLent == nullptr) return;
    const bool current = reelbook.Active() && !reelbook.IsEmpty() && reelbook.State() != dataset::DataSetState::Insert;
    const shelfmate::Loan* loan = current ? loans.OpenLoanOf(reelbook.RecNo()) : nullptr;
    QString text, tip;
    QColor colour = kLentText;
    if (!loans.Available()) {
        text = QStringLiteral("Loans unavailable");
        tip = Text(loans.Problem());
        colour = kLateText;
    } else if (loan != nullptr) {
        const shelfmate::LoanDate today = shelfmate::Today();
        text = LentText(*loan);
        tip = LoanDetails(*loan, today);
        if (loan->Overdue(today)) colour = kLateText;
    }
    lbLent->setText(text);
    lbLent->setToolTip(tip);
    QPalette palette = lbLent->palette();
    palette.setColor(QPalette::WindowText, colour);
    lbLent->setPalette(palette);
    btReturn->setVisible(loan != nullptr);
    btLend->setVisible(loan == nullptr);
    btLend->setEnabled(current && loans.Available());
}

// ---- Lend and return ----------------------------------------------------------------------

void TfrmReelbookMain::btLendClick() {
    if (!loans.Available()) {
        QMessageBox::warning(this, QStringLiteral("Lend Disc"),
                             QStringLiteral("Loans unavailable: ") + Text(loans.Problem()));
        return;
    }
    // As moving to another row: a change being typed is saved first, so
    // that the loan names the disc as it is stored.
    int32_t disc = 0;
    bool deleted = false;
    std::string title, location;
    Run([&] {
        reelbook.CheckBrowseMode();
        if (reelbook.IsEmpty()) return;
        disc = reelbook.RecNo();
        deleted = reelbook.ActiveDeleted();
        title = xb::TrimRight(reelbookTITLE.AsString());
        location = xb::TrimRight(reelbookLOCATION.AsString());
    });
    UpdateButtons();
    if (disc <= 0) return;
    const QString name = DiscName(title, location);
    if (deleted) {
        QMessageBox::information(this, QStringLiteral("Lend Disc"),
                                 name + QStringLiteral(" is marked for deletion and cannot be lent."));
        return;
    }
    if (const shelfmate::Loan* open = loans.OpenLoanOf(disc)) {
        QMessageBox::information(this, QStringLiteral("Lend Disc"),
                                 name + QStringLiteral(" is already lent: ") + LentText(*open) + QLatin1Char('.'));
        return;
    }
    TLendDialog dialog(name, loans.Borrowers(), QDate::currentDate(), this);
    dialog.Accept = [this, disc](const shelfmate::LendRequest& request) {
        try {
            loans.Lend(disc, request);
            return QString();
        } catch (const shelfmate::LoanError& e) {
            return Text(e.what());
        }
    };
    dialog.exec();
}

void TfrmReelbookMain::btReturnClick() {
    if (reelbook.IsEmpty()) return;
    if (const shelfmate::Loan* loan = loans.OpenLoanOf(reelbook.RecNo())) ReturnLoan(loan->record);
}

void TfrmReelbookMain::ReturnLoan(int loanRecord) {
    const shelfmate::Loan* loan = loans.LoanAt(loanRecord);
    if (loan == nullptr || !loan->Open()) return;
    const QString message = QStringLiteral("Return %1 from %2?").arg(DiscName(loan->title, loan->location),
                                                                      Text(loan->borrower));
    if (ChoiceDialog(QStringLiteral("Return Disc"), QStringLiteral("?"), message, QStringLiteral("OK Cancel")) != 'O')
        return;
    try {
        loans.ReturnLoan(loanRecord, shelfmate::Today());
    } catch (const shelfmate::LoanError& e) {
        QMessageBox::warning(this, QStringLiteral("Return Disc"), Text(e.what()));
    }
}

// ---- The printed list ------------------------------------------------------------------------

void TfrmReelbookMain::btLoansPreviewClick() {
    Run([this] {
        TLoansList list(loans);
        xbqt::Preview(list.report, this);   // a failure closes the preview without a message
    });
}

void TfrmReelbookMain::btLoansPrintClick() {
    Run([this] {
        TLoansList list(loans);
        // The current printer; where none is installed, the print dialog
        // (a PDF file), as every print of the window.
        const std::optional<xbqt::PrintTarget> target = xbqt::ChoosePrintTarget(
            list.report, this, xbqt::PrintDialogUse::WhenNoPrinter, QStringLiteral("Loans"));
        if (target) xbqt::PrintReportTo(*target, list.report);
    });
}

void TfrmReelbookMain::btLoansPdfClick() {
    const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Save Loans as PDF"),
                                                      QStringLiteral("loans.pdf"), QStringLiteral("PDF (*.pdf)"));
    if (!file.isEmpty()) SaveLoansPdf(file);
}

bool TfrmReelbookMain::SaveLoansPdf(const QString& file) {
    // The window's one PDF writer: whole or not at all, and never over a
    // file that is not a PDF (the catalogue's own files among them); a
    // failure is shown.
    bool saved = false;
    Run([&] {
        TLoansList list(loans);
        xbqt::PrintReportTo(xbqt::PrintTarget{file}, list.report);
        saved = true;
    });
    return saved;
}
