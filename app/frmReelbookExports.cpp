// The main window's commands of the "iPhone and HTML" page.
#include "frmReelbookUnit.h"

void TfrmReelbookMain::btOutputToiPhoneClick() {}
void TfrmReelbookMain::btnExportClick() {}
