// Scoped save-and-restore of the engine's process-wide switches. Every
// change of error trapping, exception mode, the current work area, the
// table-language switch or write-through that must be undone goes through
// one of these, so that the old value comes back on every path, an
// EVezerError included.
#pragma once

#include "engine_state.h"
#include "tzcommon.h"

namespace xb {

// Error trapping set to `on` for the guard's life.
class ErrorTrapGuard {
public:
    explicit ErrorTrapGuard(bool on) : saved_(SetErrorTrap(on)) {}
    ~ErrorTrapGuard() { SetErrorTrap(saved_); }
    ErrorTrapGuard(const ErrorTrapGuard&) = delete;
    ErrorTrapGuard& operator=(const ErrorTrapGuard&) = delete;
    bool Saved() const { return saved_; }

private:
    bool saved_;
};

// Exception mode set to `on` for the guard's life.
class ErrorExceptionsGuard {
public:
    explicit ErrorExceptionsGuard(bool on) : saved_(SetErrorExceptions(on)) {}
    ~ErrorExceptionsGuard() { SetErrorExceptions(saved_); }
    ErrorExceptionsGuard(const ErrorExceptionsGuard&) = delete;
    ErrorExceptionsGuard& operator=(const ErrorExceptionsGuard&) = delete;

private:
    bool saved_;
};

// Remembers the current work area number and makes it current again at the
// end (without reporting: the area may have been closed meanwhile).
class CurrentAreaGuard {
public:
    CurrentAreaGuard() : saved_(Engine().currentArea) {}
    ~CurrentAreaGuard() { Engine().currentArea = saved_; }
    CurrentAreaGuard(const CurrentAreaGuard&) = delete;
    CurrentAreaGuard& operator=(const CurrentAreaGuard&) = delete;
    int Saved() const { return saved_; }

private:
    int saved_;
};

// Any plain switch of the engine state (table language, write-through,
// record-count repair, file-mode override ...) set for the guard's life:
//   SwitchGuard<bool> ansi(Engine().ansiTables, true);
template <typename T>
class SwitchGuard {
public:
    SwitchGuard(T& slot, T value) : slot_(slot), saved_(slot) { slot_ = value; }
    ~SwitchGuard() { slot_ = saved_; }
    SwitchGuard(const SwitchGuard&) = delete;
    SwitchGuard& operator=(const SwitchGuard&) = delete;
    const T& Saved() const { return saved_; }

private:
    T& slot_;
    T saved_;
};

}  // namespace xb
