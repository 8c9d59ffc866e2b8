/*
 * Reads each catalogue record's location into a box letter and slot, and gathers the records into
 * per-box slot tables. ReadLocation parses one stored location. BoxMapBuilder::Add files each
 * record under its first and further slots, keeping records marked for deletion in a separate
 * list, in a scratch table of 26 letters by 100 slots. Finish turns each named box into a Box in
 * letter order, sizes it to 80 or 100 slots, sorts every slot's lists by record and recounts it.
 * ComputeBoxMap feeds the builder from one raw scan of the table file. MarkLentSlots runs
 * afterwards on the finished map and needs its list of lent records sorted.
 */
#include "box_map.h"

#include <algorithm>
#include <cstring>

#include "dbf4.h"
#include "engine_state.h"
#include "locations.h"
#include "utzfds.h"

namespace shelfmate {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Capital(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Without trailing blanks (and NULs, which some writers pad with).
std::size_t TrimmedLength(const char* text, std::size_t length) {
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\0')) --length;
    return length;
}

// A reading that is not readable and carries only the reason; box and slot stay 0.
LocationReading Unreadable(const char* reason) {
    LocationReading reading;
    reading.reason = reason;
    return reading;
}

// The first part of a location, already known to begin with a letter.
LocationReading ReadFirstPart(const std::string& part) {
    const std::string slotText = part.substr(1);
    if (slotText.empty()) return Unreadable(kReasonNoSlot);
    if (!IsDigit(slotText[0])) return Unreadable(kReasonSlotNotNumber);
    std::size_t digits = 0;
    while (digits < slotText.size() && IsDigit(slotText[digits])) ++digits;
    const std::string number = slotText.substr(0, digits);
    // A number is slot-like when it has exactly two digits or is the text "100": "A7" and "A101"
    // give slot not two digits, "A10x" and "A100x" give text after the slot.
    const bool slotLike = digits == 2 || number == "100";
    if (digits < slotText.size()) return Unreadable(slotLike ? kReasonTextAfterSlot : kReasonSlotNotTwoDigits);
    if (!slotLike) return Unreadable(kReasonSlotNotTwoDigits);
    // At most three digits reach here, so stoi cannot overflow.
    const int slot = std::stoi(number);
    // "A00" passes the digit checks and is refused only here.
    if (slot == 0) return Unreadable(kReasonSlotZero);
    LocationReading reading;
    reading.readable = true;
    reading.box = Capital(part[0]);
    reading.slot = slot;
    return reading;
}

// Only the discs list counts; deleted records never make a slot used. With slots 1 and 3 filled
// and slot 2 empty, used is 2 and firstFree is 2. When every slot is full, firstFree stays 0.
void Recount(Box& box) {
    box.used = box.conflicts = 0;
    box.firstFree = 0;
    for (int n = 1; n <= box.slotCount; ++n) {
        const std::size_t discs = box.Slot(n).discs.size();
        if (discs >= 1) ++box.used;
        if (discs >= 2) ++box.conflicts;
        if (discs == 0 && box.firstFree == 0) box.firstFree = n;
    }
    box.free = box.slotCount - box.used;
}

bool ByRecord(const SlotDisc& a, const SlotDisc& b) { return a.record < b.record; }

}  // namespace

std::string SlotName(char box, int slot) { return std::string(1, box) + TwoDigitSlot(std::to_string(slot)); }

LocationReading ReadLocation(const std::string& stored) {
    // Trailing blanks and NULs go before any check, so "A01   " reads as "A01". A leading blank is
    // reported, not skipped.
    const std::string location = stored.substr(0, TrimmedLength(stored.data(), stored.size()));
    if (location.empty()) return Unreadable(kReasonEmpty);
    const char first = location[0];
    if (first == ' ') return Unreadable(kReasonLeadingBlank);
    if (IsDigit(first)) return Unreadable(kReasonDigitFirst);
    if (!IsAsciiLetter(first)) return Unreadable(kReasonNoBoxLetter);
    // Most locations are just the three characters.
    if (location.size() == 3 && IsDigit(location[1]) && IsDigit(location[2])) {
        // "B42" gives 4 * 10 + 2 = 42.
        const int slot = (location[1] - '0') * 10 + (location[2] - '0');
        if (slot == 0) return Unreadable(kReasonSlotZero);
        LocationReading reading;
        reading.readable = true;
        reading.box = Capital(first);
        reading.slot = slot;
        return reading;
    }
    // Other shapes are split into parts. The first part must read as letter and slot, while later
    // parts only contribute their number.
    const std::vector<std::string> parts = LocationParts(location);
    LocationReading reading = ReadFirstPart(parts.front());
    if (!reading.readable) return reading;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (parts[i].empty()) continue;
        const int n = LocationSlotNumber(parts[i]);
        // Bad or repeated further numbers are dropped silently rather than making the location
        // unreadable. Parts giving 10, 11, 11 end as slot 10 with further slots {11}.
        if (n < 1 || n > kLargeBoxSlots || n == reading.slot) continue;
        if (std::find(reading.furtherSlots.begin(), reading.furtherSlots.end(), n) != reading.furtherSlots.end())
            continue;
        reading.furtherSlots.push_back(n);
    }
    return reading;
}

// Two or more discs are a conflict whatever their supplemental flags. Records marked for deletion
// do not affect the state.
SlotState BoxSlot::State() const {
    if (discs.empty()) return SlotState::Free;
    if (discs.size() >= 2) return SlotState::Conflict;
    return discs.front().supplemental ? SlotState::Supplemental : SlotState::Disc;
}

const Box* BoxMap::Find(char letter) const {
    // Boxes hold capitals, so 'a' finds box A.
    const char capital = Capital(letter);
    for (const Box& box : boxes)
        if (box.letter == capital) return &box;
    return nullptr;
}

// ---- Building ------------------------------------------------------------------------

void BoxMapBuilder::Add(int32_t record, const std::string& title, const std::string& location, bool deleted) {
    // Counted before the location is read, so records includes the unreadable ones.
    ++map_.records;
    if (deleted) ++map_.deletedRecords;
    const LocationReading reading = ReadLocation(location);
    if (!reading.readable) {
        // An unreadable record keeps its trimmed location for display and goes into no box.
        map_.unreadable.push_back({record, location.substr(0, TrimmedLength(location.data(), location.size())),
                                   title, reading.reason, deleted});
        return;
    }
    // A readable box is a capital, so letter is 0..25.
    const auto letter = static_cast<std::size_t>(reading.box - 'A');
    if (boxes_.empty()) boxes_.resize(26);
    std::vector<BoxSlot>& boxSlots = boxes_[letter];
    // A named box gets all 100 slots at once, so any slot 1..100 fits. Finish trims it to 80 when
    // nothing claimed above 80.
    if (boxSlots.empty()) boxSlots.resize(kLargeBoxSlots);
    if (deleted) ++deletedInBox_[letter];
    auto claim = [&](int slot, bool supplemental) {
        BoxSlot& s = boxSlots[static_cast<std::size_t>(slot - 1)];
        (deleted ? s.deleted : s.discs).push_back({record, title, supplemental});
        // Any claim above 80 marks the box large, including a further slot or one held by a record
        // marked for deletion.
        if (slot > kSmallBoxSlots) large_[letter] = true;
    };
    claim(reading.slot, false);
    for (int n : reading.furtherSlots) claim(n, true);
}

BoxMap BoxMapBuilder::Finish() {
    // The builder is left empty and can be used for another map.
    BoxMap map = std::move(map_);
    map_ = BoxMap();
    // Add takes records in any order, so the unreadable list is put in record order here.
    std::stable_sort(map.unreadable.begin(), map.unreadable.end(),
                     [](const UnreadableLocation& a, const UnreadableLocation& b) { return a.record < b.record; });
    for (std::size_t letter = 0; letter < boxes_.size(); ++letter) {
        std::vector<BoxSlot>& boxSlots = boxes_[letter];
        if (boxSlots.empty()) continue;
        Box box;
        box.letter = static_cast<char>('A' + letter);
        box.slotCount = large_[letter] ? kLargeBoxSlots : kSmallBoxSlots;
        // When the box is not large, slots 81..100 were never claimed, so shrinking to 80 loses
        // nothing.
        boxSlots.resize(static_cast<std::size_t>(box.slotCount));
        for (BoxSlot& slot : boxSlots) {
            // Records added in number order are already sorted and skip the sort.
            if (!std::is_sorted(slot.discs.begin(), slot.discs.end(), ByRecord))
                std::stable_sort(slot.discs.begin(), slot.discs.end(), ByRecord);
            if (!std::is_sorted(slot.deleted.begin(), slot.deleted.end(), ByRecord))
                std::stable_sort(slot.deleted.begin(), slot.deleted.end(), ByRecord);
        }
        box.boxSlots = std::move(boxSlots);
        box.deleted = deletedInBox_[letter];
        Recount(box);
        map.boxes.push_back(std::move(box));
    }
    // Clears the scratch state so that a later Add starts from no boxes.
    boxes_.clear();
    deletedInBox_.fill(0);
    large_.fill(false);
    return map;
}

void MarkLentSlots(BoxMap& map, const std::vector<int32_t>& lentDiscs) {
    for (Box& box : map.boxes) {
        // Reset first, so a second call replaces the counts instead of adding to them.
        box.lent = 0;
        for (BoxSlot& slot : box.boxSlots) {
            slot.lent = std::any_of(slot.discs.begin(), slot.discs.end(), [&](const SlotDisc& disc) {
                // binary_search is valid only because lentDiscs is sorted. Only the discs list is
                // checked, never the deleted one.
                return std::binary_search(lentDiscs.begin(), lentDiscs.end(), disc.record);
            });
            if (slot.lent) ++box.lent;
        }
    }
}

// ---- Reading the table ------------------------------------------------------------------

BoxMap ComputeBoxMap(tz::TTzFileDataSet& table) {
    BoxMapBuilder builder;
    // A table that is not active or has no valid area gives the empty map that Finish makes from
    // no records.
    if (!table.Active() || table.CurrentArea() < 1 || table.CurrentArea() > xb::kAreaSlots) return builder.Finish();
    xb::WorkArea* area = xb::Engine().areas[static_cast<std::size_t>(table.CurrentArea())].get();
    if (area == nullptr || area->virtualFile || !area->file.IsOpen() || area->recordLength == 0)
        return builder.Finish();
    const xb::FieldDescriptor* title = nullptr;
    const xb::FieldDescriptor* location = nullptr;
    for (const xb::FieldDescriptor& field : area->fields) {
        if (field.name == "TITLE") title = &field;
        if (field.name == "LOCATION") location = &field;
    }
    // Offsets and lengths come from a header that was checked at the open;
    // a field that does not fit the record is treated as missing.
    auto fits = [&](const xb::FieldDescriptor* field) {
        // Offset 0 is where byte 0, the deletion mark, sits, as the scan below reads it. A field
        // from offset 1 with length 50 needs a recordLength of at least 51.
        return field != nullptr && field->offset >= 1 && field->offset + field->length <= area->recordLength;
    };
    if (!fits(title)) title = nullptr;
    if (!fits(location)) location = nullptr;

    // Reused across records, so the scan does not build new strings for each one.
    std::string titleText;
    std::string locationText;
    auto text = [](const uint8_t* record, const xb::FieldDescriptor* field, std::string& into) {
        into.clear();
        // A missing field gives empty text. Without LOCATION, every record is listed as unreadable
        // with an empty location.
        if (field == nullptr) return;
        const char* bytes = reinterpret_cast<const char*>(record + field->offset);
        into.assign(bytes, TrimmedLength(bytes, field->length));
    };
    // One pass over the file in large reads; a read failure is reported as
    // the engine reports it and the map holds the records before it.
    xb::ScanDbfRecords(*area, [&](int32_t n, const uint8_t* record) {
        text(record, title, titleText);
        text(record, location, locationText);
        // A record whose first byte is '*' is marked for deletion.
        builder.Add(n, titleText, locationText, record[0] == '*');
    });
    return builder.Finish();
}

}  // namespace shelfmate
