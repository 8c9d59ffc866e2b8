// Failures of data-aware controls: shown, never let through the event loop.
#include "data_control_errors.h"

#include <QApplication>
#include <QMessageBox>
#include <utility>

#include "ansi_text.h"

namespace xbqt {

namespace {

// A function-local static, made on first use and shared by SetDataControlErrorHandler and
// RunDataAction; it starts empty, which selects ShowError.
DataControlErrorHandler& Handler() {
    static DataControlErrorHandler handler;
    return handler;
}

// The active window may be null, and the box then has no parent; what() is read as ANSI bytes.
void ShowError(const std::exception& error) {
    QMessageBox::warning(QApplication::activeWindow(), QApplication::applicationName(),
                         AnsiToQString(error.what()));
}

}  // namespace

DataControlErrorHandler SetDataControlErrorHandler(DataControlErrorHandler handler) {
    return std::exchange(Handler(), std::move(handler));
}

// Only std::exception is caught; anything else thrown by the action goes on to the caller.
bool RunDataAction(const std::function<void()>& action) {
    try {
        action();
        return true;
    } catch (const std::exception& error) {
        if (Handler())
            Handler()(error);
        else
            ShowError(error);
        return false;
    }
}

}  // namespace xbqt
