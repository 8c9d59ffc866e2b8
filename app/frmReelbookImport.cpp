// The main window's import of the handheld database's export.
#include "frmReelbookUnit.h"

void TfrmReelbookMain::btGoClick() {}
void TfrmReelbookMain::btNextClick() {}
