#include "report_preview.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QScreen>
#include <QSpinBox>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <set>
#include <stdexcept>

#include "ansi_text.h"
#include "data_control_errors.h"
#include "report_printing.h"

namespace xbqt {

namespace {

// Rows counted between two looks at the clock.
constexpr int kRowsPerStep = 256;
constexpr int kRowsToFirstPage = 8;
// How long one step of the count may keep the window from repainting.
constexpr int kStepMilliseconds = 15;

PrintChoiceQuestion& Question() {
    static PrintChoiceQuestion question;
    return question;
}

// Reports whose preview is open.
std::set<const report::TQuickRep*>& OpenPreviews() {
    static std::set<const report::TQuickRep*> open;
    return open;
}

bool IsUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::Drop:
            return true;
        default:
            return false;
    }
}

}  // namespace

void SetPrintChoiceQuestion(PrintChoiceQuestion question) { Question() = std::move(question); }

// While the count reads the report's rows, a click or a key in another
// window could move or change them (the catalogue's grid and editor work on
// the same table): input meant for other windows is dropped until the count
// is done, as a modal window would.
class ReportPreview::OtherWindowsBlocked : public QObject {
public:
    explicit OtherWindowsBlocked(QWidget* preview) : FPreview(preview) { qApp->installEventFilter(this); }
    ~OtherWindowsBlocked() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!IsUserInput(event->type())) return false;
        // A shortcut's event goes to the shortcut object; its window counts.
        QObject* owner = event->type() == QEvent::Shortcut ? watched->parent() : watched;
        auto* widget = qobject_cast<QWidget*>(owner);
        return widget != nullptr && widget->window() != FPreview;
    }

private:
    QWidget* FPreview;
};

ReportPreview::ReportPreview(report::TQuickRep& report, const QString& documentName, QWidget* parent)
    : QWidget(parent, Qt::Window), FPages(report), FDocumentName(documentName) {
    setWindowTitle(QStringLiteral("Print Preview"));
    BuildControls();
}

void ReportPreview::BuildControls() {
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout();
    auto button = [&](const QString& text, const QString& tip, auto slot) {
        auto* b = new QToolButton(this);
        b->setText(text);
        b->setToolTip(tip);
        connect(b, &QToolButton::clicked, this, slot);
        bar->addWidget(b);
        return b;
    };
    FFirst = button(QStringLiteral("First"), QStringLiteral("First page (Home)"), &ReportPreview::First);
    FPrior = button(QStringLiteral("Prior"), QStringLiteral("Previous page (Page Up)"), &ReportPreview::Prior);
    FNext = button(QStringLiteral("Next"), QStringLiteral("Next page (Page Down)"), &ReportPreview::Next);
    FLast = button(QStringLiteral("Last"), QStringLiteral("Last page (End)"), &ReportPreview::Last);
    auto* goToLabel = new QLabel(QStringLiteral("&Go to page"), this);
    FGoTo = new QSpinBox(this);
    FGoTo->setObjectName(QStringLiteral("GoToPage"));
    FGoTo->setToolTip(QStringLiteral("Go to page: type its number, then Enter"));
    // The page turns when the number is entered, not at every digit.
    FGoTo->setKeyboardTracking(false);
    FGoTo->setRange(1, 1);
    goToLabel->setBuddy(FGoTo);
    connect(FGoTo, &QSpinBox::valueChanged, this, [this](int page) { ShowPage(page - 1); });
    bar->addWidget(goToLabel);
    bar->addWidget(FGoTo);
    button(QStringLiteral("Print"), QStringLiteral("Print"), &ReportPreview::Print);
    button(QStringLiteral("Save as PDF..."), QStringLiteral("Save every page as a PDF file"), &ReportPreview::SaveAsPdf);
    button(QStringLiteral("Close"), QStringLiteral("Close (Escape)"), &QWidget::close);
    FPageNumber = new QLabel(this);
    bar->addWidget(FPageNumber);
    bar->addStretch();
    layout->addLayout(bar);
    FPageView = new QLabel(this);
    FPageView->setAlignment(Qt::AlignCenter);
    FPageView->setBackgroundRole(QPalette::Dark);
    FPageView->setAutoFillBackground(true);
    FPageView->setMinimumSize(100, 100);
    // Takes the focus, so that the page keys work from the start.
    FPageView->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(FPageView, 1);
}

ReportPreview::~ReportPreview() = default;

bool ReportPreview::Open() {
    if (!FPages.Begin(FMeasurer)) return false;
    // Small steps, so that the first page shows once its own rows are in.
    while (!FPages.PageReady(0) && !FPages.Counted()) FPages.Count(kRowsToFirstPage);
    if (FPages.Cancelled()) return false;
    if (!FPages.Counted()) {
        FBlocked = std::make_unique<OtherWindowsBlocked>(this);
        FCounting = startTimer(0);
    }
    UpdateView();
    return true;
}

bool ReportPreview::CountWhile(int rows, const std::function<bool()>& goOn) {
    if (FFailed) return false;
    try {
        while (!FPages.Counted() && goOn()) FPages.Count(rows);
    } catch (const std::exception&) {
        CountFailed();
        return false;
    }
    if (FPages.Cancelled()) {
        CountFailed();
        return false;
    }
    if (FPages.Counted()) {
        StopCounting();
        FBlocked.reset();
    }
    return true;
}

void ReportPreview::StopCounting() {
    if (FCounting != 0) killTimer(FCounting);
    FCounting = 0;
}

void ReportPreview::timerEvent(QTimerEvent* event) {
    if (event->timerId() == FCounting)
        CountStep();
    else
        QWidget::timerEvent(event);
}

void ReportPreview::CountStep() {
    QElapsedTimer clock;
    clock.start();
    if (CountWhile(kRowsPerStep, [&clock] { return clock.elapsed() < kStepMilliseconds; })) UpdateCount();
}

bool ReportPreview::CountAll() {
    if (!CountWhile(kRowsPerStep * 16, [] { return true; })) return false;
    UpdateView();
    return true;
}

void ReportPreview::CountFailed() {
    // As an error while a preview is built: the window goes, no message.
    FFailed = true;
    StopCounting();
    FBlocked.reset();
    close();
}

void ReportPreview::ShowPage(int index) {
    index = std::max(index, 0);
    if (!CountWhile(kRowsPerStep * 16, [&] { return !FPages.PageReady(index); })) return;
    const int lastReady = FPages.Counted() ? PageCount() - 1 : PageCount() - 2;
    if (lastReady < 0) return;
    FCurrent = std::min(index, lastReady);
    UpdateView();
}

void ReportPreview::Last() {
    if (CountAll()) ShowPage(PageCount() - 1);
}

const report::Page& ReportPreview::LaidOut(int index) {
    if (!FShown || FShown->first != index) FShown.emplace(index, FPages.LayOutPage(index, FMeasurer));
    return FShown->second;
}

QImage ReportPreview::RenderPage(int index, int width, int height) {
    const report::Page& page = LaidOut(index);
    if (page.width <= 0 || page.height <= 0 || width <= 0 || height <= 0) return {};
    // The whole page in view: the smaller of the two scales.
    const double perMm = std::min(width / page.width, height / page.height);
    QImage image(std::max(1, qRound(page.width * perMm)), std::max(1, qRound(page.height * perMm)),
                 QImage::Format_RGB32);
    // Painted at the resolution the texts were measured at and scaled down:
    // fonts sized for a few pixels a millimetre round to whole pixels and
    // come out several percent wider or narrower than measured, so a title
    // that fits its column on paper would run into the next one on screen.
    const double measuredPerMm = kMeasureDotsPerInch / 25.4;
    image.setDotsPerMeterX(qRound(measuredPerMm * 1000));
    image.setDotsPerMeterY(qRound(measuredPerMm * 1000));
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(perMm / measuredPerMm, perMm / measuredPerMm);
    PaintPage(painter, page);
    return image;
}

void ReportPreview::UpdateCount() {
    const bool any = PageCount() > 0 && !FFailed;
    // While the count goes on, the last page found may still grow.
    const int ready = FPages.Counted() ? PageCount() : std::max(1, PageCount() - 1);
    QString text;
    if (any) {
        text = QStringLiteral("Page %1 of %2").arg(FCurrent + 1).arg(PageCount());
        if (!FPages.Counted()) text += QChar(0x2026);
    }
    FPageNumber->setText(text);
    const QSignalBlocker quiet(FGoTo);
    FGoTo->setRange(1, std::max(1, ready));
    FGoTo->setValue(FCurrent + 1);
    FFirst->setEnabled(any && FCurrent > 0);
    FPrior->setEnabled(any && FCurrent > 0);
    FNext->setEnabled(any && (FCurrent + 1 < PageCount() || !FPages.Counted()));
    FLast->setEnabled(any && (FCurrent + 1 < PageCount() || !FPages.Counted()));
}

void ReportPreview::UpdateView() {
    UpdateCount();
    // A hidden window paints nothing; showing it brings the page.
    if (PageCount() == 0 || FFailed || !isVisible()) return;
    const QSize room = FPageView->size() - QSize(8, 8);
    FPageView->setPixmap(QPixmap::fromImage(RenderPage(FCurrent, room.width(), room.height())));
}

void ReportPreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UpdateView();
}

void ReportPreview::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FPageView->setFocus(Qt::OtherFocusReason);
    UpdateView();
}

// Page Up, Page Down, Home and End turn the pages; Escape closes the window,
// as it closes a dialog. A control with a use of its own for a key (the
// page box) keeps it; the others pass it up to here.
void ReportPreview::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
        case Qt::Key_PageUp: Prior(); break;
        case Qt::Key_PageDown: Next(); break;
        case Qt::Key_Home: First(); break;
        case Qt::Key_End: Last(); break;
        case Qt::Key_Escape: close(); break;
        default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void ReportPreview::closeEvent(QCloseEvent* event) {
    StopCounting();
    FBlocked.reset();
    QWidget::closeEvent(event);
    emit Closed();
}

std::optional<std::pair<int, int>> ReportPreview::AskPages() {
    const char answer = Question() ? Question()() : 'A';
    if (answer == 'Q' || !CountAll() || PageCount() == 0) return std::nullopt;
    if (answer == 'C') return std::make_pair(FCurrent, FCurrent);
    return std::make_pair(0, PageCount() - 1);
}

bool ReportPreview::PaintPages(QPagedPaintDevice& device, int first, int last) {
    QPainter painter;
    if (!painter.begin(&device)) return false;
    for (int i = first; i <= last; ++i) {
        if (i > first && !device.newPage()) {
            painter.end();
            return false;
        }
        // One page at a time: a long report takes no more memory printed.
        PaintPage(painter, FPages.LayOutPage(i, FMeasurer));
    }
    return painter.end();
}

int ReportPreview::PrintTo(QPrinter& printer) {
    const auto pages = AskPages();
    if (!pages) return 0;
    if (!PaintPages(printer, pages->first, pages->second))
        throw std::runtime_error("The printer could not print the pages.");
    return pages->second - pages->first + 1;
}

void ReportPreview::Print() {
    RunDataAction([this] {
        const auto pages = AskPages();
        if (!pages) return;
        const std::optional<PrintTarget> target =
            ChoosePrintTarget(FPages.Report(), this, PrintDialogUse::WhenNoPrinter, FDocumentName);
        if (!target) return;
        PrintOnto(*target, FPages.Report(),
                  [&](QPagedPaintDevice& device) { return PaintPages(device, pages->first, pages->second); });
    });
}

void ReportPreview::SavePdf(const QString& file) {
    if (!CountAll() || PageCount() == 0) return;
    PrintOnto(PrintTarget{file}, FPages.Report(),
              [&](QPagedPaintDevice& device) { return PaintPages(device, 0, PageCount() - 1); });
}

void ReportPreview::SaveAsPdf() {
    QFileDialog dialog(this, QStringLiteral("Save as PDF"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("PDF files (*.pdf)"));
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.selectFile(DefaultPdfPath(FDocumentName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString file = dialog.selectedFiles().front();
    RunDataAction([&] { SavePdf(file); });
}

bool Preview(report::TQuickRep& report, QWidget* parent, const QString& documentName) {
    if (OpenPreviews().count(&report) != 0) return false;
    OpenPreviews().insert(&report);
    struct Forget {
        const report::TQuickRep* report;
        ~Forget() { OpenPreviews().erase(report); }
    } forget{&report};
    ReportPreview window(report, documentName, parent);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    try {
        if (!window.Open()) return false;
    } catch (const std::exception&) {
        return false;   // the preview closes without a message
    }
    QEventLoop loop;
    QObject::connect(&window, &ReportPreview::Closed, &loop, &QEventLoop::quit);
    // Maximised; where no window manager carries that out, the window
    // still covers the screen's free area.
    if (QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen())
        window.setGeometry(screen->availableGeometry());
    window.showMaximized();
    window.raise();
    window.activateWindow();
    if (!window.Failed()) loop.exec();
    return !window.Failed();
}

}  // namespace xbqt
