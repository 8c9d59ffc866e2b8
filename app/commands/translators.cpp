/*
 * Text helpers shared by the translators, and the reading of an import file from disk.
 * ReadImportFile opens the file, bounds it by the size limit, reads it whole and only then hands
 * the bytes to an importer. DecodeUtf8 backs both CatalogueText and IsValidUtf8. The
 * blank-or-control table backs the trimming and flattening in CleanValue, IsBlankValue and
 * PutTitleAndGenre, so all three agree on what counts as blank.
 */
#include "translators.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "ansi_unicode.h"

namespace shelfmate {

namespace {

// Length of the UTF-8 sequence starting at text[i] and its character, or 0
// when the bytes there are not a valid sequence.
std::size_t DecodeUtf8(const std::string& text, std::size_t i, char32_t& character) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        character = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        // Continuation bytes (10xxxxxx) and lead bytes F8..FF cannot start a sequence.
        return 0;
    }
    // A sequence cut short by the end of the text is invalid; nothing past the end is read.
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        value = value << 6 | (next & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below the least value 0x80), values beyond
    // U+10FFFF and UTF-16 surrogates.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    character = value;
    return length;
}

// Blanks, control characters, and the five bytes Windows-1252 leaves
// undefined, which no text means.
constexpr std::array<bool, 256> kBlankOrControl = [] {
    std::array<bool, 256> table{};
    // 0..32 covers the C0 controls and the blank itself.
    for (int c = 0; c <= 32; ++c) table[static_cast<std::size_t>(c)] = true;
    for (int c : {127, 0x81, 0x8D, 0x8F, 0x90, 0x9D}) table[static_cast<std::size_t>(c)] = true;
    return table;
}();

// A table: every byte of every imported value goes through it.
bool IsBlankOrControl(unsigned char c) { return kBlankOrControl[c]; }

}  // namespace

std::string SizeText(std::uint64_t bytes) {
    // From 1 MiB up, the size is whole megabytes rounded down: 3,500,000 bytes gives "3 MB".
    if (bytes >= (1u << 20)) return std::to_string(bytes >> 20) + " MB";
    return std::to_string(bytes) + " bytes";
}

ImportReading RefusedReading(const std::string& why) {
    ImportReading refused;
    refused.error = why;
    return refused;
}

bool IsValidUtf8(const std::string& bytes) {
    char32_t character = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = DecodeUtf8(bytes, i, character);
        // One invalid sequence fails the whole text; an empty string is valid.
        if (length == 0) return false;
        i += length;
    }
    return true;
}

bool CatalogueText(const std::string& utf8, std::string& ansi, std::string& offending) {
    // On failure `ansi` holds only what was converted before the offending character.
    ansi.clear();
    ansi.reserve(utf8.size());
    char32_t character = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        // The common case, ASCII, byte for byte: a run at a time.
        std::size_t run = i;
        while (run < utf8.size() && static_cast<unsigned char>(utf8[run]) < 0x80) ++run;
        if (run > i) {
            ansi.append(utf8, i, run - i);
            i = run;
            continue;
        }
        const std::size_t length = DecodeUtf8(utf8, i, character);
        if (length == 0) {
            offending = "\xEF\xBF\xBD";
            return false;
        }
        // C1 control characters are controls like any other (CleanValue
        // makes them blanks), not the bytes Windows-1252 leaves undefined.
        const int byte = character < 0xA0 ? ' ' : xb::UnicodeToAnsi(character);
        // A negative byte means the code page has no byte for the character, so `offending` gets
        // that character's whole UTF-8 sequence.
        if (byte < 0) {
            offending = utf8.substr(i, length);
            return false;
        }
        ansi.push_back(static_cast<char>(byte));
        i += length;
    }
    return true;
}

std::string CleanValue(const std::string& ansi) {
    std::size_t begin = 0;
    std::size_t end = ansi.size();
    while (begin < end && IsBlankOrControl(static_cast<unsigned char>(ansi[begin]))) ++begin;
    while (end > begin && IsBlankOrControl(static_cast<unsigned char>(ansi[end - 1]))) --end;
    // Mostly there is nothing inside to change: one copy.
    std::size_t first = begin;
    while (first < end && !(ansi[first] != ' ' && IsBlankOrControl(static_cast<unsigned char>(ansi[first])))) ++first;
    // With no control other than the blank inside, the trimmed slice is returned as is: "  a b\t"
    // gives "a b".
    if (first == end) return ansi.substr(begin, end - begin);
    std::string value;
    value.reserve(end - begin);
    bool afterControl = false;
    for (std::size_t i = begin; i < end; ++i) {
        const auto c = static_cast<unsigned char>(ansi[i]);
        // The blank itself is not a control here, so blanks inside the text are kept as they are,
        // even several in a row.
        const bool control = c != ' ' && IsBlankOrControl(c);
        // A run of control characters (CR LF) is one blank.
        if (!control) value.push_back(static_cast<char>(c));
        else if (!afterControl) value.push_back(' ');
        // afterControl merges a run into one blank: "a\r\nb" gives "a b".
        afterControl = control;
    }
    return value;
}

bool IsBlankValue(const std::string& text) {
    // An empty text counts as blank as well.
    return std::all_of(text.begin(), text.end(), [](char c) { return IsBlankOrControl(static_cast<unsigned char>(c)); });
}

void PutTitleAndGenre(ImportedDisc& disc, const std::string& title, const std::string& genre) {
    disc.title = CleanValue(title);
    disc.genre = CleanValue(genre);
    // The cut flags are judged on the cleaned text, so blanks trimmed from the ends never count as
    // cut.
    disc.titleCut = disc.title.size() > kTitleWidth;
    disc.genreCut = disc.genre.size() > kGenreWidth;
    // Cleaning again drops a blank left at the cut: a 51-byte title whose 50th byte is a blank
    // ends up 49 bytes.
    if (disc.titleCut) disc.title = CleanValue(disc.title.substr(0, kTitleWidth));
    if (disc.genreCut) disc.genre = CleanValue(disc.genre.substr(0, kGenreWidth));
}

ImportReading ReadImportFile(const Importer& importer, const std::string& path, const ImportLimits& limits,
                             const TransferProgress& progress, const std::atomic<bool>* cancel) {
    ImportReading refused;
    // O_CLOEXEC keeps the descriptor out of any child process.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        refused.error = "Cannot open \"" + path + "\": " + std::strerror(errno) + ".";
        return refused;
    }
    struct stat info {};
    std::string bytes;
    int error = 0;
    if (::fstat(fd, &info) != 0) {
        error = errno;
    } else if (!S_ISREG(info.st_mode)) {
        refused.error = "\"" + path + "\" is not a file.";
    } else if (static_cast<std::uint64_t>(info.st_size) > limits.fileBytes) {
        refused.error = "\"" + path + "\" is larger than " + SizeText(limits.fileBytes) +
                        "; a catalogue file is far smaller, so it is not read.";
    } else {
        // Read up to one byte past the size: a file that grows meanwhile is
        // still bounded by the limit.
        bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            // A read interrupted by a signal is retried.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = errno;
                break;
            }
            // The usual end: end of file before the spare byte, with done equal to the size.
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        bytes.resize(done);
        // done can pass the limit only when st_size was exactly at the limit and the file grew.
        if (error == 0 && done > limits.fileBytes)
            refused.error = "\"" + path + "\" grew past " + SizeText(limits.fileBytes) + " while it was read.";
    }
    ::close(fd);
    // errno was saved when the failing call returned, so close cannot change the reason shown.
    if (error != 0) refused.error = "Cannot read \"" + path + "\": " + std::strerror(error) + ".";
    if (!refused.error.empty()) return refused;
    // Only a file read whole and within the limit reaches the importer.
    return importer.Read(bytes, limits, progress, cancel);
}

}  // namespace shelfmate
