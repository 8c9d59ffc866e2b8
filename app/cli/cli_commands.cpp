/*
 * Carries out the catalogue's own commands for shelfmate-cli and gathers every command table into
 * one list. Each command checks its arguments first and throws UsageError on a bad one. It then
 * sets the search order or moves the record pointer, calls one Catalogue operation, and writes
 * UTF-8 lines built from the catalogue's ANSI text. Commands() concatenates the tables of all
 * command files once, and which printing tables join depends on the build's macros.
 */
#include "cli_commands.h"

#include <ostream>

#include "ansi_unicode.h"
#include "handheld_import.h"
#include "html_list_export.h"
#include "phone_list_export.h"

namespace shelfmate::cli {

namespace {

// Removes trailing blanks only; tabs and other whitespace stay.
std::string TrimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

// Only the first "--order" is taken, and its pair is removed. For example, {"--order", "location",
// "x"} gives Location and leaves {"x"}. A second "--order" stays in args for the caller's checks
// to reject.
SearchType TakeOrder(std::vector<std::string>& args) {
    SearchType type = SearchType::Title;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--order") continue;
        if (i + 1 >= args.size()) throw UsageError("--order needs title or location");
        if (args[i + 1] == "title")
            type = SearchType::Title;
        else if (args[i + 1] == "location")
            type = SearchType::Location;
        else
            throw UsageError("--order takes title or location");
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        break;
    }
    return type;
}

namespace {

void NoMoreArguments(const std::vector<std::string>& args) {
    if (!args.empty()) throw UsageError("unexpected argument: " + args.front());
}

int32_t RecordNumber(const std::string& text) {
    // At most nine digits, so the value always fits int32_t; a sign, a blank or an empty text is a
    // usage error.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        throw UsageError("not a record number: " + text);
    return static_cast<int32_t>(std::stol(text));
}

int List(Catalogue& catalogue, const std::vector<std::string>& arguments, std::ostream& out) {
    // Works on a copy because TakeOrder erases from the vector it is given.
    std::vector<std::string> args = arguments;
    const SearchType order = TakeOrder(args);
    NoMoreArguments(args);
    // The order is set before the walk starts at GoTop, and each record gives one ListLine.
    catalogue.SetSearchType(order);
    tz::TTzDbf& table = catalogue.Table();
    table.GoTop();
    while (!table.dEOF()) {
        out << ListLine(catalogue) << '\n';
        table.Skip(1);
    }
    return 0;
}

int Add(Catalogue& catalogue, const std::vector<std::string>& args, std::ostream& out) {
    // Every text is converted and checked before NewDisk, so a usage error leaves no new record
    // behind. A location is written only when one is given.
    if (args.size() < 2 || args.size() > 3) throw UsageError("add takes TITLE GENRE [LOCATION]");
    const std::string title = CatalogueText(args[0], "title", false);
    const std::string genre = CatalogueText(args[1], "genre", false);
    const std::string location = args.size() == 3 ? CatalogueText(args[2], "location", true) : "";
    catalogue.NewDisk();
    catalogue.Title().SetAsString(title);
    catalogue.Genre().SetAsString(genre);
    if (args.size() == 3) catalogue.Location().SetAsString(location);
    catalogue.Save();
    // Save returns once the record, the header and the indexes are on disk.
    out << "saved " << catalogue.Table().RecNo() << ' '
        << xb::AnsiToUtf8(TrimRight(catalogue.Location().AsString())) << '\n'
        << std::flush;
    return 0;
}

int NextLocation(Catalogue& catalogue, const std::vector<std::string>& args, std::ostream& out) {
    NoMoreArguments(args);
    out << xb::AnsiToUtf8(catalogue.NextLocation()) << '\n';
    return 0;
}

int Find(Catalogue& catalogue, const std::vector<std::string>& arguments, std::ostream& out) {
    std::vector<std::string> args = arguments;
    SearchType type = SearchType::Title;
    // "--location" is recognised only as the first argument; exactly one search text must remain.
    if (!args.empty() && args.front() == "--location") {
        type = SearchType::Location;
        args.erase(args.begin());
    }
    if (args.size() != 1) throw UsageError("find takes [--location] TEXT");
    catalogue.SetSearchType(type);
    catalogue.Search(AnsiArgument(args[0]));
    // Prints nothing when the table is empty, otherwise the line of the current record after the
    // search.
    if (!catalogue.Table().IsEmpty()) out << ListLine(catalogue) << '\n';
    return 0;
}

int Delete(Catalogue& catalogue, const std::vector<std::string>& args, std::ostream&) {
    if (args.size() != 1) throw UsageError("delete takes RECNO");
    // Moves to the record, then marks it; nothing is written to out.
    catalogue.Table().Go(RecordNumber(args[0]));
    catalogue.MarkForDeletion();
    return 0;
}

int Pack(Catalogue& catalogue, const std::vector<std::string>& args, std::ostream&) {
    NoMoreArguments(args);
    catalogue.EraseDeletes();
    return 0;
}

int ExportText(Catalogue& catalogue, const std::vector<std::string>& arguments, std::ostream& out) {
    std::vector<std::string> args = arguments;
    const SearchType order = TakeOrder(args);
    NoMoreArguments(args);
    catalogue.SetSearchType(order);
    out << ExportPhoneList(catalogue.Table()) << '\n';
    return 0;
}

// Writes to the named file; nothing goes to out.
int ExportHtml(Catalogue& catalogue, const std::vector<std::string>& arguments, std::ostream&) {
    std::vector<std::string> args = arguments;
    const SearchType order = TakeOrder(args);
    if (args.size() != 1) throw UsageError("export-html takes [--order title|location] FILE");
    catalogue.SetSearchType(order);
    ExportHtmlList(catalogue.Table(), args[0]);
    return 0;
}

int Import(Catalogue& catalogue, const std::vector<std::string>& args, std::ostream& out) {
    if (args.size() > 1) throw UsageError("import takes [FILE]");
    HandheldImport import(catalogue);
    // Asked for by name (or the usual name): a file that cannot be read
    // is an error, not an empty import that would empty the catalogue.
    import.fileName = args.empty() ? kImportFile : args[0];
    import.lines = LoadNamedTextLines(import.fileName);
    // Run's result is reported as the number of records imported.
    const int count = import.Run();
    out << "imported " << count << " records\n";
    return 0;
}

}  // namespace

std::string AnsiArgument(const std::string& utf8) {
    std::string bytes;
    // Any character the conversion cannot store ends the command, with the original UTF-8 text in
    // the message.
    if (!xb::Utf8ToAnsi(utf8, bytes)) throw UsageError("the text cannot be stored in the catalogue's code page: " + utf8);
    return bytes;
}

// Checks the converted bytes, not the UTF-8 input. For example, "a\tb" fails with code 9, and "
// " fails unless mayBeBlank, which Add passes only for the location.
std::string CatalogueText(const std::string& utf8, const char* what, bool mayBeBlank) {
    const std::string bytes = AnsiArgument(utf8);
    // A TAB or a line break would split a disc over the columns and lines
    // of `list` and the phone list.
    for (const char c : bytes)
        if (c >= 1 && c <= 31)
            throw UsageError(std::string("the ") + what + " holds a control character (code " +
                             std::to_string(static_cast<int>(c)) + "); it must be one line of printable text");
    if (!mayBeBlank && bytes.find_first_not_of(' ') == std::string::npos)
        throw UsageError(std::string("the ") + what + " is empty or blank");
    return bytes;
}

// Fields are trimmed of trailing blanks and separated by TABs, and the whole line is converted to
// UTF-8 once at the end. A deleted record 12 starts "12\t*\t", a live one "12\t\t".
std::string ListLine(Catalogue& catalogue) {
    tz::TTzDbf& table = catalogue.Table();
    std::string line = std::to_string(table.RecNo());
    line += '\t';
    if (table.ActiveDeleted()) line += '*';
    line += '\t';
    line += TrimRight(catalogue.Title().AsString());
    line += '\t';
    line += TrimRight(catalogue.Genre().AsString());
    line += '\t';
    line += TrimRight(catalogue.Location().AsString());
    return xb::AnsiToUtf8(line);
}

const std::vector<Command>& CatalogueCommands() {
    static const std::vector<Command> commands = {
        // None of these shows the genre or box lists (the import loads the
        // catalogue again itself).
        {"list", "[--order title|location]", List, false},
        {"add", "TITLE GENRE [LOCATION]", Add, false},
        {"next-location", "", NextLocation, false},
        {"find", "[--location] TEXT", Find, false},
        {"delete", "RECNO", Delete, false},
        {"pack", "", Pack, false},
        {"export-txt", "[--order title|location]", ExportText, false},
        {"export-html", "[--order title|location] FILE", ExportHtml, false},
        {"import", "[FILE]", Import, false},
    };
    return commands;
}

const std::vector<Command>& Commands() {
    // Built on the first call by the lambda and kept; the tables are appended in this order, and
    // the printing ones join only when their macro is defined.
    static const std::vector<Command> commands = [] {
        std::vector<Command> all;
        for (const auto* table : {&CatalogueCommands(), &BoxMapCommands(), &LoanCommands(), &SearchCommands(),
                                  &TransferCommands()
#if defined(SHELFMATE_CLI_PRINTING)
                                  , &ReportCommands(), &LabelCommands()
#elif defined(SHELFMATE_CLI_PRINTING_HELPER)
                                  , &PrintedPageCommands()
#endif
             })
            all.insert(all.end(), table->begin(), table->end());
        return all;
    }();
    return commands;
}

}  // namespace shelfmate::cli
