// Byte files with share modes, over POSIX file descriptors.
//
// Open modes are the platform's numbers: 16 read-only deny all, 18
// read/write deny all, 64 read-only deny none, 66 read/write deny none.
// Deny-all opens take an exclusive flock, deny-none opens a shared one; a
// conflict fails at once with the sharing-violation code 32, so a table that
// one program holds exclusively cannot be opened (and damaged) by another.
// flock locks belong to the open file description, so two opens in the same
// process conflict exactly as two processes do.
//
// A file opened deny-all may buffer: reads come through a window of the file
// kept in memory and writes stay in memory until Flush, Truncate or Close.
// Nobody else can see the file meanwhile, so nobody can tell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace xb {

enum FileMode : int {
    kReadOnlyDenyAll = 16,
    kReadWriteDenyAll = 18,
    kReadOnlyDenyNone = 64,
    kReadWriteDenyNone = 66,
};

// Operating-system style codes returned by the file operations.
enum FileError : int {
    kFileOk = 0,
    kFileNotFound = 2,
    kPathNotFound = 3,
    kTooManyOpenFiles = 4,
    kAccessDenied = 5,
    kInvalidHandle = 6,
    kSharingViolation = 32,
    kDiskReadError = 100,
    kDiskWriteError = 101,
};

class ByteFile {
public:
    ByteFile() = default;
    ~ByteFile();
    ByteFile(const ByteFile&) = delete;
    ByteFile& operator=(const ByteFile&) = delete;
    ByteFile(ByteFile&& other) noexcept;
    ByteFile& operator=(ByteFile&& other) noexcept;

    // 0 or an error code (2, 3, 5, 32, ...).
    int Open(const std::string& path, int mode);
    // Creates or truncates, read/write deny all.
    int Create(const std::string& path);
    int Close();
    bool IsOpen() const { return fd_ >= 0; }
    int Mode() const { return mode_; }
    const std::string& Path() const { return path_; }

    // Reads up to size bytes at offset; returns the count read or -1.
    long ReadAt(uint64_t offset, void* buffer, std::size_t size);
    // 0 or an error code; a short write is kDiskWriteError.
    int WriteAt(uint64_t offset, const void* data, std::size_t size);
    int Truncate(uint64_t size);
    // Size as this handle sees it (pending writes included); -1 on failure.
    int64_t Size();
    // Writes pending bytes and asks the system to put them on disk.
    int Flush();
    // Writes pending bytes without fsync.
    int WriteBack();

    void SetBuffered(bool on);
    bool Buffered() const { return buffered_; }

private:
    int FillWindow(uint64_t offset, std::size_t size);
    void DropWindow();
    int fd_ = -1;
    int mode_ = 0;
    std::string path_;
    bool buffered_ = false;
    // Read window.
    std::vector<uint8_t> window_;
    uint64_t windowStart_ = 0;
    bool windowValid_ = false;
    // Write-behind run: one contiguous range of bytes not yet written.
    std::vector<uint8_t> pending_;
    uint64_t pendingStart_ = 0;
    int64_t knownSize_ = -1;
};

// Maps errno to the codes above.
int FileErrorFromErrno(int err);

}  // namespace xb
