// Byte files over POSIX descriptors, with share modes emulated by flock and
// an optional memory window for files nobody else may open.
#include "bytefile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xb {

namespace {
// A read that follows the previous one fills a large window (scans); a read
// elsewhere fills a small one, so random reads (keyed lookups) stay cheap.
constexpr std::size_t kWindowSize = 256 * 1024;
constexpr std::size_t kSmallWindowSize = 4 * 1024;
constexpr std::size_t kPendingLimit = 1024 * 1024;
}  // namespace

int FileErrorFromErrno(int err) {
    switch (err) {
        case 0: return kFileOk;
        case ENOENT: return kFileNotFound;
        case ENOTDIR: return kPathNotFound;
        case EMFILE:
        case ENFILE: return kTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR: return kAccessDenied;
        case EBADF: return kInvalidHandle;
        case EWOULDBLOCK: return kSharingViolation;
        case ENOSPC: return kDiskWriteError;
        default: return kDiskReadError;
    }
}

ByteFile::~ByteFile() { Close(); }

ByteFile::ByteFile(ByteFile&& other) noexcept { *this = std::move(other); }

ByteFile& ByteFile::operator=(ByteFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        mode_ = other.mode_;
        path_ = std::move(other.path_);
        buffered_ = other.buffered_;
        window_ = std::move(other.window_);
        windowStart_ = other.windowStart_;
        windowValid_ = other.windowValid_;
        pending_ = std::move(other.pending_);
        pendingStart_ = other.pendingStart_;
        knownSize_ = other.knownSize_;
        other.fd_ = -1;
        other.windowValid_ = false;
        other.pending_.clear();
    }
    return *this;
}

static int LockFor(int fd, int mode) {
    bool denyAll = mode == kReadOnlyDenyAll || mode == kReadWriteDenyAll;
    if (flock(fd, (denyAll ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? kSharingViolation : FileErrorFromErrno(errno);
    return kFileOk;
}

int ByteFile::Open(const std::string& path, int mode) {
    Close();
    bool readOnly = mode == kReadOnlyDenyAll || mode == kReadOnlyDenyNone;
    int fd = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd < 0) return FileErrorFromErrno(errno);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return kAccessDenied;
    }
    int lock = LockFor(fd, mode);
    if (lock != kFileOk) {
        ::close(fd);
        return lock;
    }
    fd_ = fd;
    mode_ = mode;
    path_ = path;
    return kFileOk;
}

int ByteFile::Create(const std::string& path) {
    Close();
    // Take the lock before truncating, so that a table another program holds
    // is never emptied under it.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return FileErrorFromErrno(errno);
    int lock = LockFor(fd, kReadWriteDenyAll);
    if (lock != kFileOk || ftruncate(fd, 0) != 0) {
        int code = lock != kFileOk ? lock : FileErrorFromErrno(errno);
        ::close(fd);
        return code;
    }
    fd_ = fd;
    mode_ = kReadWriteDenyAll;
    path_ = path;
    return kFileOk;
}

int ByteFile::Close() {
    if (fd_ < 0) return kFileOk;
    int code = WriteBack();
    if (::close(fd_) != 0 && code == kFileOk) code = FileErrorFromErrno(errno);
    fd_ = -1;
    DropWindow();
    pending_.clear();
    knownSize_ = -1;
    buffered_ = false;
    return code;
}

void ByteFile::SetBuffered(bool on) {
    if (!on) {
        WriteBack();
        DropWindow();
    }
    buffered_ = on;
}

void ByteFile::DropWindow() {
    windowValid_ = false;
    window_.clear();
}

int ByteFile::WriteBack() {
    if (pending_.empty() || fd_ < 0) return kFileOk;
    const uint8_t* p = pending_.data();
    std::size_t left = pending_.size();
    uint64_t at = pendingStart_;
    while (left > 0) {
        ssize_t n = ::pwrite(fd_, p, left, static_cast<off_t>(at));
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            int code = n < 0 ? FileErrorFromErrno(errno) : kDiskWriteError;
            pending_.clear();
            knownSize_ = -1;
            return code == kDiskReadError ? kDiskWriteError : code;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
        at += static_cast<uint64_t>(n);
    }
    pending_.clear();
    return kFileOk;
}

int ByteFile::FillWindow(uint64_t offset, std::size_t size) {
    // Pending bytes inside the new window are newer than the disk: write
    // them first or the window would hold the old ones.
    if (!pending_.empty() && pendingStart_ < offset + size && pendingStart_ + pending_.size() > offset) {
        int code = WriteBack();
        if (code != kFileOk) return code;
    }
    window_.resize(size);
    ssize_t n;
    do {
        n = ::pread(fd_, window_.data(), size, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        DropWindow();
        return FileErrorFromErrno(errno);
    }
    window_.resize(static_cast<std::size_t>(n));
    windowStart_ = offset;
    windowValid_ = true;
    return kFileOk;
}

long ByteFile::ReadAt(uint64_t offset, void* buffer, std::size_t size) {
    if (fd_ < 0) return -1;
    if (!buffered_) {
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = ::pread(fd_, static_cast<uint8_t*>(buffer) + done, size - done,
                                static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return -1;
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return static_cast<long>(done);
    }
    // Bytes waiting to be written are the newest; write them out first when
    // the read touches them (rare: a record read back right after a write).
    if (!pending_.empty() && offset < pendingStart_ + pending_.size() &&
        offset + size > pendingStart_) {
        if (WriteBack() != kFileOk) return -1;
    }
    if (size > kWindowSize) {
        bool was = buffered_;
        buffered_ = false;
        long n = ReadAt(offset, buffer, size);
        buffered_ = was;
        return n;
    }
    if (!windowValid_ || offset < windowStart_ || offset + size > windowStart_ + window_.size()) {
        bool sequential = windowValid_ && offset >= windowStart_ && offset <= windowStart_ + window_.size();
        std::size_t fill = sequential ? kWindowSize : kSmallWindowSize;
        if (fill < size) fill = size;
        if (FillWindow(offset, fill) != kFileOk) return -1;
    }
    std::size_t available = windowStart_ + window_.size() > offset
                                ? static_cast<std::size_t>(windowStart_ + window_.size() - offset)
                                : 0;
    std::size_t n = available < size ? available : size;
    if (n > 0) std::memcpy(buffer, window_.data() + (offset - windowStart_), n);
    return static_cast<long>(n);
}

int ByteFile::WriteAt(uint64_t offset, const void* data, std::size_t size) {
    if (fd_ < 0) return kInvalidHandle;
    if (mode_ == kReadOnlyDenyAll || mode_ == kReadOnlyDenyNone) return kAccessDenied;
    if (buffered_) {
        // Keep the read window in step with what this handle writes.
        if (windowValid_ && offset < windowStart_ + window_.size() && offset + size > windowStart_) {
            uint64_t from = offset > windowStart_ ? offset : windowStart_;
            uint64_t to = offset + size < windowStart_ + window_.size() ? offset + size
                                                                        : windowStart_ + window_.size();
            std::memcpy(window_.data() + (from - windowStart_),
                        static_cast<const uint8_t*>(data) + (from - offset), to - from);
        }
        if (!pending_.empty() && offset == pendingStart_ + pending_.size() &&
            pending_.size() + size <= kPendingLimit) {
            const uint8_t* p = static_cast<const uint8_t*>(data);
            pending_.insert(pending_.end(), p, p + size);
        } else if (!pending_.empty() && offset >= pendingStart_ &&
                   offset + size <= pendingStart_ + pending_.size()) {
            std::memcpy(pending_.data() + (offset - pendingStart_), data, size);
        } else {
            int code = WriteBack();
            if (code != kFileOk) return code;
            const uint8_t* p = static_cast<const uint8_t*>(data);
            if (pending_.capacity() < kPendingLimit) pending_.reserve(kPendingLimit);
            pending_.assign(p, p + size);
            pendingStart_ = offset;
        }
        if (knownSize_ >= 0 && static_cast<int64_t>(offset + size) > knownSize_)
            knownSize_ = static_cast<int64_t>(offset + size);
        return kFileOk;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    std::size_t left = size;
    uint64_t at = offset;
    while (left > 0) {
        ssize_t n = ::pwrite(fd_, p, left, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int code = n < 0 ? FileErrorFromErrno(errno) : kDiskWriteError;
            return code == kDiskReadError ? kDiskWriteError : code;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
        at += static_cast<uint64_t>(n);
    }
    return kFileOk;
}

int ByteFile::Truncate(uint64_t size) {
    if (fd_ < 0) return kInvalidHandle;
    int code = WriteBack();
    if (code != kFileOk) return code;
    DropWindow();
    knownSize_ = -1;
    if (ftruncate(fd_, static_cast<off_t>(size)) != 0) return FileErrorFromErrno(errno);
    return kFileOk;
}

int64_t ByteFile::Size() {
    if (fd_ < 0) return -1;
    if (buffered_ && knownSize_ >= 0) return knownSize_;
    struct stat st {};
    if (fstat(fd_, &st) != 0) return -1;
    int64_t size = st.st_size;
    if (!pending_.empty() && static_cast<int64_t>(pendingStart_ + pending_.size()) > size)
        size = static_cast<int64_t>(pendingStart_ + pending_.size());
    if (buffered_) knownSize_ = size;
    return size;
}

int ByteFile::Flush() {
    if (fd_ < 0) return kInvalidHandle;
    int code = WriteBack();
    if (code != kFileOk) return code;
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) return FileErrorFromErrno(errno);
    return kFileOk;
}

}  // namespace xb
