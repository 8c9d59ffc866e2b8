// Opening, moving, the window of record buffers, resynchronising, record
// numbers, bookmarks and search.
#include "mem_dataset.h"

using namespace dstest;

namespace {

int Qty(TDataSet& ds) { return ds.FieldByName("QTY").AsInteger(); }

struct Attached {
    explicit Attached(TDataSet& ds, int rows = 1) {
        source.SetDataSet(&ds);
        link.SetBufferCount(rows);
        link.SetDataSource(&source);
    }
    TDataSource source;
    TLogLink link;
};

}  // namespace

TEST(DataSetOpen, OpenAndCloseWithEventsStatesAndDefaultFields) {
    std::vector<std::string> log;   // outlives the dataset, which closes when destroyed
    auto ds = MakeNumbers(3);
    LogEvents(*ds, log);
    Attached view(*ds);
    EXPECT_FALSE(ds->Active());
    EXPECT_EQ(ds->State(), DataSetState::Inactive);
    EXPECT_FALSE(view.link.Active());

    ds->Open();
    EXPECT_TRUE(ds->Active());
    EXPECT_EQ(ds->State(), DataSetState::Browse);
    EXPECT_EQ(log, (std::vector<std::string>{"BeforeOpen", "AfterOpen", "AfterScroll"}));
    EXPECT_TRUE(view.link.Active());
    EXPECT_EQ(view.source.State(), DataSetState::Browse);
    ASSERT_EQ(ds->FieldCount(), 2);
    EXPECT_EQ(ds->Fields()[0].FieldName, "NAME");
    EXPECT_EQ(ds->Fields()[0].Size(), 10);
    EXPECT_EQ(ds->Fields()[1].FieldNo(), 2);
    EXPECT_EQ(ds->FieldByName("name").AsString(), "row1");   // names are found in any case
    EXPECT_TRUE(ds->Bof());
    EXPECT_FALSE(ds->Eof());
    EXPECT_EQ(ds->RecordCount(), 3);

    log.clear();
    ds->Close();
    EXPECT_EQ(log, (std::vector<std::string>{"BeforeClose", "AfterClose"}));
    EXPECT_FALSE(ds->Active());
    EXPECT_FALSE(view.link.Active());
    EXPECT_EQ(ds->FieldCount(), 0);   // default fields go with the close
    EXPECT_THROW(ds->Next(), EDatabaseError);

    // Declared fields stay; a declared field the table lacks fails the open.
    ds->AddField(std::make_unique<TIntegerField>()).FieldName = "QTY";
    ds->Open();
    EXPECT_EQ(ds->FieldCount(), 1);
    EXPECT_EQ(Qty(*ds), 1);
    ds->Close();
    EXPECT_EQ(ds->FieldCount(), 1);
    ds->AddField(std::make_unique<TStringField>(5)).FieldName = "MISSING";
    EXPECT_THROW(ds->Open(), EDatabaseError);
    EXPECT_FALSE(ds->Active());
    auto again = std::make_unique<TIntegerField>();
    again->FieldName = "qty";
    EXPECT_THROW(ds->AddField(std::move(again)), EDatabaseError);   // a name is unique in any case
}

TEST(DataSetMove, FirstLastNextPriorMoveByWithBofAndEof) {
    auto ds = MakeNumbers(5);
    ds->Open();
    struct Step {
        const char* what;
        int distance;       // 0: First, 99: Last
        int moved;
        int qty;
        bool bof, eof;
    };
    const Step steps[] = {
        {"next", 1, 1, 2, false, false},  {"moveby 2", 2, 2, 4, false, false},
        {"moveby 5", 5, 1, 5, false, true}, {"next at eof", 1, 0, 5, false, true},
        {"prior", -1, -1, 4, false, false}, {"moveby -9", -9, -3, 1, true, false},
        {"prior at bof", -1, 0, 1, true, false}, {"last", 99, 0, 5, false, true},
        {"first", 0, 0, 1, true, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.distance == 0)
            ds->First();
        else if (s.distance == 99)
            ds->Last();
        else
            EXPECT_EQ(ds->MoveBy(s.distance), s.moved);
        EXPECT_EQ(Qty(*ds), s.qty);
        EXPECT_EQ(ds->Bof(), s.bof);
        EXPECT_EQ(ds->Eof(), s.eof);
    }
    // Walking to the end visits every row once.
    std::vector<int> seen;
    for (ds->First(); !ds->Eof(); ds->Next()) seen.push_back(Qty(*ds));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
    seen.clear();
    for (ds->Last(); !ds->Bof(); ds->Prior()) seen.push_back(Qty(*ds));
    EXPECT_EQ(seen, (std::vector<int>{5, 4, 3, 2, 1}));
}

TEST(DataSetMove, EmptyDataSetStandsAtBothEndsWithoutValues) {
    std::vector<std::string> log;
    auto ds = MakeNumbers(0);
    LogEvents(*ds, log);
    ds->Open();
    EXPECT_EQ(log, (std::vector<std::string>{"BeforeOpen", "AfterOpen"}));   // no row, no AfterScroll
    EXPECT_TRUE(ds->Bof());
    EXPECT_TRUE(ds->Eof());
    EXPECT_TRUE(ds->IsEmpty());
    EXPECT_EQ(ds->RecordCount(), 0);
    for (auto move : {&TDataSet::First, &TDataSet::Last, &TDataSet::Next, &TDataSet::Prior}) {
        (ds.get()->*move)();
        EXPECT_TRUE(ds->Bof() && ds->Eof());
        for (const auto& field : ds->Fields()) {
            EXPECT_TRUE(field->IsNull());
            EXPECT_EQ(field->AsString(), "");
        }
    }
    EXPECT_EQ(ds->FieldByName("QTY").AsInteger(), 0);
    EXPECT_TRUE(ds->GetBookmark().empty());
    EXPECT_THROW(ds->Delete(), EDatabaseError);
}

TEST(DataSetWindow, LinkOfFiveRowsFillsAndScrolls) {
    auto ds = MakeNumbers(12);
    Attached grid(*ds, 5);
    ds->Open();
    EXPECT_EQ(ds->BufferCount(), 5);
    EXPECT_EQ(grid.link.RecordCount(), 5);
    EXPECT_EQ(LinkRows(grid.link, *ds), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(grid.link.ActiveRecord(), 0);

    grid.link.Scrolls.clear();
    ds->MoveBy(4);   // inside the window: no fetch, the grid does not scroll
    EXPECT_EQ(grid.link.ActiveRecord(), 4);
    EXPECT_EQ(grid.link.Scrolls, (std::vector<int>{0}));

    const int fetches = ds->Fetches;
    ds->Next();   // one row past the bottom: one fetch, one row of scrolling
    EXPECT_EQ(ds->Fetches - fetches, 1);
    EXPECT_EQ(LinkRows(grid.link, *ds), (std::vector<int>{2, 3, 4, 5, 6}));
    EXPECT_EQ(grid.link.ActiveRecord(), 4);
    ds->MoveBy(3);
    EXPECT_EQ(LinkRows(grid.link, *ds), (std::vector<int>{5, 6, 7, 8, 9}));
    ds->MoveBy(-4);   // to the top row
    EXPECT_EQ(grid.link.ActiveRecord(), 0);
    ds->MoveBy(-2);   // two rows above the window
    EXPECT_EQ(LinkRows(grid.link, *ds), (std::vector<int>{3, 4, 5, 6, 7}));
    EXPECT_EQ(grid.link.Scrolls, (std::vector<int>{0, 1, 3, 0, -2}));
    EXPECT_EQ(Qty(*ds), 3);

    ds->Last();
    EXPECT_EQ(LinkRows(grid.link, *ds), (std::vector<int>{8, 9, 10, 11, 12}));
    EXPECT_EQ(grid.link.ActiveRecord(), 4);
    EXPECT_EQ(grid.link.Log.back(), "changed");

    // A click on the second row moves the dataset there.
    grid.link.SetActiveRecord(1);
    EXPECT_EQ(Qty(*ds), 9);
    EXPECT_EQ(grid.link.ActiveRecord(), 1);
    grid.link.SetActiveRecord(7);   // no such row: nothing happens
    EXPECT_EQ(Qty(*ds), 9);

    // A short table fills only part of the window.
    auto small = MakeNumbers(3);
    Attached grid2(*small, 5);
    small->Open();
    EXPECT_EQ(grid2.link.RecordCount(), 3);
    small->Last();
    EXPECT_EQ(LinkRows(grid2.link, *small), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(grid2.link.ActiveRecord(), 2);
}

TEST(DataSetWindow, LinksOfDifferentSizesAndResizing) {
    auto ds = MakeNumbers(20);
    Attached grid(*ds, 4);
    Attached edit(*ds, 1);
    ds->Open();
    EXPECT_EQ(ds->BufferCount(), 4);
    ds->MoveBy(6);   // row 7
    EXPECT_EQ(edit.link.ActiveRecord(), 0);
    EXPECT_EQ(edit.link.RecordCount(), 1);
    EXPECT_EQ(LinkRows(grid.link, *ds), (std::vector<int>{4, 5, 6, 7}));

    grid.link.SetBufferCount(8);   // the grid grows: the window fills around the row
    EXPECT_EQ(ds->BufferCount(), 8);
    EXPECT_EQ(Qty(*ds), 7);
    EXPECT_EQ(LinkRows(grid.link, *ds), (std::vector<int>{4, 5, 6, 7, 8, 9, 10, 11}));

    ds->MoveBy(4);   // row 11, the last of the window
    grid.link.SetBufferCount(2);   // shrinks: the active row stays inside
    EXPECT_EQ(ds->BufferCount(), 2);
    EXPECT_EQ(Qty(*ds), 11);
    EXPECT_EQ(LinkRows(grid.link, *ds), (std::vector<int>{10, 11}));
    ds->Next();
    EXPECT_EQ(LinkRows(grid.link, *ds), (std::vector<int>{11, 12}));

    grid.link.SetDataSource(nullptr);   // only the edit link is left
    EXPECT_EQ(ds->BufferCount(), 1);
    EXPECT_EQ(Qty(*ds), 12);
    EXPECT_FALSE(grid.link.Active());
}

TEST(DataSetWindow, ResyncExactAndCentred) {
    auto ds = MakeNumbers(20);
    Attached grid(*ds, 5);
    ds->Open();
    ds->MoveBy(3);   // row 4 on the fourth line
    EXPECT_EQ(grid.link.ActiveRecord(), 3);

    // Without options the active line is kept and the rows around the
    // cursor's record refilled: the cursor stands on row 5, the last fetched.
    ds->Resync(ResyncNone);
    EXPECT_EQ(LinkRows(grid.link, *ds), (std::vector<int>{2, 3, 4, 5, 6}));
    EXPECT_EQ(Qty(*ds), 5);
    // With the cursor brought to the active row first, nothing moves.
    ds->MoveBy(-2);
    ds->UpdateCursorPos();
    ds->Resync(ResyncNone);
    EXPECT_EQ(LinkRows(grid.link, *ds), (std::vector<int>{2, 3, 4, 5, 6}));
    EXPECT_EQ(Qty(*ds), 3);
    EXPECT_EQ(grid.link.ActiveRecord(), 1);

    // The cursor below moved to row 10 by itself: exact + centred puts it in
    // the middle of the window.
    Bookmark ten;
    {
        ds->MoveBy(7);
        ten = ds->GetBookmark();
        ds->First();
    }
    ds->GotoBookmark(ten);
    EXPECT_EQ(Qty(*ds), 10);
    EXPECT_EQ(grid.link.ActiveRecord(), 2);
    EXPECT_EQ(LinkRows(grid.link, *ds), (std::vector<int>{8, 9, 10, 11, 12}));

    // Centred near the end: the window fills upwards.
    ds->SetRecNo(19);
    EXPECT_EQ(Qty(*ds), 19);
    EXPECT_EQ(LinkRows(grid.link, *ds), (std::vector<int>{16, 17, 18, 19, 20}));
    EXPECT_EQ(grid.link.ActiveRecord(), 3);
    EXPECT_EQ(ds->RecNo(), 19);
    ds->SetRecNo(1);
    EXPECT_EQ(Qty(*ds), 1);
    EXPECT_EQ(grid.link.ActiveRecord(), 0);
    ds->SetRecNo(0);   // out of range: clamped by this dataset to the first row
    EXPECT_EQ(ds->RecNo(), 1);
    ds->SetRecNo(99);
    EXPECT_EQ(ds->RecNo(), 20);
}

TEST(DataSetWindow, ResyncExactFailsWhenTheCursorIsOffTheRows) {
    auto ds = MakeNumbers(3);
    ds->Open();
    Bookmark missing{0x7f, 0, 0, 0};
    EXPECT_THROW(ds->GotoBookmark(missing), EDatabaseError);
    EXPECT_THROW(ds->GotoBookmark(Bookmark{1, 2}), EDatabaseError);   // wrong size
    // The window was left as it was and the next move finds its way again.
    ds->First();
    EXPECT_EQ(Qty(*ds), 1);
    ds->Next();
    EXPECT_EQ(Qty(*ds), 2);
}

TEST(DataSetBookmarks, GetGoToCompareAndValidity) {
    auto ds = MakeNumbers(6);
    ds->Open();
    ds->MoveBy(2);
    Bookmark three = ds->GetBookmark();
    ASSERT_EQ(three.size(), 4u);
    ds->Last();
    Bookmark six = ds->GetBookmark();
    ds->GotoBookmark(three);
    EXPECT_EQ(Qty(*ds), 3);
    EXPECT_FALSE(ds->Bof());
    EXPECT_FALSE(ds->Eof());
    ds->GotoBookmark(Bookmark{});   // a missing bookmark: stays
    EXPECT_EQ(Qty(*ds), 3);

    EXPECT_EQ(ds->CompareBookmarks(three, six), -1);
    EXPECT_EQ(ds->CompareBookmarks(six, three), 1);
    EXPECT_EQ(ds->CompareBookmarks(three, three), 0);
    // A missing bookmark sorts last.
    EXPECT_EQ(ds->CompareBookmarks(three, Bookmark{}), -1);
    EXPECT_EQ(ds->CompareBookmarks(Bookmark{}, three), 1);
    EXPECT_EQ(ds->CompareBookmarks(Bookmark{}, Bookmark{}), 0);

    EXPECT_TRUE(ds->BookmarkValid(three));
    ds->GotoBookmark(three);
    ds->Delete();
    EXPECT_FALSE(ds->BookmarkValid(three));
    EXPECT_EQ(Qty(*ds), 4);   // the row after the deleted one
}

TEST(DataSetSearch, LocateAndLookup) {
    std::vector<std::string> log;
    auto ds = MakeNumbers(30);
    Attached grid(*ds, 5);
    ds->Open();
    LogEvents(*ds, log);
    ds->MoveBy(2);
    log.clear();

    EXPECT_TRUE(ds->Locate("NAME", {std::string("row17")}, LocateNone));
    EXPECT_EQ(Qty(*ds), 17);
    EXPECT_EQ(grid.link.ActiveRecord(), 2);   // centred
    EXPECT_EQ(log, (std::vector<std::string>{"BeforeScroll", "AfterScroll"}));

    struct Case {
        std::string fields;
        std::vector<Variant> values;
        unsigned options;
        int qty;   // 0: not found
    };
    const Case cases[] = {
        {"NAME", {std::string("ROW5")}, LocateNone, 0},
        {"NAME", {std::string("ROW5")}, LocateCaseInsensitive, 5},
        {"NAME", {std::string("row2")}, LocateNone, 2},
        {"NAME", {std::string("row2")}, LocatePartialKey, 2},
        {"NAME", {std::string("Row2")}, LocatePartialKey | LocateCaseInsensitive, 2},
        {"name;QTY", {std::string("row21"), int32_t{21}}, LocateNone, 21},
        {"NAME; QTY", {std::string("row21"), int32_t{22}}, LocateNone, 0},
        {"QTY", {28.0}, LocateNone, 28},
        {"QTY", {std::string("14")}, LocateNone, 14},
        {"QTY", {std::monostate{}}, LocateNone, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        ds->SetRecNo(9);
        EXPECT_EQ(ds->Locate(c.fields, c.values, c.options), c.qty != 0);
        EXPECT_EQ(Qty(*ds), c.qty != 0 ? c.qty : 9);   // not found: stays
    }
    EXPECT_THROW(ds->Locate("NOPE", {int32_t{1}}, LocateNone), EDatabaseError);
    EXPECT_THROW(ds->Locate("NAME;QTY", {int32_t{1}}, LocateNone), EDatabaseError);

    // Lookup reads a value without moving.
    ds->SetRecNo(4);
    const int fetches = ds->Fetches;
    EXPECT_EQ(std::get<std::string>(ds->Lookup("QTY", {int32_t{25}}, "NAME")), "row25");
    EXPECT_GT(ds->Fetches, fetches);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(ds->Lookup("QTY", {int32_t{99}}, "NAME")));
    EXPECT_EQ(Qty(*ds), 4);
    EXPECT_EQ(ds->State(), DataSetState::Browse);
    EXPECT_FALSE(ds->ControlsDisabled());
    ds->MoveBy(3);   // the cursor below finds its way back before fetching
    EXPECT_EQ(Qty(*ds), 7);
    EXPECT_EQ(LinkRows(grid.link, *ds), (std::vector<int>{3, 4, 5, 6, 7}));
}
