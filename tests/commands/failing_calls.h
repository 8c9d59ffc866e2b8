// The system calls that change files, counted, with the N-th made to fail
// or to end the process right there: how the commands' write paths are
// shown to leave the old files or the new ones whole.
//
// A FailingCalls in scope installs its table (system_calls.h) and puts the
// one before it back when it goes. Counted are the creation of a file and
// every write, sync, truncate, rename and removal.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "system_calls.h"

namespace shelfmate_test {

struct FailurePlan {
    int at = 0;                 // the call that fails (1 = the first); 0: none
    int error = EIO;            // errno of the failed call
    bool persistent = false;    // every call after it fails too
    bool stop = false;          // the process ends (_exit(99)) instead
};

class FailingCalls {
public:
    explicit FailingCalls(const FailurePlan& plan) {
        State() = {plan, 0, 0, 0};
        xb::SystemCalls calls = xb::RealSystemCalls();
        calls.open = [](const char* path, int flags, mode_t mode) {
            return (flags & O_CREAT) != 0 && Fails() ? -1 : Real().open(path, flags, mode);
        };
        calls.pwrite = [](int fd, const void* data, size_t size, off_t at) -> ssize_t {
            return Fails() ? -1 : Real().pwrite(fd, data, size, at);
        };
        calls.pwritev = [](int fd, const struct iovec* iov, int count, off_t at) -> ssize_t {
            return Fails() ? -1 : Real().pwritev(fd, iov, count, at);
        };
        calls.ftruncate = [](int fd, off_t size) { return Fails() ? -1 : Real().ftruncate(fd, size); };
        calls.fsync = [](int fd) { return Fails() ? -1 : Real().fsync(fd); };
        calls.rename = [](const char* from, const char* to) { return Fails() ? -1 : Real().rename(from, to); };
        calls.unlink = [](const char* path) { return Fails(true) ? -1 : Real().unlink(path); };
        previous_ = xb::InstallSystemCalls(calls);
    }
    ~FailingCalls() { xb::InstallSystemCalls(previous_); }
    FailingCalls(const FailingCalls&) = delete;
    FailingCalls& operator=(const FailingCalls&) = delete;

    // The calls counted so far, and how many were made to fail.
    static int Calls() { return State().calls; }
    static int Failed() { return State().failed; }
    // Whether every call made to fail was a removal (which cleanups may
    // leave to the next run).
    static bool OnlyRemovalsFailed() { return State().failed == State().removalsFailed; }

private:
    struct Counters {
        FailurePlan plan;
        int calls;
        int failed;
        int removalsFailed;
    };
    static Counters& State() {
        static Counters counters{};
        return counters;
    }
    static const xb::SystemCalls& Real() {
        static const xb::SystemCalls real = xb::RealSystemCalls();
        return real;
    }
    static bool Fails(bool removal = false) {
        Counters& s = State();
        const int n = ++s.calls;
        if (s.plan.at == 0 || n < s.plan.at || (n > s.plan.at && !s.plan.persistent)) return false;
        if (s.plan.stop) _exit(99);
        ++s.failed;
        if (removal) ++s.removalsFailed;
        errno = s.plan.error;
        return true;
    }

    xb::SystemCalls previous_{};
};

// A scratch folder in memory where the system has one: the fault loops
// sync many hundred times, which a disk makes slow and memory makes free.
class MemoryFolder {
public:
    MemoryFolder() {
        struct stat info {};
        const std::string root = stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode)
                                     ? "/dev/shm"
                                     : std::filesystem::temp_directory_path().string();
        std::string pattern = root + "/faultsXXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~MemoryFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    MemoryFolder(const MemoryFolder&) = delete;
    MemoryFolder& operator=(const MemoryFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace shelfmate_test
