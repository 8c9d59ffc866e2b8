#include "xbsh.h"

namespace xbsh {

void RegisterAllCommands(Shell& shell) {
    // Virtual-file commands first: their USE form must not reach the plain USE.
    RegisterVirtualFileCommands(shell);
    RegisterTableCommands(shell);
    // Expressions replace the plain "?" and REPLACE values; the index
    // commands then put FOUND() in front of them.
    RegisterExpressionCommands(shell);
    RegisterIndexCommands(shell);
}

}  // namespace xbsh
