#include "program.h"

#include "halt_box.h"
#include "tzcommon.h"
#include "xbase.h"

namespace app {

void ProgramStartup() {
    xb::HelpersStartup();
    xbqt::InstallQtEngineHooks();
}

void ProgramShutdown() {
    xb::EngineShutdown();
}

}  // namespace app
