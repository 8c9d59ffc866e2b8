// The semaphore file of shared tables.
//
// One file per table, named like the table with the extension ".@S@",
// beside it. It holds one 32-bit change counter (little-endian, offset 0).
// A writer takes a byte-range write lock on the counter, rereads the
// anchors when the counter moved, changes the index and increments the
// counter; a reader takes a read lock and rereads the anchors (dropping its
// node cache) when the counter differs from the value it saw last. Nested
// brackets of one work area lock once. Exclusive tables skip all of it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <thread>

#include "engine_state.h"
#include "system_calls.h"
#include "tzcommon.h"
#include "tzndx.h"
#include "tzndx_internal.h"
#include "xbase.h"

namespace xb {

namespace {

constexpr int kLockRetries = 1000;
constexpr auto kLockInterval = std::chrono::milliseconds(10);

int LockRange(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 4;
    return ::fcntl(fd, F_SETLK, &lock) == 0 ? 0 : errno;
}

bool Lock(AreaIndexes& ext, short type, const char* action) {
    int code = 0;
    for (int i = 0; i < kLockRetries; ++i) {
        code = LockRange(ext.semaphoreFd, type);
        if (code == 0) return true;
        std::this_thread::sleep_for(kLockInterval);
    }
    ReportError(1202, "10 second timeout: Cannot lock index semaphore file: " + ext.semaphoreName + " " + action +
                          "\r\n" + "Possible cause: Network lock limit exceeded" + "\r\n" + " Lock result code: " +
                          std::to_string(code));
    return false;
}

void Unlock(AreaIndexes& ext, const char* action) {
    if (LockRange(ext.semaphoreFd, F_UNLCK) != 0)
        ReportError(1202, "Cannot unlock index semaphore file: " + ext.semaphoreName + " " + action);
}

bool ReadCounter(AreaIndexes& ext, uint32_t* value, const char* action) {
    uint8_t b[4] = {};
    ssize_t got = Sys().pread(ext.semaphoreFd, b, 4, 0);
    if (got < 0) {
        ReportError(254, "Cannot read: " + ext.semaphoreName + " Action=" + action + " [Database Semaphore]");
        return false;
    }
    *value = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
             (static_cast<uint32_t>(b[3]) << 24);
    return true;
}

// Another program changed the indexes: reread every anchor of the area.
bool CatchUp(AreaIndexes& ext, const char* action) {
    uint32_t counter = 0;
    if (!ReadCounter(ext, &counter, action)) return false;
    if (counter == ext.lastCounter) return true;
    ext.lastCounter = counter;
    for (auto& s : ext.slot) {
        if (!s) continue;
        if (!s->tree.ReadAnchor()) return false;
        s->tree.path.clear();
        s->tree.pos.clear();
    }
    return true;
}

AreaIndexes* SharedIndexes() {
    WorkArea* area = CurrentArea();
    if (area == nullptr || area->exclusive || area->virtualFile) return nullptr;
    AreaIndexes* ext = CurrentIndexes();
    if (ext == nullptr || ext->semaphoreFd < 0) return nullptr;
    return ext;
}

}  // namespace

bool SemaphoreLogin(WorkArea& area, AreaIndexes& ext) {
    if (ext.semaphoreFd >= 0) return true;
    ext.semaphoreName = ChangeExtension(area.fileName, "@S@");
    int fd = Sys().open(ext.semaphoreName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        ReportError(FileErrorFromErrno(errno),
                    "Cannot open/create: " + ext.semaphoreName + " Action=LOGIN [Database Semaphore]");
        return false;
    }
    ext.semaphoreFd = fd;
    uint32_t counter = 0;
    ReadCounter(ext, &counter, "LOGIN");
    ext.lastCounter = counter;
    return true;
}

void SemaphoreLogout(WorkArea&, AreaIndexes& ext) {
    if (ext.semaphoreFd < 0) return;
    Sys().close(ext.semaphoreFd);
    ext.semaphoreFd = -1;
    ext.readDepth = ext.lockDepth = 0;
}

void SetReadSemaphoreProcNdx(bool begin) {
    AreaIndexes* ext = SharedIndexes();
    if (ext == nullptr) return;
    if (begin) {
        if (ext->readDepth++ > 0 || ext->lockDepth > 0) return;
        if (!Lock(*ext, F_RDLCK, "INCREAD")) return;
        CatchUp(*ext, "INCREAD");
        return;
    }
    if (ext->readDepth <= 0) {
        ReportError(254, "Non-symmetrical Lock-Unlock [SetReadSemaphoreProc]");
        return;
    }
    if (--ext->readDepth > 0 || ext->lockDepth > 0) return;
    Unlock(*ext, "DECREAD");
}

void SetLockSemaphoreProcNdx(bool begin) {
    AreaIndexes* ext = SharedIndexes();
    if (ext == nullptr) return;
    if (begin) {
        if (ext->lockDepth++ > 0) return;
        if (!Lock(*ext, F_WRLCK, "LOCKSEMAPHORE")) return;
        CatchUp(*ext, "LOCKSEMAPHORE");
        return;
    }
    if (ext->lockDepth <= 0) {
        ReportError(254, "Non-symmetrical Lock-Unlock [SetLockSemaphoreProc]");
        return;
    }
    if (--ext->lockDepth > 0) return;
    uint32_t counter = ext->lastCounter + 1;
    uint8_t b[4] = {static_cast<uint8_t>(counter), static_cast<uint8_t>(counter >> 8),
                    static_cast<uint8_t>(counter >> 16), static_cast<uint8_t>(counter >> 24)};
    if (Sys().pwrite(ext->semaphoreFd, b, 4, 0) != 4)
        ReportError(254, "Cannot write to: " + ext->semaphoreName + " Action=UNLOCKSEMAPHORE [Database Semaphore]");
    ext->lastCounter = counter;
    if (ext->readDepth > 0)
        LockRange(ext->semaphoreFd, F_RDLCK);   // back to the reader's lock
    else
        Unlock(*ext, "UNLOCKSEMAPHORE");
}

}  // namespace xb
