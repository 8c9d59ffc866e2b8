// The application's current printer and the report's printer settings on
// Qt's printer classes.
//
// Paper sizes and paper sources travel as the printer driver's Windows
// codes (the device settings' paper size and default source): QPageSize
// knows the paper ids; the paper sources map to the bin numbers below.
#pragma once

#include <QPrinter>
#include <QString>

#include "report.h"

namespace xbqt {

// The printer the application prints to: the system's default printer until
// the program chooses another (its print dialog).
QString CurrentPrinterName();
void SetCurrentPrinterName(const QString& name);
// Index of the current printer among the installed ones; -1 when there is
// none (or it is no longer installed).
int CurrentPrinterIndex();
// The installed printer at index; empty for -1 or an index out of range.
QString PrinterNameAt(int index);

// Windows bin numbers (upper 1, lower 2, middle 3, manual 4, envelope 5,
// envelope manual 6, automatic 7, tractor 8, small format 9, large format
// 10, large capacity 11, cassette 14, form source 15; 256 and up: the
// driver's own) to Qt's paper sources and back.
QPrinter::PaperSource BinCodeToPaperSource(int code);
int PaperSourceToBinCode(QPrinter::PaperSource source);

// Copies printer, default number of copies, paper size and paper source of
// the application's current printer into the report's printer settings,
// with both custom codes switched on.
void TransferPrinterCodes(report::TQuickRep& report);

}  // namespace xbqt
