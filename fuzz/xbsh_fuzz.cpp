// Runs dot-prompt scripts made from the input bytes: each command comes from
// a template of the prompt's command set, filled with a few table, index and
// field names, widths, numbers, texts and expressions that the following
// bytes choose (with now and then a short piece of the input itself). So the
// fuzzer spends its time on sequences the prompt understands: create, open,
// fill, index, seek, walk, pack and zap tables and virtual files in any
// order. Every file lives in a scratch folder that is emptied before each
// input; error trapping is off, so engine errors only print ERROR lines. A
// crash, a read out of bounds or a command that never ends (-timeout) is a
// finding.
//
// With XBSH_FUZZ_PRINT set in the environment, each input's script is written
// to standard error before it runs (to turn a finding into a script).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "dbf4.h"
#include "engine_init.h"
#include "engine_state.h"
#include "tzcommon.h"
#include "xbsh.h"

namespace {

namespace fs = std::filesystem;

// The input, read one byte at a time; zeros once it is used up.
class Bytes {
public:
    // The reader keeps only a pointer to the input, so the bytes must stay alive for as long as it
    // is read.
    Bytes(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // True once every byte is read; callers use it to stop adding commands and to cut raw pieces
    // short.
    bool Empty() const { return at_ >= size_; }
    // Past the end it yields 0, so every later choice takes the first case of a switch or the
    // first entry of a list, and building a script always finishes.
    unsigned Next() { return at_ < size_ ? data_[at_++] : 0u; }
    template <typename T, std::size_t N>
    const T& Pick(const T (&list)[N]) {
        // The byte chooses by remainder: with kTables (4 entries) a byte of 6 picks entry 2, "t3".
        return list[Next() % N];
    }
    // Up to max printable characters of the input, for the odd literal piece.
    std::string Raw(std::size_t max) {
        // The first byte sets the length in 0..max: with max 12, a byte of 30 gives 30 % 13 = 4
        // characters.
        std::size_t length = Next() % (max + 1);
        std::string text;
        // Stops early when the input runs out, so the piece can be shorter than the length drawn.
        for (std::size_t i = 0; i < length && !Empty(); ++i) {
            unsigned c = Next();
            // Bytes outside 32..126 are folded into that range, so no newline or control byte can
            // split a script line: 200 becomes ' ' + 200 % 95, that is ' ' + 10, a '*'.
            text += static_cast<char>(c >= 32 && c < 127 ? c : ' ' + c % 95);
        }
        return text;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

const char* const kTables[] = {"t1", "t2.dbf", "t3", "T1"};
const char* const kIndexes[] = {"i1.ndx", "i2", "i3.ndx", "I1.NDX"};
const char* const kVirtual[] = {"v1", "v2", "LIST"};
const char* const kAliases[] = {"A", "B", "T1", "V1", "DISCS"};
const char* const kFields[] = {"NAME", "NUM", "WHEN", "FLAG", "NOTE", "AMT", "X", "TITLE"};
// "C" and "N" appear twice, so a byte picks them twice as often as the other types.
const char* const kTypes[] = {"C", "N", "F", "D", "L", "M", "C", "N", "B", "c"};
const char* const kWidths[] = {"0", "1", "2", "3", "5", "8", "10", "12", "18", "20", "50", "100", "254", "255", "256"};
const char* const kDecimals[] = {"0", "0", "1", "2", "4", "9", "15", "19", "254"};
const char* const kNumbers[] = {"0",   "1",     "-1",    "2",          "3",     "7",      "10",   "0.5",
                                "-2.5", "100",  "255",   "256",        "1000",  "65535",  "1e10", "99999999999",
                                "0.001", "-0", "123.456", "2147483648", "-2147483649", "1E300", "3.5"};
const char* const kTexts[] = {"",         "a",        "ABC",          "abc",    "zz top",   "  x  ", "01/05/17",
                              "12/31/99", "02/29/00", "13/45/99",     "20170105", "1.5",    "-3",    "M",
                              "The Last Star of the Dark Summer Night Road", "\\\"q", "Z", "AAAAAAAAAAAAAAAAAAAA"};
const char* const kFunctions1[] = {"UPPER", "LOWER", "TRIM", "LTRIM", "RTRIM", "ALLTRIM", "LEN",  "VAL",
                                   "ASC",   "CHR",   "SPACE", "INT",  "CTOD",  "DTOC",    "DTOS", "YEAR",
                                   "MONTH", "DAY",   "DOW",  "CDOW",  "CMONTH", "SOUNDEX", "STR"};
const char* const kFunctions2[] = {"LEFT", "RIGHT", "AT", "MAX", "MIN", "MOD", "ROUND", "REPLICATE", "STR", "SUBSTR"};
const char* const kOperators[] = {"+", "-", "*", "/", "=", "<>", "<", ">=", "$", ".AND.", ".OR.", "#", "**", "^", "%"};

// One text in eight (a byte divisible by 8) is a raw piece of the input of up to 12 characters;
// the rest come from kTexts.
std::string Text(Bytes& in) {
    if (in.Next() % 8 == 0) return in.Raw(12);
    return in.Pick(kTexts);
}

// Wraps a text in one of three delimiter pairs chosen by a byte: single quotes, double quotes or
// square brackets.
std::string Quoted(Bytes& in) {
    switch (in.Next() % 3) {
        case 0: return "'" + Text(in) + "'";
        case 1: return "\"" + Text(in) + "\"";
        default: return "[" + Text(in) + "]";
    }
}

// From depth 4 on, only the first eight choices remain, and none of them calls Expression again,
// so no chain of nested calls goes past depth 4, though binary forms still widen the tree.
std::string Expression(Bytes& in, int depth) {
    const unsigned choice = in.Next() % (depth >= 4 ? 8 : 16);
    switch (choice) {
        case 0: case 1: return in.Pick(kFields);
        case 2: return in.Pick(kNumbers);
        case 3: return Quoted(in);
        // The repeated entries make RECNO() and DATE() twice as likely as the other leaves.
        case 4: return in.Pick({"RECNO()", "DATE()", "DELETED()", ".T.", ".F.", "RECNO()", "DATE()"});
        case 5: return "CTOD(" + Quoted(in) + ")";
        // An alias-qualified field such as "A->NAME".
        case 6: return std::string(in.Pick(kAliases)) + "->" + in.Pick(kFields);
        // A raw piece of the input, up to 10 characters, dropped into the expression as it stands.
        case 7: return in.Raw(10);
        case 8: case 9: return std::string(in.Pick(kFunctions1)) + "(" + Expression(in, depth + 1) + ")";
        case 10: case 11:
            return std::string(in.Pick(kFunctions2)) + "(" + Expression(in, depth + 1) + "," +
                   Expression(in, depth + 1) + ")";
        case 12: {
            // Each of these gets three arguments; only STUFF gets a fourth.
            const char* f = in.Pick({"SUBSTR", "IIF", "STR", "STUFF"});
            std::string text = std::string(f) + "(" + Expression(in, depth + 1) + "," + Expression(in, depth + 1) +
                               "," + Expression(in, depth + 1);
            // Only "STUFF" has 'T' then 'U' at positions 1 and 2 ("STR" has 'R' at 2, "SUBSTR" has
            // 'U' at 1), so it alone gets four arguments.
            if (f[1] == 'T' && f[2] == 'U') text += "," + Expression(in, depth + 1);
            return text + ")";
        }
        case 13: case 14:
            // A binary form that joins two sub-expressions, each one level deeper.
            return Expression(in, depth + 1) + " " + in.Pick(kOperators) + " " + Expression(in, depth + 1);
        // Puts a unary minus, .NOT., an opening parenthesis or '!' in front of a deeper
        // expression.
        default:
            return in.Pick({"-", ".NOT. ", "(", "!"}) + Expression(in, depth + 1) +
                   (choice % 2 ? "" : ")");
    }
}

// Unbalanced quotes in an expression are closed, so that nothing of it can
// be taken for the file name of INDEX ON ... TO.
std::string Closed(std::string text) {
    // Tracks which quote is open, if any; square brackets are not tracked.
    char quote = 0;
    for (char c : text) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        }
    }
    // Example: "UPPER('ab" ends inside a single quote and gets a closing "'", which gives
    // "UPPER('ab'".
    if (quote) text += quote;
    return text;
}

std::string FieldList(Bytes& in) {
    std::string list;
    // One to five fields, each a name and a type, then by form (byte % 4) nothing, a width, or a
    // width and a decimal count: form 0 gives "NUM N", form 3 can give "NUM N 10 2".
    const unsigned count = 1 + in.Next() % 5;
    for (unsigned i = 0; i < count; ++i) {
        if (i) list += ", ";
        list += std::string(in.Pick(kFields)) + " " + in.Pick(kTypes);
        const unsigned form = in.Next() % 4;
        if (form >= 1) list += std::string(" ") + in.Pick(kWidths);
        if (form >= 2) list += std::string(" ") + in.Pick(kDecimals);
    }
    return list;
}

std::string Number(Bytes& in) {
    const unsigned n = in.Next();
    // Bytes below 200 give small integers from -8 to 31 (45 gives 45 % 40 - 8 = -3); higher bytes
    // pick from kNumbers.
    if (n < 200) return std::to_string(static_cast<int>(n % 40) - 8);
    return in.Pick(kNumbers);
}

// Turns the input into script text, one command per Command call, in the order drawn; the caller
// reads text once building is done.
class Script {
public:
    Script(Bytes& in, const std::string& dir) : in_(in), dir_(dir) {}

    // dir_ ends with a slash, so each name becomes a path inside the scratch folder.
    std::string Table() { return dir_ + in_.Pick(kTables); }
    std::string Index() { return dir_ + in_.Pick(kIndexes); }

    // One command (or a few, for a run of appends).
    void Command() {
        // Forty cases, several of them doubled (0 and 1, 6 and 7, and so on) to weight common
        // commands; only 39 falls to the default.
        switch (in_.Next() % 40) {
            case 0: case 1: Line("CREATE " + Table() + " FIELDS " + FieldList(in_)); break;
            case 2: case 3: {
                std::string line = "USE " + Table();
                const unsigned options = in_.Next();
                // Three option bytes in four add EXCLUSIVE; bit 3 of the same byte adds an alias.
                if (options % 4 != 0) line += " EXCLUSIVE";
                if (options & 8) line += std::string(" ALIAS ") + in_.Pick(kAliases);
                Line(line);
                break;
            }
            // Three bytes in four give SELECT of an area from 0 to 35, the rest a bare USE.
            case 4: Line(in_.Next() % 4 ? "SELECT " + std::to_string(in_.Next() % 36) : "USE"); break;
            case 5: Line(in_.Next() % 4 ? "APPEND BLANK" : "CLOSE ALL"); break;
            case 6: case 7: {
                std::string line = "REPLACE " + std::string(in_.Pick(kFields)) + " WITH " + Expression(in_, 0);
                if (in_.Next() % 4 == 0)
                    line += ", " + std::string(in_.Pick(kFields)) + " WITH " + Expression(in_, 0);
                Line(line);
                break;
            }
            case 8: {
                // A run of new records, so that indexes split and walks go far.
                const unsigned count = 1 + in_.Next() % 48;
                // The field name and the value are drawn once and repeated for the whole run.
                const std::string field = in_.Pick(kFields);
                const std::string value = Expression(in_, 1);
                // records_ counts over the whole script, so all runs together append at most
                // kMaxRecords (400) records, whatever the input.
                for (unsigned i = 0; i < count && records_ < kMaxRecords; ++i, ++records_) {
                    Line("APPEND BLANK");
                    Line("REPLACE " + field + " WITH " + value);
                }
                break;
            }
            case 9: Line(in_.Pick({"GO TOP", "GO BOTTOM", "GOTO TOP", "GOTO BOTTOM"})); break;
            case 10: Line("GO " + Number(in_)); break;
            case 11: case 12: Line(in_.Next() % 3 ? "SKIP" : "SKIP " + Number(in_)); break;
            case 13: Line(in_.Pick({"DELETE", "RECALL", "DELETE", "PACK", "ZAP"})); break;
            case 14:
                Line(in_.Pick({"SET DELETED ON", "SET DELETED OFF", "SET CENTURY ON", "SET CENTURY OFF",
                               "SET EXACT ON", "SET EXACT OFF"}));
                break;
            case 15: Line("SET DATE " + std::to_string(in_.Next() % 10)); break;
            case 16: case 17: {
                std::string line = "? " + Expression(in_, 0);
                if (in_.Next() % 3 == 0) line += ", " + Expression(in_, 0);
                Line(line);
                break;
            }
            case 18:
                if (in_.Next() % 4 == 0) Line("? FIELD(" + Number(in_) + ")");
                else Line(in_.Pick({"? RECNO(), RECCOUNT(), EOF(), BOF(), DELETED(), FOUND()", "? LUPDATE(), FCOUNT()",
                                    "? FIELD(1), FIELD(2)"}));
                break;
            case 19: case 20: Line("LIST"); break;
            case 21: Line(in_.Pick({"DISPLAY STRUCTURE", "DISPLAY INDEX"})); break;
            case 22: Line("COMPILE " + Expression(in_, 0)); break;
            case 23: case 24: {
                std::string line = "INDEX ON " + Closed(Expression(in_, 0)) + " TO " + Index();
                if (in_.Next() % 4 == 0) line += " UNIQUE";
                Line(line);
                break;
            }
            case 25: case 26: {
                const unsigned count = in_.Next() % 4;
                std::string line = "SET INDEX TO";
                // Zero to three index files; with zero the command is a bare "SET INDEX TO".
                for (unsigned i = 0; i < count; ++i) line += " " + Index();
                Line(line);
                break;
            }
            // Orders from -2 to 17 are drawn.
            case 27: Line("SET ORDER TO " + std::to_string(static_cast<int>(in_.Next() % 20) - 2)); break;
            case 28: Line("REINDEX"); break;
            case 29: case 30: {
                const char* form = in_.Pick({"FIND ", "FIND EXACT ", "FIND NEAR ", "FIND "});
                const unsigned what = in_.Next() % 3;
                // The search key is a bare text, a quoted text or a number.
                Line(form + (what == 0 ? Text(in_) : what == 1 ? Quoted(in_) : std::string(in_.Pick(kNumbers))));
                break;
            }
            case 31: {
                std::string line = "USE " + std::string(in_.Pick(kVirtual));
                // One byte in four gives LINKED LIST instead of VIRTUAL FILE.
                line += in_.Next() % 4 ? " VIRTUAL FILE" : " LINKED LIST";
                line += in_.Pick({"", " FIFO", " LIFO", " INSERTION", " ASCENDING", " DESCENDING"});
                if (in_.Next() % 4 == 0) line += std::string(" ALIAS ") + in_.Pick(kAliases);
                Line(line);
                break;
            }
            case 32: Line("ADDSTRU " + FieldList(in_)); break;
            case 33: Line("SET VFILE MODE TO " + std::to_string(in_.Next() % 6)); break;
            case 34: Line("SORT VFILE " + std::to_string(in_.Next() % 6)); break;
            case 35: Line(in_.Pick({"POPREC", "SNIPREC"})); break;
            case 36: {
                // A table in one go: create, open, fill.
                const std::string table = Table();
                // The fixed fields NAME, NUM, WHEN and FLAG are all in kFields, so later REPLACE
                // and INDEX commands can hit real fields; only widths and decimals are drawn.
                Line("CREATE " + table + " FIELDS NAME C " + in_.Pick(kWidths) + ", NUM N " + in_.Pick(kWidths) + " " +
                     in_.Pick(kDecimals) + ", WHEN D, FLAG L");
                Line("USE " + table + " EXCLUSIVE");
                break;
            }
            // Up to 24 raw characters printed as an expression, with any open quote closed.
            case 37: Line("? " + Closed(in_.Raw(24))); break;
            case 38: Line("SKIP -1"); break;
            default: Line("GO " + std::to_string(in_.Next() % 8)); break;
        }
    }

    // The whole script, one command per line; public so that the caller can print it and run it.
    std::string text;

private:
    // Cap on the appends of case 8, counted over one script.
    static constexpr unsigned kMaxRecords = 400;
    // Every command ends with a newline, so each one is its own line of the text.
    void Line(const std::string& line) { text += line + "\n"; }
    Bytes& in_;
    std::string dir_;
    unsigned records_ = 0;
};

// An output stream that forgets what it is given.
class NullBuffer : public std::streambuf {
protected:
    // Any character but EOF counts as written, so the stream never fails and every command runs as
    // though output worked.
    int overflow(int c) override { return c == EOF ? 0 : c; }
    // Reports all n characters as written and keeps none.
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

const std::string& ScratchFolder() {
    static const std::string dir = [] {
        // The process id in the name keeps parallel fuzzing processes apart.
        fs::path path = fs::temp_directory_path() / ("xbsh_fuzz_" + std::to_string(::getpid()));
        fs::create_directories(path);
        // The trailing slash lets Script join file names by plain concatenation.
        return path.string() + "/";
    }();
    return dir;
}

void EmptyScratchFolder() {
    std::error_code error;
    // The error_code overloads skip entries that cannot be listed or removed instead of throwing;
    // the folder itself stays.
    for (const auto& entry : fs::directory_iterator(ScratchFolder(), error)) fs::remove_all(entry.path(), error);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    xb::InitEngine();
    xb::SetErrorTrap(false);
    // The folder's name is made before the handler is registered, so that
    // it is still there when the handler runs.
    ScratchFolder();
    // Removes the whole folder at exit, ignoring any error.
    std::atexit([] {
        std::error_code error;
        fs::remove_all(ScratchFolder(), error);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Inputs over 4096 bytes return at once and run nothing.
    if (size > 4096) return 0;
    Bytes in(data, size);
    Script script(in, ScratchFolder());
    // At most 64 commands, fewer when the input runs out first.
    for (int commands = 0; commands < 64 && !in.Empty(); ++commands) script.Command();
    // The script is printed before it runs, so a crash still leaves the whole script on standard
    // error.
    if (std::getenv("XBSH_FUZZ_PRINT")) std::fprintf(stderr, "%s", script.text.c_str());

    // The engine is reset and the folder emptied before each run, so no table, index or setting
    // from an earlier input carries into this one.
    xb::ResetEngine();
    EmptyScratchFolder();
    // Both switches are set after the reset, just before the shell runs the script.
    xb::SetErrorTrap(false);
    xb::SetErrorExceptions(false);
    {
        // All shell output goes to a stream that discards it; the block ends the shell and the
        // stream before the engine is reset again.
        NullBuffer nothing;
        std::ostream out(&nothing);
        xbsh::Shell shell(out, false);
        xbsh::RegisterAllCommands(shell);
        std::istringstream lines(script.text);
        shell.RunStream(lines);
    }
    xb::ResetEngine();
    // Clears the engine's error code, so the next input starts from 0.
    xb::SetErrorCode(0);
    return 0;
}
