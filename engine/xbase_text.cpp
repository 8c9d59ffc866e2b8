// Text helpers. Texts are Windows-1252 byte strings.
#include <algorithm>

#include "codepage.h"
#include "xbase.h"

namespace xb {
namespace {

// Byte-wise xBase-style text functions over Windows-1252 strings: trimming, slicing, padding,
// counting and locating substrings, case mapping, a first-letter test, code-page conversion and a
// Soundex key. The three trims share two scanners that treat every byte up to 32 as blank.
// UpperCase and LowerCase apply UpperChar and LowerChar to each byte of a copy. Substring
// positions are 1-based, with 0 meaning none.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string::size_type FirstKept(const std::string& s) {
    std::string::size_type i = 0;
    while (i < s.size() && IsTrimmed(s[i])) ++i;
    return i;
}

std::string::size_type EndKept(const std::string& s) {
    std::string::size_type n = s.size();
    while (n > 0 && IsTrimmed(s[n - 1])) --n;
    return n;
}

}  // namespace

// For "  ab \t", begin is 2 and EndKept gives 4, so the result is "ab"; an all-blank string
// returns empty before EndKept is called, because EndKept would then be 0 and below begin.
std::string AllTrim(const std::string& s) {
    std::string::size_type begin = FirstKept(s);
    if (begin == s.size()) return std::string();
    return s.substr(begin, EndKept(s) - begin);
}

std::string TrimRight(const std::string& s) { return s.substr(0, EndKept(s)); }

std::string TrimLeft(const std::string& s) { return s.substr(FirstKept(s)); }

std::string TrimControl(const std::string& s) { return AllTrim(s); }

std::string Left(const std::string& s, int n) {
    if (n <= 0) return std::string();
    return s.substr(0, std::min<std::size_t>(static_cast<std::size_t>(n), s.size()));
}

// A count at or below zero gives an empty string, and a count past the end is cut to the length:
// Right("abcde", 2) starts at index 3 and gives "de".
std::string Right(const std::string& s, int n) {
    if (n <= 0) return std::string();
    std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(n), s.size());
    return s.substr(s.size() - count);
}

std::string IIF(bool condition, const std::string& a, const std::string& b) {
    return condition ? a : b;
}

// Never truncates. If n is at most zero, or the string is already n long or longer, it comes back
// unchanged; otherwise spaces pad it to n.
std::string PadRight(const std::string& s, int n) {
    if (n <= 0 || s.size() >= static_cast<std::size_t>(n)) return s;
    std::string out = s;
    out.resize(static_cast<std::size_t>(n), ' ');
    return out;
}

std::string Replicate(char c, int n) {
    if (n <= 0) return std::string();
    return std::string(static_cast<std::size_t>(n), c);
}

// The search resumes after each whole match, so "aa" occurs once in "aaa"; an empty target counts
// as none, and a one-byte target uses std::count.
int CountOccurrences(const std::string& t, const std::string& s) {
    if (t.empty()) return 0;
    if (t.size() == 1) return static_cast<int>(std::count(s.begin(), s.end(), t[0]));
    int count = 0;
    for (std::string::size_type at = s.find(t); at != std::string::npos; at = s.find(t, at + t.size())) {
        ++count;
    }
    return count;
}

// Returns the 1-based position of the nth match, counting from the end when n is negative, or 0 if
// there is no such match. For n = 2, "ab" in "xabab" is found at 1, then at 3, giving 4; for n =
// -2 it is found at 3, then at or before 1, giving 2.
int NthOccurrence(int n, const std::string& t, const std::string& s) {
    if (n == 0 || t.empty() || t.size() > s.size()) return 0;
    // Occurrences do not overlap, as in CountOccurrences; from the end they
    // are found right to left.
    if (n > 0) {
        std::string::size_type at = s.find(t);
        while (at != std::string::npos && --n > 0) at = s.find(t, at + t.size());
        return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
    }
    std::string::size_type at = s.rfind(t);
    while (at != std::string::npos && ++n < 0) {
        // A match within one target length of the start leaves no room for another match before
        // it, and this check keeps at - t.size() from wrapping.
        if (at < t.size()) return 0;
        at = s.rfind(t, at - t.size());
    }
    return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

// UpperChar and LowerChar map the same pairs in opposite directions; the range shift here skips
// 0xF7 just as LowerChar skips 0xD7.
unsigned char UpperChar(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
    switch (c) {
        case 0x9A: return 0x8A;   // s caron
        case 0x9C: return 0x8C;   // oe
        case 0x9E: return 0x8E;   // z caron
        case 0xFF: return 0x9F;   // y diaeresis
        default: return c;
    }
}

unsigned char LowerChar(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
    switch (c) {
        case 0x8A: return 0x9A;
        case 0x8C: return 0x9C;
        case 0x8E: return 0x9E;
        case 0x9F: return 0xFF;
        default: return c;
    }
}

std::string UpperCase(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = static_cast<char>(UpperChar(static_cast<unsigned char>(c)));
    return out;
}

std::string LowerCase(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = static_cast<char>(LowerChar(static_cast<unsigned char>(c)));
    return out;
}

bool IsAlphaFirst(const std::string& s) {
    if (s.empty()) return false;
    const unsigned char c = static_cast<unsigned char>(s[0]);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    switch (c) {
        case 0x83: case 0x8A: case 0x8C: case 0x8E:            // f hook, S caron, OE, Z caron
        case 0x9A: case 0x9C: case 0x9E: case 0x9F:            // s caron, oe, z caron, Y diaeresis
        case 0xAA: case 0xB5: case 0xBA:                       // ordinals, micro
            return true;
        default:
            return c >= 0xC0 && c != 0xD7 && c != 0xF7;
    }
}

std::string AnsiToOem(const std::string& s) { return AnsiToOemText(s); }

std::string OemToAnsi(const std::string& s) { return OemToAnsiText(s); }

// Fills four characters with no terminator. The first is the first byte raised to upper case, kept
// even when it is not a letter; up to three digit codes follow, and '0' fills the rest. Bytes that
// are not ASCII letters are skipped, and at most 100 bytes are read.
void Soundex(const char* text, int length, char out[4]) {
    static constexpr char kCodes[27] = "01230120022455012623010202";   // A..Z
    out[0] = out[1] = out[2] = out[3] = '0';
    if (length > 100) length = 100;
    if (length == 0) return;
    auto raise = [](unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; };
    const unsigned char first = raise(static_cast<unsigned char>(text[0]));
    out[0] = static_cast<char>(first);
    char last = first >= 'A' && first <= 'Z' ? kCodes[first - 'A'] : '0';
    int filled = 1;
    for (int i = 1; i < length && filled < 4; ++i) {
        const unsigned char c = raise(static_cast<unsigned char>(text[i]));
        if (c < 'A' || c > 'Z') continue;
        const char code = kCodes[c - 'A'];
        // Adjacent letters with the same code give one digit; a letter coded '0' is not written
        // but resets last, so the same code after it is written again.
        if (code != last) {
            if (code != '0') out[filled++] = code;
            last = code;
        }
    }
}

}  // namespace xb
