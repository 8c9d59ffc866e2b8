// The two printed lists of the catalogue and the table work around them.
//
// "List Sorted by Location" (QuickRep1) and "Alphabetical List" (QuickRep4):
// US Letter portrait, 12.7 mm margins, Arial 12 point bold; a 10.58 mm
// column-heading band on every page and one 5.29 mm detail line per record.
// The window's preview and print commands and shelfmate-cli's PDF both use
// these templates, so they give the same pages.
#pragma once

#include <functional>

#include "report.h"
#include "utzfds.h"

namespace shelfmate {

// Controlling orders of the catalogue: the title index and the location index.
inline constexpr int kTitleOrder = 1;
inline constexpr int kLocationOrder = 2;

// QuickRep1: box, title and genre columns; the records in location order.
void BuildLocationList(report::TQuickRep& report);
// QuickRep4: title, box and genre columns; the records in title order.
void BuildAlphabeticalList(report::TQuickRep& report);

// The list's order for a report built above (location order for QuickRep1).
int ListOrder(const report::TQuickRep& report);

// The table work of a list or card command around `show` (a preview, a print
// or a PDF): remembers the record, puts the table into `order` at its first
// record, runs `show`, then title order and the remembered record when that
// number is still within the table. When `show` throws, the table stays in
// `order` and the error passes on.
void RunInOrder(tz::TTzFileDataSet& table, int order, const std::function<void()>& show);

}  // namespace shelfmate
