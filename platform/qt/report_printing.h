// Where printed pages go: the printer of a report's printer settings, or a
// PDF file. Every Print reaches one of the two: where no printer is
// installed, the print dialog offers "Print to File (PDF)". A PDF file is
// written beside its place under a temporary name, synced and renamed over
// it when complete, so a failed print never leaves half a file where a good
// one stood; an existing file that is not a PDF (the catalogue, say) is
// never replaced. Failures come back as exceptions whose text a person
// understands.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "report.h"

class QPagedPaintDevice;
class QWidget;

namespace xbqt {

// When set, every print writes this PDF file instead of going to a printer
// and asks no print dialog it would ask only for a missing printer (for
// checks without a printer); empty: the printers.
void SetPrintToFile(const QString& pdfFile);
QString PrintToFile();

// "<documentName>.pdf" in the user's documents folder (the home folder
// when there is none): where a PDF of a document is first proposed.
QString DefaultPdfPath(const QString& documentName);

// Whether the system has any printer.
bool PrintersInstalled();

struct PrintTarget {
    QString pdfFile;   // empty: the printer of the report's printer settings
};

enum class PrintDialogUse {
    WhenNoPrinter,   // straight to the current printer when there is one
    Always,
};

// Where a report's Print goes. The print dialog shows when asked for, or
// when no printer is installed; without a printer it starts on "Print to
// File (PDF)" with `documentName`.pdf in the user's documents folder. A
// printer chosen there becomes the application's current printer. Empty
// when the user cancels the dialog.
std::optional<PrintTarget> ChoosePrintTarget(const report::TQuickRep& report, QWidget* parent, PrintDialogUse use,
                                             const QString& documentName);

// Paints onto the target: `paint` draws the pages onto the device it is
// given (a printer set up from the report's printer settings, or a PDF
// writer on the report's paper) and returns false when the device would not
// take them. Raises when the printer or the file fails.
void PrintOnto(const PrintTarget& target, const report::TQuickRep& report,
               const std::function<bool(QPagedPaintDevice&)>& paint);

// The report built and printed onto the target page by page.
void PrintReportTo(const PrintTarget& target, report::TQuickRep& report);

}  // namespace xbqt
