// The "Program halted." box: how the desktop program acts on an engine
// failure while error trapping is on.
//
// The engine calls the halt hook with the error code and the numbered text;
// the hook shows the text in a modal box with the critical icon and returns.
// The engine then latches the halt, closes every work area and ends the
// process with the code as its exit status.
#pragma once

#include <cstddef>
#include <string>

namespace xbqt {

inline constexpr const char* kHaltCaption = "Program halted.";
inline constexpr std::size_t kHaltTextLimit = 255;

// Shows the modal box (text in the ANSI code page, cut to 255 bytes), owned
// by the window that holds the mouse, if any. Returns when it is closed.
// `lead`, when not empty, is a plain sentence shown above the text (and
// not counted in its 255 bytes).
void ShowHaltBox(const std::string& text, const std::string& lead = "");

// The hook itself: the box when a Qt application object exists, otherwise
// the engine's default (standard error).
void QtHaltHook(int code, const std::string& text);

// Installs QtHaltHook and the Qt message and progress windows.
void InstallQtEngineHooks();

}  // namespace xbqt
