#include "program.h"

#include "halt_box.h"
#include "tzcommon.h"
#include "engine_init.h"

namespace app {

void ProgramStartup() {
    xb::InitEngine();
    xbqt::InstallQtEngineHooks();
}

void ProgramShutdown() {
    xb::EngineShutdown();
}

}  // namespace app
