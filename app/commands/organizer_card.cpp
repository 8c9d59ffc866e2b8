/*
 * Builds the 80 slot captions of one box's organizer card by looking up each location in the
 * catalogue table. OrganizerCardCaptions switches the table to order 2 for the keyed Find calls.
 * It switches back to order 1 even when filling throws, then returns to the saved record.
 */
#include "organizer_card.h"

#include "dataset.h"
#include "locations.h"

namespace shelfmate {

void FillCardCaptions(tz::TTzFileDataSet& table, char box, std::array<std::string, kCardSlots>& captions) {
    dataset::TField& title = table.FieldByName("TITLE");
    dataset::TField& location = table.FieldByName("LOCATION");
    const std::string letter(1, box);
    for (int slot = 1; slot <= kCardSlots; ++slot) {
        dataset::ProcessMessages();
        std::string& caption = captions[static_cast<std::size_t>(slot - 1)];
        // A caption that is already set, including one marked supplemental by an earlier slot, is
        // not searched again.
        if (caption != kUnassigned) continue;
        const std::string loc = letter + TwoDigitSlot(std::to_string(slot));
        if (!table.Find(loc)) {
            caption = loc + " - ";
            continue;
        }
        caption = loc + " - " + title.AsString();
        const std::string stored = location.AsString();
        // A stored location of three characters or fewer, such as "A05", names only its own slot.
        if (stored.size() <= 3) continue;
        const std::vector<std::string> parts = LocationParts(stored);
        // parts[0] is the title's own slot. Each later part's number marks that slot of the same
        // box as supplemental, overwriting whatever caption it already had.
        for (std::size_t i = 1; i < parts.size(); ++i) {
            if (parts[i].empty()) continue;
            const int n = LocationSlotNumber(parts[i]);
            if (n >= 1 && n <= kCardSlots)
                captions[static_cast<std::size_t>(n - 1)] = letter + TwoDigitSlot(std::to_string(n)) + " - Supplemental Disk";
        }
    }
}

std::array<std::string, kCardSlots> OrganizerCardCaptions(tz::TTzFileDataSet& table, char box) {
    const int32_t record = table.RecNo();
    std::array<std::string, kCardSlots> captions;
    captions.fill(kUnassigned);
    table.SetOrderTo(2);
    table.GoTop();
    try {
        FillCardCaptions(table, box, captions);
    } catch (...) {
        table.SetOrderTo(1);
        throw;
    }
    table.SetOrderTo(1);
    if (record >= 1 && record <= table.RecCount()) table.Go(record);
    return captions;
}

}  // namespace shelfmate
