#include "report_preview.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QScreen>
#include <QProgressDialog>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>
#include <stdexcept>
#include <set>

#include "printer_settings.h"
#include "report_painter.h"

namespace xbqt {

namespace {

PrintChoiceQuestion& Question() {
    static PrintChoiceQuestion question;
    return question;
}

// Reports whose preview is open.
std::set<const report::TQuickRep*>& OpenPreviews() {
    static std::set<const report::TQuickRep*> open;
    return open;
}

}  // namespace

void SetPrintChoiceQuestion(PrintChoiceQuestion question) { Question() = std::move(question); }

namespace {

QString& PdfTarget() {
    static QString file;
    return file;
}

}  // namespace

void SetPrintToFile(const QString& pdfFile) { PdfTarget() = pdfFile; }
QString PrintToFile() { return PdfTarget(); }

std::unique_ptr<QPrinter> MakeReportPrinter(const report::TQuickRep& report) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (!PdfTarget().isEmpty()) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(PdfTarget());
    }
    ConfigurePrinter(*printer, report);
    return printer;
}

std::vector<report::Page> PrepareWithProgress(report::TQuickRep& report, QWidget* parent) {
    QProgressDialog progress(QStringLiteral("Generating report"), QStringLiteral("Cancel"), 0, 0, parent);
    progress.setWindowTitle(QStringLiteral("Progress"));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(500);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    const report::ProgressEvent own = report.OnProgress;
    report.OnProgress = [&](int page) {
        if (own && !own(page)) return false;
        progress.setLabelText(QStringLiteral("Page %1").arg(page));
        progress.setValue(0);
        QApplication::processEvents();
        return !progress.wasCanceled();
    };
    struct Restore {
        report::TQuickRep& report;
        report::ProgressEvent own;
        ~Restore() { report.OnProgress = own; }
    } restore{report, own};
    return report.Prepare(QtTextMeasurer());
}

ReportPreview::ReportPreview(report::TQuickRep& report, std::vector<report::Page> pages, QWidget* parent)
    : QWidget(parent, Qt::Window), FReport(report), FPages(std::move(pages)) {
    setWindowTitle(QStringLiteral("Print Preview"));
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout();
    auto button = [&](const QString& text, auto slot) {
        auto* b = new QToolButton(this);
        b->setText(text);
        connect(b, &QToolButton::clicked, this, slot);
        bar->addWidget(b);
        return b;
    };
    FFirst = button(QStringLiteral("First"), &ReportPreview::First);
    FPrior = button(QStringLiteral("Prior"), &ReportPreview::Prior);
    FNext = button(QStringLiteral("Next"), &ReportPreview::Next);
    FLast = button(QStringLiteral("Last"), &ReportPreview::Last);
    button(QStringLiteral("Print"), &ReportPreview::Print);
    button(QStringLiteral("Close"), &QWidget::close);
    FPageNumber = new QLabel(this);
    bar->addWidget(FPageNumber);
    bar->addStretch();
    layout->addLayout(bar);
    FPageView = new QLabel(this);
    FPageView->setAlignment(Qt::AlignCenter);
    FPageView->setBackgroundRole(QPalette::Dark);
    FPageView->setAutoFillBackground(true);
    FPageView->setMinimumSize(100, 100);
    layout->addWidget(FPageView, 1);
    UpdateView();
}

void ReportPreview::ShowPage(int index) {
    if (FPages.empty()) return;
    FCurrent = std::clamp(index, 0, PageCount() - 1);
    UpdateView();
}

QImage ReportPreview::RenderPage(int index, int width, int height) const {
    const report::Page& page = FPages.at(static_cast<size_t>(index));
    if (page.width <= 0 || page.height <= 0 || width <= 0 || height <= 0) return {};
    // The whole page in view: the smaller of the two scales.
    const double perMm = std::min(width / page.width, height / page.height);
    QImage image(std::max(1, qRound(page.width * perMm)), std::max(1, qRound(page.height * perMm)),
                 QImage::Format_RGB32);
    const int dotsPerMetre = qRound(perMm * 1000);
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    PaintPage(painter, page);
    return image;
}

void ReportPreview::UpdateView() {
    const bool any = !FPages.empty();
    FPageNumber->setText(any ? QStringLiteral("Page %1 of %2").arg(FCurrent + 1).arg(PageCount()) : QString());
    FFirst->setEnabled(any && FCurrent > 0);
    FPrior->setEnabled(any && FCurrent > 0);
    FNext->setEnabled(any && FCurrent + 1 < PageCount());
    FLast->setEnabled(any && FCurrent + 1 < PageCount());
    if (!any) return;
    const QSize room = FPageView->size() - QSize(8, 8);
    FPageView->setPixmap(QPixmap::fromImage(RenderPage(FCurrent, room.width(), room.height())));
}

void ReportPreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UpdateView();
}

void ReportPreview::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    emit Closed();
}

int ReportPreview::PrintTo(QPrinter& printer) {
    const char answer = Question() ? Question()() : 'A';
    if (answer == 'Q' || FPages.empty()) return 0;
    const int first = answer == 'C' ? FCurrent : 0;
    const int last = answer == 'C' ? FCurrent : PageCount() - 1;
    QPainter painter;
    if (!painter.begin(&printer)) return 0;
    for (int i = first; i <= last; ++i) {
        if (i > first && !printer.newPage()) break;
        PaintPage(painter, FPages[static_cast<size_t>(i)]);
    }
    painter.end();
    return last - first + 1;
}

void ReportPreview::Print() { PrintTo(*MakeReportPrinter(FReport)); }

bool Preview(report::TQuickRep& report, QWidget* parent) {
    if (OpenPreviews().count(&report) != 0) return false;
    OpenPreviews().insert(&report);
    struct Forget {
        const report::TQuickRep* report;
        ~Forget() { OpenPreviews().erase(report); }
    } forget{&report};
    std::vector<report::Page> pages;
    try {
        pages = PrepareWithProgress(report, parent);
    } catch (const std::exception&) {
        return false;   // the preview closes without a message
    }
    if (pages.empty()) return false;
    ReportPreview window(report, std::move(pages), parent);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    QEventLoop loop;
    QObject::connect(&window, &ReportPreview::Closed, &loop, &QEventLoop::quit);
    // Maximised; where no window manager carries that out, the window
    // still covers the screen's free area.
    if (QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen())
        window.setGeometry(screen->availableGeometry());
    window.showMaximized();
    loop.exec();
    return true;
}

bool Print(report::TQuickRep& report) {
    const std::unique_ptr<QPrinter> printer = MakeReportPrinter(report);
    // Without an installed printer Qt falls back to a PDF without a file:
    // nothing would come out, and the user is told so instead.
    if (printer->outputFormat() == QPrinter::PdfFormat && printer->outputFileName().isEmpty())
        throw std::runtime_error("No printer is installed");
    return PrintReport(report, *printer);
}

}  // namespace xbqt
