// The system calls through which the program reads and changes its files.
//
// Every open, read, write, truncate, sync, rename and removal of a table, an
// index, an export or a backup goes through this one table of functions.
// The program runs on the real calls; a test installs a table of wrappers
// that count the calls and make the N-th write, sync, truncate or rename
// fail, stop the process right there, or keep a journal of the writes made
// since the last sync (to put the files back as a power cut would leave
// them). That is how the write paths are shown to lose nothing.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>

namespace xb {

struct SystemCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*pread)(int fd, void* buffer, size_t size, off_t offset);
    ssize_t (*preadv)(int fd, const struct iovec* iov, int count, off_t offset);
    ssize_t (*pwrite)(int fd, const void* data, size_t size, off_t offset);
    ssize_t (*pwritev)(int fd, const struct iovec* iov, int count, off_t offset);
    int (*ftruncate)(int fd, off_t size);
    int (*fsync)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*unlink)(const char* path);
};

// The table in use.
const SystemCalls& Sys();
// The calls of the operating system.
SystemCalls RealSystemCalls();
// Puts `calls` in use; returns the table that was. For tests.
SystemCalls InstallSystemCalls(const SystemCalls& calls);

}  // namespace xb
