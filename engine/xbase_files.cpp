// File-name and file helpers over POSIX. Folders are separated by "/".
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

#include "system_calls.h"
#include "tzcommon.h"
#include "xbase.h"

namespace xb {
namespace {

// Cap applied by ExtractName and ExtractExtension; ShortFileName then cuts these results further,
// to eight and three characters.
constexpr std::size_t kMaxPart = 64;   // name and extension are kept to 64 characters

// Position of the point that starts the extension, or npos.
std::string::size_type ExtensionPoint(const std::string& name) {
    std::string::size_type slash = name.rfind('/');
    std::string::size_type point = name.rfind('.');
    if (point == std::string::npos) return std::string::npos;
    // A point before the last slash belongs to a folder, so "a.b/c" has no extension. A point
    // after it counts even at the start or end of the name: "dir/.cfg" has extension "cfg", and
    // "file." has an empty one.
    if (slash != std::string::npos && point < slash) return std::string::npos;
    return point;
}

}  // namespace

std::string DefaultExtension(const std::string& name, const std::string& ext) {
    // A name that already has an extension, even an empty one, is returned unchanged. Otherwise
    // "data/report" with "dbf" becomes "data/report.dbf", with the part after the folder passed
    // through TrimRight first.
    if (ExtensionPoint(name) != std::string::npos) return name;
    return ExtractFolder(name) + TrimRight(name.substr(ExtractFolder(name).size())) + "." + ext;
}

std::string ChangeExtension(const std::string& name, const std::string& ext) {
    std::string::size_type point = ExtensionPoint(name);
    std::string base = point == std::string::npos ? name : name.substr(0, point);
    // A leading point on ext is dropped, so ".txt" and "txt" give the same result, and an empty
    // ext removes the extension: "a.b" becomes "a".
    std::string extension = !ext.empty() && ext[0] == '.' ? ext.substr(1) : ext;
    return extension.empty() ? base : base + "." + extension;
}

std::string ExtractFolder(const std::string& name) {
    std::string::size_type slash = name.rfind('/');
    // The folder keeps its trailing slash, so the folder plus the rest of the name rebuilds the
    // full name. A name with no slash gives an empty folder.
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string ExtractName(const std::string& name) {
    std::string::size_type start = ExtractFolder(name).size();
    std::string::size_type point = ExtensionPoint(name);
    // A point found by ExtensionPoint always lies after the last slash, so point - start cannot go
    // below zero.
    std::string out = name.substr(start, point == std::string::npos ? std::string::npos : point - start);
    if (out.size() > kMaxPart) out.resize(kMaxPart);
    return out;
}

std::string ExtractExtension(const std::string& name) {
    std::string::size_type point = ExtensionPoint(name);
    if (point == std::string::npos) return std::string();
    std::string out = name.substr(point + 1);
    if (out.size() > kMaxPart) out.resize(kMaxPart);
    return out;
}

std::string ExpandPath(const std::string& name) {
    if (name.empty()) return std::string();
    std::filesystem::path path(name);
    if (path.is_relative()) {
        std::error_code error;
        std::filesystem::path current = std::filesystem::current_path(error);
        // If the working folder cannot be read, the name is returned as given.
        if (error) return name;
        path = current / path;
    }
    // Resolves "." and ".." as text only, without checking the disk.
    return path.lexically_normal().string();
}

std::string ShortFileName(const std::string& name) {
    // The system has no short names of its own: the name is cut to eight
    // characters and the extension to three, in upper case.
    std::string base = ExtractName(name);
    std::string extension = ExtractExtension(name);
    // Example: "/x/Monthly.report" gives "MONTHLY.REP".
    if (base.size() > 8) base.resize(8);
    if (extension.size() > 3) extension.resize(3);
    std::string out = UpperCase(base);
    if (!extension.empty()) out += "." + UpperCase(extension);
    return out;
}

bool FileExists(const std::string& name) {
    struct stat info {};
    // A folder reports false, and stat follows symbolic links.
    return !name.empty() && ::stat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

int EraseFile(const std::string& name) {
    // A file that cannot be opened for reading is not erased.
    if (::access(name.c_str(), R_OK) != 0) return errno != 0 ? errno : ENOENT;
    // errno is expected to hold the failure reason here; the fixed codes are used only if it is 0.
    if (Sys().unlink(name.c_str()) != 0) return errno != 0 ? errno : EACCES;
    return 0;
}

bool FileDatedToday(const std::string& name) {
    struct stat info {};
    if (name.empty() || ::stat(name.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
    std::time_t now = std::time(nullptr);
    std::tm today{};
    std::tm written{};
    localtime_r(&now, &today);
    localtime_r(&info.st_mtime, &written);
    // Compares local calendar days; both the year and the day of the year must match.
    return today.tm_year == written.tm_year && today.tm_yday == written.tm_yday;
}

std::string UniqueFilename() {
    const char* folder = std::getenv("TMPDIR");
    std::string path = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    if (path.back() != '/') path += '/';
    // mkstemp replaces the six trailing X characters in place, so the path is copied into a
    // writable, null-terminated buffer first.
    path += "TZPXXXXXX";
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        ReportError(errno, "Error requesting unique file name [UniqueFilename]");
        return std::string();
    }
    ::close(fd);
    return std::string(name.data());
}

long long FreeDiskSpace(const std::string& folder) {
    struct statvfs info {};
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &info) != 0) return -1;
    // Free blocks that an unprivileged user may use, times the fragment size, giving bytes.
    // Returns -1 when statvfs fails.
    return static_cast<long long>(info.f_bavail) * static_cast<long long>(info.f_frsize);
}

}  // namespace xb
