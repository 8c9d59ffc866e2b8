// shelfmate-cli commands that move the catalogue in and out of other
// programs' files:
//
//   import-csv FILE [--replace] [--box L]
//   import-tellico FILE [--replace] [--box L]     (in a build with Qt Core)
//   export-csv FILE [--order title|location] [--bom]
//   export-tellico FILE [--order title|location]  (in a build with Qt Core)
//
// Where the helper with Qt is built, the Tellico commands run in it: the
// companion lists them and hands them over (main.cpp).
//
// An import prints its summary ("212 added, 8 already there, 3 titles cut,
// 1 refused: row 57 (€ in title)"), then a line "refused <where>: <why>"
// for every refused row and "note: <what>" for what the catalogue has no
// place for ("32 other columns left out"). A file refused as a whole ends with "ERROR <why>" and
// status 1, the catalogue untouched. An export prints "<n> discs written".
#include <ostream>
#include <stdexcept>
#include <utility>

#include "cli_commands.h"
#include "ansi_unicode.h"
#include "transfer_apply.h"
#include "transfer_formats.h"
#include "transfer_loans.h"
#ifdef SHELFMATE_CLI_TELLICO
#include "tellico_import.h"
#endif

namespace shelfmate::cli {

namespace {

// "--name" among the arguments: removed, true.
bool TakeSwitch(std::vector<std::string>& args, const char* name) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != name) continue;
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
    }
    return false;
}

// "--box L": the capital letter; 0 when absent.
char TakeBox(std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--box") continue;
        if (i + 1 >= args.size()) throw UsageError("--box needs a box letter");
        const std::string& box = args[i + 1];
        char letter = box.size() == 1 ? box[0] : 0;
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        if (letter < 'A' || letter > 'Z') throw UsageError("a box is one letter: " + box);
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        return letter;
    }
    return 0;
}

const TransferFormat& Format(const char* name) {
    const TransferFormat* format = FindTransferFormat(name);
    if (format == nullptr) throw std::runtime_error(std::string("this build cannot read or write ") + name + " files");
    return *format;
}

int Import(const char* formatName, Catalogue& catalogue, const std::vector<std::string>& arguments,
           std::ostream& out) {
    std::vector<std::string> args = arguments;
    ImportOptions options;
    if (TakeSwitch(args, "--replace")) options.action = ImportAction::Replace;
    options.box = TakeBox(args);
    if (args.size() != 1)
        throw UsageError(std::string("import-") + formatName + " takes FILE [--replace] [--box L]");
    const auto importer = Format(formatName).makeImporter();
    ImportReading reading = ReadImportFile(*importer, args[0], ImportLimits{});
    if (!reading.error.empty()) throw std::runtime_error(reading.error);
    // The file's loans go into the loans table, when it can be used.
    Loans loans(catalogue);
    CatalogueLoans transferLoans(loans);
    std::vector<std::string> loanProblem;
    options.keepLoans = reading.loans.empty() || loans.Open();
    if (!options.keepLoans)
        loanProblem.push_back("the loans are left out: " + xb::AnsiToUtf8(loans.Problem()));
    const ImportPlan plan = PlanImport(ReadCatalogue(catalogue), std::move(reading), options);
    const ImportOutcome outcome = ApplyImport(catalogue, plan, options.keepLoans ? &transferLoans : nullptr);
    out << plan.Summary(outcome) << '\n';
    for (const RefusedRow& row : plan.refused) out << "refused " << row.where << ": " << row.reason << '\n';
    const std::vector<std::string>* lists[] = {&plan.notes, &outcome.notes, &loanProblem};
    for (const auto* notes : lists)
        for (const std::string& note : *notes) out << "note: " << note << '\n';
    return 0;
}

int Export(const char* formatName, Catalogue& catalogue, const std::vector<std::string>& arguments,
           std::ostream& out) {
    std::vector<std::string> args = arguments;
    const SearchType order = TakeOrder(args);
    ExportOptions options;
    if (std::string(formatName) == "csv") options.byteOrderMark = TakeSwitch(args, "--bom");
    if (args.size() != 1)
        throw UsageError(std::string("export-") + formatName + " takes FILE [--order title|location]" +
                         (options.byteOrderMark || std::string(formatName) == "csv" ? " [--bom]" : ""));
    // The open loans go with the discs; a loans table that cannot be read
    // leaves them out and says so.
    Loans loans(catalogue);
    CatalogueLoans transferLoans(loans);
    const bool withLoans = loans.Open();
    const ExportCatalogue rows = ReadCatalogue(catalogue, &order, withLoans ? &transferLoans : nullptr);
    WriteExportFile(catalogue, args[0], Format(formatName).makeExporter()->Write(rows, options));
    out << rows.discs.size() << " discs written\n";
    if (!withLoans) out << "note: the loans are left out: " << xb::AnsiToUtf8(loans.Problem()) << '\n';
    return 0;
}

int ImportCsv(Catalogue& c, const std::vector<std::string>& args, std::ostream& out) { return Import("csv", c, args, out); }
int ExportCsv(Catalogue& c, const std::vector<std::string>& args, std::ostream& out) { return Export("csv", c, args, out); }
#ifdef SHELFMATE_CLI_TELLICO
int ImportTellico(Catalogue& c, const std::vector<std::string>& args, std::ostream& out) {
    return Import("tellico", c, args, out);
}
int ExportTellico(Catalogue& c, const std::vector<std::string>& args, std::ostream& out) {
    return Export("tellico", c, args, out);
}
#endif

}  // namespace

const std::vector<Command>& TransferCommands() {
    static const std::vector<Command> commands = [] {
        std::vector<Command> all = {
            {"import-csv", "FILE [--replace] [--box L]", ImportCsv},
            {"export-csv", "FILE [--order title|location] [--bom]", ExportCsv},
        };
#ifdef SHELFMATE_CLI_TELLICO
        RegisterTellicoFormats();
        all.push_back({"import-tellico", "FILE.tc|FILE.xml [--replace] [--box L]", ImportTellico});
        all.push_back({"export-tellico", "FILE.tc [--order title|location]", ExportTellico});
#elif defined(SHELFMATE_CLI_TELLICO_IN_HELPER)
        // Run by the helper (main.cpp): the same names and argument texts.
        all.push_back({"import-tellico", "FILE.tc|FILE.xml [--replace] [--box L]", nullptr});
        all.push_back({"export-tellico", "FILE.tc [--order title|location]", nullptr});
#endif
        return all;
    }();
    return commands;
}

}  // namespace shelfmate::cli
