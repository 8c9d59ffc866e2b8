#include "report_printing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "ansi_text.h"
#include "durable_files.h"
#include "printer_settings.h"
#include "report_painter.h"
#include "system_calls.h"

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

QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The PDF writer's output, written through the engine's table of system
// calls like every file the program writes. Qt's PDF engine does not stop
// at a failed write, so the device remembers it.
class SystemCallsDevice : public QIODevice {
public:
    explicit SystemCallsDevice(int fd) : FFd(fd) { open(QIODevice::WriteOnly); }
    int Error() const { return FError; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        for (qint64 done = 0; done < size;) {
            const ssize_t written = xb::Sys().pwrite(FFd, data + done, static_cast<size_t>(size - done), FOffset);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                FError = written < 0 ? errno : ENOSPC;
                return -1;
            }
            done += written;
            FOffset += written;
        }
        return size;
    }

private:
    int FFd;
    off_t FOffset = 0;
    int FError = 0;
};

// An existing file is replaced only by its own kind: a PDF. Whatever else
// has that name (the catalogue, an index, the backup, a document) is left
// as it is.
void RefuseToReplaceOtherFiles(const QString& pdfFile) {
    QFile existing(pdfFile);
    if (!existing.exists()) return;
    if (existing.open(QIODevice::ReadOnly) && existing.read(5) == "%PDF-") return;
    throw PdfFailure(pdfFile, QStringLiteral("a file of that name that is not a PDF is there, and it is kept"));
}

// The PDF beside its place under a temporary name, synced and renamed over
// it (the engine's durable whole-file write): a failure or a kill leaves
// the old file as it was.
void WritePdf(const QString& pdfFile, const report::TQuickRep& report,
              const std::function<bool(QPagedPaintDevice&)>& paint) {
    RefuseToReplaceOtherFiles(pdfFile);
    const std::string target = QFile::encodeName(pdfFile).toStdString();
    xb::RemoveStaleTemporaries(target);
    std::string temporary;
    int fd = -1;
    if (xb::CreateTemporaryBeside(target, temporary, fd) != 0) throw PdfFailure(pdfFile, SystemError(errno));
    // The temporary goes on every way out but the rename.
    struct Temporary {
        const std::string& name;
        int& fd;
        bool keep = false;
        ~Temporary() {
            if (fd >= 0) xb::Sys().close(fd);
            if (!keep) xb::RemoveFile(name);
        }
    } cleanup{temporary, fd};
    int error = 0;
    {
        SystemCallsDevice device(fd);
        QPdfWriter writer(&device);
        writer.setResolution(kMeasureDotsPerInch);
        writer.setPageLayout(ReportPageLayout(report));
        if (!paint(writer)) error = device.Error() != 0 ? device.Error() : EIO;
        else error = device.Error();
    }
    if (error == 0 && xb::Sys().fsync(fd) != 0) error = errno;
    const int closed = xb::Sys().close(fd);
    if (error == 0 && closed != 0) error = errno;
    fd = -1;
    if (error == 0 && xb::ReplaceFile(temporary, target) != 0) error = errno;
    if (error != 0) throw PdfFailure(pdfFile, SystemError(error));
    cleanup.keep = true;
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
    WritePdf(target.pdfFile, report, paint);
}

void PrintReportTo(const PrintTarget& target, report::TQuickRep& report) {
    PrintOnto(target, report, [&report](QPagedPaintDevice& device) { return PrintReport(report, device); });
}

}  // namespace xbqt
