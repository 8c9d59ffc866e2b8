// Pack, zap and the last-update text.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "bytefile.h"
#include "dbf4.h"
#include "engine_fixture.h"
#include "engine_guards.h"
#include "fault_injection.h"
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

// Pack writes a new file: every byte of the old header that is not the
// count or the date comes along (the language byte at 29, the reserved and
// multi-user bytes, anything between the terminator and the records).
TEST_F(PackTest, KeepsEveryOtherHeaderByteOfTheOldFile) {
    Make(5);
    xb::CloseAll();
    auto bytes = ReadBytes(path_);
    for (int i = 12; i < 32; ++i) bytes[i] = static_cast<uint8_t>(0x40 + i);
    bytes.insert(bytes.begin() + 65, {'Z', 'Z'});   // after the terminator
    bytes[8] = 67;
    xbtest::WriteBytes(path_, bytes);
    xb::USE(path_ + " EXCLUSIVE");
    DeleteRecords({1, 3});
    EXPECT_TRUE(xb::Pack());
    EXPECT_EQ(Names(), "R2 R4 R5 ");
    xb::CloseAll();
    const auto after = ReadBytes(path_);
    ASSERT_EQ(after.size(), 67u + 3 * 5 + 1);
    EXPECT_EQ(after[4], 3);
    EXPECT_TRUE(std::equal(bytes.begin() + 8, bytes.begin() + 67, after.begin() + 8));
    EXPECT_EQ(bytes[0], after[0]);
}

// The packed file takes the table's place with the table's permissions; a
// table opened read-only is not packed at all.
TEST_F(PackTest, PackKeepsThePermissionsAndLeavesAReadOnlyTableAlone) {
    Make(3);
    DeleteRecords({2});
    xb::CloseAll();
    ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
    const auto before = ReadBytes(path_);
    {
        const xb::SwitchGuard<int> readOnly(xb::Engine().fileModeOverride, 16);
        xb::USE(path_ + " EXCLUSIVE");
    }
    EXPECT_FALSE(xb::Pack());
    EXPECT_EQ(xb::ErrorCode(), 5);
    xb::CloseAll();
    EXPECT_EQ(ReadBytes(path_), before);
    xb::USE(path_ + " EXCLUSIVE");
    EXPECT_TRUE(xb::Pack());
    xb::CloseAll();
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(ReadBytes(path_)[4], 2);
}

// Pack and zap killed, or failing, at every write, sync, truncation and
// rename: the table opens afterwards with every record it had, or with
// exactly what the command leaves, never a mix; and the next run of the
// command leaves no temporary file behind.
TEST_F(PackTest, KilledOrFailingAtAnyCallLeavesTheTableBeforeOrAfter) {
    using faultsim::Action;
    struct Command {
        const char* name;
        bool (*run)();
        const char* after;
    };
    const Command commands[] = {{"Pack", xb::Pack, "R2 R4 R5 "}, {"Zap", xb::Zap, ""}};
    struct Mode {
        const char* name;
        Action action;
        bool persistent;
    };
    const Mode modes[] = {{"stop", Action::Stop, false},
                          {"fail", Action::Fail, false},
                          {"fail from then on", Action::Fail, true}};
    Make(5);
    DeleteRecords({1, 3});
    xb::CloseAll();
    const auto original = ReadBytes(path_);
    const std::string keep = dir_.File("keep");
    ASSERT_EQ(mkdir(keep.c_str(), 0700), 0);
    const std::string before = "R1* R2 R3* R4 R5 ";
    auto names = [&] {
        std::string out;
        for (xb::GoTop(); !xb::dEOF(); xb::SKIP(1))
            out += xb::AllTrim(xb::FieldText(1)) + (xb::Deleted() ? "* " : " ");
        return out;
    };
    for (const Command& command : commands) {
        for (const Mode& mode : modes) {
            for (long n = 1;; ++n) {
                SCOPED_TRACE(std::string(command.name) + " " + mode.name + " at " + std::to_string(n));
                ASSERT_LT(n, 100);
                xbtest::WriteBytes(path_, original);
                const int status = faultsim::RunInChild([&] {
                    xb::USE(path_ + " EXCLUSIVE");
                    faultsim::Plan plan;
                    plan.action = mode.action;
                    plan.n = n;
                    plan.persistent = mode.persistent;
                    faultsim::FaultInjector faults(plan, keep);
                    const bool done = command.run();
                    xb::CloseAll();
                    // 0: done and no fault met; 1: the fault was reported.
                    if (faults.Hits() > 0) return done ? 2 : 1;
                    return done ? 0 : 3;
                });
                ASSERT_TRUE(status == 0 || status == 1 || status == faultsim::kStoppedStatus) << status;
                xb::USE(path_ + " EXCLUSIVE");
                ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
                const std::string found = names();
                if (status == 0) {
                    EXPECT_EQ(found, command.after);
                }
                EXPECT_TRUE(found == before || found == command.after) << found;
                // The next run cleans up after a killed or failed one.
                EXPECT_TRUE(command.run());
                xb::CloseAll();
                EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()),
                                        std::filesystem::directory_iterator()),
                          2);   // the table and the keep folder
                xb::TakeOpenWarnings();
                if (status == 0) break;
            }
        }
    }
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
