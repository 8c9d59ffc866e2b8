// The main window's "Box Map" page.
#include "frmReelbookUnit.h"

void TfrmReelbookMain::CreateBoxMapPage() {}
void TfrmReelbookMain::BoxMapFollowCatalogue() {}
