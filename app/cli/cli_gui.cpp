/*
 * Makes the one Qt GUI application a printed-page command needs, drawing offscreen unless a
 * display platform is already set.
 */
#include "cli_gui.h"

#include <QGuiApplication>
#include <cstdlib>

namespace shelfmate::cli {

std::unique_ptr<QGuiApplication> MakeGuiApplication() {
    if (QCoreApplication::instance() != nullptr) return nullptr;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static, because QGuiApplication keeps references to argc and argv for its whole lifetime.
    static int argc = 1;
    static char name[] = "shelfmate-cli";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace shelfmate::cli
