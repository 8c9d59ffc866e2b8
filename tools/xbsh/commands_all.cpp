#include "xbsh.h"

namespace xbsh {

void RegisterAllCommands(Shell& shell) {
    RegisterTableCommands(shell);
}

}  // namespace xbsh
