/*
 * Replaces a file's content by writing it to a hidden, randomly named temporary beside the target,
 * flushing and closing it, renaming it over the target, and then syncing the folder. Temporary
 * names are "." + base name + "." + six letters or digits, the shape IsTemporaryOf checks so that
 * RemoveStaleTemporaries can delete leftovers. Every system call goes through Sys(), and errno
 * values become file codes through FileErrorFromErrno; errno is kept intact while cleanup runs.
 */
#include "durable_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "bytefile.h"
#include "system_calls.h"

namespace xb {

namespace {

constexpr int kSuffixLength = 6;
// The set has 62 characters; sizeof also counts the terminating NUL, hence the pick range 0..61.
constexpr char kSuffixCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder part of a path as written, with its slash ("" for a bare name).
std::string FolderPrefix(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Keeps errno as the failing call left it while a cleanup runs.
class KeepErrno {
public:
    KeepErrno() : saved_(errno) {}
    ~KeepErrno() { errno = saved_; }

private:
    int saved_;
};

// pwrite at offsets counted from 0 makes the file position irrelevant. EINTR is retried, and a
// write of zero bytes is reported as EIO.
int WriteAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = Sys().pwrite(fd, p + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return kDiskWriteError;
        }
        done += static_cast<std::size_t>(n);
    }
    return kFileOk;
}

}  // namespace

// "a.dbf" gives ".", "/a.dbf" gives "/", and "d/a.dbf" gives "d".
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int SyncFolder(const std::string& folder) {
    // The folder is opened read-only as a directory only so that it can be fsynced.
    const int fd = Sys().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return FileErrorFromErrno(errno);
    int code = kFileOk;
    // Some file systems cannot sync a folder; that is no failure of ours.
    if (Sys().fsync(fd) != 0 && errno != EINVAL && errno != EROFS) code = FileErrorFromErrno(errno);
    KeepErrno keep;
    Sys().close(fd);
    return code;
}

bool IsTemporaryOf(const std::string& name, const std::string& target) {
    const std::string prefix = "." + BaseName(target) + ".";
    // Only base names are compared: for target "d/x.dbf" the prefix is ".x.dbf.", so a match is
    // exactly 13 characters long.
    if (name.size() != prefix.size() + kSuffixLength || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

namespace {
std::mt19937& NameRandom() {
    // The generator is seeded once from random_device; SeedTemporaryNames reseeds it to make names
    // repeatable.
    static std::mt19937 random{std::random_device{}()};
    return random;
}
}  // namespace

void SeedTemporaryNames(uint32_t seed) { NameRandom().seed(seed); }

int CreateTemporaryBeside(const std::string& target, std::string& temporary, int& fd) {
    std::mt19937& random = NameRandom();
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kSuffixCharacters) - 2);
    const std::string prefix = FolderPrefix(target) + "." + BaseName(target) + ".";
    // O_EXCL means an existing file is never reused. Up to 100 clashing names are tried; any other
    // open error ends the loop at once, and exhausting the tries returns kAccessDenied with errno
    // set to EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < kSuffixLength; ++i) name += kSuffixCharacters[pick(random)];
        fd = Sys().open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            temporary = name;
            return kFileOk;
        }
        if (errno != EEXIST) return FileErrorFromErrno(errno);
    }
    errno = EEXIST;
    return kAccessDenied;
}

void RemoveStaleTemporaries(const std::string& target) {
    DIR* folder = ::opendir(FolderOf(target).c_str());
    if (folder == nullptr) return;
    KeepErrno keep;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        // Matches are unlinked using the target's folder as written, and unlink failures are
        // ignored.
        if (IsTemporaryOf(name, target)) Sys().unlink((FolderPrefix(target) + name).c_str());
    }
    ::closedir(folder);
}

int ReplaceFile(const std::string& from, const std::string& to) {
    if (Sys().rename(from.c_str(), to.c_str()) != 0) return FileErrorFromErrno(errno);
    return SyncFolder(FolderOf(to));
}

int RemoveFile(const std::string& path) {
    // A file that is already missing counts as removed, and the folder is not synced in that case.
    if (Sys().unlink(path.c_str()) != 0) return errno == ENOENT ? kFileOk : FileErrorFromErrno(errno);
    return SyncFolder(FolderOf(path));
}

int WriteFileAtomically(const std::string& path, const void* data, std::size_t size) {
    std::string temporary;
    int fd = -1;
    int code = CreateTemporaryBeside(path, temporary, fd);
    if (code != kFileOk) return code;
    code = WriteAll(fd, data, size);
    // As in SyncFolder, EINVAL and EROFS from fsync are tolerated.
    if (code == kFileOk && Sys().fsync(fd) != 0 && errno != EINVAL && errno != EROFS) code = FileErrorFromErrno(errno);
    // close always runs, but its failure counts only when nothing failed before it.
    if (Sys().close(fd) != 0 && code == kFileOk) code = FileErrorFromErrno(errno);
    if (code == kFileOk) code = ReplaceFile(temporary, path);
    if (code != kFileOk) {
        // On any failure the temporary is unlinked, and errno still holds the value from the first
        // failure.
        KeepErrno keep;
        Sys().unlink(temporary.c_str());
    }
    return code;
}

}  // namespace xb
