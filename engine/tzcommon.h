// Engine errors and messages.
//
// Every engine failure is a numeric code plus a message that ends with the
// failing operation in square brackets, e.g.
//   "Invalid record number = 7 (C:\DATA\X.DBF)  [GetDbfRecord]".
// ReportError records it and, while trapping is on, acts on it at once:
// EVezerError in exception mode, otherwise the halt hook shows the text and
// the process ends with the code as its exit status after closing every
// work area. With trapping off the caller reads ErrorCode() afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace xb {

// Raised in exception mode; carries the numbered text, CR LF, the message.
class EVezerError : public std::runtime_error {
public:
    explicit EVezerError(const std::string& message) : std::runtime_error(message) {}
};

// The engine's error code: most operations set it to 0 when they start.
uint16_t ErrorCode();
void SetErrorCode(uint16_t code);

void ReportError(int code, const std::string& message);
// Acts on the current error code as a trapped ReportError would (steps after
// recording); used when a failure seen with trapping off must be acted on.
void ActOnError();

bool SetErrorTrap(bool on);           // returns the previous setting
bool SetErrorExceptions(bool on);     // returns the previous setting
bool ErrorTrapOn();
bool Halted();

std::string ErrorText(int code);      // "Error # 212 (Request beyond range)"
std::string LastMessage();            // the last message; clears it
std::string LastErrorText();          // ErrorText + CR LF + LastMessage
uint8_t SetMessageMode(uint8_t mode); // 0 only reads; default 2

// Replaces the built-in action on a trapped error (nobody in this program
// sets it). Returning from it ends the handling.
using ErrorCallback = std::function<void(int code, const std::string& message)>;
void SetErrorCallback(ErrorCallback callback);

// Shows the "Program halted." text for a trapped error. After it returns the
// engine sets the halted latch, closes every work area and ends the process
// with the code as exit status. The default writes to standard error; the
// desktop program installs its modal box.
using HaltHook = std::function<void(int code, const std::string& text)>;
void SetHaltHook(HaltHook hook);
void DefaultHaltHook(int code, const std::string& text);

// The normal shutdown: closes areas 34, 35, then 1..33. Errors raised while
// it runs end it silently. Installed by the table engine.
void EngineShutdown();

// Warnings of opens that went on over something the user should know of
// (a table whose header counts fewer records than its file holds: the
// records a crashed writer left are shown, never overwritten). Each is one
// plain sentence naming the file. Returns the warnings collected since the
// last call and forgets them, so that each is shown once.
std::vector<std::string> TakeOpenWarnings();
void AddOpenWarning(const std::string& warning);

// Memory helpers. FreeMem of nullptr reports error 9.
void* GetMem(std::size_t size);
void FreeMem(void* block);

}  // namespace xb
