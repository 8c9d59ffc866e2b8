#include "text_file.h"

#include <cerrno>
#include <cstring>

#include "bytefile.h"
#include "durable_files.h"

namespace shelfmate {

namespace {

[[noreturn]] void Fail(const std::string& path, int error) {
    throw EOutputError("Cannot create file \"" + path + "\". " + std::strerror(error));
}

}  // namespace

void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    xb::RemoveStaleTemporaries(path);
    if (xb::WriteFileAtomically(path, text.data(), text.size()) != xb::kFileOk) Fail(path, errno);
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
