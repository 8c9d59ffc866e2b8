// The main window's command for the sheets of number labels.
#include "frmReelbookUnit.h"

void TfrmReelbookMain::btHomeServicesClick() {}
