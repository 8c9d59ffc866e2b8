// Work areas: USE parsing, aliases, Select, the table check and share modes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "bytefile.h"
#include "dbf4.h"
#include "engine_fixture.h"
#include "xbase.h"

namespace {

using xbtest::EngineTest;
using xbtest::FieldDef;

// Fixture that adds one helper to EngineTest for creating small tables inside the test's temporary
// directory.
class AreasTest : public EngineTest {
protected:
    // Creates a table whose only field is a 10-character NAME field and returns the full path, so
    // tests can pass USE either that path or the bare name without its extension.
    std::string MakeTable(const std::string& name) {
        std::string path = dir_.File(name);
        xb::CreateDbf(path, {FieldDef("NAME", 'C', 10)});
        return path;
    }
};

TEST_F(AreasTest, UseParsesExclusiveAliasAndExtension) {
    std::string path = MakeTable("movies.DBF");
    // The name has no extension, yet USE finds movies.DBF, so DbfName reports the path with the
    // extension. EXCLUSIVE and ALIAS are read from the words after the name, and the alias comes
    // back upper-cased.
    xb::USE(dir_.File("movies") + " exclusive alias films");
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    EXPECT_EQ(xb::DbfName(), path);
    EXPECT_EQ(xb::DbfAlias(), "FILMS");
    EXPECT_TRUE(xb::CurrentArea()->exclusive);
    EXPECT_EQ(xb::CurrentArea()->openMode, 18);
    EXPECT_TRUE(xb::CurrentArea()->oem);
    // A freshly created table holds no records, so the cursor sits at 0 with EOF and BOF both set.
    EXPECT_EQ(xb::RecNo(), 0);
    EXPECT_TRUE(xb::dEOF());
    EXPECT_TRUE(xb::dBOF());

    // EXCLUSIVE followed by a word character is not the keyword.
    xb::USE(dir_.File("movies") + " EXCLUSIVEX");
    EXPECT_NE(xb::ErrorCode(), 0);   // the file "movies EXCLUSIVEX.DBF" is not there
    // After the failed USE the area holds no table, so the table opened before it does not stay
    // current.
    EXPECT_EQ(xb::CurrentArea(), nullptr);

    // Opening by full path without EXCLUSIVE gives a shared open. The alias then defaults to the
    // upper-cased file name without its extension.
    xb::USE(path);
    ASSERT_EQ(xb::ErrorCode(), 0);
    EXPECT_FALSE(xb::CurrentArea()->exclusive);
    EXPECT_EQ(xb::CurrentArea()->openMode, 66);
    EXPECT_EQ(xb::DbfAlias(), "MOVIES");

    // A name with any extension keeps it.
    std::string other = dir_.File("list.tab");
    xb::CreateDbf(other, {FieldDef("NAME", 'C', 10)});
    EXPECT_TRUE(xb::FileExists(other));

    // USE with an empty command only closes.
    xb::USE("  ");
    EXPECT_EQ(xb::ErrorCode(), 0);
    EXPECT_EQ(xb::CurrentArea(), nullptr);
}

// Aliases are compared after upper-casing, so "same" in area 2 clashes with "SAME" in area 1. The
// clash is error 220, and area 2 is left without a table.
TEST_F(AreasTest, AliasInUseLeavesTheAreaEmpty) {
    std::string a = MakeTable("a.dbf");
    std::string b = MakeTable("b.dbf");
    xb::USE(a + " ALIAS SAME");
    xb::Select(2);
    xb::USE(b + " ALIAS same");
    EXPECT_EQ(xb::ErrorCode(), 220);
    EXPECT_EQ(xb::LastMessage(), "Alias name \"SAME\" already in use. [USE]");
    EXPECT_EQ(xb::CurrentArea(), nullptr);
}

TEST_F(AreasTest, SelectAndTheTableCheck) {
    std::string path = MakeTable("t.dbf");
    // Fills areas 1 to 33 with shared opens of one table under the distinct aliases A1 to A33.
    // This leaves Select(0), which looks for a free area, with none to pick.
    for (int n = 1; n <= 33; ++n) {
        xb::Select(n);
        xb::USE(path + " ALIAS A" + std::to_string(n));
        ASSERT_EQ(xb::ErrorCode(), 0) << n << xb::LastMessage();
    }
    xb::Select(0);
    EXPECT_EQ(xb::ErrorCode(), 220);
    EXPECT_EQ(xb::LastMessage(), "No free workarea available [Select(0)]");
    // The failed Select(0) leaves the selection on area 33, the last one chosen.
    EXPECT_EQ(xb::CurrentAreaNumber(), 33);
    xb::Select(34);
    EXPECT_EQ(xb::LastMessage(), "Invalid workarea selected = [Select(34)]");
    // Emptying area 5 makes it the only free area, so the next Select(0) must land on it.
    xb::Select(5);
    xb::CloseArea();
    xb::Select(0);
    EXPECT_EQ(xb::CurrentAreaNumber(), 5);

    // Every record command on an empty area names itself and the area.
    struct Case {
        const char* name;
        void (*run)();
    } cases[] = {
        {"GoTop", [] { xb::GoTop(); }},
        {"GoBottom", [] { xb::GoBottom(); }},
        {"SKIP()", [] { xb::SKIP(1); }},
        {"GO()", [] { xb::GO(1); }},
        {"Append", [] { xb::Append(); }},
        {"Replace", [] { xb::Replace(); }},
        {"DeleteRec", [] { xb::DeleteRec(); }},
        {"Zap", [] { xb::Zap(); }},
        {"Pack", [] { xb::Pack(); }},
        {"FieldType()", [] { xb::FieldType(1); }},
    };
    // Each command runs against area 5, now empty. The expected message puts the command's own
    // name in brackets and ends with the area number.
    for (const Case& c : cases) {
        c.run();
        EXPECT_EQ(xb::ErrorCode(), 215) << c.name;
        EXPECT_EQ(xb::LastMessage(), std::string("No database in use [") + c.name + "]  WorkArea = 5");
    }
    EXPECT_TRUE(xb::dEOF());
    EXPECT_TRUE(xb::dBOF());
    EXPECT_EQ(xb::LUpdate(), "");
    // CloseAll empties every area and selects area 1 again. The areas array is indexed from 1, so
    // slots 1 to 33 are the ones checked.
    xb::CloseAll();
    EXPECT_EQ(xb::CurrentAreaNumber(), 1);
    for (int n = 1; n <= 33; ++n) EXPECT_FALSE(xb::Engine().areas[n]) << n;
}

TEST_F(AreasTest, BufferSizeMustMatch) {
    std::string path = MakeTable("t.dbf");
    uint8_t buffer[64];
    // This table's record size is reported as 12, so a 5-byte buffer is refused with 266. The
    // message gives both sizes.
    xb::USE(path, buffer, 5);
    EXPECT_EQ(xb::ErrorCode(), 266);
    EXPECT_EQ(xb::LastMessage(),
              "Database record/buffer size mismatch: " + path + " [USE()]\n\rRecord Size=12, Buffer Size=5");
    xb::USE(path, buffer, 12);
    EXPECT_EQ(xb::ErrorCode(), 0);
    // With a matching buffer, field 1 begins one byte into the caller's buffer.
    EXPECT_EQ(xb::FieldAddress(1), buffer + 1);
    // A null buffer is refused with 220 even when the size matches.
    xb::USE(path, nullptr, 12);
    EXPECT_EQ(xb::ErrorCode(), 220);
}

TEST_F(AreasTest, ExclusiveTablesCannotBeOpenedTwice) {
    std::string path = MakeTable("t.dbf");
    xb::USE(path + " EXCLUSIVE");
    ASSERT_EQ(xb::ErrorCode(), 0);
    xb::Select(2);
    xb::USE(path + " ALIAS AGAIN");
    EXPECT_EQ(xb::ErrorCode(), 32);
    EXPECT_EQ(xb::LastMessage(), "Failure to open " + path + " [USE/OpenDbf]");

    // Another process is refused as well, and may open it once we close.
    auto childOpen = [&path]() {
        pid_t pid = fork();
        if (pid == 0) {
            xb::ByteFile file;
            _exit(file.Open(path, xb::kReadWriteDenyNone));
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WEXITSTATUS(status);
    };
    // While this process holds the table exclusively the child gets 32; after CloseAll it gets 0.
    EXPECT_EQ(childOpen(), 32);
    xb::CloseAll();
    EXPECT_EQ(childOpen(), 0);

    // Shared opens live together; an exclusive one is refused among them.
    xb::USE(path + " ALIAS S1");
    xb::Select(2);
    xb::USE(path + " ALIAS S2");
    EXPECT_EQ(xb::ErrorCode(), 0);
    xb::Select(3);
    xb::USE(path + " EXCLUSIVE ALIAS X");
    EXPECT_EQ(xb::ErrorCode(), 32);
}

TEST_F(AreasTest, AHaltClosesEveryTableFirst) {
    std::string path = MakeTable("t.dbf");
    // EXPECT_EXIT runs the block in a child process. With the error trap on, GO(9) on a one-record
    // table ends that process with code 212 and the "Program halted." text.
    EXPECT_EXIT(
        {
            xb::USE(path + " EXCLUSIVE");
            xb::ClearRecord();
            xb::SetFieldText(1, "kept");
            xb::Append();
            xb::SetErrorTrap(true);
            xb::GO(9);
        },
        ::testing::ExitedWithCode(212), "Program halted\\.");
    // The parent reads what the halted child left behind. The file is a 65-byte header (32-byte
    // prolog, one 32-byte descriptor, terminator), one 11-byte record and the end marker. Byte 4
    // counts 1, so the appended record and the header reached the disk before the halt.
    std::vector<uint8_t> bytes = xbtest::ReadBytes(path);
    ASSERT_EQ(bytes.size(), 65u + 11 + 1);
    EXPECT_EQ(bytes[4], 1);
    EXPECT_EQ(bytes.back(), 0x1A);
}

TEST_F(AreasTest, SharedTablesSeeWhatOthersAppend) {
    std::string path = MakeTable("t.dbf");
    xb::USE(path + " ALIAS READER");
    EXPECT_EQ(xb::RecCount(), 0);
    // Another program appends a record (and leaves the header count alone).
    std::vector<uint8_t> bytes = xbtest::ReadBytes(path);
    bytes.pop_back();
    std::string record = " OUTSIDE   ";
    bytes.insert(bytes.end(), record.begin(), record.end());
    bytes.push_back(0x1A);
    xbtest::WriteBytes(path, bytes);
    // The shared reader now counts the record found in the file even though the header count is
    // still 0.
    EXPECT_EQ(xb::RecCount(), 1);
    xb::GoTop();
    EXPECT_EQ(xb::FieldText(1), "OUTSIDE   ");
}

}  // namespace
