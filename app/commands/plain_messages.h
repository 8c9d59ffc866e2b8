// Plain sentences for the failures a person can do something about: another
// program holding the catalogue, a file that may not be written, a folder
// where a file should be, a full disk, a damaged file. The window and
// shelfmate-cli show them beside the engine's numbered messages (which stay
// as they are), so both say the same thing in the same words.
#pragma once

#include <string>

namespace shelfmate {

inline constexpr const char* kCatalogueBusyMessage =
    "The catalogue is open in another window or program; close it and try again";

// The file an engine message names (as it names it, usually a full path)
// and, for a damaged field, the field's name; empty what it does not name.
struct FailurePlace {
    std::string file;
    std::string field;
};
FailurePlace PlaceInEngineMessage(const std::string& message);

// The sentence for the engine's failure `code` on `file` (`field`: the
// damaged field, if known). Empty when the numbered message says it all.
std::string PlainMessage(int code, const std::string& file, const std::string& field = "");
// The same for an engine failure as reported: its code and message.
std::string PlainEngineMessage(int code, const std::string& message);
// The same for the engine's whole text: "Error # <code> (...)", CR LF,
// the message.
std::string PlainEngineText(const std::string& text);
// The sentence for the system's error number `error` met on `path`.
std::string PlainSystemMessage(int error, const std::string& path);

}  // namespace shelfmate
