// Index commands of the dot prompt: INDEX ON, SET INDEX TO, SET ORDER TO,
// REINDEX, FIND / FIND EXACT / FIND NEAR, FOUND() and DISPLAY INDEX.
#include <cstdlib>
#include <ostream>

#include "dbf4.h"
#include "engine_state.h"
#include "tzndx.h"
#include "xbase.h"
#include "xbsh.h"

namespace xbsh {

void RegisterIndexCommands(Shell& shell);

namespace {

std::string BoolText(bool b) { return b ? ".T." : ".F." ; }

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// INDEX ON <expression> TO <file> [UNIQUE]
bool IndexOn(Shell&, const std::string& line) {
    std::string rest;
    if (!StartsWithWord(line, "INDEX ON", &rest)) return false;
    std::string upper = Upper(rest);
    // The last " TO " outside quotes separates the expression from the file.
    size_t to = std::string::npos;
    char quote = 0;
    for (size_t i = 0; i + 4 <= upper.size(); ++i) {
        char c = upper[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') quote = c;
        else if (upper.compare(i, 4, " TO ") == 0) to = i;
    }
    if (to == std::string::npos) {
        xb::ReportError(220, "Syntax error [INDEX ON]");
        return true;
    }
    std::string expression = Trim(rest.substr(0, to));
    std::string file = Trim(rest.substr(to + 4));
    xb::Index_On(expression, file);
    return true;
}

bool SetIndex(Shell&, const std::string& line) {
    std::string rest;
    if (StartsWithWord(line, "SET INDEX TO", &rest)) {
        xb::Set_Index_To(rest);
        return true;
    }
    if (Upper(Trim(line)) == "SET INDEX TO") {
        xb::Set_Index_To("");
        return true;
    }
    if (StartsWithWord(line, "SET ORDER TO", &rest)) {
        char* end = nullptr;
        long n = std::strtol(rest.c_str(), &end, 10);
        if (rest.empty() || end == nullptr || *end != 0) {
            xb::ReportError(220, "Syntax error [SET ORDER TO]");
            return true;
        }
        xb::Set_Order_To(static_cast<int>(n));
        return true;
    }
    if (StartsWithWord(line, "SET EXACT", &rest)) {
        xb::SetExact(Upper(rest) == "ON");
        return true;
    }
    return false;
}

bool Reindex(Shell&, const std::string& line) {
    if (!StartsWithWord(line, "REINDEX")) return false;
    xb::Reindex();
    return true;
}

// FIND <text>, FIND EXACT <text>, FIND NEAR <text>: prints the found flag.
bool FindCommand(Shell& shell, const std::string& line) {
    std::string rest;
    if (!StartsWithWord(line, "FIND", &rest)) return false;
    bool found = false;
    std::string text;
    if (StartsWithWord(rest, "EXACT", &text)) {
        found = xb::FindExact(text);
    } else if (StartsWithWord(rest, "NEAR", &text)) {
        found = xb::FindNear(text);
    } else {
        // A quoted search text keeps its blanks.
        text = rest;
        if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
            text = text.substr(1, text.size() - 2);
        found = xb::Find(text);
    }
    if (xb::ErrorCode() == 0) shell.Out() << BoolText(found) << "\n";
    return true;
}

// One line per open index: order, file, expression, key length, key type,
// unique flag; the controlling one marked with "*".
bool DisplayIndex(Shell& shell, const std::string& line) {
    if (!StartsWithWord(line, "DISPLAY INDEX")) return false;
    if (xb::CheckTable("DISPLAY INDEX") == nullptr) return true;
    xb::AreaIndexes* ext = xb::CurrentIndexes();
    if (ext == nullptr) return true;
    int current = xb::CurrentOrder();
    for (int order = 1; order <= xb::kMaxIndexes; ++order) {
        const auto& ix = ext->slot[order];
        if (!ix) continue;
        shell.Out() << (order == current ? "*" : " ") << std::to_string(order) << " " << BaseName(ix->tree.name)
                    << " " << ix->expression << " " << ix->tree.anchor.keyLength << " " << ix->keyType << " "
                    << BoolText(ix->tree.anchor.unique != 0) << "\n";
    }
    return true;
}

}  // namespace

void RegisterIndexCommands(Shell& shell) {
    xb::InstallIndexEngine();
    shell.AddCommand(IndexOn);
    shell.AddCommand(SetIndex);
    shell.AddCommand(Reindex);
    shell.AddCommand(FindCommand);
    shell.AddCommand(DisplayIndex);
    // FOUND() is answered here before the other "?" items.
    auto previous = shell.printItem;
    shell.printItem = [previous](const std::string& item) {
        if (Upper(Trim(item)) == "FOUND()") return BoolText(xb::Found());
        return previous ? previous(item) : std::string();
    };
}

}  // namespace xbsh
