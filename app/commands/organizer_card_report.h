// The organizer index cards as reports: one page per box with its 80 slots,
// 4 columns of 20 rows, slot numbers running down the columns.
//
// "ROMDex-80" (QuickRep2): US Letter landscape, labels QRLabel4..QRLabel83.
// "80S" (QuickRep3): US Letter portrait, a framed band, labels
// QRLabelA4..QRLabelA83, two of them slightly off the grid.
// A label is named by its slot number plus 3. The cards bind no table: the
// before-print handler fills the labels by keyed searches of the location
// index (organizer_card.h).
#pragma once

#include <functional>
#include <string>

#include "report.h"
#include "utzfds.h"

namespace shelfmate {

enum class CardModel { Romdex80, Model80S };

void BuildRomdex80Card(report::TQuickRep& card);   // QuickRep2
void Build80SCard(report::TQuickRep& card);        // QuickRep3
void BuildCard(report::TQuickRep& card, CardModel model);

// The prefix of the card's slot labels: "QRLabel" or "QRLabelA".
std::string CardLabelPrefix(const report::TQuickRep& card);

// Every text label of the card's detail band reads "Unassigned" again.
void ClearControls(report::TQuickRep& card);

// The card's before-print handler: L is the first character of the selected
// box entry; every label still reading "Unassigned" gets "L NN - " and the
// title found at L NN, further discs of a title " - Supplemental Disk".
// The location index must control `table`. An empty entry (no box to
// choose) cannot make a card and raises.
void FillCard(report::TQuickRep& card, tz::TTzFileDataSet& table, const std::string& selectedBox);

// Installs FillCard as the card's BeforePrint; `selectedBox` gives the box
// entry at the time the card is built. The handler never cancels the card.
void SetCardBeforePrint(report::TQuickRep& card, tz::TTzFileDataSet& table,
                        std::function<std::string()> selectedBox);

}  // namespace shelfmate
