// The cursor protocol: moving, editing, posting, cancelling, deleting,
// bookmarks and record numbers through the dataset framework.
#include <gtest/gtest.h>

#include "component_fixture.h"
#include "dbf4.h"

namespace {

using dataset::DataSetState;
using tz::TTzDbf;
using xbtest::ComponentTest;
using xbtest::Windows;

// Adds one helper to the shared component fixture: a catalogue table filled with given titles,
// opened and placed on its first row.
class ProtocolTest : public ComponentTest {
protected:
    // The catalogue with these titles in record order, in title order.
    std::unique_ptr<TTzDbf> Titles(const std::vector<std::string>& titles, bool indexed = true) {
        auto table = Catalogue();
        table->Open();
        for (const std::string& t : titles) AddDisc(*table, t);
        // The title index is built only after every disc is added, so it covers all of them; with
        // indexed false the table keeps record order, so First, Last and Next walk the file as
        // written.
        if (indexed) table->IndexOn("UPPER(TITLE)", dir_.File("VideoTitle.ndx"));
        // Every test starts on the first row of the active order: for {"Charlie", "Alpha",
        // "Bravo"} that is Alpha, which is record 2.
        table->First();
        return table;
    }
};

TEST_F(ProtocolTest, AnEmptyTableStandsAtBothEnds) {
    auto table = Titles({});
    EXPECT_TRUE(table->Bof());
    EXPECT_TRUE(table->Eof());
    // On an empty table, Next and Last must leave both Bof and Eof set. A record number of 0 and
    // an empty bookmark are what the table reports when there is no current record.
    table->Next();
    table->Last();
    EXPECT_TRUE(table->Bof() && table->Eof());
    EXPECT_TRUE(table->FieldByName("GENRE").IsNull());
    EXPECT_EQ(table->RecNo(), 0);
    EXPECT_TRUE(table->GetBookmark().empty());
}

TEST_F(ProtocolTest, GoTopOnADeletedFirstRecordFollowsHideDeletedRecs) {
    auto table = Titles({"Charlie", "Alpha", "Bravo"});
    EXPECT_EQ(table->FieldByName("TITLE").AsString(), "Alpha");
    EXPECT_EQ(table->RecNo(), 2);   // the first row in title order is not record 1
    // DeleteRec only marks Alpha as deleted. While deleted records are shown, GoTop still lands on
    // it and ActiveDeleted reports the mark.
    table->DeleteRec();
    table->GoTop();
    EXPECT_EQ(table->FieldByName("TITLE").AsString(), "Alpha");
    EXPECT_TRUE(table->ActiveDeleted());
    table->SetHideDeletedRecs(true);
    // Once deleted records are hidden, GoTop skips the marked Alpha and stands on Bravo, the next
    // row in title order.
    table->GoTop();
    EXPECT_EQ(table->FieldByName("TITLE").AsString(), "Bravo");
    EXPECT_EQ(ViewTitles(*table), "Bravo,Charlie");
    table->SetHideDeletedRecs(false);
    EXPECT_EQ(ViewTitles(*table), "Alpha,Bravo,Charlie");
    // RecordCount counts marked records as well, so it stays at 3 whichever way HideDeletedRecs is
    // set.
    EXPECT_EQ(table->RecordCount(), 3);
}

TEST_F(ProtocolTest, CancellingAnEditLeavesTheFileAsItWas) {
    auto table = Titles({"Alpha", "Bravo"});
    table->Next();
    // After Next the cursor is on Bravo, record 2. Both field writes go only to the edit buffer.
    table->Edit();
    table->FieldByName("TITLE").SetAsString("Zulu");
    table->FieldByName("GENRE").SetAsString("Horror");
    EXPECT_EQ(table->FieldByName("TITLE").AsString(), "Zulu");
    // Cancel reloads the row from the file, so Bravo shows its stored title and its Drama genre
    // again.
    table->Cancel();
    EXPECT_EQ(table->State(), DataSetState::Browse);
    EXPECT_EQ(table->FieldByName("TITLE").AsString(), "Bravo");
    EXPECT_EQ(table->FieldByName("GENRE").AsString(), "Drama");
    EXPECT_EQ(FileTitles(), "Alpha,Bravo");
    // The next post of another record does not carry the cancelled values.
    table->First();
    table->Edit();
    table->FieldByName("GENRE").SetAsString("Comedy");
    // Posting Alpha must write only Alpha's own values. The file titles stay the same and Bravo's
    // genre stays Drama, which shows that the cancelled Horror was not carried into a later write.
    table->Post();
    EXPECT_EQ(FileTitles(), "Alpha,Bravo");
    table->Last();
    EXPECT_EQ(table->FieldByName("GENRE").AsString(), "Drama");
}

TEST_F(ProtocolTest, AppendingShowsTheNewRecordAtItsPlaceInTitleOrder) {
    auto table = Titles({"Echo", "Alpha", "Delta", "Charlie"});
    // In title order the rows are Alpha, Charlie, Delta, Echo, so two steps from Alpha reach
    // Delta.
    table->MoveBy(2);
    EXPECT_EQ(table->FieldByName("TITLE").AsString(), "Delta");
    // The new disc goes to the end of the file as record 5, yet the view stands on it in title
    // order between Alpha and Charlie. That is why Prior reaches Alpha.
    AddDisc(*table, "Bravo");
    EXPECT_EQ(table->FieldByName("TITLE").AsString(), "Bravo");
    EXPECT_EQ(table->RecNo(), table->RecordCount());
    EXPECT_EQ(table->RecNo(), 5);
    table->Prior();
    EXPECT_EQ(table->FieldByName("TITLE").AsString(), "Alpha");
    EXPECT_EQ(ViewTitles(*table), "Alpha,Bravo,Charlie,Delta,Echo");
    // Insert goes to the end of the file as well.
    table->Insert();
    table->FieldByName("TITLE").SetAsString("Aardvark");
    table->Post();
    // Insert does not place the record at the cursor in the file: Aardvark becomes record 6 after
    // Bravo.
    EXPECT_EQ(table->RecNo(), 6);
    EXPECT_EQ(FileTitles(), "Echo,Alpha,Delta,Charlie,Bravo,Aardvark");
}

TEST_F(ProtocolTest, DeletedRecordsKeepTheirNumbersAndCount) {
    std::vector<std::string> titles;
    // Ten one-letter titles A to J, kept unindexed so that record numbers and view order are the
    // same.
    for (char c = 'A'; c <= 'J'; ++c) titles.push_back(std::string(1, c));
    auto table = Titles(titles, false);
    table->Go(3);
    // Delete marks the record without removing it. FileTitles shows the mark as a trailing
    // asterisk, and both record 3 and record 7 keep their numbers.
    table->Delete();
    table->Go(7);
    table->Delete();
    EXPECT_EQ(table->RecordCount(), 10);
    EXPECT_EQ(FileTitles(), "A,B,C*,D,E,F,G*,H,I,J");
    table->Go(8);
    EXPECT_EQ(table->RecNo(), 8);
    table->SetHideDeletedRecs(true);
    EXPECT_EQ(ViewTitles(*table), "A,B,D,E,F,H,I,J");
    // Hiding deleted records changes only what the view walks over. The count stays at 10 because
    // the marked records are still in the file.
    EXPECT_EQ(table->RecordCount(), 10);
    table->Go(7);
    // Go reaches record 7 by number even while it is hidden, and RecallRec clears its mark, so G
    // shows in the view again.
    table->RecallRec();
    EXPECT_EQ(ViewTitles(*table), "A,B,D,E,F,G,H,I,J");
}

TEST_F(ProtocolTest, DeletingTheLastVisibleRecordEmptiesTheView) {
    auto table = Titles({"Alpha"});
    table->SetHideDeletedRecs(true);
    // Deleting the only record while deleted records are hidden leaves nothing to show. The cursor
    // is at both ends and the fields read as null, but the marked record still counts as 1.
    table->Delete();
    EXPECT_TRUE(table->Bof());
    EXPECT_TRUE(table->Eof());
    EXPECT_TRUE(table->FieldByName("TITLE").IsNull());
    EXPECT_EQ(table->RecordCount(), 1);
}

TEST_F(ProtocolTest, MissingBookmarksSortLast) {
    auto table = Titles({"Alpha", "Bravo"});
    const dataset::Bookmark first = table->GetBookmark();
    table->Next();
    const dataset::Bookmark second = table->GetBookmark();
    // A default-constructed bookmark points at no record. CompareBookmarks sorts it after every
    // real bookmark and treats two of them as equal.
    const dataset::Bookmark missing;
    EXPECT_EQ(table->CompareBookmarks(first, missing), -1);
    EXPECT_EQ(table->CompareBookmarks(missing, first), 1);
    EXPECT_EQ(table->CompareBookmarks(missing, missing), 0);
    EXPECT_EQ(table->CompareBookmarks(first, second), -1);
    EXPECT_EQ(table->CompareBookmarks(second, first), 1);
    EXPECT_EQ(table->CompareBookmarks(second, second), 0);
    EXPECT_TRUE(table->BookmarkValid(first));
    // A bookmark that was not taken from this table is reported as invalid rather than followed.
    EXPECT_FALSE(table->BookmarkValid(dataset::Bookmark{9, 0, 0, 0}));
    table->GotoBookmark(first);
    EXPECT_EQ(table->FieldByName("TITLE").AsString(), "Alpha");
}

TEST_F(ProtocolTest, RecNoOutOfRangeGoesToTheLastRecord) {
    auto table = Titles({"Charlie", "Alpha", "Bravo"});
    // The table has three records, so 0, 4 and 99 are all out of range. Each one lands on Charlie,
    // the last row in title order, which is record 1 in the file.
    for (int32_t n : {0, 4, 99}) {
        table->First();
        table->SetRecNo(n);
        EXPECT_EQ(table->FieldByName("TITLE").AsString(), "Charlie") << n;
        EXPECT_EQ(table->RecNo(), 1) << n;
    }
    // An in-range number goes to that record in the file: record 3 is Bravo.
    table->SetRecNo(3);
    EXPECT_EQ(table->FieldByName("TITLE").AsString(), "Bravo");
}

TEST_F(ProtocolTest, FindNearBeyondTheLastKeyShowsTheLastRecord) {
    auto table = Titles({"Charlie", "Alpha", "Bravo"});
    // Index keys are upper case, so the search value must be written in upper case too.
    EXPECT_TRUE(table->Find("BRAVO"));
    EXPECT_EQ(table->FieldByName("TITLE").AsString(), "Bravo");
    // FindNear returns false when no key matches exactly and leaves the cursor on the nearest
    // following key. ZULU is past every key, so the cursor ends on Charlie, the last one.
    EXPECT_FALSE(table->FindNear("ZULU"));
    EXPECT_EQ(table->FieldByName("TITLE").AsString(), "Charlie");
    // The key is cut to 100 characters and begins with B then Z. It sorts after BRAVO and before
    // CHARLIE, so the nearest following key is again Charlie.
    EXPECT_FALSE(table->FindNear("B" + std::string(150, 'Z')));
    EXPECT_EQ(table->FieldByName("TITLE").AsString(), "Charlie");
}

TEST_F(ProtocolTest, KeysAreCutToOneHundredCharacters) {
    auto table = Catalogue();
    // A title field of 100 characters, so a stored value can fill a whole key.
    table->DbfFields = {"title, C, 100, 0"};
    table->Open();
    const std::string key(100, 'K');
    table->Append();
    table->FieldByName("TITLE").SetAsString("short");
    table->Post();
    table->Append();
    table->FieldByName("TITLE").SetAsString(key);
    table->Post();
    table->IndexOn("TITLE", dir_.File("long.ndx"));
    // Only the first 100 characters are compared: another tail still finds it.
    EXPECT_TRUE(table->Find(key + "other tail"));
    // Record 2 holds the 100 K characters. The extra tail of the search value lies past the
    // compared length and is ignored.
    EXPECT_EQ(table->RecNo(), 2);
    EXPECT_TRUE(table->FindExact(key + "x"));
}

TEST_F(ProtocolTest, PushAndPopComeBackToTheRecord) {
    auto table = Titles({"Alpha", "Bravo", "Charlie"});
    table->Next();
    // PushRecord saves the current position, Bravo, on a stack, and PopRecord returns to it from
    // wherever Last has moved the cursor.
    table->PushRecord();
    EXPECT_EQ(table->PushedRecordCount(), 1);
    table->Last();
    table->PopRecord();
    EXPECT_EQ(table->PushedRecordCount(), 0);
    EXPECT_EQ(table->FieldByName("TITLE").AsString(), "Bravo");
    table->PushRecord();
    // Close empties the stack, so a push left without its pop does not outlive the open table.
    table->Close();
    EXPECT_EQ(table->PushedRecordCount(), 0);
}

TEST_F(ProtocolTest, LocateAndLookupFindRecordsByValue) {
    auto table = Titles({"Alpha", "Bravo", "Charlie"}, false);
    // The option makes the lower-case "bravo" match the stored Bravo, record 2.
    EXPECT_TRUE(table->Locate("TITLE", {std::string("bravo")}, dataset::LocateCaseInsensitive));
    EXPECT_EQ(table->RecNo(), 2);
    // A failed Locate leaves the cursor where it was.
    EXPECT_FALSE(table->Locate("TITLE", {std::string("Zulu")}, dataset::LocateNone));
    EXPECT_EQ(table->RecNo(), 2);
    table->First();
    // Lookup reads the genre of the Charlie row and leaves the cursor on record 1.
    const dataset::Variant genre = table->Lookup("TITLE", {std::string("Charlie")}, "GENRE");
    ASSERT_TRUE(std::holds_alternative<std::string>(genre));
    EXPECT_EQ(std::get<std::string>(genre), "Drama");
    EXPECT_EQ(table->RecNo(), 1);
    // The table has no index, so FindLast stands on the last record in the file.
    EXPECT_TRUE(table->FindLast());
    EXPECT_EQ(table->FieldByName("TITLE").AsString(), "Charlie");
}

// A table whose locks are refused a number of times.
class StubbornTable : public TTzDbf {
public:
    // The number of lock requests still to refuse.
    int refusals = 0;

protected:
    // Each call counts down. With refusals at 2, the first two calls return false and the third
    // returns true.
    bool TakeLock(LockKind) override { return refusals-- <= 0; }
};

TEST_F(ComponentTest, RefusedLocksAskTheRetryEventsOrAreAnnounced) {
    StubbornTable table;
    table.Name = "reelbook";
    table.SetDbfFileName(dir_.File("reelbook.dbf"));
    table.DbfFields = {"title, C, 50, 0"};
    table.SetExclusive(true);
    table.Open();
    int asked = 0;
    // The handler runs once for each refused lock and asks for another try until it has been
    // called three times. Two refusals then a granted lock leave asked at 2.
    table.OnALockFailedOnInsert = [&](tz::TTzFileDataSet&, bool& retry) { retry = ++asked < 3; };
    table.refusals = 2;
    table.Append();
    table.FieldByName("TITLE").SetAsString("Alpha");
    table.Post();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(FileTitles(), "Alpha");

    // No event: the message names the step and nothing is written.
    table.refusals = 1;
    table.Edit();
    table.FieldByName("TITLE").SetAsString("Bravo");
    table.Post();
    EXPECT_EQ(Windows().messages, std::vector<std::string>{"Lock failed [Post]"});
    EXPECT_EQ(FileTitles(), "Alpha");
    EXPECT_EQ(table.State(), DataSetState::Browse);
}

}  // namespace
