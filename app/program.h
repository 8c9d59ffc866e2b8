// What the desktop program does before it makes its first window, and how
// its commands meet failures.
#pragma once

#include <functional>
#include <string>

namespace app {

// The application title shown on the task bar.
inline constexpr const char* kApplicationTitle = "Shelf Mate";

// Reads the user's locale into the engine's date and number settings and
// installs the Qt windows for engine failures, messages and progress.
// Needs the application object.
void ProgramStartup();

// Ends the engine's work: closes every work area still open.
void ProgramShutdown();

// The "Program halted." box for an engine failure: the plain sentence for
// it (plain_messages.h) first, if there is one, then the engine's text.
void ShowProgramHalted(int code, const std::string& text);

// Runs a command's table work: a failure is shown, the plain sentence
// first, then the engine's or the platform's own text, and the program
// goes on; then the warnings of the tables opened meanwhile are shown,
// each once. False when the work failed.
bool RunCommand(const std::function<void()>& work);

}  // namespace app
