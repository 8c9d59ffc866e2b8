// Start-up of the engine: the helpers read the user's locale and every unit
// fills its plug-in table. Called once by each program before it uses a
// table.
#pragma once

namespace xb {

void InitEngine();

}  // namespace xb
