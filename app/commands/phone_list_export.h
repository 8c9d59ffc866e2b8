// The phone app's list: "videos.txt" in the folder "Documents" below the
// current directory, one tab-delimited line per record of the catalogue in
// its current order, the field names first.
#pragma once

#include <string>

#include "utzfds.h"

namespace shelfmate {

inline constexpr const char* kPhoneFolder = "Documents";
inline constexpr const char* kPhoneFile = "videos.txt";
inline constexpr const char* kPhoneMessageCaption = "How to Output To iPhone";
inline constexpr const char* kPhoneOpenDialogTitle =
    "Select reelbook.txt and drag and drop into ShelfMate/Documents in iTunes";
// The seven lines of the instructions, joined by CR.
std::string PhoneInstructions();

// One line for the current record of `table` (or its field names): the
// fields from `startingField` (counted from 1) on, memo fields left out,
// separated by TAB; a line that would begin with an empty text begins with
// a blank instead.
std::string OutputDelimitedString(tz::TTzFileDataSet& table, const std::string& stringStart, int startingField,
                                  bool headingsOnly);

// Writes the file and returns its path. The table's order and position are
// restored and its views attached again also when the export fails
// (EOutputError: the folder or the file could not be made). Pending window
// messages are processed once after the folder was created. An empty
// result: the folder is still missing after a creation that reported no
// error, and nothing was written. Like the HTML list, the file is refused
// when it is one of the catalogue's files or one the program holds open.
std::string ExportPhoneList(tz::TTzFileDataSet& table);

}  // namespace shelfmate
