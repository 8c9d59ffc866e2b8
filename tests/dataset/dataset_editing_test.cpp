// Appending, inserting, editing, posting, cancelling and deleting; field
// writes in the wrong state; what views are told (data sources, links,
// DisableControls); calculated fields; focus and message processing.
#include "mem_dataset.h"

using namespace dstest;

namespace {

// Runs the action and returns the text of any EDatabaseError it throws, or "<no error>" if it
// throws nothing. Other exception types pass through to the test.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EDatabaseError& e) {
        return e.what();
    }
    return "<no error>";
}

int Qty(TDataSet& ds) { return ds.FieldByName("QTY").AsInteger(); }

// Builds a field of type T from the given constructor arguments, names it, and returns it with its
// own type after AddField has taken ownership.
template <class T, class... Args>
T& AddNamed(TDataSet& ds, const std::string& name, Args... args) {
    auto field = std::make_unique<T>(args...);
    field->FieldName = name;
    return static_cast<T&>(ds.AddField(std::move(field)));
}

struct Fixture : ::testing::Test {
    std::vector<std::string> log;   // declared first: the dataset closes when destroyed
    std::unique_ptr<TMemDataSet> ds;
    TDataSource source;
    TLogLink grid;
    std::vector<std::string> changes;   // OnDataChange of the source

    // Builds a fresh dataset of the given number of rows, whose QTY values run from 1 upward. It
    // links it through the source to the grid with gridRows buffers, and records the source's
    // data-change field names, or "-" when no field is given. Event logging starts after Open, and
    // the logs are cleared, so the events of opening are not recorded.
    void Open(int rows, int gridRows = 1) {
        ds = MakeNumbers(rows);
        source.SetDataSet(ds.get());
        grid.SetBufferCount(gridRows);
        grid.SetDataSource(&source);
        source.OnDataChange = [this](TDataSource&, TField* field) {
            changes.push_back(field ? field->FieldName : "-");
        };
        ds->Open();
        LogEvents(*ds, log);
        grid.Log.clear();
        changes.clear();
    }
    // Members are destroyed in reverse order, so the source goes before ds. Detaching it first
    // keeps the dataset's close from reaching a source that no longer exists.
    ~Fixture() override {
        source.SetDataSet(nullptr);
    }
};

using Editing = Fixture;

}  // namespace

TEST_F(Editing, AppendPostsAtTheEndWithEventsInOrder) {
    Open(3);
    ds->Next();
    log.clear();
    // Append scrolls to a new blank row after the last one, so the scroll events sit between the
    // insert events, with OnNewRecord in the middle.
    ds->Append();
    EXPECT_EQ(log, (std::vector<std::string>{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert",
                                             "AfterScroll"}));
    EXPECT_EQ(ds->State(), DataSetState::Insert);
    EXPECT_EQ(source.State(), DataSetState::Insert);
    EXPECT_TRUE(grid.Editing());
    EXPECT_TRUE(ds->Eof());
    EXPECT_FALSE(ds->Modified());
    EXPECT_TRUE(ds->FieldByName("NAME").IsNull());   // a blank record

    ds->FieldByName("NAME").SetAsString("new");
    ds->FieldByName("QTY").SetAsInteger(9);
    EXPECT_TRUE(ds->Modified());
    EXPECT_EQ(ds->RowCount(), 3u);   // nothing written before the post
    log.clear();
    ds->Post();
    EXPECT_EQ(log, (std::vector<std::string>{"BeforePost", "AfterPost"}));
    EXPECT_EQ(ds->State(), DataSetState::Browse);
    EXPECT_FALSE(grid.Editing());
    ASSERT_EQ(ds->RowCount(), 4u);
    EXPECT_EQ(ds->StoredText(3, 0), "new");
    EXPECT_EQ(ds->StoredText(3, 1), "9");
    // The posted record is stored as row index 3, the fourth row, and the cursor stays on it.
    EXPECT_EQ(Qty(*ds), 9);   // the view stands on the new record
    EXPECT_EQ(ds->RecNo(), 4);

    // Cancelling an append writes nothing and goes back to the last record.
    ds->First();
    // The append starts from the first row. Cancelling returns to the last stored row, QTY 9, not
    // to the first.
    ds->Append();
    ds->FieldByName("QTY").SetAsInteger(77);
    log.clear();
    ds->Cancel();
    EXPECT_EQ(log, (std::vector<std::string>{"BeforeCancel", "BeforeScroll", "AfterCancel", "AfterScroll"}));
    EXPECT_EQ(ds->RowCount(), 4u);
    EXPECT_EQ(Qty(*ds), 9);
    EXPECT_EQ(ds->State(), DataSetState::Browse);
}

TEST_F(Editing, InsertOpensABlankRowAtTheActiveLine) {
    Open(5, 5);
    // With five rows all in view, MoveBy(2) from the first row stands on the third.
    ds->MoveBy(2);
    ds->Insert();
    // Insert opens a blank row, shown as 0, at the grid's active line, index 2, and pushes the
    // rows below it down one line.
    EXPECT_EQ(grid.ActiveRecord(), 2);
    EXPECT_EQ(LinkRows(grid, *ds), (std::vector<int>{1, 2, 0, 3, 4}));
    ds->FieldByName("QTY").SetAsInteger(7);
    ds->Post();
    EXPECT_EQ(ds->StoredText(2, 1), "7");   // before the row that was active
    EXPECT_EQ(ds->StoredText(3, 1), "3");
    EXPECT_EQ(LinkRows(grid, *ds), (std::vector<int>{1, 2, 7, 3, 4}));
    EXPECT_EQ(Qty(*ds), 7);

    // Append shows the last rows above the new one.
    Open(10, 5);
    ds->MoveBy(2);
    // Append shows the last four stored rows, 7 to 10, above the blank row, which becomes active
    // on the last line of the five-row grid.
    ds->Append();
    EXPECT_EQ(grid.ActiveRecord(), 4);
    EXPECT_EQ(LinkRows(grid, *ds), (std::vector<int>{7, 8, 9, 10, 0}));
    ds->FieldByName("QTY").SetAsInteger(11);
    ds->Post();
    EXPECT_EQ(LinkRows(grid, *ds), (std::vector<int>{7, 8, 9, 10, 11}));
    EXPECT_EQ(grid.ActiveRecord(), 4);
    EXPECT_EQ(ds->StoredText(10, 1), "11");

    // Into an empty table: Edit on no record inserts.
    Open(0, 5);
    // Edit on an empty table has no record to edit, so it starts an insert instead.
    ds->Edit();
    EXPECT_EQ(ds->State(), DataSetState::Insert);
    ds->FieldByName("QTY").SetAsInteger(1);
    ds->Post();
    EXPECT_EQ(ds->RowCount(), 1u);
    EXPECT_FALSE(ds->IsEmpty());
    EXPECT_EQ(Qty(*ds), 1);
}

TEST_F(Editing, EditPostCancelAndTheViews) {
    Open(4);
    ds->Next();
    ds->Last();
    ds->Prior();   // row 3; the cursor below stands elsewhere after the moves
    // A one-step move is told to the view as a scroll of one row; a jump such as Last is told as a
    // change of the whole window.
    EXPECT_EQ(grid.Log, (std::vector<std::string>{"scrolled 1", "changed", "scrolled -1"}));
    log.clear();
    grid.Log.clear();
    changes.clear();
    ds->Edit();
    EXPECT_EQ(log, (std::vector<std::string>{"BeforeEdit", "AfterEdit"}));
    EXPECT_EQ(ds->State(), DataSetState::Edit);
    // Entering Edit tells the views of the state change first, then a record change with no field.
    EXPECT_EQ(grid.Log, (std::vector<std::string>{"editing", "record -"}));
    ds->FieldByName("QTY").SetAsInteger(30);
    EXPECT_EQ(changes, (std::vector<std::string>{"-", "QTY"}));
    EXPECT_EQ(grid.Log.back(), "record QTY");
    ds->Post();
    // The post stores only row index 2. The next row keeps its QTY of 4, and the grid is told of a
    // change.
    EXPECT_EQ(ds->StoredText(2, 1), "30");
    EXPECT_EQ(ds->StoredText(3, 1), "4");
    EXPECT_EQ(grid.Log.back(), "changed");

    // Cancel shows the stored value again.
    ds->Edit();
    ds->FieldByName("QTY").SetAsInteger(31);
    EXPECT_EQ(Qty(*ds), 31);
    ds->Cancel();
    EXPECT_EQ(Qty(*ds), 30);
    EXPECT_EQ(ds->StoredText(2, 1), "30");

    // Scrolling posts a modified record and cancels an untouched one.
    ds->Edit();
    ds->FieldByName("NAME").SetAsString("moved");
    // Scrolling with a modified record posts it first, so the new name is stored before the cursor
    // moves to row 4.
    ds->Next();
    EXPECT_EQ(ds->StoredText(2, 0), "moved");
    EXPECT_EQ(Qty(*ds), 4);
    ds->Append();
    // Leaving a new row that was never touched cancels it, so the row count stays at 4.
    ds->Prior();
    EXPECT_EQ(ds->RowCount(), 4u);
    EXPECT_EQ(ds->State(), DataSetState::Browse);
}

TEST_F(Editing, AFailedPostKeepsTheEditAndAFailedNewRecordGoesBack) {
    Open(3, 3);
    ds->Edit();
    ds->FieldByName("QTY").SetAsInteger(40);
    ds->FailNextPost = true;
    log.clear();
    // The failed post throws the storage error after BeforePost but before AfterPost. The dataset
    // stays in Edit with the typed QTY of 40, and a second post stores it, because the failure was
    // set up for one post only.
    EXPECT_EQ(ErrorOf([&] { ds->Post(); }), "write failed");
    EXPECT_EQ(log, (std::vector<std::string>{"BeforePost"}));
    EXPECT_EQ(ds->State(), DataSetState::Edit);   // nothing typed is lost
    EXPECT_TRUE(ds->Modified());
    EXPECT_EQ(Qty(*ds), 40);
    ds->Post();
    EXPECT_EQ(ds->StoredText(0, 1), "40");

    // Scrolling does not leave a record that cannot be written.
    ds->Edit();
    ds->FieldByName("QTY").SetAsInteger(41);
    ds->FailNextPost = true;
    // A scroll has to post the modified record first. When that post fails, the cursor does not
    // move and the edit stays pending.
    EXPECT_EQ(ErrorOf([&] { ds->Next(); }), "write failed");
    EXPECT_EQ(ds->State(), DataSetState::Edit);
    EXPECT_EQ(Qty(*ds), 41);
    ds->Cancel();

    // OnNewRecord raising: back to browse on the row that was active.
    ds->Next();
    ds->OnNewRecord = [](TDataSet&) { throw EDatabaseError("no new records"); };
    // A handler that throws in OnNewRecord aborts the insert. The dataset goes back to Browse on
    // row 2, and the grid shows no blank row.
    EXPECT_EQ(ErrorOf([&] { ds->Insert(); }), "no new records");
    EXPECT_EQ(ds->State(), DataSetState::Browse);
    EXPECT_EQ(Qty(*ds), 2);
    EXPECT_EQ(LinkRows(grid, *ds), (std::vector<int>{40, 2, 3}));
}

TEST_F(Editing, RefreshRefillsTheWindowFromTheRows) {
    Open(3, 5);
    ds->MoveBy(1);
    // AddRow stores a row without going through the dataset, so the grid still shows three rows
    // until Refresh refills its window. The cursor stays on QTY 2.
    ds->AddRow({"late", "4"});   // written below the framework's back
    EXPECT_EQ(LinkRows(grid, *ds), (std::vector<int>{1, 2, 3}));
    ds->Refresh();
    EXPECT_EQ(LinkRows(grid, *ds), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Qty(*ds), 2);
    EXPECT_EQ(grid.Log.back(), "changed");
}

TEST_F(Editing, DeleteWithEvents) {
    Open(3, 3);
    ds->Next();
    log.clear();
    ds->Delete();
    // Delete removes the row and moves to the one after it, QTY 3, so scroll events come between
    // the delete events.
    EXPECT_EQ(log, (std::vector<std::string>{"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}));
    EXPECT_EQ(ds->RowCount(), 2u);
    EXPECT_EQ(Qty(*ds), 3);
    EXPECT_EQ(LinkRows(grid, *ds), (std::vector<int>{1, 3}));
    ds->Delete();
    ds->Delete();
    EXPECT_TRUE(ds->IsEmpty());
    EXPECT_TRUE(ds->Bof() && ds->Eof());
    EXPECT_EQ(grid.RecordCount(), 0);
    // Delete during an insert cancels it.
    ds->Append();
    // Deleting the row of an insert cancels it, so nothing is stored.
    ds->Delete();
    EXPECT_EQ(ds->State(), DataSetState::Browse);
    EXPECT_EQ(ds->RowCount(), 0u);
}

TEST_F(Editing, FieldWritesNeedEditStateAndWritableFields) {
    Open(2);
    TField& qty = ds->FieldByName("QTY");
    // In Browse, field writes and Post are refused with the same message, and the stored value is
    // kept.
    EXPECT_EQ(ErrorOf([&] { qty.SetAsInteger(5); }), "Dataset not in edit or insert mode");
    EXPECT_EQ(ErrorOf([&] { qty.Clear(); }), "Dataset not in edit or insert mode");
    EXPECT_EQ(ErrorOf([&] { ds->Post(); }), "Dataset not in edit or insert mode");
    EXPECT_EQ(Qty(*ds), 1);

    qty.ReadOnly = true;
    qty.DisplayLabel = "Quantity";
    ds->Edit();
    // The message about a read-only field uses DisplayLabel, not the field name.
    EXPECT_EQ(ErrorOf([&] { qty.SetAsInteger(5); }), "Field 'Quantity' cannot be modified");
    EXPECT_EQ(ErrorOf([&] { qty.SetAsString("5"); }), "Field 'Quantity' cannot be modified");
    EXPECT_FALSE(ds->Modified());
    ds->Cancel();

    // A read-only dataset refuses to edit at all.
    ds->Close();
    // ReadOnlyDataSet is set while the dataset is closed and takes effect on the next Open. Edit
    // and Append are then refused and the state stays Browse.
    ds->ReadOnlyDataSet = true;
    ds->Open();
    EXPECT_EQ(ErrorOf([&] { ds->Edit(); }), "Cannot modify a read-only dataset");
    EXPECT_EQ(ErrorOf([&] { ds->Append(); }), "Cannot modify a read-only dataset");
    EXPECT_EQ(ds->State(), DataSetState::Browse);
}

TEST_F(Editing, ValidationSeesTheNewValueAndCanRefuseIt) {
    Open(2);
    std::vector<int> seen;
    ds->FieldByName("QTY").OnValidate = [&](TField& f) {
        seen.push_back(f.AsInteger());
        if (f.AsInteger() < 0) throw EDatabaseError("negative");
    };
    int changed = 0;
    ds->FieldByName("QTY").OnChange = [&](TField&) { ++changed; };
    ds->Edit();
    // OnValidate sees the new value before it is stored. Throwing from it keeps the old value 1
    // and skips OnChange. The accepted 6 runs both handlers.
    EXPECT_EQ(ErrorOf([&] { ds->FieldByName("QTY").SetAsInteger(-4); }), "negative");
    EXPECT_EQ(Qty(*ds), 1);
    EXPECT_EQ(changed, 0);
    ds->FieldByName("QTY").SetAsInteger(6);
    EXPECT_EQ(Qty(*ds), 6);
    EXPECT_EQ(seen, (std::vector<int>{-4, 6}));
    EXPECT_EQ(changed, 1);
}

TEST_F(Editing, ViewsHandTheirPendingTextOnPost) {
    Open(2);
    grid.OnUpdateData = [&] { ds->FieldByName("NAME").SetAsString("typed"); };
    int updates = 0;
    source.OnUpdateData = [&](TDataSource&) { ++updates; };
    // Edit on the link stands for a key press in the view. It puts the dataset into Edit because
    // the source allows it.
    EXPECT_TRUE(grid.Edit());   // a key press in the view
    EXPECT_EQ(ds->State(), DataSetState::Edit);
    grid.Log.clear();
    // Post asks each view for its pending text first: the grid's OnUpdateData writes NAME, and the
    // source's own OnUpdateData runs once.
    ds->Post();
    EXPECT_EQ(ds->StoredText(0, 0), "typed");
    EXPECT_EQ(updates, 1);
    // The view that wrote the value is not told of its own change.
    EXPECT_EQ(std::count(grid.Log.begin(), grid.Log.end(), "record NAME"), 0);

    // A read-only link or a source without AutoEdit does not start editing.
    grid.OnUpdateData = nullptr;
    grid.ReadOnly = true;
    // A link set to ReadOnly, or a source with AutoEdit off, refuses to start editing, and the
    // dataset stays in Browse.
    EXPECT_FALSE(grid.Edit());
    grid.ReadOnly = false;
    source.AutoEdit = false;
    EXPECT_FALSE(grid.Edit());
    EXPECT_EQ(ds->State(), DataSetState::Browse);
}

TEST_F(Editing, DisableControlsHoldsNotificationsUntilTheCountReturnsToZero) {
    Open(10, 3);
    // The disable count nests: after two DisableControls the views hear nothing until two
    // EnableControls have been called.
    ds->DisableControls();
    ds->DisableControls();
    EXPECT_TRUE(ds->ControlsDisabled());
    ds->Next();
    // Next reaches row 2 and MoveBy(4) reaches row index 5, which the edit below sets to 60.
    ds->MoveBy(4);
    ds->Edit();
    ds->FieldByName("QTY").SetAsInteger(60);
    ds->Post();
    ds->Last();
    ds->First();
    EXPECT_TRUE(grid.Log.empty());
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(ds->Modified() == false);
    ds->EnableControls();
    EXPECT_TRUE(grid.Log.empty());
    // When the count returns to zero, everything that happened while disabled is told as one
    // change. The grid is refilled from the current rows 1, 2, 3, and the source reports one
    // change with no field.
    ds->EnableControls();
    EXPECT_FALSE(ds->ControlsDisabled());
    EXPECT_EQ(grid.Log, (std::vector<std::string>{"changed"}));
    EXPECT_EQ(changes, (std::vector<std::string>{"-"}));
    EXPECT_EQ(LinkRows(grid, *ds), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ds->StoredText(5, 1), "60");
    // An EnableControls with no matching disable is ignored and tells nothing.
    ds->EnableControls();   // one too many: nothing
    EXPECT_EQ(grid.Log.size(), 1u);

    // A state change while disabled is told first.
    grid.Log.clear();
    ds->DisableControls();
    ds->Edit();
    ds->EnableControls();
    // When a state changed while controls were disabled, re-enabling tells the state change first
    // and then the data change.
    EXPECT_EQ(grid.Log, (std::vector<std::string>{"editing", "changed"}));
}

TEST_F(Editing, DataSourceStatesAndSwitching) {
    Open(3);
    std::vector<DataSetState> states;
    source.OnStateChange = [&](TDataSource& s) { states.push_back(s.State()); };
    ds->Edit();
    ds->Cancel();
    // Disabling the source makes its links inactive and reports Inactive as the source's state.
    // Enabling it again reports Browse.
    source.SetEnabled(false);
    EXPECT_FALSE(grid.Active());
    source.SetEnabled(true);
    EXPECT_TRUE(grid.Active());
    EXPECT_EQ(states, (std::vector<DataSetState>{DataSetState::Edit, DataSetState::Browse, DataSetState::Inactive,
                                                 DataSetState::Browse}));
    // A second dataset: the source follows it; the first one loses the link.
    auto other = MakeNumbers(8);
    other->Open();
    source.SetDataSet(other.get());
    EXPECT_EQ(Qty(*other), 1);
    // The grid's buffer count goes to whatever dataset the source now points at. The first dataset
    // keeps its single buffer.
    grid.SetBufferCount(4);
    EXPECT_EQ(other->BufferCount(), 4);
    EXPECT_EQ(ds->BufferCount(), 1);
    // The dataset goes away before its source: the views go inactive.
    other.reset();
    EXPECT_EQ(source.DataSet(), nullptr);
    EXPECT_FALSE(grid.Active());
}

TEST_F(Editing, CalculatedFieldsFollowEveryRowAndEveryChange) {
    log.clear();
    ds = MakeNumbers(4);
    // The fields are added before Open, so the dataset uses these fields and TWICE is a calculated
    // field.
    AddNamed<TIntegerField>(*ds, "QTY");
    auto& twice = AddNamed<TIntegerField>(*ds, "TWICE");
    twice.Kind = FieldKind::Calculated;
    std::string calcError;
    ds->OnCalcFields = [&](TDataSet& d) {
        EXPECT_EQ(d.State(), DataSetState::CalcFields);
        d.FieldByName("TWICE").SetAsInteger(d.FieldByName("QTY").AsInteger() * 2);
        // While calculated fields are computed, the state is CalcFields, and writing a data field
        // such as QTY is refused with the edit-mode message.
        calcError = ErrorOf([&] { d.FieldByName("QTY").SetAsInteger(0); });
    };
    source.SetDataSet(ds.get());
    grid.SetBufferCount(4);
    grid.SetDataSource(&source);
    ds->Open();
    EXPECT_GT(ds->CalcFieldsSize(), 0);
    // A calculated field takes space in the calculated buffer but has no position in the stored
    // record.
    EXPECT_LE(twice.FieldNo(), 0);
    EXPECT_EQ(calcError, "Dataset not in edit or insert mode");
    std::vector<int> values;
    for (int r = 0; r < grid.RecordCount(); ++r) {
        // SetDisplayRecord returns the previous buffer index, so each buffered row's calculated
        // value can be read and the old index put back.
        int old = grid.SetDisplayRecord(r);
        values.push_back(twice.AsInteger());
        grid.SetDisplayRecord(old);
    }
    EXPECT_EQ(values, (std::vector<int>{2, 4, 6, 8}));
    EXPECT_EQ(ErrorOf([&] { twice.SetAsInteger(1); }), "Dataset not in edit or insert mode");
    ds->Edit();
    ds->FieldByName("QTY").SetAsInteger(50);
    // A change to QTY during the edit recalculates TWICE at once, giving 50 × 2 = 100, before any
    // post.
    EXPECT_EQ(twice.AsInteger(), 100);
    ds->Post();
    EXPECT_EQ(twice.AsInteger(), 100);
    EXPECT_EQ(ds->State(), DataSetState::Browse);
    // Lookup reads a calculated value of another row.
    EXPECT_EQ(std::get<int32_t>(ds->Lookup("QTY", {int32_t{3}}, "TWICE")), 6);
    EXPECT_EQ(twice.AsInteger(), 100);
}

TEST_F(Editing, FocusControlReachesTheLinkThatShowsTheField) {
    Open(2);
    TLogLink other;   // shows the field; the grid does not take the focus
    other.SetDataSource(&source);
    grid.TakeFocus = false;
    // FocusControl is passed to a link that shows the field and takes the focus. The grid has
    // TakeFocus off, so only the other link receives the field.
    ds->FieldByName("NAME").FocusControl();
    EXPECT_EQ(other.FocusField, &ds->FieldByName("NAME"));
    EXPECT_EQ(grid.FocusField, nullptr);
    ds->Close();
    // A field added to a closed dataset asks for the focus, but no link is told.
    AddNamed<TStringField>(*ds, "NAME", 10).FocusControl();   // inactive: nobody is told
    EXPECT_EQ(grid.FocusField, nullptr);
}

TEST(ProcessMessages, CallsTheInstalledHook) {
    int calls = 0;
    SetProcessMessages([&] { ++calls; });
    ProcessMessages();
    ProcessMessages();
    EXPECT_EQ(calls, 2);
    // With no hook installed, ProcessMessages does nothing, so the count stays at 2.
    SetProcessMessages(nullptr);
    ProcessMessages();
    EXPECT_EQ(calls, 2);
}
