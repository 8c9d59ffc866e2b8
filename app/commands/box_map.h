// The box map: for every box letter of the catalogue, what stands in each of
// its numbered slots, and the records whose location names no slot.
//
// A location is read as a box letter (either case; the box is its capital)
// and a slot of two digits, "A01" to "A99"; "A100" names the hundredth slot
// of a 100-slot organizer. A title on several discs names its further slots
// after the first one, separated by ",", "&", "/" or blanks ("A10,A11",
// "A10 & 11"), exactly as the organizer cards read them: of the second to
// fourth parts only the number counts, and it lands in the first part's box.
//
// A slot is free, holds one disc (the first slot of a record or a further
// disc of a record on several discs), or is in conflict: claimed by two or
// more records, whether as first or as further slot. Only records not marked
// for deletion take a slot; the marked ones are kept with their slot (shown,
// counted apart), as they leave the catalogue at the next Erase Deletes.
// A box has 100 slots when any record names a slot above 80, else 80.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tz {
class TTzFileDataSet;
}

namespace shelfmate {

inline constexpr int kSmallBoxSlots = 80;
inline constexpr int kLargeBoxSlots = 100;

// How one location reads.
struct LocationReading {
    bool readable = false;
    char box = 0;                    // 'A'..'Z' when readable
    int slot = 0;                    // 1..100 when readable
    std::vector<int> furtherSlots;   // of a title on several discs, 1..100, without repeats
    std::string reason;              // why it is not readable
};

// `location` as stored (trailing blanks do not matter).
LocationReading ReadLocation(const std::string& location);

// The reasons ReadLocation gives.
inline constexpr const char* kReasonEmpty = "empty location";
inline constexpr const char* kReasonLeadingBlank = "blank before the box letter";
inline constexpr const char* kReasonDigitFirst = "begins with a digit, not a box letter";
inline constexpr const char* kReasonNoBoxLetter = "no box letter";
inline constexpr const char* kReasonNoSlot = "no slot number";
inline constexpr const char* kReasonSlotNotNumber = "slot not a number";
inline constexpr const char* kReasonSlotNotTwoDigits = "slot not two digits";
inline constexpr const char* kReasonTextAfterSlot = "text after the slot";
inline constexpr const char* kReasonSlotZero = "no slot 00";

// One record claiming a slot.
struct SlotDisc {
    int32_t record = 0;
    std::string title;           // ANSI, trailing blanks removed
    bool supplemental = false;   // a further disc of a title on several discs
    bool operator==(const SlotDisc&) const = default;
};

enum class SlotState { Free, Disc, Supplemental, Conflict };

struct BoxSlot {
    std::vector<SlotDisc> discs;     // records not marked for deletion, by record number
    std::vector<SlotDisc> deleted;   // records marked for deletion
    bool lent = false;               // a disc of the slot is lent (MarkLentSlots)
    SlotState State() const;
};

struct Box {
    char letter = 0;
    int slotCount = kSmallBoxSlots;
    std::vector<BoxSlot> boxSlots;   // slotCount entries, slot n at n - 1
    int used = 0;                 // slots holding at least one disc
    int free = 0;                 // slotCount - used
    int conflicts = 0;            // slots holding two discs or more
    int deleted = 0;              // records marked for deletion whose first slot is here
    int firstFree = 0;            // the lowest free slot, 0 when none
    int lent = 0;                 // slots whose disc is lent (MarkLentSlots)

    const BoxSlot& Slot(int n) const { return boxSlots[static_cast<std::size_t>(n - 1)]; }
};

struct UnreadableLocation {
    int32_t record = 0;
    std::string location;   // ANSI, trailing blanks removed
    std::string title;
    std::string reason;
    bool deleted = false;
    bool operator==(const UnreadableLocation&) const = default;
};

struct BoxMap {
    std::vector<Box> boxes;                      // by letter, only boxes named by some record
    std::vector<UnreadableLocation> unreadable;  // by record number
    int32_t records = 0;                         // every record read, marked ones included
    int32_t deletedRecords = 0;

    // The box of `letter` (either case), or nullptr.
    const Box* Find(char letter) const;
};

// Builds the map from records given in any order (record numbers unique).
class BoxMapBuilder {
public:
    void Add(int32_t record, const std::string& title, const std::string& location, bool deleted);
    BoxMap Finish();

private:
    // Per box letter A..Z: 100 slots once the box is named, else none.
    std::vector<std::vector<BoxSlot>> boxes_;
    std::array<int, 26> deletedInBox_{};
    std::array<bool, 26> large_{};
    BoxMap map_;
};

// Reads every record of the table once, in record-number order, straight
// from its file: the cursor, the order and the views stay as they are, and
// a record being edited counts as last saved. An inactive table gives an
// empty map; a file shorter than its header says ends the read early.
BoxMap ComputeBoxMap(tz::TTzFileDataSet& table);

// Marks the slots whose disc (first or further slot, not marked for
// deletion) is one of the catalogue records `lentDiscs` (sorted), and
// counts them per box.
void MarkLentSlots(BoxMap& map, const std::vector<int32_t>& lentDiscs);

// "A07", "A80", "A100".
std::string SlotName(char box, int slot);

}  // namespace shelfmate
