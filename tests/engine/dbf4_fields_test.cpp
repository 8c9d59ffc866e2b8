// The work record against the stored record: date texts in every format,
// fields left as decoded keep their stored bytes, and numbers that the
// 32-bit work-record form cannot hold.
#include <gtest/gtest.h>

#include <cstring>

#include "dbf4.h"
#include "engine_fixture.h"
#include "riradaze.h"
#include "xbase.h"

namespace {

using xbtest::EngineTest;
using xbtest::FieldDef;
using xbtest::ReadBytes;
using xbtest::WriteBytes;

enum Field { kName = 1, kWhen, kQty, kBig, kPrice };

class FieldsTest : public EngineTest {
protected:
    std::string path_;

    // NAME C 5, WHEN D, QTY N 5, BIG N 12, PRICE N 7.2 with `count` blank
    // records, open exclusively.
    void Make(int count = 1) {
        path_ = dir_.File("f.dbf");
        xb::CreateDbf(path_, {FieldDef("NAME", 'C', 5), FieldDef("WHEN", 'D', 8), FieldDef("QTY", 'N', 5),
                              FieldDef("BIG", 'N', 12), FieldDef("PRICE", 'N', 7, 2)});
        xb::USE(path_ + " EXCLUSIVE");
        for (int i = 0; i < count; ++i) {
            xb::ClearRecord();
            xb::Append();
        }
        ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    }
    // The stored bytes of field n of record `record`, as the file holds them.
    std::string Stored(int record, int n) {
        const int32_t current = xb::RecNo();
        xb::CloseAll();
        std::vector<uint8_t> bytes = ReadBytes(path_);
        xb::USE(path_ + " EXCLUSIVE");
        if (current >= 1 && current <= xb::RecCount()) xb::GO(current);
        const xb::FieldDescriptor& f = xb::CurrentArea()->fields[static_cast<std::size_t>(n - 1)];
        const std::size_t at = xb::CurrentArea()->headerLength +
                               static_cast<std::size_t>(record - 1) * xb::RecSize() + f.offset;
        if (at + f.length > bytes.size()) return "<beyond the file>";
        return std::string(reinterpret_cast<const char*>(bytes.data() + at), f.length);
    }
    // Puts text into field n of record `record` in the file, as another
    // program would (the table is closed meanwhile).
    void Patch(int record, int n, const std::string& text) {
        const xb::FieldDescriptor f = xb::CurrentArea()->fields[static_cast<std::size_t>(n - 1)];
        const std::size_t at = xb::CurrentArea()->headerLength +
                               static_cast<std::size_t>(record - 1) * xb::RecSize() + f.offset;
        ASSERT_EQ(text.size(), f.length);
        xb::CloseAll();
        std::vector<uint8_t> bytes = ReadBytes(path_);
        std::memcpy(bytes.data() + at, text.data(), text.size());
        WriteBytes(path_, bytes);
        xb::USE(path_ + " EXCLUSIVE");
        xb::GO(record);
    }
    static double Expression(const std::string& text) {
        xb::CompiledExpr* e = xb::AssignExpr(text);
        EXPECT_NE(e, nullptr) << text;
        if (e == nullptr) return 0;
        const double v = *static_cast<const double*>(xb::Evaluate(e));
        xb::FreeExpr(e);
        return v;
    }
};

// Every format's blank picture, with century on and off, stores 8 blanks:
// APPEND BLANK and an explicit blank after a date alike.
TEST_F(FieldsTest, BlankDatesInEveryFormat) {
    for (int code = 0; code <= 8; ++code) {
        for (bool century : {false, true}) {
            SCOPED_TRACE("format " + std::to_string(code) + (century ? " century" : ""));
            xb::SetDateFormat(code);
            xb::SetCentury(century);
            Make();
            EXPECT_EQ(xb::FieldText(kWhen), xb::BlankDate());
            EXPECT_EQ(Stored(1, kWhen), "        ");

            xb::SetFieldText(kWhen, xb::FromDtos("20170105"));
            xb::Replace();
            EXPECT_EQ(Stored(1, kWhen), "20170105");
            xb::SetFieldText(kWhen, xb::BlankDate());
            xb::Replace();
            EXPECT_EQ(Stored(1, kWhen), "        ");
            EXPECT_EQ(xb::FieldText(kWhen), xb::BlankDate());
            EXPECT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
            xb::CloseAll();
        }
    }
}

// A date text is stored as the date check reads it, leading zeros or not;
// the record then shows it in the current format.
TEST_F(FieldsTest, DateTextsAreStoredAsTheCheckReadsThem) {
    struct Case {
        int code;
        bool century;
        const char* text;
        const char* stored;
        const char* shown;
    };
    const Case cases[] = {
        {0, false, "1/5/2017", "20170105", "01/05/17"},
        {0, false, "1/5/17", "20170105", "01/05/17"},
        {0, true, "1/5/2017", "20170105", "01/05/2017"},
        {0, true, "1/5/17", "20170105", "01/05/2017"},
        {0, false, " 01/05/17 ", "20170105", "01/05/17"},
        // A four-digit year keeps its century where the format shows two.
        {0, false, "01/05/1900", "19000105", "01/05/00"},
        {1, true, "2017.1.5", "20170105", "2017.01.05"},
        {1, false, "17.1.5", "20170105", "17.01.05"},
        {2, false, "5/1/17", "20170105", "05/01/17"},
        {3, true, "5-1-2017", "20170105", "05-01-2017"},
        {5, false, "5.1.17", "20170105", "05.01.17"},
        // Refused by the check: laid out like the format, the digits stay
        // where they were typed; anything else is no date.
        {0, false, "02/30/17", "20170230", "02/30/17"},
        {0, false, "13/1/17", "        ", "  /  /  "},
        {0, false, "ab/cd/ef", "        ", "  /  /  "},
        {0, true, "2/30/2017", "        ", "  /  /    "},
    };
    Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " under format " + std::to_string(c.code) + (c.century ? " century" : ""));
        xb::SetDateFormat(c.code);
        xb::SetCentury(c.century);
        xb::SetFieldText(kWhen, xb::FromDtos("19991231"));
        xb::Replace();
        xb::SetFieldText(kWhen, c.text);
        xb::Replace();
        EXPECT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
        EXPECT_EQ(xb::FieldText(kWhen), c.shown);
        EXPECT_EQ(Stored(1, kWhen), c.stored);
    }
}

// Changing the date format while a record is current leaves its stored dates
// alone when another field is replaced; a date typed in the new format is
// read by the new format.
TEST_F(FieldsTest, DatesSurviveAChangeOfDateFormat) {
    struct Case {
        int fromCode;
        bool fromCentury;
        int toCode;
        bool toCentury;
    };
    const Case cases[] = {{0, false, 2, true}, {0, false, 1, true}, {1, true, 0, false},
                          {2, false, 3, false}, {0, true, 0, false}, {5, false, 1, false}};
    Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fromCode) + (c.fromCentury ? "c" : "") + " -> " + std::to_string(c.toCode) +
                     (c.toCentury ? "c" : ""));
        xb::SetDateFormat(c.fromCode);
        xb::SetCentury(c.fromCentury);
        xb::SetFieldText(kWhen, xb::FromDtos("20170105"));
        xb::Replace();
        xb::GO(1);
        xb::SetDateFormat(c.toCode);
        xb::SetCentury(c.toCentury);
        xb::SetFieldText(kName, "x");
        xb::Replace();
        EXPECT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
        EXPECT_EQ(Stored(1, kWhen), "20170105");
        EXPECT_EQ(xb::FieldText(kWhen), xb::FromDtos("20170105"));   // read again in the new format

        xb::SetFieldText(kWhen, xb::FromDtos("20181231"));
        xb::Replace();
        EXPECT_EQ(Stored(1, kWhen), "20181231");
    }
}

// Fields that are not changed keep the bytes another program stored, also
// where our own spelling would differ; changed fields are written our way.
TEST_F(FieldsTest, UnchangedFieldsKeepTheirStoredBytes) {
    Make();
    Patch(1, kQty, "+7   ");
    Patch(1, kPrice, "2.5    ");
    Patch(1, kWhen, "20170105");
    EXPECT_EQ(xb::FieldNumber(kQty), 7);
    EXPECT_EQ(xb::FieldNumber(kPrice), 2.5);
    xb::SetFieldText(kName, "x");
    xb::Replace();
    EXPECT_EQ(Stored(1, kQty), "+7   ");
    EXPECT_EQ(Stored(1, kPrice), "2.5    ");
    EXPECT_EQ(Stored(1, kWhen), "20170105");
    xb::SetFieldNumber(kPrice, 3.25);
    xb::Replace();
    EXPECT_EQ(Stored(1, kPrice), "   3.25");
    EXPECT_EQ(Stored(1, kQty), "+7   ");
}

// Whole numbers beyond 32 bits in N fields without decimals: shown and
// evaluated as stored, kept when the record is rewritten, and refused, never
// clamped, when assigned.
TEST_F(FieldsTest, WholeNumbersBeyondTheWorkRecordForm) {
    Make(2);
    Patch(1, kBig, "  5000000000");
    Patch(2, kBig, " -3000000000");
    struct Big {
        int record;
        const char* text;
        double value;
    };
    for (const Big& s : {Big{1, "  5000000000", 5e9}, Big{2, " -3000000000", -3e9}}) {
        SCOPED_TRACE(s.record);
        xb::GO(s.record);
        EXPECT_EQ(xb::FieldText(kBig), s.text);
        EXPECT_EQ(xb::FieldNumber(kBig), s.value);
        EXPECT_EQ(Expression("BIG"), s.value);
        EXPECT_EQ(Expression("BIG + 1"), s.value + 1);

        xb::SetFieldText(kName, "x");
        xb::Replace();
        EXPECT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
        EXPECT_EQ(Stored(s.record, kBig), s.text);

        xb::SetFieldNumber(kBig, 2.0 * s.value);
        EXPECT_EQ(xb::ErrorCode(), 201);
        EXPECT_EQ(xb::LastMessage(), "Number " + std::string(s.value > 0 ? "10000000000" : "-6000000000") +
                                         " is out of range for field BIG [REPLACE(BIG)]");
        EXPECT_EQ(xb::FieldText(kBig), s.text);
        xb::Replace();
        EXPECT_EQ(Stored(s.record, kBig), s.text);
    }
    xb::SetFieldText(kBig, "123");
    xb::Replace();
    EXPECT_EQ(Stored(2, kBig), "         123");
    EXPECT_EQ(xb::FieldText(kBig), "         123");
}

// A number put into a field without decimals is rounded half away from
// zero, as STR rounds it.
TEST_F(FieldsTest, WholeFieldsRoundHalfAwayFromZero) {
    struct Case {
        double value;
        const char* stored;
    };
    const Case cases[] = {{2.7, "    3"}, {2.5, "    3"}, {2.4, "    2"}, {-2.5, "   -3"},
                          {-2.7, "   -3"}, {-0.4, "    0"}, {99999.4, "99999"}};
    Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        xb::SetFieldNumber(kQty, c.value);
        xb::Replace();
        EXPECT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
        EXPECT_EQ(Stored(1, kQty), c.stored);
        EXPECT_EQ(xb::FieldText(kQty), c.stored);
    }
    xb::SetFieldText(kQty, "2.7");
    EXPECT_EQ(xb::FieldNumber(kQty), 3);
    xb::SetFieldNumber(kQty, 1e10);
    EXPECT_EQ(xb::ErrorCode(), 201);
    EXPECT_EQ(xb::FieldNumber(kQty), 3);
}

}  // namespace
