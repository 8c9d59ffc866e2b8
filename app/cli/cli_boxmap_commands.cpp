// shelfmate-cli commands for the box map.
#include "cli_commands.h"

namespace shelfmate::cli {

const std::vector<Command>& BoxMapCommands() {
    static const std::vector<Command> commands = {};
    return commands;
}

}  // namespace shelfmate::cli
