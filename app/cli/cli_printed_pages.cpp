// The printed-page commands as the companion lists them. They paint with
// Qt, so the companion does not run them itself: it starts the printing
// helper with the same arguments (main.cpp), and the text commands never
// pay for loading the windowing libraries. The names and argument texts are
// those of cli_report_commands.cpp and cli_label_commands.cpp, in the same
// order, so both programs print the same usage text.
#include "cli_commands.h"

namespace shelfmate::cli {

const std::vector<Command>& PrintedPageCommands() {
    static const std::vector<Command> commands = {
        {"report", "alpha|location --pdf FILE", nullptr},
        {"card", "romdex80|80s BOX --pdf FILE", nullptr},
        {"labels", "BOX [--romdex100] [--from N] --pdf FILE", nullptr},
    };
    return commands;
}

}  // namespace shelfmate::cli
