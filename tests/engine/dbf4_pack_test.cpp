// Pack, zap and the last-update text.
#include <gtest/gtest.h>

#include <filesystem>

#include "bytefile.h"
#include "dbf4.h"
#include "engine_fixture.h"
#include "tzcommon.h"
#include "xbase.h"

namespace {

using xbtest::EngineTest;
using xbtest::FieldDef;
using xbtest::ReadBytes;

class PackTest : public EngineTest {
protected:
    std::string path_;
    void Make(int count, bool exclusive = true) {
        path_ = dir_.File("t.dbf");
        xb::CreateDbf(path_, {FieldDef("NAME", 'C', 4)});
        xb::USE(path_ + " EXCLUSIVE");
        for (int i = 1; i <= count; ++i) {
            xb::ClearRecord();
            xb::SetFieldText(1, "R" + std::to_string(i));
            xb::Append();
        }
        if (!exclusive) {
            xb::CloseAll();
            xb::USE(path_);
        }
    }
    void DeleteRecords(std::initializer_list<int> numbers) {
        for (int n : numbers) {
            xb::GO(n);
            xb::DeleteRec();
        }
    }
    std::string Names() {
        std::string names;
        for (xb::GoTop(); !xb::dEOF(); xb::SKIP(1)) names += xb::AllTrim(xb::FieldText(1)) + " ";
        return names;
    }
};

TEST_F(PackTest, KeepsTheOrderOfTheKeptRecords) {
    Make(5);
    DeleteRecords({1, 3});
    EXPECT_TRUE(xb::Pack());
    EXPECT_EQ(xb::RecNo(), 1);
    EXPECT_EQ(Names(), "R2 R4 R5 ");
    xb::CloseAll();
    EXPECT_EQ(ReadBytes(path_).size(), 65u + 3 * 5 + 1);   // header 32 + 32 + 1
    EXPECT_EQ(ReadBytes(path_).back(), 0x1A);
    EXPECT_EQ(ReadBytes(path_)[4], 3);
}

TEST_F(PackTest, AllDeletedLeavesAnEmptyTable) {
    Make(3);
    DeleteRecords({1, 2, 3});
    EXPECT_TRUE(xb::Pack());
    EXPECT_EQ(xb::RecNo(), 0);
    EXPECT_TRUE(xb::dBOF());
    EXPECT_TRUE(xb::dEOF());
    EXPECT_EQ(ReadBytes(path_).size(), 66u);
    EXPECT_EQ(ReadBytes(path_)[4], 0);
}

TEST_F(PackTest, EmptyTableIsNotTouched) {
    Make(0);
    xb::CloseAll();
    auto before = ReadBytes(path_);
    xb::USE(path_);
    EXPECT_TRUE(xb::Pack());
    xb::CloseAll();
    EXPECT_EQ(ReadBytes(path_), before);
}

TEST_F(PackTest, SharedTablesArePackedAndGivenBack) {
    Make(4, false);
    EXPECT_FALSE(xb::CurrentArea()->exclusive);
    // Deleting needs a lock on a shared table.
    xb::GO(2);
    xb::DeleteRec();
    EXPECT_EQ(xb::ErrorCode(), 1200);
    xb::CloseAll();
    xb::USE(path_ + " EXCLUSIVE");
    DeleteRecords({2});
    xb::CloseAll();
    xb::USE(path_);
    EXPECT_TRUE(xb::Pack());
    EXPECT_FALSE(xb::CurrentArea()->exclusive);
    EXPECT_EQ(xb::CurrentArea()->openMode, 66);
    EXPECT_EQ(Names(), "R1 R3 R4 ");
    // A second shared user keeps Pack and Zap from running.
    xb::Select(2);
    xb::USE(path_ + " ALIAS OTHER");
    xb::Select(1);
    EXPECT_FALSE(xb::Zap());
    EXPECT_EQ(xb::RecCount(), 3);
}

TEST_F(PackTest, ZapEmptiesTheFileButNotTheLastUpdateText) {
    Make(3);
    xb::CloseAll();
    auto bytes = ReadBytes(path_);
    bytes[1] = 117;
    bytes[2] = 1;
    bytes[3] = 5;
    xbtest::WriteBytes(path_, bytes);
    xb::USE(path_ + " EXCLUSIVE");
    xb::SetCentury(true);
    EXPECT_EQ(xb::LUpdate(), "01/05/2017");
    xb::SetDateFormat(5);
    xb::SetCentury(false);
    EXPECT_EQ(xb::LUpdate(), "05.01.17");
    xb::SetDateFormat(1);
    EXPECT_EQ(xb::LUpdate(), "17.01.05");
    xb::SetDateFormat(3);
    EXPECT_EQ(xb::LUpdate(), "05-01-17");
    EXPECT_TRUE(xb::Zap());
    EXPECT_EQ(xb::LUpdate(), "05-01-17");
    EXPECT_EQ(xb::RecNo(), 0);
    EXPECT_TRUE(xb::dEOF() && xb::dBOF());
    bytes = ReadBytes(path_);
    EXPECT_EQ(bytes.size(), 66u);
    EXPECT_EQ(bytes[4], 0);
    EXPECT_NE(bytes[1], 117);
}

// A stored table keeps its byte 29 (and so what other programs make of its
// text) through every rewrite: appends, edits in place, pack and zap.
TEST_F(PackTest, EveryRewriteKeepsTheLanguageDriverByte) {
    struct Case {
        const char* what;
        void (*change)();
    };
    const Case cases[] = {
        {"append", [] {
             xb::ClearRecord();
             xb::SetFieldText(1, "R9");
             xb::Append();
         }},
        {"replace", [] {
             xb::GO(2);
             xb::SetFieldText(1, "X");
             xb::Replace();
         }},
        {"delete", [] {
             xb::GO(1);
             xb::DeleteRec();
         }},
        {"pack", [] {
             xb::GO(1);
             xb::DeleteRec();
             EXPECT_TRUE(xb::Pack());
         }},
        {"zap", [] { EXPECT_TRUE(xb::Zap()); }},
    };
    for (const Case& c : cases) {
        for (uint8_t byte : {0x00, 0x02, 0x03, 0x57}) {
            SCOPED_TRACE(std::string(c.what) + " on byte " + std::to_string(byte));
            Make(3);
            xb::CloseAll();
            auto bytes = ReadBytes(path_);
            bytes[29] = byte;
            xbtest::WriteBytes(path_, bytes);
            xb::USE(path_ + " EXCLUSIVE");
            c.change();
            EXPECT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
            xb::CloseAll();
            EXPECT_EQ(ReadBytes(path_)[29], byte);
        }
    }
}

// In exception mode a failing Pack or Zap raises EVezerError; the shared
// table it took for itself is shared again afterwards.
TEST_F(PackTest, FailuresInExceptionModeGiveTheTableBack) {
    struct Case {
        const char* what;
        bool (*command)();
        bool memo;   // Zap fails on the memo file it cannot empty
        int code;
    };
    const Case cases[] = {{"Pack", xb::Pack, false, 213}, {"Zap", xb::Zap, true, 220}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        path_ = dir_.File(std::string(c.what) + ".dbf");
        std::vector<xb::FieldDescriptor> fields{FieldDef("NAME", 'C', 4)};
        if (c.memo) fields.push_back(FieldDef("NOTES", 'M', 10));
        xb::CreateDbf(path_, fields);
        xb::USE(path_ + " EXCLUSIVE");
        for (int i = 1; i <= 3; ++i) {
            xb::ClearRecord();
            xb::Append();
        }
        xb::GO(1);
        xb::DeleteRec();
        ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
        xb::CloseAll();
        xb::USE(path_);
        ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
        // Another program cuts the table short: Pack cannot read record 2.
        if (!c.memo)
            std::filesystem::resize_file(path_, xb::CurrentArea()->headerLength + xb::RecSize() + 3u);

        xb::SetErrorTrap(true);
        xb::SetErrorExceptions(true);
        EXPECT_THROW(c.command(), xb::EVezerError);
        xb::SetErrorExceptions(false);
        xb::SetErrorTrap(false);
        EXPECT_EQ(xb::ErrorCode(), c.code);

        const xb::WorkArea* area = xb::CurrentArea();
        ASSERT_NE(area, nullptr);
        EXPECT_FALSE(area->exclusive);
        EXPECT_FALSE(area->temporaryExclusive);
        EXPECT_EQ(area->openMode, 66);
        EXPECT_FALSE(xb::Engine().writeThrough);
        EXPECT_FALSE(xb::Engine().packInProgress);
        // Another shared user gets in.
        xb::ByteFile other;
        EXPECT_EQ(other.Open(path_, 66), xb::kFileOk);
        other.Close();
        xb::CloseAll();
    }
}

}  // namespace
