// Text files the exports write: a list of lines, each followed by CR LF, as
// ANSI bytes. The file is written whole into a temporary file beside the
// target and then renamed over it, so a failed or killed export never
// leaves a truncated file where a good one stood.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace shelfmate {

// An output file or folder that could not be written; what() names it in
// the platform's words, Plain() says in plain words what is wrong (empty
// when what() says it all).
class EOutputError : public std::runtime_error {
public:
    explicit EOutputError(const std::string& what, std::string plain = "")
        : std::runtime_error(what), plain_(std::move(plain)) {}
    const std::string& Plain() const { return plain_; }

private:
    std::string plain_;
};

// The platform's file-creation error for `path` and the system's error
// number `error`, with its plain sentence.
[[noreturn]] void ThrowCannotCreate(const std::string& path, int error);

// Refuses (EOutputError) a target that is one of `protectedFiles` or a file
// the program holds open. Files are compared by device and inode, so another
// name of the same file is refused too; a target that does not exist yet
// passes.
void RefuseProtectedTarget(const std::string& target, const std::vector<std::string>& protectedFiles);

// Removes our temporaries an earlier run left beside `path`, then writes the
// lines.
void WriteLines(const std::string& path, const std::vector<std::string>& lines);

// As WriteLines, of a text already made of lines each ended by CR LF.
void WriteText(const std::string& path, const std::string& text);

// Splits a text at its line breaks (CR LF, LF or CR); a final line break
// ends the last line and adds none.
std::vector<std::string> SplitLines(const std::string& text);

// The lines of SplitLines joined again, each followed by CR LF: the bytes
// WriteLines writes of them, without the lines in between.
std::string CrLfLines(const std::string& text);

}  // namespace shelfmate
