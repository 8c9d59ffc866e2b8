/*
 * Resets the process-wide engine state for tests: open areas are closed, then a fresh state
 * replaces the old one, keeping the plug-in tables and hooks installed once per process.
 */
#include "engine_state.h"

#include "dbf4.h"
#include "engine_guards.h"

namespace xb {

void ResetEngine() {
    EngineState& e = Engine();
    {
        const ErrorTrapGuard noTrap(false);
        for (int n = 1; n <= kAreaSlots; ++n) {
            if (!e.areas[static_cast<std::size_t>(n)]) continue;
            // CloseArea works on the current area, so each occupied slot is made current in turn.
            e.currentArea = n;
            CloseArea();
        }
    }
    IndexHooks hooks = e.indexHooks;
    ExpressionEntryPoints expression = e.expression;
    auto virtualFiles = e.virtualFiles;
    HelperSettings settings = e.settings;
    HaltHook halt = e.haltHook;
    TzMsgFactory messageWindows = e.messageWindows;
    TzProgressFactory progressWindows = e.progressWindows;
    e = EngineState();
    e.indexHooks = hooks;
    e.expression = expression;
    e.virtualFiles = virtualFiles;
    e.settings = settings;
    e.haltHook = halt;
    e.messageWindows = messageWindows;
    e.progressWindows = progressWindows;
}

}  // namespace xb
