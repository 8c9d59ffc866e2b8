// The box map: catalogues and the maps they give, then the map read from a
// real catalogue file.
#include "box_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue_fixture.h"

namespace {

using shelfmate::BoxMap;
using shelfmate::SlotState;

// The map as text: per box its counts, then every slot that is not plainly
// free ("A05 3:Title" one disc, "+" a further disc, "!" a conflict, "-" a
// record marked for deletion), then the unreadable locations.
std::string Describe(const BoxMap& map) {
    // The first line counts every record and, separately, those marked for deletion, readable or
    // not.
    std::string text = "records " + std::to_string(map.records) + " deleted " + std::to_string(map.deletedRecords) + "\n";
    // A firstFree of 0 means the box has no free slot and prints as "none".
    for (const shelfmate::Box& box : map.boxes) {
        text += std::string("box ") + box.letter + " slots " + std::to_string(box.slotCount) + " used " +
                std::to_string(box.used) + " free " + std::to_string(box.free) + " conflicts " +
                std::to_string(box.conflicts) + " deleted " + std::to_string(box.deleted) + " first-free " +
                (box.firstFree ? shelfmate::SlotName(box.letter, box.firstFree) : "none") + "\n";
        // Slots are numbered from 1 up to the box's slot count, which is 80 or 100 in these cases.
        for (int n = 1; n <= box.slotCount; ++n) {
            const shelfmate::BoxSlot& slot = box.Slot(n);
            // Only slots that hold no disc at all, live or deleted, are left out, so a slot whose
            // only disc is marked for deletion still gets a line.
            if (slot.discs.empty() && slot.deleted.empty()) continue;
            text += shelfmate::SlotName(box.letter, n);
            if (slot.State() == SlotState::Conflict) text += " !";
            for (const auto& d : slot.discs)
                text += std::string(" ") + (d.supplemental ? "+" : "") + std::to_string(d.record) + ":" + d.title;
            // Deleted discs follow the live ones, as in "D02 2:Kept -3:Both". That slot is not a
            // conflict, because only one of its discs is live.
            for (const auto& d : slot.deleted)
                text += std::string(" -") + (d.supplemental ? "+" : "") + std::to_string(d.record) + ":" + d.title;
            text += "\n";
        }
    }
    for (const auto& bad : map.unreadable)
        text += "bad " + std::to_string(bad.record) + (bad.deleted ? " -" : " ") + "[" + bad.location + "] " +
                bad.title + ": " + bad.reason + "\n";
    return text;
}

// deleted defaults to false, so a case written with two fields is a live record.
struct Record {
    const char* title;
    const char* location;
    bool deleted = false;
};

// Records get numbers from 1 in list order, as they would have in the file.
BoxMap Build(const std::vector<Record>& records) {
    shelfmate::BoxMapBuilder builder;
    int32_t n = 0;
    for (const Record& r : records) builder.Add(++n, r.title, r.location, r.deleted);
    return builder.Finish();
}

// A box filled from slot `from` to slot `to` (records numbered from 1).
std::vector<Record> Filled(int from, int to, std::vector<std::string>& keep) {
    std::vector<Record> records;
    // Record holds only pointers, so the location strings live in the caller's keep, which must
    // outlive the returned records. The pointers are taken only once keep is fully filled.
    keep.reserve(static_cast<std::size_t>(to - from + 1));
    for (int n = from; n <= to; ++n) keep.push_back(shelfmate::SlotName('C', n));
    for (const std::string& location : keep) records.push_back({"T", location.c_str()});
    return records;
}

// Each case builds the map from its records and compares the text from Describe. For example, "a03
// " reads as A03 (small letter and trailing blank accepted). A bare number such as "& 11"
// continues the same box, Trio's "B22" still lands in box A as A22, and a repeated A50 counts
// once. "A00" and "x" are skipped inside a list, but A81 makes box A a 100-slot box. A list whose
// first part is unreadable, like "A7,A08", makes the whole record unreadable.
TEST(BoxMap, CataloguesAndTheirMaps) {
    const struct {
        const char* name;
        std::vector<Record> records;
        const char* map;
    } cases[] = {
        {"empty catalogue", {}, "records 0 deleted 0\n"},
        {"a gap in the middle",
         {{"Jaws", "A01"}, {"Alien", "a03 "}, {"Heat", "A80"}},
         "records 3 deleted 0\n"
         "box A slots 80 used 3 free 77 conflicts 0 deleted 0 first-free A02\n"
         "A01 1:Jaws\nA03 2:Alien\nA80 3:Heat\n"},
        {"two discs in one slot",
         {{"Jaws", "B07"}, {"Alien", "B07"}, {"Heat", "B07"}, {"Up", "B01"}},
         "records 4 deleted 0\n"
         "box B slots 80 used 2 free 78 conflicts 1 deleted 0 first-free B02\n"
         "B01 4:Up\nB07 ! 1:Jaws 2:Alien 3:Heat\n"},
        {"titles on several discs",
         {{"Set", "A05,A06"},
          {"Pair", "A10 & 11"},
          {"Trio", "A20/A21/B22"},
          {"Duo", "A30 A31"},
          {"Five", "A40,A41,A42,A43,A44"},
          {"Twice", "A50,A50,51"},
          {"Odd", "A60,A00,A81,x"},
          {"Clash", "A06"}},
         "records 8 deleted 0\n"
         "box A slots 100 used 17 free 83 conflicts 1 deleted 0 first-free A01\n"
         "A05 1:Set\nA06 ! +1:Set 8:Clash\nA10 2:Pair\nA11 +2:Pair\nA20 3:Trio\nA21 +3:Trio\nA22 +3:Trio\n"
         "A30 4:Duo\nA31 +4:Duo\nA40 5:Five\nA41 +5:Five\nA42 +5:Five\nA43 +5:Five\n"
         "A50 6:Twice\nA51 +6:Twice\nA60 7:Odd\nA81 +7:Odd\n"},
        {"locations that name no slot",
         {{"Short", "A5"},
          {"Long", "A-005"},
          {"Tail", "B12X"},
          {"None", ""},
          {"Digit", "5A01"},
          {"Blank", " A05"},
          {"Letter", "C"},
          {"Three", "A005"},
          {"Zero", "A00"},
          {"Sign", "?07"},
          {"Comma", "A7,A08"}},
         "records 11 deleted 0\n"
         "bad 1 [A5] Short: slot not two digits\n"
         "bad 2 [A-005] Long: slot not a number\n"
         "bad 3 [B12X] Tail: text after the slot\n"
         "bad 4 [] None: empty location\n"
         "bad 5 [5A01] Digit: begins with a digit, not a box letter\n"
         "bad 6 [ A05] Blank: blank before the box letter\n"
         "bad 7 [C] Letter: no slot number\n"
         "bad 8 [A005] Three: slot not two digits\n"
         "bad 9 [A00] Zero: no slot 00\n"
         "bad 10 [?07] Sign: no box letter\n"
         "bad 11 [A7,A08] Comma: slot not two digits\n"},
        {"records marked for deletion",
         {{"Gone", "D01", true},
          {"Kept", "D02"},
          {"Both", "D02", true},
          {"Set", "D10,D11", true},
          {"Bad", "D7", true}},
         "records 5 deleted 4\n"
         "box D slots 80 used 1 free 79 conflicts 0 deleted 3 first-free D01\n"
         "D01 -1:Gone\nD02 2:Kept -3:Both\nD10 -4:Set\nD11 -+4:Set\n"
         "bad 5 -[D7] Bad: slot not two digits\n"},
        {"a box that needs 100 slots",
         {{"High", "E81"}, {"Top", "E100"}, {"Low", "E01"}},
         "records 3 deleted 0\n"
         "box E slots 100 used 3 free 97 conflicts 0 deleted 0 first-free E02\n"
         "E01 3:Low\nE81 1:High\nE100 2:Top\n"},
        {"a deleted disc above 80 still needs the slot",
         {{"Gone", "F90", true}},
         "records 1 deleted 1\n"
         "box F slots 100 used 0 free 100 conflicts 0 deleted 1 first-free F01\n"
         "F90 -1:Gone\n"},
    };
    // A box's deleted count counts deleted records in that box, so Gone, Both and Set give 3. Bad
    // is unreadable and counts only in the record total of 4. E100 is accepted although "A005" is
    // not, and slots print in slot order, E01 before E81, whatever the record order.
    for (const auto& c : cases) EXPECT_EQ(Describe(Build(c.records)), c.map) << c.name;
}

// Filling every slot of an 80- and of a 100-slot box leaves firstFree at 0.
TEST(BoxMap, FullBoxesHaveNoFreeSlot) {
    std::vector<std::string> keep80, keep100;
    const BoxMap eighty = Build(Filled(1, 80, keep80));
    ASSERT_EQ(eighty.boxes.size(), 1u);
    EXPECT_EQ(eighty.boxes[0].slotCount, 80);
    EXPECT_EQ(eighty.boxes[0].used, 80);
    EXPECT_EQ(eighty.boxes[0].free, 0);
    EXPECT_EQ(eighty.boxes[0].firstFree, 0);
    const BoxMap hundred = Build(Filled(1, 100, keep100));
    EXPECT_EQ(hundred.boxes[0].slotCount, 100);
    EXPECT_EQ(hundred.boxes[0].used, 100);
    EXPECT_EQ(hundred.boxes[0].firstFree, 0);
    // Find matches the box letter without regard to case and gives null for a box that is absent.
    EXPECT_EQ(hundred.Find('c'), &hundred.boxes[0]);
    EXPECT_EQ(hundred.Find('D'), nullptr);
}

// Describe prints discs and unreadable entries in the map's own order. Equal text therefore means
// Finish arranges them the same way whatever order Add received them in. The record numbers stay
// the same in both directions.
TEST(BoxMap, RecordsInAnyOrderGiveTheSameMap) {
    shelfmate::BoxMapBuilder forward, backward;
    const std::vector<Record> records = {{"One", "A07"}, {"Two", "A07,A08"}, {"Three", "A8"}, {"Four", "A08"}};
    for (std::size_t i = 0; i < records.size(); ++i)
        forward.Add(static_cast<int32_t>(i + 1), records[i].title, records[i].location, false);
    // Decrementing in the test visits size-1 down to 0 without an unsigned index wrapping below
    // zero.
    for (std::size_t i = records.size(); i-- > 0;)
        backward.Add(static_cast<int32_t>(i + 1), records[i].title, records[i].location, false);
    EXPECT_EQ(Describe(backward.Finish()), Describe(forward.Finish()));
}

class BoxMapOfCatalogue : public shelfmate_test::CatalogueTest {};

// Read straight from the file: OEM text comes out as ANSI, the marks for
// deletion and the record numbers are the file's, and the table stays where
// it was, in its order, with a change being typed left alone.
TEST_F(BoxMapOfCatalogue, ReadsTheFileWithoutMovingTheTable) {
    // Jaws is marked for deletion and shares A01 with Heat, which is not a conflict. Am\xE9lie and
    // Zorro both in A02 are one.
    shelfmate::Catalogue& c = Load({{"Am\xE9lie", "Comedy", "A02"},
                                    {"Jaws", "Thriller", "A01", true},
                                    {"Heat", "Drama", "A01"},
                                    {"Up", "Family", "b7"},
                                    {"Zorro", "Western", "A02"}});
    tz::TTzDbf& table = c.Table();
    // Record 4 is left in Edit with a title that is not posted. The map must still read "Up" from
    // the file while keeping the typed title.
    table.Go(4);
    table.Edit();
    c.Title().SetAsString("Up and away");
    const BoxMap map = shelfmate::ComputeBoxMap(table);
    EXPECT_EQ(Describe(map),
              "records 5 deleted 1\n"
              "box A slots 80 used 2 free 78 conflicts 1 deleted 1 first-free A03\n"
              "A01 3:Heat -2:Jaws\nA02 ! 1:Am\xE9lie 5:Zorro\n"
              "bad 4 [b7] Up: slot not two digits\n");
    // After the map, the state, the record, the unposted change and the title order are all as
    // before.
    EXPECT_EQ(table.State(), dataset::DataSetState::Edit);
    EXPECT_EQ(table.RecNo(), 4);
    EXPECT_EQ(c.Title().AsString(), "Up and away");
    EXPECT_EQ(table.CurrentOrder(), 1);
    // Cancel drops the typed change so the catalogue is closed without it.
    table.Cancel();
}

TEST_F(BoxMapOfCatalogue, EmptyAndClosedCatalogues) {
    shelfmate::Catalogue& c = Load();
    EXPECT_EQ(Describe(shelfmate::ComputeBoxMap(c.Table())), "records 0 deleted 0\n");
    // A closed table gives the same empty map as an empty one rather than failing.
    c.Table().Close();
    EXPECT_EQ(Describe(shelfmate::ComputeBoxMap(c.Table())), "records 0 deleted 0\n");
}

}  // namespace
