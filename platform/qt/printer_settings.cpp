/*
 * Keeps the program's chosen printer in one static name and falls back to the system default while
 * it is empty. Index lookups go through the installed printer names reported by QPrinterInfo. One
 * bin table translates paper sources in both directions. TransferPrinterCodes reads copies, paper
 * source and paper size from a temporary QPrinter on the current printer and writes them into the
 * report's settings.
 */
#include "printer_settings.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinterInfo>
#include <QStringList>
#include <memory>

namespace xbqt {

namespace {

// A function-local static, so it is created on first use; setting it to an empty name returns to
// the system default.
QString& ChosenPrinterName() {
    static QString name;
    return name;
}

struct BinMapping {
    int code;
    QPrinter::PaperSource source;
};

const BinMapping kBins[] = {
    {1, QPrinter::Upper},           {2, QPrinter::Lower},
    {3, QPrinter::Middle},          {4, QPrinter::Manual},
    {5, QPrinter::Envelope},        {6, QPrinter::EnvelopeManual},
    {7, QPrinter::Auto},            {8, QPrinter::Tractor},
    {9, QPrinter::SmallFormat},     {10, QPrinter::LargeFormat},
    {11, QPrinter::LargeCapacity},  {14, QPrinter::Cassette},
    {15, QPrinter::FormSource},
};

}  // namespace

QString CurrentPrinterName() {
    const QString& chosen = ChosenPrinterName();
    return chosen.isEmpty() ? QPrinterInfo::defaultPrinterName() : chosen;
}

void SetCurrentPrinterName(const QString& name) { ChosenPrinterName() = name; }

int CurrentPrinterIndex() {
    const QString name = CurrentPrinterName();
    if (name.isEmpty()) return -1;
    // indexOf gives -1 when the chosen printer is no longer among the installed ones.
    return static_cast<int>(QPrinterInfo::availablePrinterNames().indexOf(name));
}

QString PrinterNameAt(int index) {
    const QStringList names = QPrinterInfo::availablePrinterNames();
    if (index < 0 || index >= names.size()) return {};
    return names.at(index);
}

QPrinter::PaperSource BinCodeToPaperSource(int code) {
    for (const BinMapping& bin : kBins)
        if (bin.code == code) return bin.source;
    // Codes missing from the table below 256 (12, 13 and 0, for example) become Auto; 256 and up
    // become CustomSource.
    return code >= 256 ? QPrinter::CustomSource : QPrinter::Auto;
}

int PaperSourceToBinCode(QPrinter::PaperSource source) {
    for (const BinMapping& bin : kBins)
        if (bin.source == source) return bin.code;   // OnlyOne is Upper: 1
    return 7;                                        // automatic
}

void TransferPrinterCodes(report::TQuickRep& report) {
    // A separate printer object on the current printer; it goes away on
    // every path out of here.
    const QPrinterInfo info = QPrinterInfo::printerInfo(CurrentPrinterName());
    // When no printer has that name, the info is null and a default-constructed printer is used
    // instead.
    auto separate = info.isNull() ? std::make_unique<QPrinter>() : std::make_unique<QPrinter>(info);
    QPageSize size = separate->pageLayout().pageSize();
    // The printer's own default paper beats the layout's size, but only when it is valid.
    if (!info.isNull() && info.defaultPageSize().isValid()) size = info.defaultPageSize();
    report::TPrinterSettings& settings = report.PrinterSettings;
    // Never fewer than 1 copy, even if the printer reports 0.
    settings.Copies = std::max(1, separate->copyCount());
    settings.PrinterIndex = CurrentPrinterIndex();
    settings.UseCustomBinCode = true;
    settings.CustomBinCode = PaperSourceToBinCode(separate->paperSource());
    settings.UseCustomPaperCode = true;
    // windowsId gives the Windows paper code for the chosen size.
    settings.CustomPaperCode = size.windowsId();
}

}  // namespace xbqt
