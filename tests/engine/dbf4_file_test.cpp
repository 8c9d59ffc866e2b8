// Table files: the bytes we write, the headers we accept and refuse, and
// what close and flush leave on disk.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "dbf4.h"
#include "engine_fixture.h"
#include "xbase.h"

namespace {

using xbtest::EngineTest;
using xbtest::FieldDef;
using xbtest::ReadBytes;
using xbtest::WriteBytes;

// Fixture that builds tables either through CreateDbf or byte by byte, so headers can be damaged
// at chosen offsets before opening.
class DbfFileTest : public EngineTest {
protected:
    // Three character fields of 50, 30 and 12 give a 93-byte record (1 + 92). The header is 32 + 3
    // × 32 + 1 = 129 bytes, and later tests check both numbers.
    std::string Reelbook() {
        std::string path = dir_.File("reelbook.dbf");
        xb::CreateDbf(path, {FieldDef("TITLE", 'C', 50), FieldDef("GENRE", 'C', 30), FieldDef("LOCATION", 'C', 12)});
        EXPECT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
        return path;
    }
    // A level-3 header with the given descriptors (name, type, length).
    static std::vector<uint8_t> Header(const std::vector<std::tuple<std::string, char, int>>& fields,
                                       int recordLength = -1) {
        // The buffer is a 32-byte prolog, 32 bytes per descriptor and one terminator byte; one
        // field gives 65 bytes. The zero fill leaves the record count at 0 and pads short names.
        std::vector<uint8_t> h(33 + 32 * fields.size(), 0);
        h[0] = 0x03;
        // Starts at 1 for the deletion-flag byte and adds each field's length; NAME C 10 gives 11.
        int length = 1;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            uint8_t* d = h.data() + 32 + 32 * i;
            const std::string& name = std::get<0>(fields[i]);
            // Names are cut to 11 bytes, the width of the name slot, because byte 11 holds the
            // type letter.
            std::memcpy(d, name.data(), std::min<std::size_t>(name.size(), 11));
            d[11] = static_cast<uint8_t>(std::get<1>(fields[i]));
            d[16] = static_cast<uint8_t>(std::get<2>(fields[i]));
            length += std::get<2>(fields[i]);
        }
        // A non-negative recordLength replaces the computed one, so a test can write a record
        // length that disagrees with its fields.
        if (recordLength >= 0) length = recordLength;
        // Header length goes in bytes 8 and 9 and record length in bytes 10 and 11, both low byte
        // first.
        h[8] = static_cast<uint8_t>(h.size());
        h[9] = static_cast<uint8_t>(h.size() >> 8);
        h[10] = static_cast<uint8_t>(length);
        h[11] = static_cast<uint8_t>(length >> 8);
        h.back() = 0x0D;
        return h;
    }
    // Opens path in area 1 and returns the error code and message.
    std::pair<int, std::string> Open(const std::string& path) {
        xb::USE(path);
        int code = xb::ErrorCode();
        return {code, code ? xb::LastMessage() : std::string()};
    }
};

// Today's date as the prolog stores it: year - 1900, month, day.
std::vector<int> PrologToday() {
    // localtime_r fills tm_year as years since 1900, the prolog's own form, so it is kept as is.
    // tm_mon counts from 0, hence the + 1.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year, local.tm_mon + 1, local.tm_mday};
}

TEST_F(DbfFileTest, NewCatalogueTableBytes) {
    // The table is stamped with the day it was created on: the day before or
    // after its creation, when that ran across midnight.
    const std::vector<int> before = PrologToday();
    std::string path = Reelbook();
    const std::vector<int> after = PrologToday();
    std::vector<uint8_t> bytes = ReadBytes(path);
    // 130 is the 129-byte header plus the 0x1A end marker, with no records between them.
    ASSERT_EQ(bytes.size(), 130u);
    EXPECT_EQ(bytes[0], 0x03);
    const std::vector<int> stamp{bytes[1], bytes[2], bytes[3]};
    EXPECT_TRUE(stamp == before || stamp == after)
        << stamp[0] << "-" << stamp[1] << "-" << stamp[2] << " not " << before[0] << "-" << before[1] << "-" << before[2];
    // Bytes 4 to 7 hold the record count, which is zero for a new table.
    EXPECT_EQ(bytes[4] | bytes[5] | bytes[6] | bytes[7], 0);
    EXPECT_EQ(bytes[8] | (bytes[9] << 8), 129);
    EXPECT_EQ(bytes[10] | (bytes[11] << 8), 93);
    EXPECT_EQ(bytes[29], 0x02);   // code page 850, the OEM text's
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&bytes[32]), 6), std::string("TITLE\0", 6));
    EXPECT_EQ(bytes[32 + 11], 'C');
    EXPECT_EQ(bytes[32 + 16], 50);
    EXPECT_EQ(bytes[128], 0x0D);
    EXPECT_EQ(bytes[129], 0x1A);
}

TEST_F(DbfFileTest, CreateRulesForTypesAndNames) {
    std::string path = dir_.File("types");
    // Names are trimmed and upper-cased, and type letters are upper-cased. D is forced to length 8
    // with no decimals, L to length 1, decimals on C are dropped and names are cut to 10
    // characters. The record size is therefore 1 + 10 + 8 + 1 + 20 + 5 = 45.
    xb::CreateDbf(path, {FieldDef(" amount ", 'n', 10, 2), FieldDef("WHEN", 'D', 3, 4), FieldDef("OK", 'L', 9),
                         FieldDef("NOTE", 'C', 20, 5), FieldDef("AVERYLONGNAME", 'C', 5)});
    ASSERT_EQ(xb::ErrorCode(), 0);
    xb::USE(path);   // the ".DBF" was added
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    EXPECT_EQ(xb::Field(1), "AMOUNT");
    EXPECT_EQ(xb::FieldType(1), 'N');
    EXPECT_EQ(xb::FieldDec(1), 2);
    EXPECT_EQ(xb::FieldLen(2), 8);
    EXPECT_EQ(xb::FieldDec(2), 0);
    EXPECT_EQ(xb::FieldLen(3), 1);
    EXPECT_EQ(xb::FieldDec(4), 0);
    EXPECT_EQ(xb::Field(5), "AVERYLONGN");
    EXPECT_EQ(xb::RecSize(), 1 + 10 + 8 + 1 + 20 + 5);

    // An unknown type letter, a blank name or a zero length each make the whole create fail with
    // 211, and no file is left behind.
    for (auto bad : {FieldDef("X", 'X', 5), FieldDef("  ", 'C', 5), FieldDef("C0", 'C', 0)}) {
        xb::CreateDbf(dir_.File("bad.dbf"), {FieldDef("OK", 'C', 5), bad});
        EXPECT_EQ(xb::ErrorCode(), 211);
        EXPECT_EQ(xb::LastMessage(), "Invalid dBASE field definition [CreateDBF]");
        EXPECT_FALSE(xb::FileExists(dir_.File("bad.dbf")));
    }
}

TEST_F(DbfFileTest, DamagedHeadersAreRefusedWithTheirReason) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int code;
        const char* message;
    };
    // A one-field header that each case copies and damages. withBody adds only the end marker, so
    // these files hold no records.
    auto header = Header({{"NAME", 'C', 10}});
    auto withBody = [](std::vector<uint8_t> h) {
        h.push_back(0x1A);
        return h;
    };
    std::vector<Case> cases;
    cases.push_back({"short", {0x03, 1, 2, 3}, 210, "is not a dBASE database. (Prolog is less than 32 bytes) [USE/OpenDBF]"});
    {
        auto h = withBody(header);
        h[0] = 0x30;
        cases.push_back({"version", h, 210, "is not a dBASE database.(Invalid version byte)+ [USE/OpenDBF]"});
    }
    {
        auto h = withBody(header);
        // Header lengths 63 and 64 both fall short of the 65 bytes this one-field header needs,
        // yet they are refused with different messages.
        h[8] = 63;
        cases.push_back({"header 63", h, 210, "is not a dBASE database. (Number of fields is out of range) [Use/OpenDbf]"});
    }
    {
        auto h = withBody(header);
        h[8] = 64;
        cases.push_back({"header 64", h, 210, "(Header length leaves no room for the field list) [Use/OpenDbf]"});
    }
    {
        auto h = withBody(header);
        // Places the terminator where the first descriptor begins, so the header lists no field at
        // all.
        h[32] = 0x0D;
        cases.push_back({"no fields", h, 222, "Error reading "});
    }
    {
        auto h = withBody(Header({{"NAME", 'X', 10}}));
        cases.push_back({"type X", h, 211, "Field: NAME [X] in "});
    }
    {
        // A record length of 5 cannot hold NAME's 10 bytes after the flag byte.
        auto h = withBody(Header({{"NAME", 'C', 10}}, 5));
        cases.push_back({"field beyond record", h, 210, "(Field NAME ends beyond the record length) [Use/OpenDbf]"});
    }
    {
        auto h = withBody(Header({{"NAME", 'C', 10}}, 0));
        cases.push_back({"record length 0", h, 210, "(Record length is 0) [Use/OpenDbf]"});
    }
    {
        auto h = withBody(header);
        h[8] = 0x00;
        h[9] = 0x10;   // 4096, far beyond the file
        cases.push_back({"header beyond file", h, 210, "(Header length lies beyond the end of the file) [Use/OpenDbf]"});
    }
    {
        auto h = withBody(header);
        h[4] = 2;   // two records claimed, none there
        cases.push_back({"count beyond file", h, 210, "(Record count 2 is beyond the end of the file) [Use/OpenDbf]"});
    }
    {
        // Read as -1, it let an append write over the field list.
        auto h = withBody(header);
        // All four count bytes at 0xFF read as the unsigned value 4294967295, which the message
        // quotes.
        h[4] = h[5] = h[6] = h[7] = 0xFF;
        cases.push_back({"count -1", h, 210, "(Record count 4294967295 is beyond the end of the file) [Use/OpenDbf]"});
    }
    {
        // One byte short of the terminator: every field one byte off.
        auto h = Header({{"NAME", 'C', 10}, {"CITY", 'C', 5}});
        h.pop_back();
        h[8] = static_cast<uint8_t>(h.size());
        h.resize(h.size() + 16, 'x');
        h[4] = 1;
        h.push_back(0x1A);
        cases.push_back({"header one short", h, 210, "(Header length leaves no room for the field list) [Use/OpenDbf]"});
    }
    // Every case goes to the same path. Each must fail with its code and a message containing the
    // expected part, leave no area open, and leave the file's bytes as written.
    for (const Case& c : cases) {
        std::string path = dir_.File("damaged.dbf");
        WriteBytes(path, c.bytes);
        auto [code, message] = Open(path);
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
        EXPECT_EQ(xb::CurrentArea(), nullptr) << c.what;
        EXPECT_EQ(ReadBytes(path), c.bytes) << c.what;
    }
    // The type message names the field, the letter and the file.
    WriteBytes(dir_.File("x.dbf"), withBody(Header({{"NAME", 'X', 10}})));
    auto [code, message] = Open(dir_.File("x.dbf"));
    EXPECT_EQ(message, "Field: NAME [X] in " + dir_.File("x.dbf") + " is not a valid field type");
}

// Records beyond the header's count (a writer that died before its header,
// another program's appends) are data: shown, never overwritten by the next
// append, with a warning that names the file. Bytes beyond the count that
// were never written as a record (zeros) do not count.
TEST_F(DbfFileTest, RecordsBeyondTheHeaderCountAreShownAndKept) {
    struct Case {
        const char* what;
        int counted;
        std::vector<std::string> tail;   // what follows the counted records
        int shown;
        const char* warning;
    };
    const Case cases[] = {
        {"two more", 1, {" Brazil    ", " Casablanca"}, 3,
         "t.dbf: the header counts 1 records but the file holds 3; all 3 are shown."},
        {"none counted", 0, {" Alien     ", "*Brazil    "}, 2,
         "t.dbf: the header counts 0 records but the file holds 2; all 2 are shown."},
        {"zeros", 1, {std::string(11, '\0')}, 1, nullptr},
        {"written then zeros", 1, {" Brazil    ", std::string(11, '\0')}, 2,
         "t.dbf: the header counts 1 records but the file holds 2; all 2 are shown."},
        {"a part of one", 1, {" Bra"}, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = Header({{"NAME", 'C', 10}});
        const std::size_t hl = bytes.size();
        bytes[4] = static_cast<uint8_t>(c.counted);
        // The counted record is written only when the header counts one; the tail cases follow it.
        for (const char* record : {" Alien     "})
            if (c.counted > 0) bytes.insert(bytes.end(), record, record + 11);
        for (const std::string& record : c.tail) bytes.insert(bytes.end(), record.begin(), record.end());
        bytes.push_back(0x1A);
        const std::string path = dir_.File("t.dbf");
        WriteBytes(path, bytes);
        // Takes any warnings left by earlier opens, so only this open's warnings are checked.
        xb::TakeOpenWarnings();
        xb::USE(path + " EXCLUSIVE");
        ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
        EXPECT_EQ(xb::RecCount(), c.shown);
        const auto warnings = xb::TakeOpenWarnings();
        if (c.warning != nullptr) {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0], c.warning);
        } else {
            EXPECT_TRUE(warnings.empty());
        }
        // A second take returns nothing, so taking the warnings also clears them.
        EXPECT_TRUE(xb::TakeOpenWarnings().empty());
        // The next append comes after them, and the header counts them all.
        xb::ClearRecord();
        xb::SetFieldText(1, "Dune");
        xb::Append();
        xb::CloseAll();
        const auto after = ReadBytes(path);
        // After the append, the count is shown + 1 and " Dune" sits at record index shown. The
        // bytes of all earlier shown records are unchanged. In the zeros case shown is 1, so Dune
        // is written over the zero bytes.
        ASSERT_GE(after.size(), hl + 11u * (c.shown + 1u));
        EXPECT_EQ(after[4], c.shown + 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&after[hl + 11 * c.shown]), 11), " Dune      ");
        EXPECT_TRUE(std::equal(bytes.begin() + hl, bytes.begin() + hl + 11 * c.shown, after.begin() + hl));
    }
}

TEST_F(DbfFileTest, AcceptedVariants) {
    // G reads as a memo field; a lower-case, unterminated 10-character name
    // reads whole in upper case; a record longer than its fields is fine.
    auto h = Header({{"abcdefghij", 'C', 4}, {"PIC", 'G', 10}}, 40);
    // Offset 10 is the name slot's last byte. Putting 'Z' there removes the zero after the tenth
    // character, and the name still reads as exactly ten characters.
    h[32 + 10] = 'Z';   // no zero after the tenth character
    // Adds one 40-byte record of blanks, with WXYZ just after the flag byte filling the
    // 4-character field.
    h.resize(h.size() + 40, ' ');
    std::memcpy(&h[h.size() - 40 + 1], "WXYZ", 4);
    h[4] = 1;
    h.push_back(0x1A);
    WriteBytes(dir_.File("v.dbf"), h);
    auto [code, message] = Open(dir_.File("v.dbf"));
    ASSERT_EQ(code, 0) << message;
    EXPECT_EQ(xb::Field(1), "ABCDEFGHIJ");
    EXPECT_EQ(xb::FieldType(2), 'M');
    EXPECT_EQ(xb::RecSize(), 40);
    EXPECT_EQ(xb::FieldText(1), "WXYZ");
}

TEST_F(DbfFileTest, CloseRewritesHeaderAndMarkerOnlyWhenNeeded) {
    std::string path = Reelbook();
    // Another program's bytes in the multi-user area survive every rewrite,
    // and the header date is made old so that a rewrite shows.
    std::vector<uint8_t> bytes = ReadBytes(path);
    // Bytes 16 to 27 get their own offsets as values, so any rewrite of that range would show.
    for (int i = 16; i < 28; ++i) bytes[i] = static_cast<uint8_t>(i);
    // An old stamp in bytes 1 to 3 lets the test see whether close rewrote the header date.
    bytes[1] = 117;
    bytes[2] = 1;
    bytes[3] = 5;
    WriteBytes(path, bytes);

    xb::USE(path + " EXCLUSIVE");
    xb::ClearRecord();
    xb::SetFieldText(1, "Alien");
    xb::Append();
    xb::SetFieldText(1, "Brazil");
    xb::Append();
    xb::CloseAll();
    bytes = ReadBytes(path);
    // 129-byte header, two 93-byte records and the end marker.
    ASSERT_EQ(bytes.size(), 129u + 2 * 93 + 1);
    EXPECT_EQ(bytes[4], 2);
    EXPECT_NE(bytes[1], 117);
    EXPECT_EQ(bytes.back(), 0x1A);
    for (int i = 16; i < 28; ++i) EXPECT_EQ(bytes[i], i);

    // An in-place rewrite keeps whatever follows the last record.
    bytes.back() = 'Q';
    bytes[1] = 117;
    WriteBytes(path, bytes);
    xb::USE(path + " EXCLUSIVE");
    xb::SetFieldText(1, "Casablanca");
    xb::Replace();
    xb::CloseAll();
    bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), 129u + 2 * 93 + 1);
    EXPECT_EQ(bytes.back(), 'Q');
    EXPECT_NE(bytes[1], 117);
    EXPECT_EQ(bytes[4], 2);
    // Record 1 starts at offset 129, so its title begins after the flag byte at 130.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&bytes[130]), 10), "Casablanca");
    for (int i = 16; i < 28; ++i) EXPECT_EQ(bytes[i], i);

    // Only reading changes nothing at all.
    std::vector<uint8_t> before = ReadBytes(path);
    xb::USE(path);
    xb::GoBottom();
    xb::CloseAll();
    EXPECT_EQ(ReadBytes(path), before);
}

TEST_F(DbfFileTest, OemTablesStoreCp850AndShowAnsi) {
    std::string path = Reelbook();
    xb::USE(path + " EXCLUSIVE");
    xb::ClearRecord();
    xb::SetFieldText(1, "Am\xE9lie");   // é in Windows-1252
    xb::Append();
    EXPECT_EQ(xb::FieldText(1).substr(0, 6), "Am\xE9lie");
    xb::CloseAll();
    std::vector<uint8_t> bytes = ReadBytes(path);
    // Record 1 starts at 129. Its flag byte and "Am" come first, so é is the byte at 132.
    EXPECT_EQ(bytes[129 + 1 + 2], 0x82);   // é in CP850
    EXPECT_EQ(bytes[129], ' ');
    xb::USE(path);
    EXPECT_EQ(xb::FieldText(1).substr(0, 6), "Am\xE9lie");
}

// Byte 29 names the code page of the text the table is created for;
// reading ignores it, whatever it holds.
TEST_F(DbfFileTest, LanguageDriverByteFollowsTheTableLanguageAndIsIgnoredOnRead) {
    struct Case {
        bool ansi;
        uint8_t expected;
    };
    // The engine's ansiTables switch chooses byte 29 at creation. It is set back after each case
    // so that later tables are created for OEM text.
    for (const Case& c : {Case{false, 0x02}, Case{true, 0x03}}) {
        SCOPED_TRACE(c.ansi ? "ANSI" : "OEM");
        xb::Engine().ansiTables = c.ansi;
        std::string path = Reelbook();
        EXPECT_EQ(ReadBytes(path)[29], c.expected);
        xb::Engine().ansiTables = false;
    }
    std::string path = Reelbook();
    xb::USE(path + " EXCLUSIVE");
    xb::ClearRecord();
    xb::SetFieldText(1, "Am\xE9lie");
    xb::Append();
    xb::CloseAll();
    // Whatever byte 29 holds, the text reads back the same, so reading does not use it.
    for (uint8_t byte : {0x00, 0x03, 0x57, 0xC8}) {
        auto bytes = ReadBytes(path);
        bytes[29] = byte;
        WriteBytes(path, bytes);
        xb::USE(path);
        EXPECT_EQ(xb::ErrorCode(), 0) << int(byte);
        EXPECT_EQ(xb::FieldText(1).substr(0, 6), "Am\xE9lie") << int(byte);
        xb::CloseAll();
    }
}

TEST_F(DbfFileTest, ScanGivesEveryRecordAsGoWouldAndLeavesTheCursor) {
    std::string path = Reelbook();
    xb::USE(path + " EXCLUSIVE");
    for (const char* title : {"Am\xE9lie", "Brazil", "Casablanca"}) {
        xb::ClearRecord();
        xb::SetFieldText(1, title);
        xb::Append();
    }
    xb::GO(2);
    xb::DeleteRec();
    xb::WorkArea& area = *xb::CurrentArea();
    std::vector<std::string> seen;
    // The callback gets 1-based record numbers in order and the raw record bytes, deleted records
    // included.
    ASSERT_TRUE(xb::ScanDbfRecords(area, [&](int32_t n, const uint8_t* record) {
        EXPECT_EQ(n, static_cast<int32_t>(seen.size()) + 1);
        seen.emplace_back(reinterpret_cast<const char*>(record), area.recordLength);
    }));
    // Scanning leaves the cursor on record 2, where GO put it.
    EXPECT_EQ(xb::RecNo(), 2);
    ASSERT_EQ(seen.size(), 3u);
    // GO to each record must load into rawRecord exactly the bytes the scan passed.
    for (int32_t n = 1; n <= 3; ++n) {
        xb::GO(n);
        EXPECT_EQ(seen[static_cast<std::size_t>(n - 1)],
                  std::string(reinterpret_cast<const char*>(area.rawRecord), area.recordLength));
    }
    EXPECT_EQ(seen[0].substr(1, 6), "Am\xE9lie") << "text in the ANSI code page";
    EXPECT_EQ(seen[1][0], '*');

}

TEST_F(DbfFileTest, InteropTablesOpenAndList) {
    std::string copy = dir_.File("NDATA.DBF");
    // The fixture is copied into the test directory first, so the open works on the copy and not
    // on the fixture file.
    WriteBytes(copy, ReadBytes(xbtest::FixturePath("interop/clipper/NDATA.DBF")));
    xb::USE(copy);
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    EXPECT_EQ(xb::CurrentArea()->headerLength, 98);
    EXPECT_EQ(xb::FieldCount(), 2);
    std::string listed;
    // SKIP walks the records in file order until EOF, which gives this unsorted listing.
    while (!xb::dEOF()) {
        listed += xb::AllTrim(xb::FieldText(1)) + "=" + xb::AllTrim(xb::FieldText(2)) + " ";
        xb::SKIP(1);
    }
    EXPECT_EQ(listed, "DELTA=40.00 ALPHA=10.00 CHARLIE=30.00 BRAVO=20.00 ECHO=50.00 ");
    for (const char* name : {"ndx-char.dbf", "ndx-num.dbf", "ndx-date.dbf"}) {
        std::string path = dir_.File(name);
        WriteBytes(path, ReadBytes(xbtest::FixturePath(std::string("interop/dbase/") + name)));
        xb::USE(path);
        ASSERT_EQ(xb::ErrorCode(), 0) << name << ": " << xb::LastMessage();
        int visited = 0;
        // The loop also stops on any error. The visit count must then equal RecCount and be above
        // zero.
        while (!xb::dEOF() && xb::ErrorCode() == 0) {
            ++visited;
            xb::SKIP(1);
        }
        EXPECT_EQ(visited, xb::RecCount()) << name;
        EXPECT_GT(visited, 0) << name;
    }
}

}  // namespace
