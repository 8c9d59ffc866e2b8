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

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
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

// Runs `operation` once for every counted call it makes, that call made to
// fail as `mode` says (its `at` is ignored), each time after `restore`;
// then `check`(point, failed) looks at the files. A failure that matters
// (anything but a removal) must reach the caller as an exception. Ends with
// the first run that meets no failure, which must succeed; returns the
// number of points.
inline int EachFailurePoint(const FailurePlan& mode, const std::function<void()>& restore,
                            const std::function<void()>& operation,
                            const std::function<void(const std::string& point, bool failed)>& check) {
    for (int at = 1; at < 10000; ++at) {
        restore();
        const std::string point = std::string(std::strerror(mode.error)) + (mode.persistent ? " from" : " at") +
                                  " call " + std::to_string(at);
        bool failed = false;
        bool hit = false;
        {
            FailurePlan plan = mode;
            plan.at = at;
            FailingCalls calls(plan);
            try {
                operation();
            } catch (const std::exception&) {
                failed = true;
            }
            hit = FailingCalls::Failed() > 0;
            if (!failed) {
                EXPECT_TRUE(FailingCalls::OnlyRemovalsFailed()) << point << ": a failure was taken for success";
            }
        }
        if (!hit) {
            EXPECT_FALSE(failed) << point << ": failed without a fault";
            return at - 1;
        }
        check(point, failed);
    }
    ADD_FAILURE() << "the operation never ran to its end";
    return -1;
}

// The same with the process ended at each counted call: `operation` runs
// in a child, `check`(point, stopped) in the test after the child is gone.
inline int EachStopPoint(const std::function<void()>& restore, const std::function<void()>& operation,
                         const std::function<void(const std::string& point, bool stopped)>& check) {
    for (int at = 1; at < 10000; ++at) {
        restore();
        const std::string point = "stopped at call " + std::to_string(at);
        const pid_t child = fork();
        if (child == 0) {
            FailingCalls calls({at, EIO, false, true});
            try {
                operation();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s: %s\n", point.c_str(), e.what());
                _exit(98);
            }
            _exit(0);
        }
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
            ADD_FAILURE() << point << ": the child did not end normally";
            return -1;
        }
        const int exit = WEXITSTATUS(status);
        if (exit != 0 && exit != 99) {
            ADD_FAILURE() << point << ": the operation failed without a fault (" << exit << ")";
            return -1;
        }
        check(point, exit == 99);
        if (exit == 0) return at - 1;
    }
    ADD_FAILURE() << "the operation never ran to its end";
    return -1;
}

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
