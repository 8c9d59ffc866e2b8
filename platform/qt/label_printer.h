// Printing a label sheet: the sheet's model walked page by page onto a
// printer, in the print job "Application".
#pragma once

#include <functional>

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

// Several jobs into one document, each on a new page: nextJob is asked
// before every job (false: no more), and the document ends after a job that
// printed no label. Each job starts at aRow, aCol. Returns the labels
// printed in all, -1 as PrintFrom.
int PrintJobs(report::TSpPrintLabel& labels, int aRow, int aCol, int aCopies, bool centered, QPrinter& printer,
              const std::function<bool()>& nextJob);

}  // namespace xbqt
