// What the data-aware controls do with a failure of the dataset they act on.
//
// A control moves or edits its dataset from inside a window event (a key, a
// click, leaving the control); a failure there (a post that is refused, a
// field that cannot take the text) must not unwind through the toolkit's
// event loop. The controls hand it here instead; the default shows the text
// in a warning box and the program goes on. The desktop program and the
// tests may install their own handler.
#pragma once

#include <exception>
#include <functional>

namespace xbqt {

using DataControlErrorHandler = std::function<void(const std::exception&)>;

// Installs the handler; an empty one brings back the default. Returns the
// handler that was installed before.
DataControlErrorHandler SetDataControlErrorHandler(DataControlErrorHandler handler);

// Runs `action`; a std::exception it throws goes to the handler. Returns
// false when it threw.
bool RunDataAction(const std::function<void()>& action);

}  // namespace xbqt
