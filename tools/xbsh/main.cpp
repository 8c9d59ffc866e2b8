// xbsh [--trap] [SCRIPT]: the dot prompt.
#include <fstream>
#include <iostream>
#include <string>

#include "engine_init.h"
#include "tzcommon.h"
#include "xbsh.h"

int main(int argc, char** argv) {
    bool trap = false;
    std::string script;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--trap")
            trap = true;
        else if (script.empty())
            script = arg;
        else {
            std::cerr << "usage: xbsh [--trap] [SCRIPT]\n";
            return 2;
        }
    }
    xb::InitEngine();
    xb::SetErrorTrap(trap);
    xbsh::Shell shell(std::cout, trap);
    xbsh::RegisterAllCommands(shell);
    int status;
    if (script.empty()) {
        status = shell.RunStream(std::cin);
    } else {
        std::ifstream in(script, std::ios::binary);
        if (!in) {
            std::cerr << "xbsh: cannot open " << script << "\n";
            return 2;
        }
        status = shell.RunStream(in);
    }
    xb::EngineShutdown();
    return status;
}
