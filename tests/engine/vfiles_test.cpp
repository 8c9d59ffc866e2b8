// Virtual files: in-memory tables driven by the ordinary record commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dbf4.h"
#include "engine_fixture.h"
#include "vfiles.h"
#include "xbase.h"

namespace {

using xbtest::EngineTest;
using xbtest::FieldDef;

// Tests the in-memory record lists opened with USE "... VIRTUAL FILE" or "LINKED LIST" and driven
// by the ordinary record commands (Append, GO, SKIP, DeleteRec, Pack, Replace and others), plus
// the list-only ones: PopRec, SnipRec, SortVFile, PeekVFile and PokeVFile. The fixture opens a
// two-field list over its own buffer_ in a fixed order: USE with the buffer, then AddStru, then
// the key maker from Set_VFileKey_To. Push fills the buffer and appends, and Listing walks the
// list from GoTop to EOF, so each test can check the order that the mode (FIFO, LIFO, INSERTION,
// ASCENDING, DESCENDING) produced. FieldOneKey is the default key maker and returns the text of
// field 1 as the sort key.
std::string FieldOneKey(void*) { return xb::FieldText(1); }

// Counts its calls and fails on the key "BAD".
struct CountingKeys {
    // Counts every Make call, so a test can show that a push computes only the new record's key.
    int calls = 0;
    // Has the key-maker signature: data is the pointer passed to Set_VFileKey_To, which here is
    // the CountingKeys object itself.
    static std::string Make(void* data) {
        auto* self = static_cast<CountingKeys*>(data);
        ++self->calls;
        std::string key = xb::FieldText(1);
        // The error is raised inside the key maker and the key is still returned; the tests check
        // that the list is left unchanged anyway.
        if (xb::TrimRight(key) == "BAD") xb::ReportError(220, "Key refused [test]");
        return key;
    }
};

class VFilesTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Without the manager, USE refuses a virtual file with code 1101 (see OpenFailures), so
        // every test installs it here.
        xb::InstallVirtualFileManager();
    }

    // A virtual file with KEY C 4 and TAG C 2 over buffer_ (8 bytes).
    void Open(const std::string& options = "", bool keyMaker = true) {
        // FieldDef names, types and lengths are normalised by AddStru; the AddStru test shows that
        // field 1 starts at offset 1 of the buffer.
        const std::vector<xb::FieldDescriptor> fields = {FieldDef("KEY", 'C', 4), FieldDef("TAG", 'C', 2)};
        // The buffer is zero-filled and sized by WorkRecordSize, and its size goes to USE. AddStru
        // refuses fields that do not fit that size (see the 62/63 case below).
        buffer_.assign(xb::WorkRecordSize(fields), 0);
        // options are appended to the command, so " LIFO" gives "*1* VIRTUAL FILE LIFO"; an empty
        // string opens the default FIFO list.
        xb::USE("*1* VIRTUAL FILE" + options, buffer_.data(), static_cast<uint32_t>(buffer_.size()));
        ASSERT_EQ(xb::ErrorCode(), 0);
        xb::AddStru(fields);
        ASSERT_EQ(xb::ErrorCode(), 0);
        // Passing keyMaker = false leaves the list with no key maker, for tests that install their
        // own or test the missing case.
        if (keyMaker) xb::Set_VFileKey_To(FieldOneKey, nullptr);
    }
    void Push(const std::string& key, const std::string& tag = "") {
        // ClearRecord blanks the buffer first, so an omitted tag is stored blank rather than
        // keeping the previous one.
        xb::ClearRecord();
        xb::SetFieldText(1, key);
        xb::SetFieldText(2, tag);
        xb::Append();
    }
    void PushAll(const std::vector<std::string>& keys) {
        for (const std::string& k : keys) Push(k);
    }
    // The records in list order: key (and tag when there is one), "*" for
    // deleted ones. Leaves the cursor at EOF.
    std::string Listing() {
        std::string out;
        bool first = true;
        // The loop stops on an error as well as on EOF, so a failing SKIP cannot keep it running.
        xb::GoTop();
        while (xb::ErrorCode() == 0 && !xb::dEOF()) {
            if (!first) out += ",";
            first = false;
            // Key and tag are trimmed and joined: key "5" with tag "a" lists as "5a", and a blank
            // tag adds nothing.
            out += xb::TrimRight(xb::FieldText(1)) + xb::TrimRight(xb::FieldText(2));
            // Deleted records are only marked with "*" here; they disappear from the listing only
            // while SetIgnoreDel(true) hides them.
            if (xb::Deleted()) out += "*";
            xb::SKIP(1);
        }
        return out;
    }
    // Reads the work buffer, not the stored record, so it shows pending field edits as well as
    // what a command has loaded.
    std::string Current() { return xb::TrimRight(xb::FieldText(1)) + xb::TrimRight(xb::FieldText(2)); }
    xb::WorkArea& Area() { return *xb::CurrentArea(); }

    // The engine reads and writes fields through this buffer while the list is open, so it must
    // stay alive and unresized until USE("") closes the list.
    std::vector<uint8_t> buffer_;
};

TEST_F(VFilesTest, PushOrderFollowsTheMode) {
    struct Case {
        const char* options;
        const char* expected;
        int recordNumberAfterLastPush;
    };
    // For LIFO the newest record goes first, so after pushing A, B, C the cursor sits on C at
    // record 1.
    const Case cases[] = {
        {"", "A,B,C", 3},
        {" FIFO", "A,B,C", 3},
        {" LIFO", "C,B,A", 1},
        {" INSERTION", "C,B,A", 1},   // the cursor stays on the newest record
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Open(c.options);
        PushAll({"A", "B", "C"});
        EXPECT_EQ(xb::RecNo(), c.recordNumberAfterLastPush);
        EXPECT_EQ(Current(), "C");
        EXPECT_FALSE(xb::dEOF());
        EXPECT_EQ(xb::RecCount(), 3);
        EXPECT_EQ(Listing(), c.expected);
        // Closing the list lets the next case's Open start with an empty list in the same area.
        xb::USE("");
    }
}

TEST_F(VFilesTest, InsertionGoesBeforeTheCurrentRecord) {
    Open(" INSERTION");
    // D is pushed first and stays current at record 1, so A is inserted before it, giving A, D.
    PushAll({"D", "A"});                  // A, D
    xb::GO(2);
    // With the cursor on D (record 2), C is inserted at position 2 and becomes current, so the
    // next push lands before it.
    Push("C");                            // before D
    EXPECT_EQ(xb::RecNo(), 2);
    Push("B");                            // before C
    EXPECT_EQ(Listing(), "A,B,C,D");
    // From the position past the last record it appends.
    EXPECT_EQ(xb::RecNo(), 5);
    Push("E");
    EXPECT_EQ(xb::RecNo(), 5);
    EXPECT_EQ(Listing(), "A,B,C,D,E");
    // Hidden records before the current one do not move the insertion point.
    xb::GO(2);
    xb::DeleteRec();
    xb::SetIgnoreDel(true);
    // While deleted B is hidden, GO(3) lands on C; X is inserted at C's position, after the hidden
    // B rather than before it.
    xb::GO(3);
    Push("X");
    xb::SetIgnoreDel(false);
    EXPECT_EQ(Listing(), "A,B*,X,C,D,E");
}

TEST_F(VFilesTest, SortedModesOrderNumbersAsNumbersAndTextsAsBytes) {
    struct Case {
        const char* options;
        std::vector<std::string> keys;
        const char* expected;
    };
    // Numeric keys compare as numbers (9 < 10 < 100); others compare as bytes, so "B10" < "B100" <
    // "B9". " 3" reads as 3 and "2e1" as 20, giving -2, -1.5, 3, 20. The blank key comes first,
    // and "B" (0x42) sorts before "a" (0x61). The last case pushes in falling order and then adds
    // at both ends.
    const Case cases[] = {
        {" ASCENDING", {"10", "9", "100"}, "9,10,100"},
        {" ASCENDING", {"B10", "B9", "B100"}, "B10,B100,B9"},
        {" DESCENDING", {"10", "9", "100"}, "100,10,9"},
        {" DESCENDING", {"B10", "B9", "B100"}, "B9,B100,B10"},
        {" ASCENDING", {"-1.5", "2e1", " 3", "-2"}, "-2,-1.5, 3,2e1"},
        {" ASCENDING", {"b", "a", "", "ab", "B"}, ",B,a,ab,b"},
        {" ASCENDING", {"5", "4", "3", "2", "1", "6", "0"}, "0,1,2,3,4,5,6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " " + c.expected);
        Open(c.options);
        PushAll(c.keys);
        EXPECT_EQ(xb::ErrorCode(), 0);
        EXPECT_EQ(Listing(), c.expected);
        xb::USE("");
    }
}

TEST_F(VFilesTest, EqualKeysKeepTheirArrivalOrder) {
    for (const char* mode : {" ASCENDING", " DESCENDING"}) {
        SCOPED_TRACE(mode);
        Open(mode);
        Push("5", "a");
        Push("3", "b");
        Push("5", "c");
        Push("5", "d");
        Push("3", "e");
        Push("4", "f");
        Push("3", "g");
        // Ascending puts 3g after 3b and 3e, at record 3; descending puts the 3s last, so 3g is
        // record 7.
        EXPECT_EQ(xb::RecNo(), std::string(mode) == " ASCENDING" ? 3 : 7);   // where "3g" went
        EXPECT_EQ(Listing(), std::string(mode) == " ASCENDING" ? "3b,3e,3g,4f,5a,5c,5d" : "5a,5c,5d,4f,3b,3e,3g");
        xb::USE("");
    }
}

// Sorted pushes and SortVFile against a stable sort of the same records:
// numeric keys with many duplicates, tags giving the arrival order.
TEST_F(VFilesTest, SortedListsMatchAStableSort) {
    // Each pair is (key, arrival tag); the fixed seed makes the data the same on every run.
    std::vector<std::pair<int, std::string>> records;
    unsigned seed = 12345;
    for (int i = 0; i < 99; ++i) {
        // A linear congruential step; (seed >> 16) % 20 - 5 gives keys from -5 to 14, so with 99
        // records most keys repeat.
        seed = seed * 1103515245u + 12345u;
        char tag[3];
        // Two-digit tags "00" to "98" record arrival order, so equal keys show whether a sort kept
        // that order.
        std::snprintf(tag, sizeof tag, "%02d", i);
        records.emplace_back(static_cast<int>((seed >> 16) % 20) - 5, tag);
    }
    for (int mode : {xb::kVFileAscending, xb::kVFileDescending}) {
        auto expected = records;
        // std::stable_sort keeps equal keys in arrival order and serves as the reference for both
        // directions.
        std::stable_sort(expected.begin(), expected.end(), [mode](const auto& a, const auto& b) {
            return mode == xb::kVFileAscending ? a.first < b.first : a.first > b.first;
        });
        std::string want;
        // Built exactly as Listing reports it, so key -5 with tag "03" reads "-503".
        for (const auto& r : expected) want += (want.empty() ? "" : ",") + std::to_string(r.first) + r.second;
        for (bool sortAfterwards : {false, true}) {
            SCOPED_TRACE(std::to_string(mode) + (sortAfterwards ? " SortVFile" : " pushes"));
            // One pass pushes into an already sorted list; the other pushes FIFO and then calls
            // SortVFile. Both must equal the stable sort, so SortVFile must keep the order of
            // equal keys too.
            Open(sortAfterwards ? " FIFO" : (mode == xb::kVFileAscending ? " ASCENDING" : " DESCENDING"));
            for (const auto& r : records) Push(std::to_string(r.first), r.second);
            if (sortAfterwards) xb::SortVFile(mode);
            EXPECT_EQ(xb::ErrorCode(), 0);
            EXPECT_EQ(Listing(), want);
            xb::USE("");
        }
    }
}

TEST_F(VFilesTest, PositionsOutsideTheListAreRefused) {
    Open();
    PushAll({"A", "B", "C"});
    xb::GO(2);
    // 0, RecCount + 1 (4) and -1 are all outside the list. GetDbfRecord refuses each with 212 and
    // leaves the cursor on B.
    for (int32_t p : {0, 4, -1}) {
        SCOPED_TRACE(p);
        xb::GO(2);
        xb::GetDbfRecord(Area(), p);
        EXPECT_EQ(xb::ErrorCode(), 212);
        EXPECT_EQ(xb::LastMessage(), "Attempted to position to record number " + std::to_string(p) +
                                         "  Database record count is 3*1* [VFiles]");
        EXPECT_EQ(xb::RecNo(), 2);
        EXPECT_EQ(Current(), "B");
    }
    // GO(0) also reports 212, but unlike GetDbfRecord it moves the cursor to the EOF position,
    // record 4.
    xb::GO(0);
    EXPECT_EQ(xb::ErrorCode(), 212);
    EXPECT_EQ(xb::RecNo(), 4);
    EXPECT_TRUE(xb::dEOF());
    xb::GO(4);
    EXPECT_EQ(xb::ErrorCode(), 212);
}

TEST_F(VFilesTest, GoingToEveryPositionFromAnywhereReadsTheRightRecord) {
    Open();
    const int n = 50;
    // The default mode is FIFO, so record p holds key p, and each jump can be checked by its key.
    for (int i = 1; i <= n; ++i) Push(std::to_string(i));
    // A fixed scramble of positions: jumps near the ends, near the last
    // position and across the middle.
    int p = 1;
    for (int step = 0; step < 200; ++step) {
        // The result stays in 1..50; starting from 1 it gives 48 % 50 + 1 = 49, then (49 * 37 +
        // 11) % 50 + 1 = 25.
        p = (p * 37 + 11) % n + 1;
        xb::GO(p);
        ASSERT_EQ(xb::ErrorCode(), 0);
        ASSERT_EQ(Current(), std::to_string(p));
        ASSERT_EQ(xb::RecNo(), p);
    }
    xb::GoBottom();
    EXPECT_EQ(Current(), "50");
    // From record 50, stepping back 49 must land exactly on record 1.
    xb::SKIP(-49);
    EXPECT_EQ(Current(), "1");
}

TEST_F(VFilesTest, PopRecTakesTheFirstRecord) {
    Open();
    // An empty list refuses with 1100 before anything is read into the buffer.
    xb::PopRec();
    EXPECT_EQ(xb::ErrorCode(), 1100);
    EXPECT_EQ(xb::LastMessage(), "Virtual file empty - no more records to POP from *1* [(PopRec) VFiles]");

    PushAll({"A", "B", "C"});
    xb::PopRec();
    EXPECT_EQ(xb::ErrorCode(), 0);
    // FIFO pops from the front; the popped record is removed from the list and its fields stay in
    // the buffer.
    EXPECT_EQ(Current(), "A");            // the popped record is in the buffer
    EXPECT_EQ(xb::RecCount(), 2);
    EXPECT_EQ(xb::RecNo(), 1);
    xb::PopRec();
    xb::PopRec();
    EXPECT_EQ(Current(), "C");
    EXPECT_EQ(xb::RecCount(), 0);
    EXPECT_EQ(xb::RecNo(), 0);
    EXPECT_TRUE(xb::dEOF());
    // Once the last record is popped, the list is at record 0 with BOF and EOF both set, and
    // another PopRec fails again.
    EXPECT_TRUE(xb::dBOF());
    xb::PopRec();
    EXPECT_EQ(xb::ErrorCode(), 1100);
    xb::USE("");

    Open(" LIFO");
    PushAll({"A", "B"});
    xb::PopRec();
    // In LIFO the newest record is at the front, so PopRec returns B.
    EXPECT_EQ(Current(), "B");
    xb::USE("");

    Open(" INSERTION");
    PushAll({"A"});
    xb::PopRec();
    EXPECT_EQ(xb::ErrorCode(), 1100);
    EXPECT_EQ(xb::LastMessage(), "Cannot POP a record in INSERTION mode from *1* [(PopRec) VFiles]");
    // INSERTION refuses PopRec with 1100 and leaves the record in place.
    EXPECT_EQ(xb::RecCount(), 1);
}

TEST_F(VFilesTest, PackRemovesMarkedRecords) {
    Open();
    PushAll({"A", "B", "C", "D"});
    xb::GO(2);
    xb::DeleteRec();
    xb::GO(3);
    xb::DeleteRec();
    EXPECT_TRUE(xb::Deleted());
    EXPECT_EQ(Listing(), "A,B*,C*,D");
    // Re-reading record 3 after RecallRec shows the stored flag, not just the buffer.
    xb::GO(3);
    xb::RecallRec();
    xb::GO(3);
    EXPECT_FALSE(xb::Deleted());
    xb::DeleteRec();
    xb::GoBottom();
    // Pack removes records B and D's neighbour C, both marked, and puts the cursor on record 1
    // even though it started at the bottom.
    EXPECT_TRUE(xb::Pack());
    EXPECT_EQ(xb::RecCount(), 2);
    EXPECT_EQ(xb::RecNo(), 1);
    EXPECT_EQ(Current(), "A");
    EXPECT_EQ(Listing(), "A,D");
    // Everything marked: an empty list at BOF and EOF.
    xb::GO(1);
    xb::DeleteRec();
    xb::GO(2);
    xb::DeleteRec();
    xb::Pack();
    EXPECT_EQ(xb::RecCount(), 0);
    EXPECT_EQ(xb::RecNo(), 0);
    EXPECT_TRUE(xb::dEOF() && xb::dBOF());
    // Once every record is packed away, the buffer is blank, so Current reads empty.
    EXPECT_EQ(Current(), "");
}

TEST_F(VFilesTest, HiddenDeletedRecordsAreSkipped) {
    Open();
    PushAll({"A", "B", "C"});
    xb::GO(2);
    xb::DeleteRec();
    xb::SetIgnoreDel(true);
    EXPECT_EQ(Listing(), "A,C");
    xb::GO(3);
    // With B hidden, one step back from C lands on A.
    xb::SKIP(-1);
    EXPECT_EQ(Current(), "A");
}

TEST_F(VFilesTest, SortModeIsRefusedOnAListWithRecordsAndSortVFileReordersIt) {
    Open(" FIFO");
    Push("5", "a");
    // This mode change is accepted with one record in the list; the refusal below comes once more
    // records are present.
    xb::Set_VFileMode_To(xb::kVFileDescending);   // one record: taken
    EXPECT_EQ(xb::ErrorCode(), 0);
    xb::Set_VFileMode_To(xb::kVFileFifo);
    PushAll({"3", "5", "1"});
    xb::Set_VFileMode_To(xb::kVFileAscending);
    EXPECT_EQ(xb::ErrorCode(), 1100);
    EXPECT_EQ(xb::LastMessage(),
              "Cannot set a sort mode on a virtual file containing records. (*1*) [(Set_VFileMode_To) VFiles]");
    EXPECT_EQ(xb::Get_VFileMode(), xb::kVFileFifo);
    // LIFO is not a sort mode, so it is accepted even with records in the list.
    xb::Set_VFileMode_To(xb::kVFileLifo);   // not a sort mode: taken
    EXPECT_EQ(xb::Get_VFileMode(), xb::kVFileLifo);

    xb::GO(3);
    // SortVFile reorders the records, switches the mode to ascending and moves the cursor to
    // record 1, even though it started on record 3.
    xb::SortVFile(xb::kVFileAscending);
    EXPECT_EQ(xb::ErrorCode(), 0);
    EXPECT_EQ(xb::Get_VFileMode(), xb::kVFileAscending);
    EXPECT_EQ(xb::RecNo(), 1);
    EXPECT_EQ(Current(), "1");
    EXPECT_EQ(xb::RecCount(), 4);
    // The two 5s keep their arrival order: "5a" was pushed first, in FIFO.
    EXPECT_EQ(Listing(), "1,3,5a,5");
    EXPECT_EQ(xb::DbfAlias(), "*1*");
    // Area 35 is empty after the sort, and the list keeps its alias "*1*".
    EXPECT_EQ(xb::Engine().areas[35], nullptr);   // the reserved area is free again
    Push("4");                                     // the sorted mode holds
    EXPECT_EQ(Listing(), "1,3,4,5a,5");
    // Ascending to descending with records is a sort mode change too.
    xb::Set_VFileMode_To(xb::kVFileDescending);
    EXPECT_EQ(xb::ErrorCode(), 1100);
    xb::SortVFile(xb::kVFileDescending);
    EXPECT_EQ(Listing(), "5a,5,4,3,1");

    // SortVFile accepts only the ascending and descending modes; anything else fails with 220.
    xb::SortVFile(xb::kVFileInsertion);
    EXPECT_EQ(xb::ErrorCode(), 220);
    EXPECT_EQ(xb::LastMessage(), "Sort mode not ASCENDING or DESCENDING for *1* [(SortVFile) VFiles]");
    // Passing nullptr removes the key maker, so the sort that follows fails with 1100 and the list
    // keeps its previous order.
    xb::Set_VFileKey_To(nullptr, nullptr);
    xb::SortVFile(xb::kVFileAscending);
    EXPECT_EQ(xb::ErrorCode(), 1100);
    EXPECT_EQ(xb::LastMessage(), "*1* has no KeyMaker.  Records cannot be sorted. [SortVFile]");
    EXPECT_EQ(Listing(), "5a,5,4,3,1");
}

TEST_F(VFilesTest, SortedListWithoutKeyMakerRefusesTheSecondRecord) {
    Open(" ASCENDING", false);
    // The first record goes into an empty list without needing a key; the second has to be placed,
    // and it is refused.
    Push("B");   // an empty list needs no key
    EXPECT_EQ(xb::ErrorCode(), 0);
    Push("A");
    EXPECT_EQ(xb::ErrorCode(), 1100);
    EXPECT_EQ(xb::LastMessage(),
              "*1* is a \"Sorted\" virtual file with no keymaker function. [Append/InsertRec/PushRec]");
    EXPECT_EQ(xb::RecCount(), 1);
    EXPECT_EQ(Current(), "A");   // the buffer keeps what was to be added
}

TEST_F(VFilesTest, AFailingKeyMakerLeavesTheListAsItWas) {
    Open(" ASCENDING", false);
    CountingKeys keys;
    xb::Set_VFileKey_To(CountingKeys::Make, &keys);
    PushAll({"A", "C", "E", "G"});
    EXPECT_EQ(xb::ErrorCode(), 0);
    const int calls = keys.calls;
    Push("B");
    // Adding B computes one key, for B only; the keys of A, C, E and G are kept rather than
    // computed again.
    EXPECT_EQ(keys.calls, calls + 1);   // only the new key: the others are kept
    Push("BAD");
    EXPECT_EQ(xb::ErrorCode(), 220);
    EXPECT_EQ(Current(), "BAD");
    // The refused "BAD" stays in the buffer but is not stored: the count stays at 5 and the order
    // is unchanged.
    EXPECT_EQ(xb::RecCount(), 5);
    EXPECT_EQ(Listing(), "A,B,C,E,G");
    // A rewrite whose key fails puts the record back unchanged.
    xb::GO(2);
    xb::SetFieldText(1, "BAD");
    // The key of the rewritten record fails, so record 2 keeps B and its place in the list.
    xb::Replace();
    EXPECT_EQ(xb::ErrorCode(), 220);
    EXPECT_EQ(Listing(), "A,B,C,E,G");
}

TEST_F(VFilesTest, ReplaceRewritesInPlaceOrMovesASortedRecord) {
    Open();
    PushAll({"A", "B", "C"});
    xb::GO(2);
    xb::SetFieldText(1, "Z");
    // In FIFO mode, Replace rewrites the record in place whatever its new key.
    xb::Replace();
    EXPECT_EQ(xb::ErrorCode(), 0);
    EXPECT_EQ(Listing(), "A,Z,C");
    xb::USE("");

    Open(" ASCENDING");
    PushAll({"A", "B", "C", "D"});
    xb::GO(2);
    xb::SetFieldText(1, "E");
    // In a sorted list, B rewritten as E moves to the end, and RecNo follows it to record 4.
    xb::Replace();
    EXPECT_EQ(xb::ErrorCode(), 0);
    EXPECT_EQ(xb::RecNo(), 4);             // the cursor follows the record
    EXPECT_EQ(Current(), "E");
    EXPECT_EQ(Listing(), "A,C,D,E");
    xb::GO(3);
    xb::SetFieldText(1, "0");
    // Record 3 is D; rewritten as "0" it moves to the front, at record 1.
    xb::Replace();
    EXPECT_EQ(xb::RecNo(), 1);
    EXPECT_EQ(Listing(), "0,A,C,E");
    xb::GO(2);
    xb::SetFieldText(2, "x");              // same key: stays
    // Only the tag changed and the key is the same, so the record stays at record 2.
    xb::Replace();
    EXPECT_EQ(xb::RecNo(), 2);
    EXPECT_EQ(Listing(), "0,Ax,C,E");
}

TEST_F(VFilesTest, SnipRecRemovesTheCurrentRecord) {
    Open();
    PushAll({"A", "B", "C"});
    xb::GO(2);
    // The record after the removed one takes over its position, so RecNo stays 2 and C becomes
    // current.
    xb::SnipRec();
    EXPECT_EQ(xb::RecNo(), 2);
    EXPECT_EQ(Current(), "C");
    xb::SnipRec();                         // the last one: the previous becomes current
    EXPECT_EQ(xb::RecNo(), 1);
    EXPECT_EQ(Current(), "A");
    xb::SnipRec();
    EXPECT_EQ(xb::RecCount(), 0);
    EXPECT_TRUE(xb::dEOF() && xb::dBOF());
    // With no records left, SnipRec fails with 212.
    xb::SnipRec();
    EXPECT_EQ(xb::ErrorCode(), 212);
}

TEST_F(VFilesTest, ZapAndCloseFreeTheRecords) {
    Open();
    PushAll({"A", "B", "C"});
    // After Zap the list is empty at BOF and EOF with a blank buffer, and it still accepts new
    // pushes.
    EXPECT_TRUE(xb::Zap());
    EXPECT_EQ(xb::RecCount(), 0);
    EXPECT_EQ(xb::RecNo(), 0);
    EXPECT_TRUE(xb::dEOF() && xb::dBOF());
    EXPECT_EQ(Current(), "");
    PushAll({"D"});
    EXPECT_EQ(Listing(), "D");
    // Closed with records in it; the leak checker of the sanitizer build
    // sees what is left.
    for (int i = 0; i < 1000; ++i) Push(std::to_string(i));
    xb::USE("");
    // Closing the list leaves no current area.
    EXPECT_EQ(xb::CurrentArea(), nullptr);
    Open();
    PushAll({"A"});
    // CloseAll also closes a list that still holds records.
    xb::CloseAll();
}

TEST_F(VFilesTest, OpenOptions) {
    struct Case {
        const char* command;
        const char* alias;
        const char* fileName;
        int mode;
    };
    // The name comes before VIRTUAL FILE or LINKED LIST, and either keyword may be lower case. The
    // alias is the name in upper case without its extension ("labels.tmp" gives LABELS), or the
    // ALIAS clause when one is given. DbfName keeps the whole text before the keyword, so "x ALIAS
    // Names" stays as written. The TO EMS, HEAP and BIGGEST clauses leave the mode unchanged.
    const Case cases[] = {
        {"*1* VIRTUAL FILE", "*1*", "*1*", xb::kVFileFifo},
        {"*77* virtual file descending", "*77*", "*77*", xb::kVFileDescending},
        {"labels.tmp LINKED LIST LIFO TO EMS", "LABELS", "labels.tmp", xb::kVFileLifo},
        {"x VIRTUAL FILE ALIAS Names INSERTION TO HEAP", "NAMES", "x ALIAS Names", xb::kVFileInsertion},
        {"y VIRTUAL FILE TO BIGGEST ASCENDING", "Y", "y", xb::kVFileAscending},
    };
    uint8_t buffer[4] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        xb::USE(c.command, buffer, sizeof buffer);
        ASSERT_EQ(xb::ErrorCode(), 0);
        EXPECT_EQ(xb::DbfAlias(), c.alias);
        EXPECT_EQ(xb::DbfName(), c.fileName);
        EXPECT_EQ(xb::Get_VFileMode(), c.mode);
        EXPECT_EQ(xb::FieldCount(), 0);
        // With no AddStru, there are no fields and the record size is the whole buffer passed to
        // USE.
        EXPECT_EQ(xb::RecSize(), 4);
        EXPECT_EQ(xb::RecNo(), 0);
        EXPECT_TRUE(xb::dEOF() && xb::dBOF());
        // No fields: a blank record is all zero bytes.
        std::memset(buffer, 7, sizeof buffer);
        xb::ClearRecord();
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), std::vector<uint8_t>(4, 0));
    }
}

TEST_F(VFilesTest, OpenFailures) {
    xb::USE("*1* VIRTUAL FILE", nullptr, 10);
    EXPECT_EQ(xb::ErrorCode(), 220);
    // A null buffer fails with 220 and leaves no area open.
    EXPECT_EQ(xb::LastMessage(), "NIL buffer pointer [USE(*1* VIRTUAL FILE,Nil,<size>)]");
    EXPECT_EQ(xb::CurrentArea(), nullptr);

    uint8_t buffer[4] = {};
    xb::USE("a VIRTUAL FILE ALIAS SAME", buffer, 4);
    xb::Select(2);
    // Alias names are compared without regard to case, so "same" clashes with SAME in area 1 and
    // area 2 stays empty.
    xb::USE("b VIRTUAL FILE ALIAS same", buffer, 4);
    EXPECT_EQ(xb::ErrorCode(), 220);
    EXPECT_EQ(xb::LastMessage(), "Alias name \"SAME\" already in use. [USE]");
    EXPECT_EQ(xb::CurrentArea(), nullptr);

    std::vector<uint8_t> huge(70000);
    // A 70000-byte buffer is refused with 220, and no area is opened.
    xb::USE("*1* VIRTUAL FILE", huge.data(), static_cast<uint32_t>(huge.size()));
    EXPECT_EQ(xb::ErrorCode(), 220);
    EXPECT_EQ(xb::CurrentArea(), nullptr);

    // The manager is kept so it can be put back once the failure with no manager (1101) has been
    // shown.
    auto manager = xb::Engine().virtualFiles;
    xb::Engine().virtualFiles.reset();
    xb::USE("*1* LINKED LIST", buffer, 4);
    EXPECT_EQ(xb::ErrorCode(), 1101);
    EXPECT_EQ(xb::LastMessage(), "[USE(*1* LINKED LIST,<@Buffer>,<size>)]");
    xb::Engine().virtualFiles = manager;
}

TEST_F(VFilesTest, AddStruNormalisesAndChecksTheFieldList) {
    std::vector<uint8_t> buffer(64);
    xb::USE("*1* VIRTUAL FILE", buffer.data(), static_cast<uint32_t>(buffer.size()));
    // AddStru turns names to upper case, trims them and cuts them to 10 characters. Types become
    // upper case, D is given length 8 and L length 1, and M is stored as N 10. The offsets below
    // are the buffer positions the engine assigned to each field.
    xb::AddStru({FieldDef("title  ", 'c', 10), FieldDef("averylongname", 'n', 5, 2), FieldDef("when", 'd', 0),
                 FieldDef("ok", 'l', 9), FieldDef("notes", 'm', 0)});
    ASSERT_EQ(xb::ErrorCode(), 0);
    EXPECT_EQ(xb::FieldCount(), 5);
    std::string structure;
    for (int n = 1; n <= 5; ++n)
        structure += xb::Field(n) + " " + xb::FieldType(n) + " " + std::to_string(xb::FieldLen(n)) + " " +
                     std::to_string(xb::FieldDec(n)) + " " + std::to_string(xb::FieldAddress(n) - buffer.data()) + ";";
    EXPECT_EQ(structure, "TITLE C 10 0 1;AVERYLONGN N 5 2 12;WHEN D 8 0 20;OK L 1 0 31;NOTES N 10 0 32;");
    EXPECT_EQ(xb::FieldNo("notes"), 5);

    struct Case {
        xb::FieldDescriptor field;
        const char* message;
    };
    // Zero lengths for C, N and F fail with 211, and so does type G; each failed call leaves the
    // previous five-field list in place.
    const Case cases[] = {
        {FieldDef("name", 'C', 0), "Invalid length, field name: \"NAME\" in VFile field list. Alias= *1* [AddStru]"},
        {FieldDef("qty", 'N', 0), "Invalid length, field name: \"QTY\" in VFile field list. Alias= *1* [AddStru]"},
        {FieldDef("rate", 'f', 0), "Invalid length, field name: \"RATE\" in VFile field list. Alias= *1* [AddStru]"},
        {FieldDef("pic", 'g', 10), "Invalid type \"G\" in VFile field list. Alias= *1* [AddStru]"},
    };
    for (const Case& c : cases) {
        xb::AddStru({FieldDef("first", 'C', 3), c.field});
        EXPECT_EQ(xb::ErrorCode(), 211);
        EXPECT_EQ(xb::LastMessage(), c.message);
        EXPECT_EQ(xb::FieldCount(), 5);   // the previous list stays
    }
    // The fields must fit in the buffer they are read from.
    xb::AddStru({FieldDef("big", 'C', 63)});
    EXPECT_EQ(xb::ErrorCode(), 266);
    xb::AddStru({FieldDef("big", 'C', 62)});
    EXPECT_EQ(xb::ErrorCode(), 0);
    EXPECT_EQ(xb::FieldCount(), 1);
}

TEST_F(VFilesTest, CommandsCheckForAVirtualFile) {
    struct Command {
        const char* name;
        void (*run)();
    };
    // Each of these commands works only on a virtual file; the lambdas let one loop check the same
    // refusal for all of them.
    const Command commands[] = {
        {"AddStru", [] { xb::AddStru({FieldDef("A", 'C', 1)}); }},
        {"Set_VFileMode_To", [] { xb::Set_VFileMode_To(1); }},
        {"Get_VFileMode", [] { (void)xb::Get_VFileMode(); }},
        {"Set_VFileKey_To", [] { xb::Set_VFileKey_To(FieldOneKey, nullptr); }},
        {"SortVFile", [] { xb::SortVFile(3); }},
        {"PopRec", [] { xb::PopRec(); }},
        {"SnipRec", [] { xb::SnipRec(); }},
    };
    xb::Select(3);
    for (const Command& c : commands) {
        SCOPED_TRACE(c.name);
        c.run();
        // In empty area 3 every command fails with 215, and the message names the command and the
        // area.
        EXPECT_EQ(xb::ErrorCode(), 215);
        EXPECT_EQ(xb::LastMessage(), std::string("No database in use [") + c.name + "]  WorkArea = 3");
    }
    std::string path = dir_.File("disk.dbf");
    xb::CreateDbf(path, {FieldDef("NAME", 'C', 4)});
    xb::USE(path + " EXCLUSIVE ALIAS DISK");
    ASSERT_EQ(xb::ErrorCode(), 0);
    for (const Command& c : commands) {
        SCOPED_TRACE(c.name);
        c.run();
        // On a disk table every command fails with 1100, and the message names the table's alias.
        EXPECT_EQ(xb::ErrorCode(), 1100);
        EXPECT_EQ(xb::LastMessage(), std::string("DISK is not a virtual file. [") + c.name + "]");
    }
    Open();
    // Mode 5 is refused with 220, and the list keeps its FIFO mode.
    xb::Set_VFileMode_To(5);
    EXPECT_EQ(xb::ErrorCode(), 220);
    EXPECT_EQ(xb::Get_VFileMode(), xb::kVFileFifo);
}

TEST_F(VFilesTest, VariableLengthRecords) {
    // Length L in bytes 0-1, then L bytes whose first is the deleted flag.
    std::vector<uint8_t> buffer(300);
    // A size of 0 opens a list of variable-length records, whose length is read from the buffer on
    // each push.
    xb::USE("*v* LINKED LIST", buffer.data(), 0);
    ASSERT_EQ(xb::ErrorCode(), 0);
    auto put = [&](const std::string& text) {
        // L = text length + 1 counts the flag byte; it is stored little-endian in bytes 0 and 1,
        // and byte 2, the flag, starts at 0.
        buffer[0] = static_cast<uint8_t>((text.size() + 1) & 0xFF);
        buffer[1] = static_cast<uint8_t>((text.size() + 1) >> 8);
        buffer[2] = 0;
        std::memcpy(buffer.data() + 3, text.data(), text.size());
    };
    auto get = [&]() {
        // Reads L back from bytes 0 and 1 and returns the L - 1 bytes that follow the flag.
        std::size_t length = buffer[0] | (buffer[1] << 8);
        return std::string(reinterpret_cast<const char*>(buffer.data()) + 3, length - 1);
    };
    const std::string longText(250, 'x');
    for (const std::string& t : {std::string("one"), longText, std::string("three")}) {
        put(t);
        xb::Append();
    }
    EXPECT_EQ(xb::RecCount(), 3);
    xb::GO(2);
    EXPECT_EQ(get(), longText);
    xb::GO(3);
    EXPECT_EQ(get(), "three");
    // Marking touches byte 2 only, never the length.
    xb::GO(1);
    xb::DeleteRec();
    EXPECT_TRUE(xb::Deleted());
    EXPECT_EQ(get(), "one");
    // A rewrite of another length.
    xb::GO(2);
    put("2");
    xb::Replace();
    xb::GO(3);
    // Moving away and back re-reads the stored record, so the check sees what Replace stored at
    // the new length.
    xb::GO(2);
    EXPECT_EQ(get(), "2");
    // Pack drops the marked "one", leaving two records, and the buffer still holds "2" unmarked.
    EXPECT_TRUE(xb::Pack());
    EXPECT_EQ(xb::RecCount(), 2);
    EXPECT_EQ(get(), "2");
    EXPECT_FALSE(xb::Deleted());
    // A record of length 0 has no flag: marking it changes nothing.
    buffer[0] = buffer[1] = 0;
    // With L = 0, byte 2 lies beyond the record, so this 9 is neither stored nor read as a flag.
    buffer[2] = 9;
    xb::Append();
    xb::DeleteRec();
    EXPECT_FALSE(xb::Deleted());
    xb::GO(1);
    xb::GO(3);
    // After re-reading, the third record's length is still 0 and it is still not marked.
    EXPECT_EQ(buffer[0] | buffer[1], 0);
    EXPECT_FALSE(xb::Deleted());
}

// A key maker that wanders off to another area.
std::string KeyThenSelectNine(void*) {
    std::string key = xb::FieldText(1);
    // The key is read from the list's own field 1 before the maker switches the selected area.
    xb::Select(9);
    return key;
}

TEST_F(VFilesTest, KeyMakerRunsInTheListsAreaAndCannotMoveTheCommand) {
    // The list is opened in area 5, so after every push and sort the current area must still be 5,
    // whatever the key maker selected.
    xb::Select(5);
    Open(" ASCENDING", false);
    xb::Set_VFileKey_To(KeyThenSelectNine, nullptr);
    PushAll({"C", "A", "B"});
    EXPECT_EQ(xb::ErrorCode(), 0);
    EXPECT_EQ(xb::CurrentAreaNumber(), 5);
    EXPECT_EQ(Listing(), "A,B,C");
    xb::Set_VFileMode_To(xb::kVFileFifo);
    PushAll({"0"});
    xb::SortVFile(xb::kVFileDescending);
    EXPECT_EQ(xb::ErrorCode(), 0);
    EXPECT_EQ(xb::CurrentAreaNumber(), 5);
    EXPECT_EQ(Listing(), "C,B,A,0");
}

TEST_F(VFilesTest, ExceptionModeLeavesNoHalfRecord) {
    Open(" ASCENDING", false);
    CountingKeys keys;
    xb::Set_VFileKey_To(CountingKeys::Make, &keys);
    PushAll({"A", "C"});
    // With trap and exceptions on, the key maker's error reaches the test as a thrown EVezerError
    // instead of an error code.
    xb::SetErrorTrap(true);
    xb::SetErrorExceptions(true);
    EXPECT_THROW(Push("BAD"), xb::EVezerError);
    // Both switches are turned off again so the checks that follow report errors by code.
    xb::SetErrorExceptions(false);
    xb::SetErrorTrap(false);
    EXPECT_EQ(Current(), "BAD");
    // After the throw, the buffer keeps "BAD" but the list still holds only A and C.
    EXPECT_EQ(Listing(), "A,C");
}

}  // namespace

namespace {

TEST_F(VFilesTest, PeekAndPokeReachAnyRecordWithoutMovingTheCursor) {
    Open("", false);
    PushAll({"AAA", "BBB", "CCC"});
    xb::GO(2);
    // PeekVFile(field, record, editing) reads field 1 of record 3 while the cursor stays on record
    // 2.
    EXPECT_EQ(xb::TrimRight(xb::PeekVFile(1, 3, false)), "CCC");
    EXPECT_EQ(xb::RecNo(), 2);
    EXPECT_EQ(Current(), "BBB");

    // Another record: stored, the buffer of the current one untouched.
    xb::PokeVFile("XYZ", 1, 1, false);
    EXPECT_EQ(xb::ErrorCode(), 0);
    EXPECT_EQ(Current(), "BBB");
    EXPECT_EQ(Listing(), "XYZ,BBB,CCC");

    // The current record while a view edits it: the pending value in the
    // buffer is what Peek sees, and Poke keeps the other pending values.
    xb::GO(2);
    xb::SetFieldText(2, "P");                       // pending, not stored
    // With editing true, Peek reads the current record from the buffer and sees the pending "P";
    // with false it reads the stored record, where the tag is blank.
    EXPECT_EQ(xb::TrimRight(xb::PeekVFile(2, 2, true)), "P");
    EXPECT_EQ(xb::TrimRight(xb::PeekVFile(2, 2, false)), "");
    // With editing true, the poke goes into the buffer next to the pending "P", giving "NEWP".
    xb::PokeVFile("NEW", 1, 2, true);
    EXPECT_EQ(Current(), "NEWP");
    // With editing false, the poke is stored and the buffer is read again, so the pending "P" is
    // lost and Current shows "OLD".
    xb::PokeVFile("OLD", 1, 2, false);              // not editing: read again
    EXPECT_EQ(Current(), "OLD");
    EXPECT_EQ(Listing(), "XYZ,OLD,CCC");
}

TEST_F(VFilesTest, PeekAndPokeRefuseBadNumbers) {
    Open("", false);
    PushAll({"AAA"});
    struct Case {
        int field;
        int32_t recno;
        uint16_t code;
    } cases[] = {{0, 1, 220}, {3, 1, 220}, {1, 0, 212}, {1, 2, 212}};
    for (const Case& c : cases) {
        EXPECT_EQ(xb::PeekVFile(c.field, c.recno, false), "");
        EXPECT_EQ(xb::ErrorCode(), c.code) << c.field << " " << c.recno;
        xb::PokeVFile("X", c.field, c.recno, false);
        EXPECT_EQ(xb::ErrorCode(), c.code);
    }
    // None of the refused pokes changed the record.
    EXPECT_EQ(Listing(), "AAA");
    // A disk table is not a virtual file.
    xb::USE("");
    EXPECT_EQ(xb::PeekVFile(1, 1, false), "");
    EXPECT_NE(xb::ErrorCode(), 0);
}

}  // namespace
