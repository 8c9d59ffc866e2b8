/*
 * Holds one process-wide table of file system calls, filled with the real calls on first use;
 * InstallSystemCalls replaces it whole.
 */
#include "system_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace xb {

namespace {

// POSIX open is variadic, so this fixed three-argument wrapper gives it an address matching the
// table's pointer type.
int RealOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

SystemCalls& InUse() {
    static SystemCalls calls = RealSystemCalls();
    return calls;
}

}  // namespace

SystemCalls RealSystemCalls() {
    return SystemCalls{RealOpen, ::close,     ::pread, ::preadv, ::pwrite,
                       ::pwritev, ::ftruncate, ::fsync, ::rename, ::unlink};
}

const SystemCalls& Sys() { return InUse(); }

SystemCalls InstallSystemCalls(const SystemCalls& calls) {
    SystemCalls previous = InUse();
    InUse() = calls;
    return previous;
}

}  // namespace xb
