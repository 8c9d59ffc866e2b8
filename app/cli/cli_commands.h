// The commands of shelfmate-cli. Each takes its arguments (UTF-8, already
// converted to ANSI bytes where they are catalogue text) and writes UTF-8 to
// the output stream; it returns the exit status or throws UsageError.
#pragma once

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue.h"

namespace shelfmate::cli {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Command {
    const char* name;
    const char* usage;        // the arguments, for the usage text
    // nullptr: the command runs in the helper with Qt (below).
    int (*run)(Catalogue& catalogue, const std::vector<std::string>& args, std::ostream& out);
    // Whether the command reads the catalogue's genre or box lists; the
    // catalogue is loaded without gathering them for one that does not.
    bool lists = true;
};

// Every command: the catalogue's own (cli_commands.cpp), the box map
// (cli_boxmap_commands.cpp), the loans (cli_loan_commands.cpp), finding discs
// by words (cli_search_commands.cpp), the transfers (cli_transfer_commands.cpp)
// and, in a build with Qt, the printed
// pages (cli_report_commands.cpp, cli_label_commands.cpp). The printed pages
// need Qt's painting; they are linked into the printing helper
// (SHELFMATE_CLI_PRINTING) alone, and the companion
// (SHELFMATE_CLI_PRINTING_HELPER) lists them (cli_printed_pages.cpp) and
// hands them to the helper. The Tellico commands go the same way where the
// helper is built (SHELFMATE_CLI_TELLICO_IN_HELPER).
const std::vector<Command>& Commands();
const std::vector<Command>& CatalogueCommands();
const std::vector<Command>& BoxMapCommands();
const std::vector<Command>& LoanCommands();
const std::vector<Command>& SearchCommands();
// CSV and Tellico in and out (cli_transfer_commands.cpp).
const std::vector<Command>& TransferCommands();
#if defined(SHELFMATE_CLI_PRINTING)
const std::vector<Command>& ReportCommands();
const std::vector<Command>& LabelCommands();
#elif defined(SHELFMATE_CLI_PRINTING_HELPER)
const std::vector<Command>& PrintedPageCommands();
#endif

// "--order title|location" among the arguments (title when absent); the
// rest stays in `args`.
SearchType TakeOrder(std::vector<std::string>& args);

// One `list` line for the current record: record number, TAB, "*" or
// nothing, TAB, title, TAB, genre, TAB, location (trailing blanks removed).
std::string ListLine(Catalogue& catalogue);

// A command-line argument as ANSI bytes; a character Windows-1252 cannot
// hold is a usage error.
std::string AnsiArgument(const std::string& utf8);
// A title, genre or location (`what`) as ANSI bytes: beyond AnsiArgument's
// rule, control characters (codes 1 to 31) are a usage error, and so is a
// text that is empty or all blanks unless `mayBeBlank`.
std::string CatalogueText(const std::string& utf8, const char* what, bool mayBeBlank);

}  // namespace shelfmate::cli
