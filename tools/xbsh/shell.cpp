/*
 * Reads dot-prompt lines and dispatches each to the registered command handlers. RunStream feeds
 * lines to RunLine until the input ends or QUIT appears. RunLine clears the engine error code,
 * tries the handlers in the order they were added until one claims the line, and then prints any
 * error as a single "ERROR" line. The free helpers give handlers case-insensitive keyword
 * matching, comma splitting, and parsing of numbers and field lists.
 */
#include <cctype>
#include <cstdlib>
#include <istream>
#include <ostream>
#include <sstream>

#include "dbf4.h"
#include "tzcommon.h"
#include "xbsh.h"

namespace xbsh {

std::string Upper(const std::string& s) {
    std::string r = s;
    for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// Any byte at or below a space, control characters included, counts as blank; an all-blank string
// gives "".
std::string Trim(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
    return s.substr(a, b - a);
}

// Example: words "SET TALK" matches "set   talk off" with rest "off", "?" matches "?x" with rest
// "x", and "USE" fails on "USEX". An empty words string matches any line and returns the whole
// line trimmed.
bool StartsWithWord(const std::string& line, const std::string& words, std::string* rest) {
    // Words are matched one by one, any run of blanks between them.
    std::size_t at = 0;
    std::size_t w = 0;
    while (w < words.size()) {
        while (w < words.size() && words[w] == ' ') ++w;
        std::size_t wend = words.find(' ', w);
        if (wend == std::string::npos) wend = words.size();
        if (w >= wend) break;
        while (at < line.size() && static_cast<unsigned char>(line[at]) <= ' ') ++at;
        std::size_t len = wend - w;
        // This guard keeps line[at + i] in range for the comparison below.
        if (line.size() - at < len) return false;
        for (std::size_t i = 0; i < len; ++i)
            if (std::toupper(static_cast<unsigned char>(line[at + i])) != std::toupper(static_cast<unsigned char>(words[w + i])))
                return false;
        at += len;
        // Symbols like "?" need no blank after them.
        bool symbol = !std::isalnum(static_cast<unsigned char>(words[wend - 1]));
        // A word ending in a letter or digit must be followed by a blank or the end of the line.
        if (!symbol && at < line.size() && static_cast<unsigned char>(line[at]) > ' ') return false;
        w = wend;
    }
    if (rest) *rest = Trim(line.substr(at));
    return true;
}

// Example: "a, f(b,c), 'x,y'" gives "a", "f(b,c)" and "'x,y'". Inside quotes nothing else counts,
// and depth never drops below zero.
std::vector<std::string> SplitItems(const std::string& text) {
    std::vector<std::string> items;
    std::string current;
    int depth = 0;
    char quote = 0;
    for (char c : text) {
        if (quote) {
            if (c == quote) quote = 0;
            current += c;
            continue;
        }
        if (c == '"' || c == '\'') quote = c;
        else if (c == '(' || c == '[') ++depth;
        else if ((c == ')' || c == ']') && depth > 0) --depth;
        else if (c == ',' && depth == 0) {
            items.push_back(Trim(current));
            current.clear();
            continue;
        }
        current += c;
    }
    // Empty text gives no items, but a trailing comma keeps an empty last item, so "a," gives "a"
    // and "".
    if (!Trim(current).empty() || !items.empty()) items.push_back(Trim(current));
    return items;
}

bool ParseWhole(const std::string& text, long* value) {
    std::string t = Trim(text);
    if (t.empty()) return false;
    char* end = nullptr;
    // A sign is accepted, and "12x" fails the end check; out-of-range numbers are clamped by
    // strtol rather than rejected.
    long v = std::strtol(t.c_str(), &end, 10);
    if (end == nullptr || *end != 0) return false;
    *value = v;
    return true;
}

void SyntaxError(const std::string& command) { xb::ReportError(220, "Syntax error [" + command + "]"); }

bool ParseFieldList(const std::string& text, const std::string& command,
                    std::vector<xb::FieldDescriptor>* fields, std::string* outOfRange) {
    fields->clear();
    for (const std::string& item : SplitItems(text)) {
        std::istringstream in(item);
        std::string name, type, length, decimals, extra;
        in >> name >> type >> length >> decimals >> extra;
        // A missing length or decimals count stays 0.
        long len = 0, dec = 0;
        if (name.empty() || type.size() != 1 || !extra.empty() || (!length.empty() && !ParseWhole(length, &len)) ||
            (!decimals.empty() && !ParseWhole(decimals, &dec))) {
            SyntaxError(command);
            return false;
        }
        // The range is checked before the uint8_t casts below, so 256 is reported rather than
        // wrapped to 0.
        if (len < 0 || len > 255 || dec < 0 || dec > 255) {
            *outOfRange = name;
            return false;
        }
        xb::FieldDescriptor f;
        f.name = name;
        f.type = type[0];
        f.length = static_cast<uint8_t>(len);
        f.decimals = static_cast<uint8_t>(dec);
        fields->push_back(f);
    }
    return true;
}

Shell::Shell(std::ostream& out, bool trap) : out_(out), trap_(trap) {}

void Shell::AddCommand(CommandHandler handler) { handlers_.push_back(std::move(handler)); }

bool Shell::RunLine(const std::string& raw) {
    std::string line = Trim(raw);
    // Blank lines and lines starting with "*" or "&&" are comments and keep the loop running.
    if (line.empty() || line[0] == '*' || line.rfind("&&", 0) == 0) return true;
    if (StartsWithWord(line, "QUIT")) return false;
    // Clearing the code first means only errors raised by this line get printed.
    xb::SetErrorCode(0);
    bool handled = false;
    try {
        for (auto& handler : handlers_) {
            if (handler(*this, line)) {
                handled = true;
                break;
            }
        }
    } catch (const xb::EVezerError& error) {
        out_ << "ERROR " << error.what() << "\n";
        return true;
    }
    if (!handled) {
        xb::ReportError(220, "Unknown command: " + line + " [xbsh]");
    }
    if (xb::ErrorCode() != 0) {
        std::string message = xb::LastMessage();
        // Line breaks are flattened so each error is exactly one output line.
        for (char& c : message)
            if (c == '\r' || c == '\n') c = ' ';
        out_ << "ERROR " << xb::ErrorCode() << " " << message << "\n";
        xb::SetErrorCode(0);
    }
    out_.flush();
    return true;
}

// The status is 0 whether input runs out or QUIT stops the loop.
int Shell::RunStream(std::istream& in) {
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!RunLine(line)) break;
    }
    return 0;
}

}  // namespace xbsh
