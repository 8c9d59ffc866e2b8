// What the desktop program does before it makes its first window.
#pragma once

namespace app {

// The application title shown on the task bar.
inline constexpr const char* kApplicationTitle = "Shelf Mate";

// Reads the user's locale into the engine's date and number settings and
// installs the Qt windows for engine failures, messages and progress.
// Needs the application object.
void ProgramStartup();

// Ends the engine's work: closes every work area still open.
void ProgramShutdown();

}  // namespace app
