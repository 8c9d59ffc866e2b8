// shelfmate-cli commands for the list reports and the organizer cards as PDF:
//   report alpha|location --pdf FILE
//   card romdex80|80s BOX --pdf FILE
// The pages are the ones the window's preview shows: the same templates, the
// same table work (order, first record, title order and position afterwards),
// painted by the same painter.
#include <QGuiApplication>
#include <QPrinter>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <stdexcept>

#include "cli_commands.h"
#include "cli_gui.h"
#include "list_reports.h"
#include "organizer_card_report.h"
#include "report_painter.h"

namespace shelfmate::cli {

namespace {

// "--pdf FILE" among the arguments; the rest stays in `args`.
std::string TakePdf(std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--pdf") continue;
        if (i + 1 >= args.size() || args[i + 1].empty()) throw UsageError("--pdf needs a file name");
        std::string file = args[i + 1];
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        return file;
    }
    throw UsageError("--pdf FILE is missing");
}

// Paints every page of the report into the PDF file; returns the page count.
int WritePdf(report::TQuickRep& report, const std::string& file) {
    const auto application = MakeGuiApplication();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(file));
    xbqt::ConfigurePrinter(printer, report);
    int pages = 0;
    report.OnProgress = [&pages](int page) {
        pages = page;
        return true;
    };
    if (!xbqt::PrintReport(report, printer)) throw std::runtime_error("cannot write " + file);
    return pages;
}

int Report(Catalogue& catalogue, const std::vector<std::string>& arguments, std::ostream& out) {
    std::vector<std::string> args = arguments;
    const std::string file = TakePdf(args);
    if (args.size() != 1 || (args[0] != "alpha" && args[0] != "location"))
        throw UsageError("report takes alpha|location --pdf FILE");
    report::TQuickRep list;
    if (args[0] == "alpha")
        BuildAlphabeticalList(list);
    else
        BuildLocationList(list);
    list.SetDataSet(&catalogue.Table());
    int pages = 0;
    RunInOrder(catalogue.Table(), ListOrder(list), [&] { pages = WritePdf(list, file); });
    out << pages << (pages == 1 ? " page\n" : " pages\n");
    return 0;
}

int Card(Catalogue& catalogue, const std::vector<std::string>& arguments, std::ostream& out) {
    std::vector<std::string> args = arguments;
    const std::string file = TakePdf(args);
    if (args.size() != 2 || (args[0] != "romdex80" && args[0] != "80s"))
        throw UsageError("card takes romdex80|80s BOX --pdf FILE");
    const std::string box = AnsiArgument(args[1]);
    if (box.empty()) throw UsageError("card needs a box letter");
    report::TQuickRep card;
    BuildCard(card, args[0] == "romdex80" ? CardModel::Romdex80 : CardModel::Model80S);
    SetCardBeforePrint(card, catalogue.Table(), [box] { return box; });
    int pages = 0;
    RunInOrder(catalogue.Table(), kLocationOrder, [&] {
        ClearControls(card);
        pages = WritePdf(card, file);
    });
    out << pages << (pages == 1 ? " page\n" : " pages\n");
    return 0;
}

}  // namespace

const std::vector<Command>& ReportCommands() {
    static const std::vector<Command> commands = {
        {"report", "alpha|location --pdf FILE", Report},
        {"card", "romdex80|80s BOX --pdf FILE", Card},
    };
    return commands;
}

}  // namespace shelfmate::cli
