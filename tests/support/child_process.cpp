/*
 * Runs a program as a separate process: fork, then in the child stdin from /dev/null, stdout and
 * stderr into two pipes, an optional drop of root and an optional file-size limit, chdir into the
 * given folder, and execv. The parent keeps only the read ends of the pipes. Wait drains stdout to
 * its end, then stderr, then reaps the child, and Kill sends SIGKILL before doing the same. Run
 * combines construction and Wait.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace xbtest {

namespace {

// Reads until end of file or an error. End of file comes only once every write end of the pipe is
// closed, which is why the parent closes its own copies.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::string& dir, const std::vector<std::string>& args,
                           const Conditions& conditions) {
    int out[2], err[2];
    // When a pipe cannot be made, pid_ stays -1 and Wait returns an empty run with status -1.
    if (pipe(out) != 0) return;
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, 0);
        // The group is changed before the user, because once the user is no longer root the group
        // can no longer be changed. If either change fails, the child exits with 126.
        if (conditions.unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
        if (conditions.fileSizeLimit != 0) {
            // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with EFBIG instead of killing
            // the process.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{conditions.fileSizeLimit, conditions.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // Exit status 127 means either chdir failed or execv returned.
        if (chdir(dir.c_str()) != 0) _exit(127);
        std::vector<std::string> words = args;
        words.insert(words.begin(), program);
        std::vector<char*> argv;
        // execv needs mutable char pointers. `words` owns the strings and keeps them alive until
        // the exec.
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent's write ends must be closed, or ReadAll would never see end of file.
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
}

ChildProcess::~ChildProcess() {
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
}

ProcessRun ChildProcess::Wait() {
    ProcessRun run;
    if (pid_ <= 0) return run;
    run.out = ReadAll(out_);
    run.err = ReadAll(err_);
    int status = 0;
    waitpid(pid_, &status, 0);
    // A child ended by a signal, SIGKILL from Kill included, reports -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

ProcessRun ChildProcess::Kill() {
    if (pid_ > 0) kill(pid_, SIGKILL);
    return Wait();
}

ProcessRun Run(const std::string& program, const std::string& dir, const std::vector<std::string>& args,
               const Conditions& conditions) {
    return ChildProcess(program, dir, args, conditions).Wait();
}

}  // namespace xbtest
