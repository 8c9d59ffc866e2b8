#include "text_file.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "bytefile.h"
#include "durable_files.h"
#include "plain_messages.h"

namespace shelfmate {

namespace {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether a descriptor of this process refers to the file `target`.
bool HeldOpen(const struct stat& target) {
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) return false;
    bool held = false;
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == ::dirfd(folder)) continue;
        struct stat info {};
        if (::fstat(static_cast<int>(fd), &info) == 0 && S_ISREG(info.st_mode) && SameFile(info, target)) {
            held = true;
            break;
        }
    }
    ::closedir(folder);
    return held;
}

}  // namespace

void ThrowCannotCreate(const std::string& path, int error) {
    throw EOutputError("Cannot create file \"" + path + "\". " + std::strerror(error),
                       PlainSystemMessage(error, path));
}

void RefuseProtectedTarget(const std::string& target, const std::vector<std::string>& protectedFiles) {
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    for (const std::string& file : protectedFiles) {
        struct stat own {};
        if (::stat(file.c_str(), &own) == 0 && SameFile(info, own))
            throw EOutputError("\"" + target + "\" is one of the catalogue's own files (" +
                               std::filesystem::path(file).filename().string() + "); choose another file for the list");
    }
    if (HeldOpen(info))
        throw EOutputError("\"" + target + "\" is a file the program has open; choose another file for the list");
}

void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    xb::RemoveStaleTemporaries(path);
    if (xb::WriteFileAtomically(path, text.data(), text.size()) != xb::kFileOk) ThrowCannotCreate(path, errno);
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace shelfmate
