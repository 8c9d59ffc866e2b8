// report_pdf: the alphabetical list of a 100,000-record catalogue written as
// PDF by the report templates, the report engine and its painter, against a
// floor measured in the same run: the same texts at the same places drawn
// with QPainter onto a PDF, read from the same table, with no report engine
// in between (no layout, no measuring, no backgrounds, no clipping).
// Prints "report_pdf ours <s> floor <s> ratio <r>" and the peak resident
// memory.
#include <sys/resource.h>
#include <unistd.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_common.h"
#include "catalogue.h"
#include "engine_init.h"
#include "list_reports.h"
#include "report_painter.h"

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

// The same words at the same places: headings centred in their elements,
// 46 detail lines a page, 5.29 mm apart below the 10.58 mm heading band.
int Floor(shelfmate::Catalogue& catalogue) {
    QPrinter printer(QPrinter::HighResolution);
    PdfPrinter(printer, "floor.pdf");
    printer.setFullPage(true);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    QPainter painter(&printer);
    const QFont font = xbqt::ToQFont({"Arial", 12, true});
    painter.setFont(font);
    const double perMm = printer.logicalDpiX() / 25.4;
    const QFontMetricsF metrics(font, &printer);
    auto draw = [&](double leftMm, double topMm, const QString& text) {
        painter.drawText(QPointF(leftMm * perMm, topMm * perMm + metrics.ascent()), text);
    };
    auto centred = [&](double leftMm, double widthMm, const char* text) {
        const double width = metrics.horizontalAdvance(QString::fromLatin1(text)) / perMm;
        draw(leftMm + (widthMm - width) / 2, 12.7 + 1.98, QString::fromLatin1(text));
    };
    auto headings = [&] {
        centred(12.7 + 0.99, 101.86, "Movie Title");
        centred(12.7 + 108.48, 28.77, "Box #");
        centred(12.7 + 139.24, 48.95, "Genre");
    };
    tz::TTzDbf& table = catalogue.Table();
    dataset::TField& title = catalogue.Title();
    dataset::TField& location = catalogue.Location();
    dataset::TField& genre = catalogue.Genre();
    int pages = 1;
    int line = 0;
    table.SetOrderTo(shelfmate::kTitleOrder);
    table.First();
    headings();
    while (!table.Eof()) {
        if (line == 46) {
            printer.newPage();
            ++pages;
            line = 0;
            headings();
        }
        const double top = 12.7 + 10.58 + 5.29 * line;
        draw(12.7 + 0.99, top, QString::fromLatin1(TrimRight(title.DisplayText())));
        draw(12.7 + 108.48, top, QString::fromLatin1(TrimRight(location.DisplayText())));
        draw(12.7 + 139.24, top, QString::fromLatin1(TrimRight(genre.DisplayText())));
        ++line;
        table.Next();
    }
    painter.end();
    return pages;
}

long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    // A smaller catalogue may be asked for (for profiling).
    const std::size_t records = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : kRecords;
    xb::InitEngine();
    bench::MakeCatalogueTable("reelbook.dbf", bench::MakeDiscs(records));
    shelfmate::Catalogue catalogue;
    catalogue.Load();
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
