// xbsh [--trap] [SCRIPT]: the dot prompt. --help and --version answer on
// standard output.
#include <fstream>
#include <iostream>
#include <string>

#include "engine_init.h"
#include "shelfmate_config.h"
#include "tzcommon.h"
#include "xbsh.h"

namespace {

// Usage line: --help prints it on standard output, and a bad command line prints it on standard
// error.
const char* const kUsage = "usage: xbsh [--trap] [SCRIPT]\n";

}  // namespace

int main(int argc, char** argv) {
    bool trap = false;
    std::string script;
    // The first argument that is not an option becomes SCRIPT, and a second one is a usage error
    // with status 2; --help and --version return as soon as they are reached.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help") {
            std::cout << kUsage
                      << "Reads xBase commands from SCRIPT or standard input, one a line.\n"
                         "  --trap     the first failing command ends the program with its error code\n"
                         "  --help     this text\n"
                         "  --version  the program's version\n"
                         "The commands and the exit statuses: man xbsh\n";
            return 0;
        }
        if (arg == "--version") {
            std::cout << "xbsh " << SHELFMATE_VERSION << "\n";
            return 0;
        }
        if (arg == "--trap")
            trap = true;
        else if (script.empty())
            script = arg;
        else {
            std::cerr << kUsage;
            return 2;
        }
    }
    xb::InitEngine();
    // The trap flag goes both to the engine and to the shell, and the engine is initialised before
    // any command is registered.
    xb::SetErrorTrap(trap);
    xbsh::Shell shell(std::cout, trap);
    xbsh::RegisterAllCommands(shell);
    int status;
    if (script.empty()) {
        status = shell.RunStream(std::cin);
    } else {
        // Opened in binary so CR LF line ends arrive intact; RunStream strips the CR itself.
        std::ifstream in(script, std::ios::binary);
        if (!in) {
            std::cerr << "xbsh: cannot open " << script << "\n";
            return 2;
        }
        status = shell.RunStream(in);
    }
    xb::EngineShutdown();
    // The status is whatever RunStream returns, both for standard input and for a script.
    return status;
}
