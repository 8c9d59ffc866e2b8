#include "report_printing.h"

#include <QDir>
#include <QFileInfo>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <stdexcept>

#include "ansi_text.h"
#include "printer_settings.h"
#include "report_painter.h"

namespace xbqt {

namespace {

QString& PdfTarget() {
    static QString file;
    return file;
}

// The program's messages are ANSI text, as the engine's are.
std::runtime_error Failure(const QString& text) { return std::runtime_error(QStringToAnsi(text)); }

std::runtime_error PdfFailure(const QString& file, const QString& reason) {
    return Failure(QStringLiteral("The PDF file \"%1\" could not be written: %2")
                       .arg(QDir::toNativeSeparators(file), reason));
}

}  // namespace

QString DefaultPdfPath(const QString& documentName) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    return QDir(folder).filePath(documentName + QStringLiteral(".pdf"));
}

void SetPrintToFile(const QString& pdfFile) { PdfTarget() = pdfFile; }
QString PrintToFile() { return PdfTarget(); }

bool PrintersInstalled() { return !QPrinterInfo::availablePrinterNames().isEmpty(); }

std::optional<PrintTarget> ChoosePrintTarget(const report::TQuickRep& report, QWidget* parent, PrintDialogUse use,
                                             const QString& documentName) {
    const QString fixedFile = PrintToFile();
    const bool printers = PrintersInstalled();
    if (use == PrintDialogUse::WhenNoPrinter) {
        if (!fixedFile.isEmpty()) return PrintTarget{fixedFile};
        if (printers) return PrintTarget{};
    }
    QPrinter printer(QPrinter::HighResolution);
    if (printers) {
        const QString current = CurrentPrinterName();
        if (!current.isEmpty()) printer.setPrinterName(current);
    } else {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(DefaultPdfPath(documentName));
    }
    printer.setDocName(documentName);
    printer.setFullPage(true);
    printer.setPageLayout(ReportPageLayout(report));
    QPrintDialog dialog(&printer, parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    if (!fixedFile.isEmpty()) return PrintTarget{fixedFile};
    if (printer.outputFormat() == QPrinter::PdfFormat)
        return PrintTarget{printer.outputFileName().isEmpty() ? DefaultPdfPath(documentName) : printer.outputFileName()};
    SetCurrentPrinterName(printer.printerName());
    return PrintTarget{};
}

void PrintOnto(const PrintTarget& target, const report::TQuickRep& report,
               const std::function<bool(QPagedPaintDevice&)>& paint) {
    if (target.pdfFile.isEmpty()) {
        QPrinter printer(QPrinter::HighResolution);
        ConfigurePrinter(printer, report);
        // Without an installed printer Qt falls back to a PDF without a
        // file: nothing would come out, and the user is told so instead.
        if (printer.outputFormat() != QPrinter::NativeFormat) throw Failure(QStringLiteral("No printer is installed"));
        if (!paint(printer))
            throw Failure(QStringLiteral("The printer \"%1\" could not print the pages.").arg(printer.printerName()));
        return;
    }
    QSaveFile file(target.pdfFile);
    if (!file.open(QIODevice::WriteOnly)) throw PdfFailure(target.pdfFile, file.errorString());
    QPdfWriter writer(&file);
    writer.setResolution(kMeasureDotsPerInch);
    writer.setPageLayout(ReportPageLayout(report));
    // An unfinished file is dropped with `file`, and the old one stays.
    if (!paint(writer)) throw PdfFailure(target.pdfFile, file.errorString());
    if (!file.commit()) throw PdfFailure(target.pdfFile, file.errorString());
}

void PrintReportTo(const PrintTarget& target, report::TQuickRep& report) {
    PrintOnto(target, report, [&report](QPagedPaintDevice& device) { return PrintReport(report, device); });
}

}  // namespace xbqt
