// The folder a fuzz target writes its files in: its own, named after the
// target and the process, in memory where the machine has such a folder
// (the engine syncs what it writes; the disk would slow every run).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace fuzzing {

inline const std::string& ScratchFolder(const char* target) {
    // Never destroyed: an exit handler that removes the folder needs it.
    static const std::string* path = [target] {
        struct stat info {};
        const std::string root = stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) ? "/dev/shm" : "/tmp";
        auto* p = new std::string(root + "/" + target + "_" + std::to_string(getpid()));
        mkdir(p->c_str(), 0700);
        return p;
    }();
    return *path;
}

}  // namespace fuzzing
