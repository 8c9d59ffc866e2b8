// What the companion's printed-page commands share: the GUI application
// object that fonts and the PDF writer need.
#pragma once

#include <memory>

class QGuiApplication;

namespace shelfmate::cli {

// A GUI application for the command's run when none exists (drawing
// offscreen when no display platform is set), else nullptr.
std::unique_ptr<QGuiApplication> MakeGuiApplication();

}  // namespace shelfmate::cli
