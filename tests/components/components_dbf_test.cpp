// The disk table component: file names, creating and opening, the field
// list, the command methods and the field conversions.
#include <gtest/gtest.h>

#include <cstring>

#include "component_fixture.h"
#include "dbf4.h"

namespace {

using tz::TTzDbf;
using xbtest::ComponentTest;
using xbtest::Windows;

// SetDbfFileName trims surrounding blanks and appends .DBF in capitals only when the last path
// segment has no dot. "dir.d/table" still gains it because its dot is in the folder, "data." keeps
// its bare dot, and an empty name stays empty rather than turning into ".DBF".
TEST(DbfFileNameTest, TrimsAndAddsTheExtension) {
    struct Case {
        const char* given;
        const char* expected;
    } cases[] = {
        {"  reelbook  ", "reelbook.DBF"},   {"reelbook.dbf", "reelbook.dbf"}, {"data.", "data."},
        {" notes.txt ", "notes.txt"},       {"dir.d/table", "dir.d/table.DBF"}, {"", ""},
    };
    // A fresh table for each case, so no name carries over from the case before.
    for (const Case& c : cases) {
        TTzDbf table;
        table.SetDbfFileName(c.given);
        EXPECT_EQ(table.DbfFileName(), c.expected) << "'" << c.given << "'";
    }
}

// An entry must split into exactly four parts, and blanks and tabs around each part are dropped.
TEST(FieldDefTest, ParsesEntriesWithExactlyThreeCommas) {
    tz::TFieldDefinition def;
    ASSERT_TRUE(tz::ParseFieldDef("\t title ,C, 50 , 0 ", def));
    EXPECT_EQ(def.name, "title");
    EXPECT_EQ(def.type, 'C');
    EXPECT_EQ(def.width, 50);
    EXPECT_EQ(def.decimals, 0);
    // The name is cut to ten characters ("averyveryverylongname" gives "averyveryv"), and only the
    // first letter of the type counts ("Numeric" gives 'N').
    ASSERT_TRUE(tz::ParseFieldDef("averyveryverylongname, Numeric, 7, 2", def));
    EXPECT_EQ(def.name, "averyveryv");
    EXPECT_EQ(def.type, 'N');
    // Two commas and four commas are both refused.
    EXPECT_FALSE(tz::ParseFieldDef("title, C, 50", def));
    EXPECT_FALSE(tz::ParseFieldDef("title, C, 50, 0, 1", def));
}

// Traced from the cases, decimals may reach at most width minus two: 10,9 becomes 10,8, 5,5
// becomes 5,3, and 1,1 drops to 0. A numeric width is capped at 20 before that rule, so 22,95
// becomes 20,18. Character width is capped at 254, B turns into M, and the unknown Z into C.
TEST(FieldDefTest, CorrectsImpossibleDefinitions) {
    struct Case {
        const char* entry;
        const char* corrected;   // name,type,width,decimals; "" when unchanged
    } cases[] = {
        {"amount, N, 10, 9", "amount,N,10,8"}, {"code, C, 255, 0", "code,C,254,0"},
        {"pic, B, 10, 0", "pic,M,10,0"},       {"x, Z, 5, 0", "x,C,5,0"},
        {"big, N, 25, 0", "big,N,20,0"},       {"tiny, N, 1, 1", "tiny,N,1,0"},
        {"wide, N, 22, 95", "wide,N,20,18"}, {"f, F, 5, 5", "f,F,5,3"},
        {"ok, N, 10, 2", ""},                  {"d, D, 8, 0", ""},
    };
    for (const Case& c : cases) {
        tz::TFieldDefinition def;
        ASSERT_TRUE(tz::ParseFieldDef(c.entry, def));
        std::string message;
        // "t" is only the table name for the message; the return value says whether any part of
        // the definition was changed.
        const bool changed = tz::CorrectFieldDef("t", def, &message);
        const std::string got = def.name + "," + def.type + "," + std::to_string(def.width) + "," +
                                std::to_string(def.decimals);
        // An empty expected string means the definition must come back unchanged.
        EXPECT_EQ(changed, std::strlen(c.corrected) > 0) << c.entry;
        if (changed) {
            EXPECT_EQ(got, c.corrected) << c.entry;
        }
    }
}

// A missing file is created from DbfFields on Open and left empty. On an empty table Bof and Eof
// are both true, and fields read as null and as empty text.
TEST_F(ComponentTest, OpeningAMissingTableCreatesItEmpty) {
    auto table = Catalogue();
    table->Open();
    ASSERT_TRUE(table->Active());
    EXPECT_TRUE(xb::FileExists(dir_.File("reelbook.dbf")));
    EXPECT_TRUE(table->Bof());
    EXPECT_TRUE(table->Eof());
    EXPECT_EQ(table->RecordCount(), 0);
    EXPECT_EQ(table->RecCount(), 0);
    EXPECT_TRUE(table->FieldByName("TITLE").IsNull());
    EXPECT_EQ(table->FieldByName("TITLE").AsString(), "");
    // The current field list is given back in the same "name, T, w, d" form as the entries.
    EXPECT_EQ(table->GetCurrentFieldList(),
              (std::vector<std::string>{"title, C, 50, 0", "genre, C, 30, 0", "location, C, 12, 0"}));
    EXPECT_EQ(table->Alias(), "REELBOOK");
    EXPECT_EQ(table->NumberOfDbfFields(), 3);
    // A non-zero area means the open table holds an engine work area; 0 stands for none, as the
    // failed creation below shows.
    EXPECT_NE(table->CurrentArea(), 0);
    EXPECT_TRUE(Windows().messages.empty());
}

// A malformed entry makes Open throw before any file is written, and leaves the component without
// an area.
TEST_F(ComponentTest, AnEntryWithTwoCommasStopsTheCreation) {
    auto table = Catalogue("broken.dbf", "broken");
    table->DbfFields = {"title, C, 50, 0", "genre, C, 30"};
    EXPECT_THROW(table->Open(), tz::ETzDataSetError);
    EXPECT_FALSE(table->Active());
    EXPECT_FALSE(xb::FileExists(dir_.File("broken.dbf")));
    // The failure is announced once, with the full path in quotes, even though Open throws as
    // well.
    ASSERT_EQ(Windows().messages.size(), 1u);
    EXPECT_EQ(Windows().messages[0], "Could not create \"" + dir_.File("broken.dbf") + "\"");
    EXPECT_EQ(xb::ErrorCode(), 2);
    EXPECT_EQ(table->CurrentArea(), 0);
    // No area is left holding anything.
    for (int n = 1; n <= xb::kUserAreas; ++n) EXPECT_EQ(xb::Engine().areas[n], nullptr);
}

// No extension is given, so the name gains .DBF. Both impossible definitions are corrected and
// announced. The X entry produces no message and does not appear in the field list.
TEST_F(ComponentTest, CorrectedDefinitionsAreUsedAndAnnounced) {
    TTzDbf table;
    table.Name = "ledger";
    table.SetDbfFileName(dir_.File("ledger"));
    table.DbfFields = {"amount, N, 10, 9", "code, C, 255, 0", "skip, X, 1, 0"};
    table.Open();
    ASSERT_TRUE(table.Active());
    EXPECT_EQ(table.DbfFileName(), dir_.File("ledger.DBF"));
    // Each message names the component and gives both definitions without blanks.
    EXPECT_EQ(Windows().messages,
              (std::vector<std::string>{
                  "Invalid field definition for ledger: amount,N,10,9. Will use corrected definition: amount,N,10,8",
                  "Invalid field definition for ledger: code,C,255,0. Will use corrected definition: code,C,254,0"}));
    // The table is created from the corrected values, not from the entries.
    EXPECT_EQ(table.GetCurrentFieldList(), (std::vector<std::string>{"amount, N, 10, 8", "code, C, 254, 0"}));
}

// With message mode 1 the correction still lets the table open, but no message window is recorded.
TEST_F(ComponentTest, MessagesAppearOnlyInMessageModeTwo) {
    xb::SetMessageMode(1);
    TTzDbf table;
    table.SetDbfFileName(dir_.File("ledger"));
    table.DbfFields = {"amount, N, 10, 9"};
    table.Open();
    EXPECT_TRUE(table.Active());
    EXPECT_TRUE(Windows().messages.empty());
}

// Records are Delta, Alpha, Charlie, Bravo in that physical order.
TEST_F(ComponentTest, RecCountCountsEveryRecordWhateverTheOrder) {
    auto table = Catalogue();
    table->Open();
    for (const char* title : {"Delta", "Alpha", "Charlie", "Bravo"}) AddDisc(*table, title);
    // The new index becomes order 1 at once.
    table->IndexOn("UPPER(TITLE)", dir_.File("title.ndx"));
    EXPECT_EQ(table->CurrentOrder(), 1);
    // Go takes a physical record number whatever the order, so record 2 is Alpha, and that is the
    // one deleted.
    table->Go(2);
    table->DeleteRec();
    // Hiding deleted records changes only what the view walks. Both counts stay at 4, and the
    // title order skips Alpha.
    table->SetHideDeletedRecs(true);
    EXPECT_EQ(table->RecCount(), 4);
    EXPECT_EQ(table->RecordCount(), 4);
    EXPECT_EQ(ViewTitles(*table), "Bravo,Charlie,Delta");
    // Zap returns true and leaves an empty table, positioned at both Bof and Eof.
    EXPECT_TRUE(table->Zap());
    EXPECT_EQ(table->RecCount(), 0);
    EXPECT_TRUE(table->Bof() && table->Eof());
}

// GetCField pads to the field width: 5 letters plus 45 blanks for the 50-wide title, and 3 plus 9
// for location. AsString gives the text trimmed.
TEST_F(ComponentTest, GetCFieldPadsToTheFieldSize) {
    auto table = Catalogue();
    table->Open();
    AddDisc(*table, "Alien", "SciFi", "B07");
    EXPECT_EQ(table->GetCField("title"), "Alien" + std::string(45, ' '));
    EXPECT_EQ(table->GetCField("location"), "B07" + std::string(9, ' '));
    // GetDField on this character field returns ten characters, here Alien followed by five
    // blanks.
    EXPECT_EQ(table->GetDField("title"), "Alien     ");
    EXPECT_EQ(table->FieldByName("TITLE").AsString(), "Alien");
    // An unknown field name throws the dataset's error rather than returning empty text.
    EXPECT_THROW(table->GetCField("director"), dataset::EDatabaseError);
}

// SetCField moves the view into Edit and writes the work record only. The file changes at Post,
// AppendRec or ReplaceRec.
TEST_F(ComponentTest, SetCFieldEditsTheViewAndReachesTheFileOnlyAtPost) {
    auto table = Catalogue();
    table->Open();
    AddDisc(*table, "Alien");
    ASSERT_EQ(table->State(), dataset::DataSetState::Browse);
    table->SetCField("title", "Heat");
    EXPECT_EQ(table->State(), dataset::DataSetState::Edit);
    // In the work record at once, with its own length.
    const uint8_t* work = table->FieldAddress(1);
    ASSERT_NE(work, nullptr);
    // The work record holds the text with a leading length byte, 4 for "Heat".
    EXPECT_EQ(work[0], 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(work + 1), 4), "Heat");
    // The bytes are read straight from the file because the component holds it exclusively. The
    // file still has the old title.
    EXPECT_EQ(FileTitles(), "Alien");
    table->Post();
    EXPECT_EQ(table->State(), dataset::DataSetState::Browse);
    EXPECT_EQ(FileTitles(), "Heat");

    // AppendRec takes what the fields wrote into the work record.
    table->SetCField("title", "Ran");
    // AppendRec stores the pending work record as a new record at the end, so it becomes record 2.
    table->AppendRec();
    EXPECT_EQ(table->State(), dataset::DataSetState::Browse);
    EXPECT_EQ(FileTitles(), "Heat,Ran");
    EXPECT_EQ(table->RecNo(), 2);
    EXPECT_EQ(table->FieldByName("TITLE").AsString(), "Ran");

    table->Go(1);
    table->SetCField("title", "Heat 2");
    // ReplaceRec writes the pending edit over the current record 1.
    table->ReplaceRec();
    EXPECT_EQ(FileTitles(), "Heat 2,Ran");
}

// Out-of-range numbers only set the engine's error code. The view keeps record 2 and its field
// values.
TEST_F(ComponentTest, GoOutOfRangeIsTheEnginesErrorAndTheViewStays) {
    auto table = Catalogue();
    table->Open();
    for (const char* title : {"A", "B", "C"}) AddDisc(*table, title);
    table->Go(2);
    // 0 and -1 lie below the first record, and 4 is one past the last of three.
    for (int32_t n : {0, 4, -1}) {
        table->Go(n);
        EXPECT_NE(xb::ErrorCode(), 0) << n;
        EXPECT_EQ(table->RecNo(), 2);
        EXPECT_EQ(table->FieldByName("TITLE").AsString(), "B");
    }
}

TEST_F(ComponentTest, EveryCommandLeavesTheViewInBrowseState) {
    auto table = Catalogue();
    table->Open();
    for (const char* title : {"A", "B", "C"}) AddDisc(*table, title);
    table->IndexOn("UPPER(TITLE)", dir_.File("title.ndx"));
    // The entries run in order on one table. DeleteRec removes B at record 2, and RecallRec brings
    // it back before Pack, so Pack finds nothing to remove. Go(3) is physical and shows C even
    // under the title order.
    struct Command {
        const char* name;
        std::function<void(TTzDbf&)> run;
        const char* title;   // the view's title afterwards
    } commands[] = {
        {"Go", [](TTzDbf& t) { t.Go(3); }, "C"},
        {"Skip 0", [](TTzDbf& t) { t.Skip(0); }, "B"},
        {"AppendBlank", [](TTzDbf& t) { t.AppendBlank(); }, ""},
        {"ReplaceRec", [](TTzDbf& t) { t.ReplaceRec(); }, "X"},
        {"DeleteRec", [](TTzDbf& t) { t.DeleteRec(); }, "B"},
        {"RecallRec", [](TTzDbf& t) { t.RecallRec(); }, "B"},
        {"SetOrderTo", [](TTzDbf& t) { t.SetOrderTo(1); }, "B"},
        {"Find", [](TTzDbf& t) { t.Find("A"); }, "A"},
        {"Pack", [](TTzDbf& t) { t.Pack(); }, "A"},
    };
    // Each round starts at record 2 with an unposted X. The title afterwards shows whether a
    // command stored the pending edit or dropped it; only ReplaceRec stores it.
    for (const Command& c : commands) {
        table->Go(2);
        table->SetCField("title", "X");
        ASSERT_EQ(table->State(), dataset::DataSetState::Edit) << c.name;
        c.run(*table);
        EXPECT_EQ(xb::ErrorCode(), 0) << c.name;
        EXPECT_EQ(table->State(), dataset::DataSetState::Browse) << c.name;
        EXPECT_EQ(table->FieldByName("TITLE").AsString(), c.title) << c.name;
        // Puts B back at record 2 so the later commands find the same record.
        if (std::string(c.name) == "ReplaceRec") {
            table->SetCField("title", "B");
            table->ReplaceRec();
        }
        // The blank record is deleted and packed away again, so the table is back to A, B and C
        // for the next command.
        if (std::string(c.name) == "AppendBlank") {
            table->DeleteRec();
            table->Pack();
        }
    }
}

// On a closed table a command sets 1103, and the message names the component and the method.
TEST_F(ComponentTest, CommandsOnAClosedTableReportDatabaseNotOpen) {
    auto table = Catalogue();
    table->Go(1);
    EXPECT_EQ(xb::ErrorCode(), 1103);
    EXPECT_EQ(xb::LastMessage(), "Database is not open [reelbook.Go]");
    // RecCount gives 0 here, and the code still reads 1103 afterwards.
    EXPECT_EQ(table->RecCount(), 0);
    EXPECT_EQ(xb::ErrorCode(), 1103);
}

// Each component works in its own area even when the engine's selected area is elsewhere, so the
// interleaved appends land in the right tables.
TEST_F(ComponentTest, TwoComponentsKeepTheirOwnAreas) {
    auto first = Catalogue("one.dbf", "one");
    auto second = Catalogue("two.dbf", "two");
    first->Open();
    second->Open();
    ASSERT_NE(first->CurrentArea(), second->CurrentArea());
    AddDisc(*first, "First");
    AddDisc(*second, "Second");
    AddDisc(*first, "Third");
    EXPECT_EQ(ViewTitles(*first), "First,Third");
    EXPECT_EQ(ViewTitles(*second), "Second");
    // Somebody else selected another area meanwhile.
    xb::Select(20);
    EXPECT_EQ(first->RecCount(), 2);
    first.reset();   // closes its area
    // The first component held area 1, and destroying it frees that area while the second table
    // stays usable.
    EXPECT_EQ(xb::Engine().areas[1], nullptr);
    EXPECT_EQ(second->RecCount(), 1);
}

// N with decimals maps to a float field, N without decimals to an integer field, and D to a date
// field. Size is the field width.
TEST_F(ComponentTest, DatesNumbersAndLogicalsGoBothWays) {
    TTzDbf table;
    table.Name = "kinds";
    table.SetDbfFileName(dir_.File("kinds.dbf"));
    table.DbfFields = {"born, D, 8, 0", "price, N, 10, 2", "count, N, 5, 0", "seen, L, 1, 0"};
    table.SetExclusive(true);
    table.Open();
    EXPECT_EQ(table.FieldByName("PRICE").DataType(), dataset::FieldType::Float);
    EXPECT_NE(dynamic_cast<tz::TTzFloatField*>(&table.FieldByName("PRICE")), nullptr);
    EXPECT_NE(dynamic_cast<tz::TTzIntegerField*>(&table.FieldByName("COUNT")), nullptr);
    EXPECT_NE(dynamic_cast<tz::TTzDateField*>(&table.FieldByName("BORN")), nullptr);
    EXPECT_EQ(table.FieldByName("COUNT").Size(), 5);

    table.Append();
    table.FieldByName("BORN").SetText("07/04/40");        // two-digit year: the century rule
    table.FieldByName("PRICE").SetAsFloat(12.3456);
    table.FieldByName("COUNT").SetAsInteger(42);
    table.FieldByName("SEEN").SetAsBoolean(true);
    table.Post();
    table.Append();
    // 1940 stays 1940 although the two-digit year 40 reads as 2040.
    table.FieldByName("BORN").SetAsDateTime(double(xb::JulianFromYmd(1940, 7, 4) - xb::JulianFromYmd(1899, 12, 30)));
    table.Post();

    // Reading through the engine's own calls needs the component's area selected first.
    xb::Select(table.CurrentArea());
    xb::GO(1);
    EXPECT_EQ(xb::Dtos(xb::FieldText(1)), "20400704");
    // 12.3456 in an N,10,2 field is stored rounded to 12.35 and aligned right, hence TrimLeft.
    EXPECT_EQ(xb::TrimLeft(xb::FieldText(2)), "12.35");
    EXPECT_EQ(xb::TrimLeft(xb::FieldText(3)), "42");
    xb::GO(2);
    table.Go(2);
    const uint8_t* raw = xb::CurrentArea()->rawRecord;
    // Byte 0 of the raw record is the deletion mark, and BORN is the first field, so the date
    // starts at byte 1.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw + 1), 8), "19400704");

    table.Go(1);
    // The typed getters read the stored, rounded value back.
    EXPECT_DOUBLE_EQ(table.GetRealField("price"), 12.35);
    EXPECT_EQ(table.GetLongField("count"), 42);
    EXPECT_TRUE(table.GetLField("seen"));
    // GetField gives the text as stored, with the count padded to width 5. The date is given with
    // a four-digit year.
    EXPECT_EQ(table.GetField("seen"), "T");
    EXPECT_EQ(table.GetField("count"), "   42");
    EXPECT_EQ(table.GetField("born"), "07/04/2040");

    // Setting the blank picture clears a date; a text that is no date at
    // all is refused.
    table.SetDField("born", "  /  /  ");
    EXPECT_TRUE(table.FieldByName("BORN").IsNull());
    EXPECT_THROW(table.FieldByName("BORN").SetText("someday"), tz::ETzDataSetError);
    table.Post();
    EXPECT_EQ(table.GetField("born"), xb::BlankDate());
    EXPECT_TRUE(Windows().messages.empty());

    // A date beyond the engine's calendar is announced and stored blank.
    table.Edit();
    table.FieldByName("BORN").SetAsDateTime(3000000.0);
    // The window appears as soon as the field is set, before Post.
    EXPECT_EQ(Windows().messages, std::vector<std::string>{"        Invalid date       "});
    table.Post();
    EXPECT_TRUE(table.FieldByName("BORN").IsNull());
}

// CreateAndOpen parses the clause after the file name. EXCLUSIVE sets Exclusive and does not
// become part of DbfFileName.
TEST_F(ComponentTest, CreateAndOpenTakesTheClause) {
    {
        // The inner scope destroys this component, so its exclusive hold ends before the reopen.
        auto made = Catalogue();
        made->Open();
        AddDisc(*made, "Alien");
    }
    auto table = TTzDbf::CreateAndOpen(dir_.File("reelbook.dbf") + " EXCLUSIVE", "rb");
    ASSERT_TRUE(table->Active());
    EXPECT_TRUE(table->Exclusive());
    EXPECT_EQ(table->DbfFileName(), dir_.File("reelbook.dbf"));
    EXPECT_EQ(table->FieldByName("TITLE").AsString(), "Alien");
    EXPECT_FALSE(table->LUpdate().empty());
}

// Before Open, DirectOpenClose only reports that the dataset must be active.
TEST_F(ComponentTest, DirectOpenCloseLetsGoOfTheFileAndComesBack) {
    auto table = Catalogue();
    table->DirectOpenClose(true);
    EXPECT_EQ(xb::ErrorCode(), 1103);
    EXPECT_EQ(xb::LastMessage(), "DataSet must be active. reelbook");
    table->Open();
    for (const char* title : {"A", "B", "C"}) AddDisc(*table, title);
    table->Go(2);
    // Closing lets go of the file. Commands then fail with 1103 until DirectOpenClose(true)
    // reopens it at the same record, 2, with B.
    table->DirectOpenClose(false);
    EXPECT_EQ(FileTitles(), "A,B,C");
    table->Go(1);
    EXPECT_EQ(xb::ErrorCode(), 1103);
    table->DirectOpenClose(true);
    EXPECT_EQ(xb::ErrorCode(), 0);
    EXPECT_EQ(table->RecNo(), 2);
    EXPECT_EQ(table->FieldByName("TITLE").AsString(), "B");
}

}  // namespace
