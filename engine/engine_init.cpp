#include "engine_init.h"

#include "xbase.h"

namespace xb {

void InitEngine() {
    HelpersStartup();
}

}  // namespace xb
