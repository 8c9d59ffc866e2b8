// A program run by a test as a user would run it: started in a folder, its
// standard input empty, its output and errors collected through pipes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace xbtest {

struct ProcessRun {
    int status = -1;   // exit status, or -1 when killed
    std::string out;
    std::string err;
};

// How the program is started beyond its arguments.
struct Conditions {
    // Run by a user who may not change files he does not own (the tests
    // may run as root, who may).
    bool unprivileged = false;
    // Files may not grow past this many bytes (0: no limit), as on a full
    // disk; the program gets an error from the write instead of SIGXFSZ.
    unsigned long long fileSizeLimit = 0;
};

class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::string& dir, const std::vector<std::string>& args,
                 const Conditions& conditions = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits for the end and returns what the program printed.
    ProcessRun Wait();
    // Kills the program with SIGKILL, then the same: what it had printed.
    ProcessRun Kill();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
};

// Runs the program to its end.
ProcessRun Run(const std::string& program, const std::string& dir, const std::vector<std::string>& args,
               const Conditions& conditions = {});

}  // namespace xbtest
