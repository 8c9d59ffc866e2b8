// The dot prompt: xBase commands typed or scripted against the engine.
//
// Each engine unit adds its commands in a file of its own
// (commands_<unit>.cpp) through a registration function called from
// RegisterAllCommands(). A handler gets the line with its leading blanks
// removed and returns true when the line was its command.
#pragma once

#include <functional>

#include "workarea.h"
#include <iosfwd>
#include <string>
#include <vector>

namespace xbsh {

class Shell;
using CommandHandler = std::function<bool(Shell& shell, const std::string& line)>;

class Shell {
public:
    explicit Shell(std::ostream& out, bool trap = false);
    // Runs one line; returns false when the process should stop (QUIT).
    bool RunLine(const std::string& line);
    // Runs every line of a stream; returns the exit status.
    int RunStream(std::istream& in);

    void AddCommand(CommandHandler handler);   // tried in the order added
    std::ostream& Out() { return out_; }
    bool Trap() const { return trap_; }

    // Printing one item of "?" and reading one value of REPLACE. The table
    // commands install the plain forms; the expression engine replaces them
    // with full expressions. Both report failures through the engine.
    std::function<std::string(const std::string& item)> printItem;
    std::function<void(int field, const std::string& valueText)> replaceField;

private:
    std::ostream& out_;
    bool trap_;
    std::vector<CommandHandler> handlers_;
};

// Helpers for handlers.
std::string Upper(const std::string& s);
std::string Trim(const std::string& s);
// True when line starts with the keyword(s) (case-insensitive) followed by a
// blank or the end; *rest gets what follows, trimmed.
bool StartsWithWord(const std::string& line, const std::string& words, std::string* rest = nullptr);
// Splits at commas that are outside quotes and parentheses.
std::vector<std::string> SplitItems(const std::string& text);
// A whole number filling the text (blanks around it allowed).
bool ParseWhole(const std::string& text, long* value);
// Reports error 220 "Syntax error [<command>]".
void SyntaxError(const std::string& command);
// A field list "<name> <type> [<len> [<dec>]] [, ...]". A malformed entry is
// a syntax error of command (false); an entry whose length or decimals lie
// outside 0..255 leaves its name in *outOfRange (false, nothing reported).
bool ParseFieldList(const std::string& text, const std::string& command,
                    std::vector<xb::FieldDescriptor>* fields, std::string* outOfRange);

void RegisterTableCommands(Shell& shell);
void RegisterVirtualFileCommands(Shell& shell);
void RegisterExpressionCommands(Shell& shell);
void RegisterIndexCommands(Shell& shell);
void RegisterAllCommands(Shell& shell);

}  // namespace xbsh
