// The slot captions of an organizer index card: the 80 slots of one box,
// each "L NN - " and the title stored there, or " - Supplemental Disk" for
// the further slots of a title on several discs.
#pragma once

#include <array>
#include <string>

#include "utzfds.h"

namespace shelfmate {

inline constexpr const char* kUnassigned = "Unassigned";
inline constexpr int kCardSlots = 80;

// Fills every caption that still reads "Unassigned", slot 1 first, by
// keyed searches of the location index, which must be the controlling
// order of `table`. Pending window messages are processed before each slot.
void FillCardCaptions(tz::TTzFileDataSet& table, char box, std::array<std::string, kCardSlots>& captions);

// The card's captions for `box` as the card command makes them: the table
// goes to location order for the searches, then back to title order and
// to the record it was on (when that is still a record).
std::array<std::string, kCardSlots> OrganizerCardCaptions(tz::TTzFileDataSet& table, char box);

}  // namespace shelfmate
