// shelfmate-cli commands for the list reports and the organizer cards as PDF.
#include "cli_commands.h"

namespace shelfmate::cli {

const std::vector<Command>& ReportCommands() {
    static const std::vector<Command> commands = {};
    return commands;
}

}  // namespace shelfmate::cli
