// shelfmate-cli run as a program, as a user or a script runs it: for the
// cli_*_test programs, whose build names the program in SHELFMATE_CLI.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace xbtest {

struct CliRun {
    int status = -1;   // exit status, or -1 when the program did not exit
    std::string out;
    std::string err;
};

// Runs the companion in `dir` with `args`; standard error goes through a
// file in `dir`.
inline CliRun RunCli(const std::string& dir, const std::vector<std::string>& args) {
    auto quoted = [](const std::string& text) {
        std::string q = "'";
        for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    };
    std::string command = "cd " + quoted(dir) + " && " + quoted(SHELFMATE_CLI);
    for (const std::string& a : args) command += " " + quoted(a);
    command += " 2>cli.err";
    CliRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::vector<uint8_t> err = ReadBytes(dir + "/cli.err");
    run.err.assign(err.begin(), err.end());
    return run;
}

}  // namespace xbtest
