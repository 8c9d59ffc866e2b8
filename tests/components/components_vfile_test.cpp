// The virtual-file component: the label list of the labels dialog, its copy
// on disk, append modes, peek and poke.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "component_fixture.h"
#include "dbf4.h"

namespace {

using tz::TTzVFile;
using xbtest::ComponentTest;
using xbtest::Windows;

// Adds the labels list, as the labels dialog builds it, to the shared component fixture.
class VFileTest : public ComponentTest {
protected:
    // The labels dialog's list as the dialog sets it up, opened.
    std::unique_ptr<TTzVFile> Labels(const std::string& name = "VHomeLabels") {
        auto labels = std::make_unique<TTzVFile>();
        labels->Name = name;
        labels->DbfFields = {"labeltext, C, 4, 0"};
        labels->SetDbfFileName(dir_.File("vhomelabels.dbf"));
        // The table language is OEM and SaveToDisk is on. The list is written to its file only
        // when the object is destroyed, which is why the file is missing while the list is open.
        labels->TableLanguage = tz::tlOem;
        labels->SaveToDisk = true;
        labels->Open();
        return labels;
    }
    static void AddLabel(TTzVFile& labels, const std::string& text) {
        // A label is added in three steps: a blank record is appended, its text is set, and the
        // record is posted.
        labels.AppendBlank();
        labels.SetCField("labeltext", text);
        labels.Post();
    }
    // Reads the file on disk with the 4-character label width.
    std::string LabelFile() { return FileTitles("vhomelabels.dbf", 4); }
};

TEST_F(VFileTest, ThreeLabelsAreWrittenWhenTheListGoes) {
    auto labels = Labels();
    ASSERT_TRUE(labels->Active());
    EXPECT_TRUE(labels->Bof() && labels->Eof());
    // Zap on a list that is already empty; the three labels are then added to a list known to hold
    // nothing else.
    labels->Zap();
    for (const char* text : {"A01", "A02", "B17"}) AddLabel(*labels, text);
    std::string walked;
    labels->GoTop();
    while (!labels->Eof()) {
        walked += labels->FieldByName("LABELTEXT").AsString() + ";";
        labels->Next();
    }
    EXPECT_EQ(walked, "A01;A02;B17;");
    EXPECT_FALSE(xb::FileExists(dir_.File("vhomelabels.dbf")));
    // Destroying the list writes it out. The file then holds the three labels in the order they
    // were added.
    labels.reset();
    EXPECT_EQ(LabelFile(), "A01,A02,B17");
    // The file is reopened through the engine to check its structure: one character field named
    // LABELTEXT, 4 wide. USE("") then closes it.
    xb::USE(dir_.File("vhomelabels.dbf"));
    ASSERT_EQ(xb::ErrorCode(), 0);
    EXPECT_EQ(xb::FieldCount(), 1);
    EXPECT_EQ(xb::Field(1), "LABELTEXT");
    EXPECT_EQ(xb::FieldType(1), 'C');
    EXPECT_EQ(xb::FieldLen(1), 4);
    xb::USE("");
}

TEST_F(VFileTest, NothingIsRewrittenWithoutAChange) {
    // A list opened and dropped without any change creates no file.
    Labels().reset();
    EXPECT_FALSE(xb::FileExists(dir_.File("vhomelabels.dbf")));
    {
        auto labels = Labels();
        AddLabel(*labels, "X1");
    }
    const std::vector<uint8_t> before = xbtest::ReadBytes(dir_.File("vhomelabels.dbf"));
    struct stat first {};
    ASSERT_EQ(stat(dir_.File("vhomelabels.dbf").c_str(), &first), 0);
    {
        auto labels = Labels();
        labels->PopulateFromDisk = false;
        labels->First();
        // Moving through the records is not a change. When this list goes, the file keeps its
        // inode, its modification time and its bytes, which shows it was not written again.
        labels->Next();
    }
    struct stat second {};
    ASSERT_EQ(stat(dir_.File("vhomelabels.dbf").c_str(), &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino);
    EXPECT_EQ(first.st_mtim.tv_nsec, second.st_mtim.tv_nsec);
    EXPECT_EQ(xbtest::ReadBytes(dir_.File("vhomelabels.dbf")), before);
}

TEST_F(VFileTest, ZapCountsAsAChangeOnlyWhenItSucceeds) {
    auto labels = Labels();
    EXPECT_FALSE(labels->Modified());
    const bool zapped = labels->Zap();
    // Modified follows the result of Zap: it becomes true only if the zap succeeded.
    EXPECT_EQ(labels->Modified(), zapped);
    EXPECT_EQ(labels->RecCount(), 0);
}

TEST_F(VFileTest, ADeletedLabelIsWrittenDeleted) {
    {
        auto labels = Labels();
        for (const char* text : {"A01", "A02", "A03"}) AddLabel(*labels, text);
        labels->Go(2);
        // DeleteRec marks the label and leaves its text readable. The mark is written to disk as
        // the trailing asterisk.
        labels->DeleteRec();
        EXPECT_EQ(labels->FieldByName("LABELTEXT").AsString(), "A02");
        EXPECT_TRUE(labels->ActiveDeleted());
    }
    EXPECT_EQ(LabelFile(), "A01,A02*,A03");
    {
        auto labels = Labels();
        // The second list is loaded from the file with deleted labels hidden, before another label
        // is added and record 1 is deleted.
        labels->SetHideDeletedRecs(true);
        AddLabel(*labels, "B01");
        labels->Go(1);
        labels->DeleteRec();
    }
    EXPECT_EQ(LabelFile(), "");
}

TEST_F(VFileTest, TwoListsGetTwoAreasAndTwoNames) {
    auto first = Labels("first");
    auto second = Labels("second");
    ASSERT_TRUE(first->Active() && second->Active());
    EXPECT_NE(first->CurrentArea(), second->CurrentArea());
    EXPECT_NE(first->Alias(), second->Alias());
    // Each open list has its own engine area and its own alias, and the alias starts with an
    // asterisk. Records added to one list do not show in the other.
    EXPECT_EQ(first->Alias().front(), '*');
    AddLabel(*first, "F1");
    AddLabel(*second, "S1");
    AddLabel(*second, "S2");
    EXPECT_EQ(first->RecCount(), 1);
    EXPECT_EQ(second->RecCount(), 2);
}

TEST_F(VFileTest, ThePopulatedListKeepsTheFileOrderOrItsOwn) {
    {
        auto labels = Labels();
        for (const char* text : {"C", "A", "B"}) AddLabel(*labels, text);
    }
    auto labels = std::make_unique<TTzVFile>();
    labels->Name = "sorted";
    labels->DbfFields = {"labeltext, C, 4, 0"};
    labels->SetDbfFileName(dir_.File("vhomelabels.dbf"));
    labels->PopulateFromDisk = true;
    // In DESCENDING mode the rows read back from the file are ordered by KeyMaker's key, highest
    // first. C, A, B on disk therefore walks as C, B, A, and loading them does not count as a
    // change.
    labels->SetAppendMode(tz::DESCENDING);
    labels->ShowProgress = true;
    // Read back in key order through a key maker that reads the fields.
    labels->KeyMaker = [](tz::TTzLLDataSet& set) { return set.FieldByName("LABELTEXT").AsString(); };
    labels->Open();
    auto walk = [&] {
        std::string out;
        labels->First();
        while (!labels->Eof()) {
            out += labels->FieldByName("LABELTEXT").AsString();
            labels->Next();
        }
        return out;
    };
    EXPECT_EQ(walk(), "CBA");
    EXPECT_FALSE(labels->Modified());
    AddLabel(*labels, "BB");
    // The new label BB sorts into place, between C and B.
    EXPECT_EQ(walk(), "CBBBA");
    // A key maker reading the record through the fields.
    labels->KeyMaker = [](tz::TTzLLDataSet& set) {
        std::string text = set.FieldByName("LABELTEXT").AsString();
        return std::string(text.rbegin(), text.rend());
    };
    // Changing the mode re-sorts the existing rows with the current KeyMaker. Reversing "BB" or a
    // single letter gives the same key, so ascending order gives A, B, BB, C.
    labels->SetAppendMode(tz::ASCENDING);
    EXPECT_EQ(walk(), "ABBBC");
    labels->SetAppendMode(tz::FIFO);
    AddLabel(*labels, "Z");
    // In FIFO mode a new label goes to the end, wherever its key would sort.
    EXPECT_EQ(walk(), "ABBBCZ");
}

TEST_F(VFileTest, PeekAndPokeWorkOnAnyRecord) {
    auto labels = Labels();
    for (const char* text : {"A01", "A02", "A03"}) AddLabel(*labels, text);
    labels->Go(1);
    // Peek takes a field number, then a record number. It reads record 3 while the cursor stays on
    // record 1. Values are padded to the field width of 4, so they are trimmed before comparing.
    EXPECT_EQ(xb::TrimRight(labels->Peek(1, 3)), "A03");
    // PokeValue writes field 1 of record 2 without moving the cursor, and it counts as a change.
    labels->PokeValue("ZZ", 1, 2);
    EXPECT_EQ(labels->RecNo(), 1);
    EXPECT_TRUE(labels->Modified());
    labels->Go(2);
    EXPECT_EQ(labels->FieldByName("LABELTEXT").AsString(), "ZZ");
    // While the view edits the record, Peek sees the pending value.
    labels->SetCField("labeltext", "ED");
    EXPECT_EQ(xb::TrimRight(labels->Peek(1, 2)), "ED");
    labels->Cancel();
    // After Cancel, Peek reads the stored value again.
    EXPECT_EQ(xb::TrimRight(labels->Peek(1, 2)), "ZZ");
}

TEST_F(VFileTest, AnEmptyFieldListFailsTheOpen) {
    TTzVFile labels;
    labels.Name = "empty";
    // Opening with no fields throws and shows the message. A field spec without its decimals part
    // also fails the open, and the list stays inactive.
    EXPECT_THROW(labels.Open(), tz::ETzDataSetError);
    EXPECT_EQ(Windows().messages, std::vector<std::string>{"FieldList.Count is <= 0 trying to create a database"});
    labels.DbfFields = {"labeltext, C, 4"};
    EXPECT_THROW(labels.Open(), tz::ETzDataSetError);
    EXPECT_FALSE(labels.Active());
}

}  // namespace
