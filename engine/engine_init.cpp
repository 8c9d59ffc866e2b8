#include "engine_init.h"

#include <cstdlib>

#include "riradaze.h"
#include "tzcommon.h"
#include "tzndx.h"
#include "vfiles.h"
#include "xbase.h"

namespace xb {

void InitEngine() {
    static bool started = false;
    if (started) return;
    started = true;
    HelpersStartup();
    InstallVirtualFileManager();
    InstallExpressionEngine();
    InstallIndexEngine();
    // Whatever way the process ends, the tables still open are closed: their
    // headers and end markers are written.
    std::atexit([] { EngineShutdown(); });
}

}  // namespace xb
