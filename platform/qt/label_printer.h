// Printing a label sheet: the sheet's model walked page by page onto a
// printer, in the print job "Application".
#pragma once

#include "label_sheet.h"

class QPrinter;

namespace xbqt {

// Prints from row aRow, column aCol, aCopies of each label, centred across
// the printable width when centered. Nothing happens while the printer is
// busy. Printing to PDF makes the page the sheet's own paper with no
// unprintable margins. The document is ended also when printing fails (the
// error passes on). Returns the labels printed, -1 when the printer was busy
// or could not start.
int PrintFrom(report::TSpPrintLabel& labels, int aRow, int aCol, int aCopies, bool centered, QPrinter& printer);

}  // namespace xbqt
