// The main window's commands of the "Reports" page and the organizer index
// card: list reports by location and by title, and the box's card.
#include "frmReelbookUnit.h"

void TfrmReelbookMain::btAlphaPreviewClick() {}
void TfrmReelbookMain::btAlphaPrintClick() {}
void TfrmReelbookMain::btPreviewClick() {}
void TfrmReelbookMain::btPrintClick() {}
void TfrmReelbookMain::btPreviewCardClick() {}
