// shelfmate-cli [--dir FOLDER] COMMAND [ARGUMENTS]: the catalogue's commands
// without a display, on the catalogue in the current folder (or FOLDER).
// The catalogue is opened as the window opens it: created when missing,
// both indexes rebuilt. --help and --version answer on standard output.
//
// Exit status: 0 on success; 2 with the usage text on a usage error; after
// an engine failure "ERROR <code> <message>" on standard error and the low
// byte of the code (1 when that byte is 0).
//
// The same source is the helper shelfmate-cli-print, which has the commands
// that need Qt too (the printed pages, and the Tellico files read through Qt
// Core); the companion hands those commands to it and loads no Qt itself.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "catalogue.h"
#include "cli_commands.h"
#include "dataset.h"
#include "engine_init.h"
#include "plain_messages.h"
#include "shelfmate_config.h"
#include "text_file.h"
#include "tzcommon.h"
#include "ucommon.h"

namespace {

void PrintUsage(std::ostream& out) {
    out << "usage: shelfmate-cli [--dir FOLDER] COMMAND [ARGUMENTS]\ncommands:\n";
    for (const auto& command : shelfmate::cli::Commands())
        out << "  " << command.name << (command.usage[0] ? " " : "") << command.usage << "\n";
}

int Usage(const std::string& problem) {
    if (!problem.empty()) std::cerr << "shelfmate-cli: " << problem << "\n";
    PrintUsage(std::cerr);
    return 2;
}

int Help() {
    PrintUsage(std::cout);
    std::cout << "options:\n"
                 "  --dir FOLDER  the catalogue in FOLDER instead of the current folder\n"
                 "  --help        this text\n"
                 "  --version     the program's version\n"
                 "Each command's output and the exit statuses: man shelfmate-cli\n";
    return 0;
}

#ifdef SHELFMATE_CLI_PRINTING_HELPER
// Runs the command in the helper with Qt, which lies where the install
// layout puts it relative to this program; returns only when it cannot be
// started. The folder has been entered already, so --dir does not go along.
int RunInPrintingHelper(const char* self, const std::vector<std::string>& args) {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::string helper =
        (program.parent_path() / SHELFMATE_HELPER_FROM_BIN / "shelfmate-cli-print").lexically_normal().string();
    std::vector<std::string> copy = args;
    std::vector<char*> argv{const_cast<char*>(self)};
    for (std::string& arg : copy) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (!error) execv(helper.c_str(), argv.data());
    std::cerr << "ERROR cannot start " << helper << ": " << std::strerror(error ? error.value() : errno) << "\n";
    return 1;
}
#endif

// The engine's exception text is its numbered text, CR LF, the message.
// The plain sentence, if there is one, follows on a line of its own.
int EngineFailure(const xb::EVezerError& error) {
    std::string message = error.what();
    // The code the text names; the engine's own when the text has none.
    const int code = message.rfind("Error # ", 0) == 0 ? std::atoi(message.c_str() + 8) : xb::ErrorCode();
    const auto lineBreak = message.find("\r\n");
    if (lineBreak != std::string::npos) message.erase(0, lineBreak + 2);
    std::cerr << "ERROR " << code << " " << message << "\n";
    const std::string plain = shelfmate::PlainEngineMessage(code, message);
    if (!plain.empty()) std::cerr << plain << "\n";
    const int status = code & 0xFF;
    return status != 0 ? status : 1;
}

int OutputFailure(const shelfmate::EOutputError& error) {
    std::cerr << "ERROR " << error.what() << "\n";
    if (!error.Plain().empty()) std::cerr << error.Plain() << "\n";
    return 1;
}

// Tables opened over a disagreement the user should know of: each said once.
void ShowOpenWarnings() {
    for (const std::string& warning : xb::TakeOpenWarnings()) std::cerr << "shelfmate-cli: " << warning << "\n";
}

// "--dir FOLDER" at the front: the catalogue's folder becomes the current
// one. Returns -1 when it was not there or was used, else the exit status
// of the usage error.
int TakeFolder(std::vector<std::string>& args) {
    if (args.empty() || args[0] != "--dir") return -1;
    if (args.size() < 2 || args[1].empty()) return Usage("--dir needs a folder: --dir FOLDER COMMAND");
    if (chdir(args[1].c_str()) != 0) {
        const int failure = errno;
        const std::string plain = failure == ENOTDIR ? "\"" + args[1] + "\" is not a folder"
                                                     : shelfmate::PlainSystemMessage(failure, args[1]);
        std::cerr << "shelfmate-cli: cannot use folder " << args[1] << ": " << std::strerror(failure) << "\n";
        if (!plain.empty()) std::cerr << plain << "\n";
        return 2;
    }
    args.erase(args.begin(), args.begin() + 2);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (const int status = TakeFolder(args); status >= 0) return status;
    if (args.empty()) return Usage("");
    if (args[0] == "--help") return Help();
    if (args[0] == "--version") {
        std::cout << "shelfmate-cli " << SHELFMATE_VERSION << "\n";
        return 0;
    }
    const shelfmate::cli::Command* command = nullptr;
    for (const auto& c : shelfmate::cli::Commands())
        if (args[0] == c.name) command = &c;
    if (command == nullptr) return Usage("unknown command: " + args[0]);
#ifdef SHELFMATE_CLI_PRINTING_HELPER
    // Before the catalogue is opened: the helper opens it exclusively.
    if (command->run == nullptr) return RunInPrintingHelper(argv[0], args);
#endif
    args.erase(args.begin());

    xb::InitEngine();
    // Engine failures come back here as exceptions instead of ending the
    // process, so that the catalogue is closed properly first.
    xb::SetErrorExceptions(true);
    int status = 0;
    // Made before the try: a failure is read from the engine before closing
    // the catalogue clears it.
    shelfmate::Catalogue catalogue;
    try {
        catalogue.Load(command->lists ? shelfmate::Catalogue::Lists::Gather : shelfmate::Catalogue::Lists::Skip);
        ShowOpenWarnings();
        status = command->run(catalogue, args, std::cout);
    } catch (const shelfmate::cli::UsageError& e) {
        status = Usage(e.what());
    } catch (const xb::EVezerError& e) {
        status = EngineFailure(e);
    } catch (const shelfmate::EOutputError& e) {
        status = OutputFailure(e);
    } catch (const std::exception& e) {
        std::cerr << "ERROR " << e.what() << "\n";
        status = 1;
    }
    ShowOpenWarnings();
    xb::SetErrorExceptions(false);
    xb::SetErrorTrap(false);
    xb::EngineShutdown();
    return status;
}
