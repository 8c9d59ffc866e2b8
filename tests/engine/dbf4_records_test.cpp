// Records and navigation in record-number order.
#include <gtest/gtest.h>

#include <cstring>

#include "dbf4.h"
#include "engine_fixture.h"
#include "xbase.h"

namespace {

using xbtest::EngineTest;
using xbtest::FieldDef;

// Fixture for record tests. Each test builds a fresh t.dbf in the fixture's folder.
class RecordsTest : public EngineTest {
protected:
    // NAME C 10, QTY N 5, PRICE N 7.2, WHEN D, OK L
    std::string MakeTable(const std::vector<std::string>& names) {
        // Only NAME is set for each record; the other fields keep whatever ClearRecord leaves. The
        // table stays open EXCLUSIVE for the test.
        std::string path = dir_.File("t.dbf");
        xb::CreateDbf(path, {FieldDef("NAME", 'C', 10), FieldDef("QTY", 'N', 5), FieldDef("PRICE", 'N', 7, 2),
                             FieldDef("WHEN", 'D', 8), FieldDef("OK", 'L', 1)});
        xb::USE(path + " EXCLUSIVE");
        for (const std::string& name : names) {
            xb::ClearRecord();
            xb::SetFieldText(1, name);
            xb::Append();
        }
        EXPECT_EQ(xb::ErrorCode(), 0);
        return path;
    }
    // Renders the position as the record number plus BOF/EOF flags, e.g. "4 EOF" or "0 BOF EOF".
    std::string Where() {
        return std::to_string(xb::RecNo()) + (xb::dBOF() ? " BOF" : "") + (xb::dEOF() ? " EOF" : "");
    }
};

TEST_F(RecordsTest, HiddenDeletedRecordsAreSkipped) {
    MakeTable({"one", "two", "three"});
    xb::GO(2);
    xb::DeleteRec();
    EXPECT_TRUE(xb::Deleted());
    EXPECT_FALSE(xb::dEOF());
    // With deleted records hidden, record 2 is stepped over in both directions.
    xb::SetIgnoreDel(true);
    xb::GoTop();
    EXPECT_EQ(Where(), "1");
    xb::SKIP(1);
    EXPECT_EQ(Where(), "3");
    xb::SKIP(1);
    // Skipping past record 3 goes to RecCount()+1 = 4 with EOF set and a blank work record of 10
    // spaces. A further SKIP fails with 212.
    EXPECT_EQ(Where(), "4 EOF");
    EXPECT_EQ(xb::FieldText(1), "          ");
    xb::SKIP(1);
    EXPECT_EQ(xb::ErrorCode(), 212);
    EXPECT_EQ(xb::LastMessage(), "Database \"" + dir_.File("t.dbf") + "\" is past EOF. [SKIP]");
    xb::GO(3);
    xb::SKIP(-1);
    EXPECT_EQ(Where(), "1");
    xb::SKIP(-1);
    // SKIP(-1) from record 1 stays on 1 and sets BOF.
    EXPECT_EQ(Where(), "1 BOF");
    xb::GoBottom();
    EXPECT_EQ(Where(), "3");

    // Once deleted records are visible again, record 2 is visited.
    xb::SetIgnoreDel(false);
    std::string visited;
    for (xb::GoTop(); !xb::dEOF(); xb::SKIP(1)) visited += std::to_string(xb::RecNo());
    EXPECT_EQ(visited, "123");
}

TEST_F(RecordsTest, EmptyTableMoves) {
    MakeTable({});
    // An empty table sits at record 0 with both BOF and EOF, and GoTop on it is not an error.
    EXPECT_EQ(Where(), "0 BOF EOF");
    xb::GoTop();
    EXPECT_EQ(xb::ErrorCode(), 0);
    EXPECT_EQ(Where(), "0 BOF EOF");
    xb::SKIP(1);
    EXPECT_NE(xb::LastMessage().find("is past EOF. [SKIP]"), std::string::npos);
    xb::CurrentArea()->eof = false;   // as after a GO that read nothing
    xb::SKIP(-1);
    // With eof cleared, SKIP(-1) reaches the empty-table check instead of the past-EOF one.
    EXPECT_NE(xb::LastMessage().find("is empty. [SKIP]"), std::string::npos);
}

TEST_F(RecordsTest, GoOutsideTheTable) {
    MakeTable({"one", "two"});
    xb::GO(2);
    for (int n : {0, 3}) {
        // Both 0 and 3 fall outside 1..2, so GO fails with 212 and moves to the phantom record
        // RecCount()+1 = 3. The work record still holds record 2's text.
        xb::GO(n);
        EXPECT_EQ(xb::ErrorCode(), 212);
        EXPECT_EQ(xb::LastMessage(), "Invalid record number = " + std::to_string(n) + " Database \"" +
                                         dir_.File("t.dbf") + "\" [GO]");
        EXPECT_EQ(xb::RecNo(), 3);
        EXPECT_TRUE(xb::dEOF());
        EXPECT_EQ(xb::FieldText(1), "two       ");   // the work record keeps its contents
    }
    // At the phantom position DeleteRec does nothing and RecallRec fails.
    xb::DeleteRec();
    EXPECT_EQ(xb::ErrorCode(), 0);
    xb::RecallRec();
    EXPECT_EQ(xb::ErrorCode(), 1103);
    EXPECT_EQ(xb::LastMessage(), dir_.File("t.dbf") + " at EOF [RecallRec]");
    // GoValid reports success as a bool. The failed GoValid(7) leaves the position at 1, where the
    // successful call put it.
    EXPECT_TRUE(xb::GoValid(1));
    EXPECT_FALSE(xb::GoValid(7));
    EXPECT_EQ(xb::RecNo(), 1);
}

TEST_F(RecordsTest, ValuesRoundTripThroughTheStoredForm) {
    std::string path = MakeTable({});
    xb::ClearRecord();
    xb::SetFieldText(1, "abc");
    xb::SetFieldNumber(2, 123456);     // too wide for N 5
    xb::SetFieldNumber(3, -12.3);
    xb::SetFieldText(4, "01/05/17");
    xb::SetFieldLogical(5, true);
    xb::Append();
    const uint8_t* name = xb::FieldAddress(1);
    EXPECT_EQ(name[0], 10);            // the stored form: padded to the field length
    EXPECT_EQ(xb::FieldText(1), "abc       ");
    // -12.3 is right-aligned to width 7 with two decimals.
    EXPECT_EQ(xb::FieldText(3), " -12.30");
    EXPECT_EQ(xb::FieldText(4), "01/05/17");
    EXPECT_EQ(xb::FieldText(5), "Y");
    xb::CloseAll();
    std::vector<uint8_t> bytes = xbtest::ReadBytes(path);
    // 193 = 32 + 5 x 32 + 1 header bytes, and the trailing end byte is dropped. The 32-byte record
    // is: deletion flag, NAME (10), QTY as five asterisks because 123456 needs six places, PRICE
    // (7), WHEN stored as YYYYMMDD (8), and OK stored as T although FieldText shows Y.
    std::string record(bytes.begin() + 193, bytes.end() - 1);   // header: 32 + 5 x 32 + 1
    EXPECT_EQ(record, " abc       ***** -12.3020170105T");

    // Dates follow the date format in the work record; the stored form stays.
    xb::USE(path + " EXCLUSIVE");
    xb::SetDateFormat(5);
    xb::SetCentury(true);
    // SKIP(0) rereads the current record, so the work record picks up the new date format. In this
    // format dates read dd.mm.yyyy and the field shows 10 characters instead of 8.
    xb::SKIP(0);
    EXPECT_EQ(xb::FieldText(4), "05.01.2017");
    EXPECT_EQ(xb::FieldLen(4), 10);
    // Empty date text stores a blank date, shown as the format's separators with spaces. "42" is
    // right-aligned to the field width of 5.
    xb::SetFieldText(4, "");
    xb::SetFieldText(2, "42");
    xb::Replace();
    EXPECT_EQ(xb::FieldText(4), "  .  .    ");
    EXPECT_EQ(xb::FieldText(2), "   42");
}

TEST_F(RecordsTest, FieldQueries) {
    MakeTable({"x"});
    // FieldNo ignores case and trailing spaces, but a leading space finds no field (0).
    EXPECT_EQ(xb::FieldNo("name "), 1);
    EXPECT_EQ(xb::FieldNo(" name"), 0);
    EXPECT_EQ(xb::FieldNo("price"), 3);
    for (int n : {0, 6}) {
        xb::FieldType(n);
        EXPECT_EQ(xb::LastMessage(), "Invalid field number. [FieldType(" + std::to_string(n) + ")]");
    }
    // Field 0 addresses the start of the work record. Numbers past the last field (6 here) fail
    // with 220.
    EXPECT_EQ(xb::FieldAddress(0), xb::CurrentArea()->workRecord);
    xb::FieldAddress(6);
    EXPECT_EQ(xb::ErrorCode(), 220);
    EXPECT_EQ(xb::RecCount(), 1);
}

TEST_F(RecordsTest, LocateScansInRecordOrder) {
    MakeTable({"Alpha", "beta", "Beta", "gamma"});
    // The default comparison is case-sensitive, so "beta" in record 2 is passed over. NOCASE finds
    // record 2 first, and CONTAINED matches "mm" inside gamma.
    EXPECT_TRUE(xb::Locate("NAME", "Beta"));
    EXPECT_EQ(xb::RecNo(), 3);
    EXPECT_TRUE(xb::Locate("NAME", "BETA", " NOCASE"));
    EXPECT_EQ(xb::RecNo(), 2);
    EXPECT_TRUE(xb::Locate("NAME", "mm", " CONTAINED"));
    EXPECT_EQ(xb::RecNo(), 4);
    // EXACT does not accept "Al" for "Alpha". A failed Locate leaves EOF set.
    EXPECT_FALSE(xb::Locate("NAME", "Al", " EXACT"));
    EXPECT_TRUE(xb::dEOF());
    xb::Locate("NOSUCH", "x");
    EXPECT_EQ(xb::LastMessage(), "Unrecognized field name [Locate/Count/Sum(NOSUCH)]");
}

}  // namespace
