#include "xbsh.h"

namespace xbsh {

void RegisterAllCommands(Shell& shell) {
    // Virtual-file commands first: their USE form must not reach the plain USE.
    RegisterVirtualFileCommands(shell);
    RegisterTableCommands(shell);
}

}  // namespace xbsh
