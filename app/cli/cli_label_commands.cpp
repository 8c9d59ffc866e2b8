// shelfmate-cli commands for the sheets of number labels as PDF.
#include <QGuiApplication>
#include <QPrinter>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <stdexcept>

#include "cli_commands.h"
#include "cli_gui.h"
#include "home_labels.h"
#include "label_printer.h"

namespace shelfmate::cli {

namespace {

int LabelNumber(const std::string& text) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        throw UsageError("not a label number: " + text);
    return std::stoi(text);
}

// labels BOX [--romdex100] [--from N] --pdf FILE: the list that "Output
// List" makes for the box, printed sheet after sheet (72 labels each, one
// PDF page a sheet) from label N to the end. The box must be one of the
// catalogue's, as in the dialog's list; the list is not saved.
int Labels(Catalogue& catalogue, const std::vector<std::string>& args, std::ostream& out) {
    const char* usage = "labels takes BOX [--romdex100] [--from N] --pdf FILE";
    std::string boxArgument, box, pdf;
    int storage = Romdex80;
    int from = 1;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--romdex100") {
            storage = Romdex100;
        } else if (args[i] == "--from" || args[i] == "--pdf") {
            if (i + 1 >= args.size()) throw UsageError(args[i] + " needs a value; " + usage);
            if (args[i] == "--from")
                from = LabelNumber(args[++i]);
            else
                pdf = args[++i];
        } else if (box.empty() && args[i].rfind("--", 0) != 0) {
            boxArgument = args[i];
            box = AnsiArgument(args[i]);
        } else {
            throw UsageError("unexpected argument: " + args[i] + "; " + usage);
        }
    }
    if (box.empty() || pdf.empty()) throw UsageError(usage);
    const std::vector<std::string>& boxes = catalogue.Boxes();
    if (std::find(boxes.begin(), boxes.end(), box) == boxes.end()) {
        std::string known;
        for (const std::string& b : boxes) known += " " + b;
        throw UsageError("no box " + boxArgument + " in the catalogue; its boxes:" +
                         (known.empty() ? std::string(" none") : known));
    }

    HomeLabels labels;
    labels.VHomeLabels().SaveToDisk = false;
    labels.OutputList(box, storage);
    const int count = labels.VHomeLabels().RecCount();
    if (from < 1 || from > count)
        throw UsageError("--from takes 1 to " + std::to_string(count) + " for this list");
    labels.VHomeLabels().Go(from);

    const auto application = MakeGuiApplication();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    int sheets = 0;
    const int printed = xbqt::PrintJobs(labels.SpPrintLabel1(), 1, 1, 1, true, printer, [&] {
        if (labels.VHomeLabels().Eof()) return false;
        labels.LabelCounter = 0;
        ++sheets;
        return true;
    });
    if (printed < 0) throw std::runtime_error("cannot write the PDF file " + pdf);
    out << printed << " labels on " << sheets << (sheets == 1 ? " sheet" : " sheets") << '\n';
    return 0;
}

}  // namespace

const std::vector<Command>& LabelCommands() {
    static const std::vector<Command> commands = {
        {"labels", "BOX [--romdex100] [--from N] --pdf FILE", Labels},
    };
    return commands;
}

}  // namespace shelfmate::cli
