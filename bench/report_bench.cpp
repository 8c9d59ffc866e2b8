// Two benchmarks of the alphabetical list of a 100,000-record catalogue,
// each against a floor measured in the same run: the same texts at the same
// places drawn with QPainter, read from the same table, with no report
// engine in between (no layout, no measuring, no backgrounds, no clipping).
//
// preview_first_page: from the preview command (the table put in title
// order, the preview window made, its count started) to the first page
// painted as the window shows it, against painting that one page alone.
// Prints "preview_first_page ours <s> floor <s> ratio <r>", then the pages
// and the peak resident memory once every page is counted and the last one
// painted. The memory is measured in a process of its own that does only
// what the program does (open the catalogue, then the preview), so that the
// benchmark's own work (making 100,000 discs, the timing rounds) is not
// counted in it.
//
// report_pdf: the whole list written as PDF by the report templates, the
// report engine and its painter, against the same texts drawn onto a PDF.
// Prints "report_pdf ours <s> floor <s> ratio <r>" and the peak resident
// memory.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_common.h"
#include "catalogue.h"
#include "engine_init.h"
#include "list_reports.h"
#include "report_painter.h"
#include "report_preview.h"

namespace {

constexpr std::size_t kRecords = 100000;

void PdfPrinter(QPrinter& printer, const char* file) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromLatin1(file));
}

// The report as the window prints it: the template, the table at its first
// title, the painter page by page.
int Ours(shelfmate::Catalogue& catalogue) {
    report::TQuickRep list;
    shelfmate::BuildAlphabeticalList(list);
    list.SetDataSet(&catalogue.Table());
    int pages = 0;
    list.OnProgress = [&pages](int page) {
        pages = page;
        return true;
    };
    shelfmate::RunInOrder(catalogue.Table(), shelfmate::kTitleOrder, [&] {
        QPrinter printer(QPrinter::HighResolution);
        PdfPrinter(printer, "ours.pdf");
        xbqt::ConfigurePrinter(printer, list);
        if (!xbqt::PrintReport(list, printer)) {
            std::fprintf(stderr, "report_pdf: printing failed\n");
            std::exit(1);
        }
    });
    return pages;
}

std::string TrimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The floor's drawing on a device: the list's font, each text at its top-left
// corner in millimetres, the headings centred in their elements, 46 detail
// lines a page, 5.29 mm apart below the 10.58 mm heading band.
class FloorDrawing {
public:
    FloorDrawing(QPainter& painter, QPaintDevice& device, double perMm)
        : FPainter(painter), FPerMm(perMm), FMetrics(Font(), &device) {
        FPainter.setFont(Font());
    }

    void Headings() {
        Centred(12.7 + 0.99, 101.86, "Movie Title");
        Centred(12.7 + 108.48, 28.77, "Box #");
        Centred(12.7 + 139.24, 48.95, "Genre");
    }
    // The current record on line `line` of its page.
    void Line(int line, shelfmate::Catalogue& catalogue) {
        const double top = 12.7 + 10.58 + 5.29 * line;
        Draw(12.7 + 0.99, top, QString::fromLatin1(TrimRight(catalogue.Title().DisplayText())));
        Draw(12.7 + 108.48, top, QString::fromLatin1(TrimRight(catalogue.Location().DisplayText())));
        Draw(12.7 + 139.24, top, QString::fromLatin1(TrimRight(catalogue.Genre().DisplayText())));
    }

private:
    static QFont Font() { return xbqt::ToQFont({"Arial", 12, true}); }
    void Draw(double leftMm, double topMm, const QString& text) {
        FPainter.drawText(QPointF(leftMm * FPerMm, topMm * FPerMm + FMetrics.ascent()), text);
    }
    void Centred(double leftMm, double widthMm, const char* text) {
        const double width = FMetrics.horizontalAdvance(QString::fromLatin1(text)) / FPerMm;
        Draw(leftMm + (widthMm - width) / 2, 12.7 + 1.98, QString::fromLatin1(text));
    }

    QPainter& FPainter;
    double FPerMm;
    QFontMetricsF FMetrics;
};

constexpr int kLinesPerPage = 46;

// The same words at the same places onto a PDF.
int Floor(shelfmate::Catalogue& catalogue) {
    QPrinter printer(QPrinter::HighResolution);
    PdfPrinter(printer, "floor.pdf");
    printer.setFullPage(true);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    QPainter painter(&printer);
    FloorDrawing floor(painter, printer, printer.logicalDpiX() / 25.4);
    tz::TTzDbf& table = catalogue.Table();
    int pages = 1;
    int line = 0;
    table.SetOrderTo(shelfmate::kTitleOrder);
    table.First();
    floor.Headings();
    while (!table.Eof()) {
        if (line == kLinesPerPage) {
            printer.newPage();
            ++pages;
            line = 0;
            floor.Headings();
        }
        floor.Line(line++, catalogue);
        table.Next();
    }
    painter.end();
    return pages;
}

// ---- preview_first_page -------------------------------------------------------------------

// The preview's page area on a 1280 x 1024 screen, the page in it as the
// preview shows it.
constexpr int kViewWidth = 1260;
constexpr int kViewHeight = 940;

// The first page as the preview command shows it: the table in title order
// at its first record, the preview window made and its count started (the
// rest of the list is counted while the window shows), the page laid out
// and painted into the window's image. Returns the seconds from the
// command to that image; closing the window and putting the table back
// come after it.
double OursFirstPage(shelfmate::Catalogue& catalogue, report::TQuickRep& list, QImage& page) {
    double seconds = 0;
    bench::Stopwatch clock;
    shelfmate::RunInOrder(catalogue.Table(), shelfmate::kTitleOrder, [&] {
        xbqt::ReportPreview preview(list);
        if (!preview.Open()) {
            std::fprintf(stderr, "preview_first_page: the preview did not open\n");
            std::exit(1);
        }
        page = preview.RenderPage(0, kViewWidth, kViewHeight);
        seconds = clock.Seconds();
    });
    return seconds;
}

// The same page drawn alone: the table at its first title, the 46 lines of
// the first page and the headings with bare QPainter calls into an image of
// the same size.
QImage FloorFirstPage(shelfmate::Catalogue& catalogue) {
    const double perMm = std::min(kViewWidth / 215.9, kViewHeight / 279.4);
    QImage image(qRound(215.9 * perMm), qRound(279.4 * perMm), QImage::Format_RGB32);
    image.setDotsPerMeterX(qRound(perMm * 1000));
    image.setDotsPerMeterY(qRound(perMm * 1000));
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    FloorDrawing floor(painter, image, perMm);
    floor.Headings();
    tz::TTzDbf& table = catalogue.Table();
    table.SetOrderTo(shelfmate::kTitleOrder);
    table.First();
    for (int line = 0; line < kLinesPerPage && !table.Eof(); ++line, table.Next()) floor.Line(line, catalogue);
    painter.end();
    return image;
}

// Every page counted and the last one painted: the memory a long preview
// takes at its greatest.
int WholePreview(shelfmate::Catalogue& catalogue, report::TQuickRep& list) {
    int pages = 0;
    shelfmate::RunInOrder(catalogue.Table(), shelfmate::kTitleOrder, [&] {
        xbqt::ReportPreview preview(list);
        if (!preview.Open() || !preview.CountAll()) std::exit(1);
        pages = preview.PageCount();
        preview.RenderPage(pages - 1, kViewWidth, kViewHeight);
    });
    return pages;
}

// The peak resident memory of this process's own memory (VmHWM): unlike
// getrusage's, it does not start from the parent's peak in a process that
// the parent started.
long PeakRssKb() {
    long kb = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
        std::fclose(status);
    }
    return kb;
}

}  // namespace

void PreviewFirstPage(shelfmate::Catalogue& catalogue) {
    report::TQuickRep list;
    shelfmate::BuildAlphabeticalList(list);
    list.SetDataSet(&catalogue.Table());
    const long before = PeakRssKb();
    double floor = 1e300, ours = 1e300;
    // A few milliseconds each: many turns, the best of each.
    for (int round = 0; round < 25; ++round) {
        bench::Stopwatch floorClock;
        const QImage floorPage = FloorFirstPage(catalogue);
        floor = std::min(floor, floorClock.Seconds());
        QImage oursPage;
        ours = std::min(ours, OursFirstPage(catalogue, list, oursPage));
        if (oursPage.size() != floorPage.size()) {
            std::fprintf(stderr, "preview_first_page: pages of different sizes\n");
            std::exit(1);
        }
    }
    std::printf("preview_first_page ours %.4f floor %.4f ratio %.2f\n", ours, floor, floor > 0 ? ours / floor : 0.0);
    std::fflush(stdout);
    (void)before;
}

// The program's part alone, in this process: the catalogue opened, the
// whole list counted and its last page painted; prints the pages, the time
// and the peak resident memory after the catalogue and after the preview.
void PreviewMemory() {
    shelfmate::Catalogue catalogue;
    catalogue.Load();
    const long loaded = PeakRssKb();
    report::TQuickRep list;
    shelfmate::BuildAlphabeticalList(list);
    list.SetDataSet(&catalogue.Table());
    bench::Stopwatch wholeClock;
    const int pages = WholePreview(catalogue, list);
    const double whole = wholeClock.Seconds();
    std::printf("preview_first_page pages %d counted_and_last_painted_s %.4f peak_rss_mb catalogue %.1f preview %.1f\n",
                pages, whole, loaded / 1024.0, PeakRssKb() / 1024.0);
    std::fflush(stdout);
}

// Runs this program again as "report_bench <records> preview-memory" on the
// catalogue made here, and waits for it.
void PreviewMemoryProcess(std::size_t records) {
    std::string self = "/proc/self/exe", count = std::to_string(records), mode = "preview-memory";
    char* argv[] = {self.data(), count.data(), mode.data(), nullptr};
    extern char** environ;
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "preview_first_page: the memory run failed\n");
        std::exit(1);
    }
}

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    // A smaller catalogue may be asked for, and one of the two benchmarks
    // alone (for profiling): report_bench [records [preview|pdf]].
    const std::size_t records = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : kRecords;
    const std::string only = argc > 2 ? argv[2] : "";
    xb::InitEngine();
    if (only == "preview-memory") {
        PreviewMemory();
        return 0;
    }
    bench::MakeCatalogueTable("reelbook.dbf", bench::MakeDiscs(records));
    auto open = std::make_unique<shelfmate::Catalogue>();
    open->Load();
    if (only != "pdf") {
        PreviewFirstPage(*open);
        // The catalogue is opened exclusively: this process lets it go
        // while the other one runs.
        open.reset();
        PreviewMemoryProcess(records);
        if (only == "preview") return 0;
        open = std::make_unique<shelfmate::Catalogue>();
        open->Load();
    }
    shelfmate::Catalogue& catalogue = *open;
    if (only == "preview") return 0;
    const long before = PeakRssKb();
    int oursPages = 0, floorPages = 0;
    // Turn about, so that a busy moment of the machine falls on both; the
    // best of each. The floor goes first, so that the peak memory after
    // its first run is the floor's.
    double floor = 1e300, ours = 1e300;
    long afterFloor = 0;
    for (int round = 0; round < 3; ++round) {
        bench::Stopwatch floorClock;
        floorPages = Floor(catalogue);
        floor = std::min(floor, floorClock.Seconds());
        if (round == 0) afterFloor = PeakRssKb();
        bench::Stopwatch oursClock;
        oursPages = Ours(catalogue);
        ours = std::min(ours, oursClock.Seconds());
    }
    const long afterOurs = PeakRssKb();
    if (oursPages != floorPages) {
        std::fprintf(stderr, "report_pdf: %d pages against %d\n", oursPages, floorPages);
        return 1;
    }
    std::printf("report_pdf ours %.4f floor %.4f ratio %.2f\n", ours, floor, floor > 0 ? ours / floor : 0.0);
    std::printf("report_pdf pages %d peak_rss_mb catalogue %.1f floor %.1f ours %.1f\n", oursPages, before / 1024.0,
                afterFloor / 1024.0, afterOurs / 1024.0);
    std::fflush(stdout);
    unlink("ours.pdf");
    unlink("floor.pdf");
    return 0;
}
