// The main window's commands of the "Reports" page and the organizer index
// card: list reports by location and by title, and the box's card.
//
// The four report templates belong to the window: they live in one object
// parented to it (made at the first command), bound to the catalogue table.
#include <QPrintDialog>
#include <QPrinter>
#include <memory>
#include <stdexcept>

#include "ansi_text.h"
#include "frmReelbookControls.h"
#include "frmReelbookUnit.h"
#include "list_reports.h"
#include "organizer_card_report.h"
#include "printer_settings.h"
#include "report_painter.h"
#include "report_preview.h"
#include "tzdialog.h"

namespace {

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

// Prints onto the printer the print dialog set up when the user chose a
// file there; else to the current printer like every other print.
void PrintAfterDialog(report::TQuickRep& report, QPrinter* chosen) {
    if (chosen != nullptr && chosen->outputFormat() == QPrinter::PdfFormat && !chosen->outputFileName().isEmpty() &&
        xbqt::PrintToFile().isEmpty()) {
        xbqt::ConfigurePrinter(*chosen, report);
        if (!xbqt::PrintReport(report, *chosen)) throw std::runtime_error("The report could not be printed");
        return;
    }
    // Nothing is cancelled while printing: false means the printer did not start.
    if (!xbqt::Print(report)) throw std::runtime_error("The report could not be printed");
}

// One list command: preview or print, with the print dialog first for the
// location list's print.
void RunList(TfrmReelbookMain& window, report::TQuickRep& report, bool print, bool printDialog) {
    AskPrintChoiceWithChoiceDialog();
    std::unique_ptr<QPrinter> chosen;
    if (printDialog) {
        chosen = std::make_unique<QPrinter>(QPrinter::HighResolution);
        const QString current = xbqt::CurrentPrinterName();
        if (!current.isEmpty()) chosen->setPrinterName(current);
        QPrintDialog dialog(chosen.get(), &window);
        if (dialog.exec() != QDialog::Accepted) return;   // nothing changed
        if (chosen->outputFormat() == QPrinter::NativeFormat && !chosen->printerName().isEmpty())
            xbqt::SetCurrentPrinterName(chosen->printerName());
    }
    shelfmate::RunInOrder(window.reelbook, shelfmate::ListOrder(report), [&] {
        UseCurrentPrinter(report);
        if (print)
            PrintAfterDialog(report, chosen.get());
        else
            xbqt::Preview(report, &window);   // a failure closes the preview without a message
    });
    window.cbxSearchtype->setCurrentIndex(static_cast<int>(shelfmate::SearchType::Title));
}

}  // namespace

void TfrmReelbookMain::btAlphaPreviewClick() {
    Run([this] { RunList(*this, Reports(*this).QuickRep4, false, false); });
}

void TfrmReelbookMain::btAlphaPrintClick() {
    Run([this] { RunList(*this, Reports(*this).QuickRep4, true, false); });
}

void TfrmReelbookMain::btPreviewClick() {
    Run([this] { RunList(*this, Reports(*this).QuickRep1, false, false); });
}

void TfrmReelbookMain::btPrintClick() {
    Run([this] { RunList(*this, Reports(*this).QuickRep1, true, true); });
}

void TfrmReelbookMain::btPreviewCardClick() {
    Run([this] {
        AskPrintChoiceWithChoiceDialog();
        TReelbookReports& reports = Reports(*this);
        shelfmate::RunInOrder(reelbook, shelfmate::kLocationOrder, [&] {
            const char answer = ChoiceDialog(QStringLiteral("Type of index card"), QStringLiteral("?"),
                                             QStringLiteral("Choose which organizer"), QStringLiteral("ROMDex-80 80S"));
            report::TQuickRep& card = answer == 'R' ? reports.QuickRep2 : reports.QuickRep3;
            shelfmate::ClearControls(card);
            UseCurrentPrinter(card);
            // No box to choose, or a failure while the card is built: the
            // preview closes without a message.
            xbqt::Preview(card, this);
        });
        cbxSearchtype->setCurrentIndex(static_cast<int>(shelfmate::SearchType::Title));
    });
}
