/*
 * Writes the export text files and cuts text into lines. Every write first removes stale
 * temporaries, then goes through the atomic whole-file write; a failure becomes an EOutputError
 * carrying the system's message and a plain sentence. RefuseProtectedTarget compares a target, by
 * device and inode, with the protected files and with every regular file this process has open, as
 * listed in /proc/self/fd. SplitLines and CrLfLines share one line cutter, so both break lines in
 * the same places.
 */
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
    // Where /proc cannot be listed, no file counts as held open.
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) return false;
    bool held = false;
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Names that are not whole numbers (".", "..") are skipped, and so is the descriptor of
        // the listing itself.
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
    // A target that cannot be stat'ed, such as one not yet created, or that is not a regular file,
    // passes.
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

void WriteText(const std::string& path, const std::string& text) {
    xb::RemoveStaleTemporaries(path);
    // errno is read straight after the failed write, before anything can change it.
    if (xb::WriteFileAtomically(path, text.data(), text.size()) != xb::kFileOk) ThrowCannotCreate(path, errno);
}

void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
    std::size_t size = 0;
    // Two bytes a line for CR LF, so the text is allocated only once.
    for (const std::string& line : lines) size += line.size() + 2;
    std::string text;
    text.reserve(size);
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    WriteText(path, text);
}

namespace {

// Calls `line` with each line of the text as SplitLines cuts it.
template <typename F>
void ForEachLine(const std::string& text, F line) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') continue;
        line(start, i - start);
        // CR LF counts as one break: "a\r\nb" gives "a","b", but "a\n\rb" gives "a","","b".
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // After a final break start equals the size, so no empty last line is added; an empty text
    // gives no lines at all.
    if (start < text.size()) line(start, text.size() - start);
}

}  // namespace

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    ForEachLine(text, [&](std::size_t at, std::size_t length) { lines.emplace_back(text, at, length); });
    return lines;
}

std::string CrLfLines(const std::string& text) {
    std::string result;
    // Room for about one added CR per 16 bytes, plus a final CR LF.
    result.reserve(text.size() + text.size() / 16 + 2);
    ForEachLine(text, [&](std::size_t at, std::size_t length) {
        result.append(text, at, length);
        result += "\r\n";
    });
    return result;
}

}  // namespace shelfmate
