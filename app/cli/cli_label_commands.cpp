// shelfmate-cli commands for the sheets of number labels as PDF.
#include "cli_commands.h"

namespace shelfmate::cli {

const std::vector<Command>& LabelCommands() {
    static const std::vector<Command> commands = {};
    return commands;
}

}  // namespace shelfmate::cli
