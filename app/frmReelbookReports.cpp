// The main window's commands of the "Reports" page and the organizer index
// card: list reports by location and by title, and the box's card.
//
// The four report templates belong to the window: they live in one object
// parented to it (made at the first command), bound to the catalogue table.
#include <optional>

#include "ansi_text.h"
#include "frmReelbookControls.h"
#include "frmReelbookUnit.h"
#include "list_reports.h"
#include "organizer_card_report.h"
#include "printer_settings.h"
#include "report_preview.h"
#include "report_printing.h"
#include "tzdialog.h"

namespace {

// The documents' names, as their PDF files are first named.
const QString kAlphabeticalList = QStringLiteral("Alphabetical List");
const QString kLocationList = QStringLiteral("List Sorted by Location");

class TReelbookReports : public QObject {
public:
    static constexpr const char* kObjectName = "ReelbookReports";

    explicit TReelbookReports(TfrmReelbookMain& window) : QObject(&window) {
        setObjectName(QLatin1String(kObjectName));
        shelfmate::BuildLocationList(QuickRep1);
        shelfmate::BuildAlphabeticalList(QuickRep4);
        QuickRep1.SetDataSet(&window.reelbook);
        QuickRep4.SetDataSet(&window.reelbook);
        shelfmate::BuildRomdex80Card(QuickRep2);
        shelfmate::Build80SCard(QuickRep3);
        auto selectedBox = [&window] {
            const int index = window.cboBoxNo->currentIndex();
            return index < 0 ? std::string() : xbqt::QStringToAnsi(window.cboBoxNo->itemText(index));
        };
        shelfmate::SetCardBeforePrint(QuickRep2, window.reelbook, selectedBox);
        shelfmate::SetCardBeforePrint(QuickRep3, window.reelbook, selectedBox);
    }

    report::TQuickRep QuickRep1;   // "List Sorted by Location"
    report::TQuickRep QuickRep2;   // ROMDex-80 card
    report::TQuickRep QuickRep3;   // 80S card
    report::TQuickRep QuickRep4;   // "Alphabetical List"
};

TReelbookReports& Reports(TfrmReelbookMain& window) {
    auto* found = window.findChild<QObject*>(QLatin1String(TReelbookReports::kObjectName), Qt::FindDirectChildrenOnly);
    if (auto* reports = dynamic_cast<TReelbookReports*>(found)) return *reports;
    return *new TReelbookReports(window);
}

// The preview's Print command asks which pages with the program's own dialog.
void AskPrintChoiceWithChoiceDialog() {
    static const bool installed = [] {
        xbqt::SetPrintChoiceQuestion([] {
            return ChoiceDialog(QStringLiteral("Print Document"), QStringLiteral("?"),
                                QStringLiteral("Print Current page or All?"), QStringLiteral("Current All Quit"));
        });
        return true;
    }();
    (void)installed;
}

void UseCurrentPrinter(report::TQuickRep& report) {
    report.PrinterSettings.PrinterIndex = xbqt::CurrentPrinterIndex();
    xbqt::TransferPrinterCodes(report);
}

// One list command: preview or print. Printing goes to the current printer
// (through the print dialog first for the location list, and wherever no
// printer is installed, so that the pages can go to a PDF file).
void RunList(TfrmReelbookMain& window, report::TQuickRep& report, const QString& name, bool print,
             bool printDialog) {
    AskPrintChoiceWithChoiceDialog();
    std::optional<xbqt::PrintTarget> target;
    if (print) {
        target = xbqt::ChoosePrintTarget(
            report, &window, printDialog ? xbqt::PrintDialogUse::Always : xbqt::PrintDialogUse::WhenNoPrinter, name);
        if (!target) return;   // cancelled: nothing changed
    }
    shelfmate::RunInOrder(window.reelbook, shelfmate::ListOrder(report), [&] {
        UseCurrentPrinter(report);
        if (print)
            xbqt::PrintReportTo(*target, report);
        else
            xbqt::Preview(report, &window, name);   // a failure closes the preview without a message
    });
    window.cbxSearchtype->setCurrentIndex(static_cast<int>(shelfmate::SearchType::Title));
}

}  // namespace

void TfrmReelbookMain::btAlphaPreviewClick() {
    Run([this] { RunList(*this, Reports(*this).QuickRep4, kAlphabeticalList, false, false); });
}

void TfrmReelbookMain::btAlphaPrintClick() {
    Run([this] { RunList(*this, Reports(*this).QuickRep4, kAlphabeticalList, true, false); });
}

void TfrmReelbookMain::btPreviewClick() {
    Run([this] { RunList(*this, Reports(*this).QuickRep1, kLocationList, false, false); });
}

void TfrmReelbookMain::btPrintClick() {
    Run([this] { RunList(*this, Reports(*this).QuickRep1, kLocationList, true, true); });
}

void TfrmReelbookMain::btPreviewCardClick() {
    Run([this] {
        AskPrintChoiceWithChoiceDialog();
        TReelbookReports& reports = Reports(*this);
        shelfmate::RunInOrder(reelbook, shelfmate::kLocationOrder, [&] {
            const char answer = ChoiceDialog(QStringLiteral("Type of index card"), QStringLiteral("?"),
                                             QStringLiteral("Choose which organizer"), QStringLiteral("ROMDex-80 80S"));
            // Escape leaves the question without a choice: no card.
            if (answer == ' ') return;
            report::TQuickRep& card = answer == 'R' ? reports.QuickRep2 : reports.QuickRep3;
            shelfmate::ClearControls(card);
            UseCurrentPrinter(card);
            // No box to choose, or a failure while the card is built: the
            // preview closes without a message.
            xbqt::Preview(card, this, (QStringLiteral("Organizer Index Card ") + cboBoxNo->currentText()).trimmed());
        });
        cbxSearchtype->setCurrentIndex(static_cast<int>(shelfmate::SearchType::Title));
    });
}
