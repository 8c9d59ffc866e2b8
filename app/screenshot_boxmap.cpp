#include "frmReelbookUnit.h"
#include "screenshot_shots.h"

namespace screenshot {

bool ShootBoxMap(TfrmReelbookMain& /*window*/, const QDir& /*folder*/) { return true; }

}  // namespace screenshot
