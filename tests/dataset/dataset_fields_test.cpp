// Field objects: native data, conversions to and from texts, numbers and
// date-times for each field class; date day numbers and the short date
// format.
#include <cmath>

#include "mem_dataset.h"

using namespace dstest;

namespace {

// Runs the action and returns the message of any EDatabaseError it throws, so tests can compare
// error texts exactly; exceptions of other types are not caught and fail the test.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EDatabaseError& e) {
        return e.what();
    }
    return "<no error>";
}

// Puts the short date format back after a test.
struct FormatGuard {
    // The format is read when the guard is built, so a test can change it freely and the
    // destructor puts back what was there before.
    std::string saved = ShortDateFormat();
    ~FormatGuard() { SetShortDateFormat(saved); }
};

// Fixture with one dataset holding a column of each field class; the string column has size 10.
struct AllTypes : ::testing::Test {
    // Declared before ds, so the guard is built first and destroyed last, after the dataset.
    FormatGuard format;
    TMemDataSet ds{std::vector<Column>{{"S", FieldType::String, 10},
                                       {"I", FieldType::Integer, 0},
                                       {"F", FieldType::Float, 0},
                                       {"B", FieldType::Boolean, 0},
                                       {"D", FieldType::Date, 0},
                                       {"T", FieldType::Time, 0},
                                       {"DT", FieldType::DateTime, 0},
                                       {"M", FieldType::Memo, 0}}};
    // One empty row is added before Open, and Edit puts the dataset in a state where the field
    // setters may write; every field of that row starts null.
    void SetUp() override {
        SetShortDateFormat("mm/dd/yyyy");
        ds.AddRow({});
        ds.Open();
        ds.Edit();
    }
    TField& F(const char* name) { return ds.FieldByName(name); }
};

}  // namespace

TEST(DataSetDates, DayNumbersAroundTheZeroDate) {
    struct Case {
        double dateTime;
        int32_t day;
    };
    // Day numbers count from the zero date, which is day 693594, and the time part is truncated
    // toward zero: 1.75 gives 693595, -1.25 gives 693593, and 43831 gives 693594 + 43831 = 737425.
    const Case cases[] = {{0, 693594}, {1, 693595}, {-1, 693593}, {1.75, 693595},
                          {-1.25, 693593}, {43831, 737425}, {-693593, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dateTime);
        EXPECT_EQ(DateTimeToDayNumber(c.dateTime), c.day);
        // Converting back gives only the whole day, so it is compared with the truncated
        // date-time.
        EXPECT_EQ(DayNumberToDateTime(c.day), std::trunc(c.dateTime));
    }
    EXPECT_EQ(kZeroDateDayNumber, 693594);
}

TEST(DataSetDates, ShortDateFormatForTextsBothWays) {
    FormatGuard guard;
    struct Case {
        const char* format;
        double date;
        const char* text;
    };
    // Each format is set, then the date is written as text and the text read back to the same
    // number; "d/m/yyyy" writes parts without leading zeros.
    const Case cases[] = {
        {"mm/dd/yyyy", 43831, "01/01/2020"},   {"dd.mm.yyyy", 43890, "29.02.2020"},
        {"yyyy-mm-dd", 36525, "1999-12-31"},   {"d/m/yyyy", 43832, "2/1/2020"},
        {"mm/dd/yyyy", -36522, "01/01/1800"}, {"dd/mm/yyyy", 2958465, "31/12/9999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetShortDateFormat(c.format);
        EXPECT_EQ(ShortDateFormat(), c.format);
        EXPECT_EQ(DateToText(c.date), c.text);
        double back = 0;
        ASSERT_TRUE(TextToDate(c.text, back));
        EXPECT_EQ(back, c.date);
    }
    // The zero date itself is written as an empty text.
    EXPECT_EQ(DateToText(0), "");

    SetShortDateFormat("mm/dd/yy");
    EXPECT_EQ(DateToText(43831), "01/01/20");
    double d = 0;
    ASSERT_TRUE(TextToDate("01/02/99", d));   // two-digit years: the nearest century
    EXPECT_EQ(DateToText(d), "01/02/99");
    SetShortDateFormat("yyyy-mm-dd");
    EXPECT_EQ(DateToText(d), "1999-01-02");
    // Reading trims surrounding blanks and accepts one-digit day and month, but writing always
    // pads to the format.
    ASSERT_TRUE(TextToDate(" 2020-1-5 ", d));   // blanks around, one-digit parts
    EXPECT_EQ(DateToText(d), "2020-01-05");

    // Rejected: a day that does not exist, month 13 or 0, day 32, too few or too many parts, an
    // empty part, a five-digit year, a non-digit and a separator other than the format's.
    for (const char* bad : {"", "2021-02-29", "2020-13-01", "2020-00-10", "2020-01-32", "abc", "2020-01",
                            "2020-01-01-01", "2020--01", "20200-01-01", "2020-01-0x", "2020 01 05"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(TextToDate(bad, d));
    }
}

TEST_F(AllTypes, StringField) {
    TField& s = F("S");
    // Texts longer than the size of 10 are cut silently rather than rejected.
    s.SetAsString("hello world!");   // cut to the field's size
    EXPECT_EQ(s.AsString(), "hello worl");
    EXPECT_EQ(s.Text(), "hello worl");
    EXPECT_EQ(s.DisplayText(), "hello worl");
    // DataSize is one more than the field size of 10.
    EXPECT_EQ(s.DataSize(), 11);
    s.SetAsString(" 42 ");
    EXPECT_EQ(s.AsInteger(), 42);
    EXPECT_EQ(s.AsFloat(), 42.0);
    s.SetAsString("2.5");
    EXPECT_EQ(s.AsFloat(), 2.5);
    EXPECT_EQ(ErrorOf([&] { (void)s.AsInteger(); }), "'2.5' is not a valid integer value");
    s.SetAsString("x");
    EXPECT_EQ(ErrorOf([&] { (void)s.AsFloat(); }), "'x' is not a valid floating point value");
    // The string field's AsBoolean accepts "Yes" and "f" below but rejects "x".
    EXPECT_EQ(ErrorOf([&] { (void)s.AsBoolean(); }), "'x' is not a valid boolean value");
    s.SetAsString("Yes");
    EXPECT_TRUE(s.AsBoolean());
    s.SetAsString("f");
    EXPECT_FALSE(s.AsBoolean());
    s.SetText("edited");
    EXPECT_EQ(s.AsString(), "edited");
    s.Clear();
    EXPECT_TRUE(s.IsNull());
    EXPECT_EQ(s.AsString(), "");
    // A string field has no date-time conversion, so the setter fails with the field name in the
    // message.
    EXPECT_EQ(ErrorOf([&] { s.SetAsDateTime(1); }), "Cannot access field 'S' as type DateTime");
}

TEST_F(AllTypes, IntegerField) {
    TField& i = F("I");
    EXPECT_EQ(i.FieldAlignment, Alignment::Right);
    EXPECT_TRUE(i.IsNull());
    EXPECT_EQ(i.AsString(), "");
    EXPECT_EQ(i.AsInteger(), 0);
    i.SetAsString(" -12 ");
    EXPECT_EQ(i.AsInteger(), -12);
    EXPECT_EQ(i.DisplayText(), "-12");
    // Floats are rounded, not truncated, when stored: 2.6 becomes 3.
    i.SetAsFloat(2.6);
    EXPECT_EQ(i.AsInteger(), 3);
    EXPECT_EQ(i.AsFloat(), 3.0);
    EXPECT_EQ(i.AsString(), "3");
    int32_t raw = 0;
    ASSERT_TRUE(i.GetData(&raw));
    EXPECT_EQ(raw, 3);
    // Decimals, trailing letters, values beyond 32 bits and a lone sign are all rejected, and the
    // stored value 3 is left unchanged.
    for (const char* bad : {"1.5", "12a", "99999999999", "-"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(ErrorOf([&] { i.SetAsString(bad); }), std::string("'") + bad + "' is not a valid integer value");
    }
    EXPECT_EQ(i.AsInteger(), 3);
    // An out-of-range float fails with the float written in exponent form.
    EXPECT_EQ(ErrorOf([&] { i.SetAsFloat(1e12); }), "'1e+12' is not a valid integer value");
    EXPECT_EQ(ErrorOf([&] { (void)i.AsBoolean(); }), "Cannot access field 'I' as type Boolean");
    // An empty text makes the integer field null, not zero.
    i.SetAsString("");
    EXPECT_TRUE(i.IsNull());
}

TEST_F(AllTypes, FloatField) {
    auto& f = static_cast<TFloatField&>(F("F"));
    // The text form rounds away the binary error of 0.1 + 0.2.
    f.SetAsFloat(0.1 + 0.2);
    EXPECT_EQ(f.AsString(), "0.3");
    EXPECT_EQ(f.DisplayText(), "0.3");
    f.SetAsString("1e3");
    EXPECT_EQ(f.AsFloat(), 1000.0);
    f.SetAsString("-2.6");
    // -2.6 rounds to -3, matching the integer field's rounding.
    EXPECT_EQ(f.AsInteger(), -3);
    f.SetAsInteger(7);
    EXPECT_EQ(f.AsFloat(), 7.0);
    // Precision limits the digits of Text to three significant ones; the stored value keeps all of
    // them, as the check after the loop shows.
    f.Precision = 3;
    f.SetAsFloat(3.14159);
    EXPECT_EQ(f.Text(), "3.14");
    // Infinity, NaN, hexadecimal and a comma decimal separator are all refused.
    for (const char* bad : {"inf", "nan", "abc", "0x10", "1,5"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(ErrorOf([&] { f.SetAsString(bad); }),
                  std::string("'") + bad + "' is not a valid floating point value");
    }
    EXPECT_EQ(f.AsFloat(), 3.14159);
}

TEST_F(AllTypes, BooleanField) {
    TField& b = F("B");
    b.SetAsBoolean(true);
    EXPECT_EQ(b.AsString(), "True");
    EXPECT_EQ(b.DisplayText(), "True");
    // The raw data of a boolean is a 16-bit value, 1 for true.
    uint16_t raw = 0;
    ASSERT_TRUE(b.GetData(&raw));
    EXPECT_EQ(raw, 1);
    b.SetAsString("f");
    EXPECT_FALSE(b.AsBoolean());
    EXPECT_EQ(b.Text(), "False");
    // Any leading part of "True" or "False" is accepted, without regard to case, yet "yes" is
    // refused by the boolean field, unlike the string field's AsBoolean.
    b.SetAsString("TR");
    EXPECT_TRUE(b.AsBoolean());
    EXPECT_EQ(ErrorOf([&] { b.SetAsString("yes"); }), "'yes' is not a valid boolean value for field 'B'");
    b.SetAsString("");
    EXPECT_TRUE(b.IsNull());
    EXPECT_EQ(b.AsString(), "");
}

TEST_F(AllTypes, DateField) {
    TField& d = F("D");
    // The raw date is the 4-byte day number, not the date-time double.
    EXPECT_EQ(d.DataSize(), 4);
    d.SetAsDateTime(43831.75);   // the time is dropped
    int32_t day = 0;
    ASSERT_TRUE(d.GetData(&day));
    EXPECT_EQ(day, 737425);
    EXPECT_EQ(d.AsDateTime(), 43831.0);
    EXPECT_EQ(d.AsFloat(), 43831.0);
    EXPECT_EQ(d.DisplayText(), "01/01/2020");
    d.SetAsString("02/29/2020");
    EXPECT_EQ(d.AsDateTime(), 43890.0);
    d.SetText("01/01/1800");
    EXPECT_EQ(d.AsDateTime(), -36522.0);
    EXPECT_EQ(d.Text(), "01/01/1800");
    EXPECT_EQ(ErrorOf([&] { d.SetAsString("02/30/2020"); }), "'02/30/2020' is not a valid date");
    // Display texts use the format current at reading time, so the stored day shows in the new
    // format.
    SetShortDateFormat("dd.mm.yyyy");
    EXPECT_EQ(d.DisplayText(), "01.01.1800");
    // A text of blanks alone makes the date null.
    d.SetAsString("  ");
    EXPECT_TRUE(d.IsNull());
    EXPECT_EQ(d.DisplayText(), "");
    // Writes the day number 737425 taken earlier, which reads as 01.01.2020 in the current format.
    d.SetData(&day);   // raw data in, day 737425
    EXPECT_EQ(d.AsString(), "01.01.2020");
}

TEST_F(AllTypes, TimeAndDateTimeFields) {
    TField& t = F("T");
    t.SetAsString("13:45:30");
    int32_t ms = 0;
    ASSERT_TRUE(t.GetData(&ms));
    // Time is stored as milliseconds since midnight: 13:45:30 is 49530 seconds, or 49530000.
    EXPECT_EQ(ms, (13 * 3600 + 45 * 60 + 30) * 1000);
    EXPECT_EQ(t.DisplayText(), "13:45:30");
    EXPECT_NEAR(t.AsDateTime(), 49530.0 / 86400.0, 1e-12);
    // 0.25 of a day is 6 hours.
    t.SetAsDateTime(43831.25);   // the date is dropped
    EXPECT_EQ(t.AsString(), "06:00:00");
    EXPECT_EQ(ErrorOf([&] { t.SetAsString("25:00"); }), "'25:00' is not a valid time");

    TField& dt = F("DT");
    // Date-time raw data is an 8-byte double of milliseconds counted from day 1.
    EXPECT_EQ(dt.DataSize(), 8);
    dt.SetAsDateTime(43831.5);
    double total = 0;
    ASSERT_TRUE(dt.GetData(&total));
    // 43831.5 is day 737425 plus half a day, 43200000 ms.
    EXPECT_EQ(total, 737425.0 * 86400000.0 + 43200000.0);
    EXPECT_EQ(dt.AsDateTime(), 43831.5);
    EXPECT_EQ(dt.DisplayText(), "01/01/2020 12:00:00");
    dt.SetAsString("01/02/2020 06:30");
    EXPECT_NEAR(dt.AsDateTime(), 43832 + 6.5 / 24, 1e-9);
    dt.SetAsString("01/02/2020");
    // A value at midnight is written without its time part.
    EXPECT_EQ(dt.Text(), "01/02/2020");   // midnight: the date alone
    dt.SetAsDateTime(-1.25);   // before the zero date the time counts backwards
    EXPECT_EQ(dt.AsDateTime(), -1.25);
    // -1.25 is the day before the zero date at 06:00, so the time is not read as 0.75 of a later
    // day.
    EXPECT_EQ(dt.DisplayText(), "12/29/1899 06:00:00");
    // A time with an hour alone is not accepted.
    EXPECT_EQ(ErrorOf([&] { dt.SetAsString("01/02/2020 6"); }), "'01/02/2020 6' is not a valid date and time");
}

TEST_F(AllTypes, MemoFieldAndSizes) {
    TField& m = F("M");
    EXPECT_EQ(m.AsString(), "");   // this dataset keeps no memo texts
    EXPECT_EQ(ErrorOf([&] { m.SetAsString("text"); }), "Field 'M' cannot be modified");

    // A fixed-size field refuses any size change, and a string field refuses one while its dataset
    // is open.
    EXPECT_EQ(ErrorOf([&] { F("I").SetSize(5); }), "Invalid field size");
    EXPECT_EQ(ErrorOf([&] { F("S").SetSize(20); }), "Cannot perform this operation on an open dataset");
    // A field outside any dataset may change its size, but still rejects a negative size.
    TStringField loose(5);
    loose.SetSize(30);
    EXPECT_EQ(loose.Size(), 30);
    EXPECT_EQ(ErrorOf([&] { loose.SetSize(-1); }), "Invalid field size");
    EXPECT_FALSE(loose.GetData(nullptr));   // no dataset: no value
    EXPECT_EQ(loose.AsString(), "");

    EXPECT_NE(ds.FieldDefs().Find("dt"), nullptr);
    // Field numbers count from 1 in column order, so DT is 7, and Find ignores case.
    EXPECT_EQ(ds.FieldDefs().Find("dt")->FieldNo, 7);
    EXPECT_EQ(ds.FieldDefs().Find("nope"), nullptr);
    EXPECT_EQ(ErrorOf([&] { (void)ds.FieldByName("nope"); }), "Field 'nope' not found");
}

TEST(DataSetFieldTypes, UnknownTypeFailsTheOpen) {
    TMemDataSet ds{std::vector<Column>{{"X", FieldType::Unknown, 0}}};
    // Open fails on the unknown column and leaves the dataset closed with no fields created.
    EXPECT_EQ(ErrorOf([&] { ds.Open(); }), "Field 'X' is of an unknown type");
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.FieldCount(), 0);
}
