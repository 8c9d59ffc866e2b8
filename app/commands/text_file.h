// Text files the exports write: a list of lines, each followed by CR LF, as
// ANSI bytes. The file is written whole into a temporary file beside the
// target and then renamed over it, so a failed or killed export never
// leaves a truncated file where a good one stood.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace shelfmate {

// An output file or folder that could not be written; what() names it.
class EOutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void WriteLines(const std::string& path, const std::vector<std::string>& lines);

// Splits a text at its line breaks (CR LF, LF or CR); a final line break
// ends the last line and adds none.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace shelfmate
