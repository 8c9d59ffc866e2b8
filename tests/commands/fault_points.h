// The commands' write paths with every file change they make failed in
// turn, or the process stopped right there, through the fault injector of
// the file layer (fault_injection.h): how a command is shown to leave the
// old files or the new ones whole, and no temporary behind.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#include "fault_injection.h"

namespace shelfmate_test {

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

// How the counted call fails: its errno, and whether every later one fails
// too (a full disk).
struct FailureMode {
    int error = EIO;
    bool persistent = false;
};

// Runs `operation` once for every counted call it makes, that call made to
// fail as `mode` says, each time after `restore`; then `check`(point,
// failed) looks at the files. A fault that was hit must reach the caller
// as an exception, unless it was the removal of `benign` (a stale file a
// cleanup may leave to the next run). Ends with the first run that meets no
// fault, which must succeed; returns the number of points.
inline int EachFailurePoint(const FailureMode& mode, const std::function<void()>& restore,
                            const std::function<void()>& operation,
                            const std::function<void(const std::string& point, bool failed)>& check,
                            const std::string& benign = "") {
    MemoryFolder keep;
    for (long n = 1; n < 10000; ++n) {
        restore();
        faultsim::Plan plan;
        plan.action = faultsim::Action::Fail;
        plan.n = n;
        plan.error = mode.error;
        plan.persistent = mode.persistent;
        const std::string point = faultsim::Describe(plan);
        bool failed = false;
        long hits = 0;
        std::string hit;
        {
            faultsim::FaultInjector faults(plan, keep.Path());
            try {
                operation();
            } catch (const std::exception&) {
                failed = true;
            }
            hits = faults.Hits();
            hit = faults.FirstHit();
        }
        if (hits == 0) {
            EXPECT_FALSE(failed) << point << ": failed without a fault";
            return static_cast<int>(n - 1);
        }
        if (!failed) {
            EXPECT_TRUE(!benign.empty() && hit == "name " + benign) << point << ": " << hit << " was taken for success";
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
    MemoryFolder keep;
    for (long n = 1; n < 10000; ++n) {
        restore();
        faultsim::Plan plan;
        plan.action = faultsim::Action::Stop;
        plan.n = n;
        const std::string point = faultsim::Describe(plan);
        const int status = faultsim::RunInChild([&] {
            faultsim::FaultInjector faults(plan, keep.Path());
            operation();
            return 0;
        });
        if (status != 0 && status != faultsim::kStoppedStatus) {
            ADD_FAILURE() << point << ": the operation failed without a fault (" << status << ")";
            return -1;
        }
        check(point, status == faultsim::kStoppedStatus);
        if (status == 0) return static_cast<int>(n - 1);
    }
    ADD_FAILURE() << "the operation never ran to its end";
    return -1;
}

}  // namespace shelfmate_test
