#include "engine_init.h"

#include <cstdlib>

#include "tzcommon.h"
#include "vfiles.h"
#include "xbase.h"

namespace xb {

void InitEngine() {
    static bool started = false;
    if (started) return;
    started = true;
    HelpersStartup();
    InstallVirtualFileManager();
    // Whatever way the process ends, the tables still open are closed: their
    // headers and end markers are written.
    std::atexit([] { EngineShutdown(); });
}

}  // namespace xb
