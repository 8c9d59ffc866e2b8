#include "frmReelbookUnit.h"
#include "screenshot_shots.h"

namespace screenshot {

bool ShootLabels(TfrmReelbookMain& /*window*/, const QDir& /*folder*/) { return true; }

}  // namespace screenshot
