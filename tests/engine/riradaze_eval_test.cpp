// Evaluation: every operator and function, field reads in both record forms,
// the blank rules, errors during evaluation, the checks and the entry table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "dbf4.h"
#include "riradaze.h"
#include "riradaze_test_util.h"

using namespace xb;
using namespace xbtest;

namespace {

// Tests how compiled expressions are evaluated against one table area, DISCS in area 1, whose
// record SetUp fills with known values and places at record 4 of 9. Each test compiles text with
// AssignExpr, runs Evaluate or SEvaluate, compares the result and releases the expression with
// FreeExpr; Number and Logical wrap that cycle and check the result type first. Some tests add
// areas and switch the current area to see which field a compiled reference then reads, or set the
// shared ReadMemo hook. TearDown clears that hook and drops all areas so no test leaves state for
// the next.
class ExprEval : public ::testing::Test {
protected:
    void SetUp() override {
        FreshEngine();
        // The values put below give known results: PRICE 12.50, QTY 3, BOUGHT 5 January 2017, SEEN
        // true, RATE -1.25, and NOTES holds 7, the memo block that FakeMemo answers with "Hello
        // World".
        WorkArea& a = MakeArea(1,
                               {F("TITLE", 'C', 50), F("GENRE", 'C', 30), F("PRICE", 'N', 8, 2), F("QTY", 'N', 5),
                                F("BOUGHT", 'D', 8), F("SEEN", 'L', 1), F("NOTES", 'M', 10), F("RATE", 'F', 6, 3)},
                               "DISCS");
        Put(a, "TITLE", "Star Wars");
        Put(a, "GENRE", "Science Fiction");
        Put(a, "PRICE", "12.50");
        Put(a, "QTY", "3");
        Put(a, "BOUGHT", "20170105");
        Put(a, "SEEN", "T");
        Put(a, "NOTES", "7");
        Put(a, "RATE", "-1.250");
        // RECNO() reports recordNumber, and a nonzero recordCount keeps the fields readable; with
        // a count of 0 they read blank.
        a.recordNumber = 4;
        a.recordCount = 9;
    }
    void TearDown() override {
        // ReadMemo lives in the shared engine, and MemoLinesAreJoinedAndCut expects an empty memo
        // while no hook is set, so a hook left over from one test would change the next.
        Engine().expression.ReadMemo = nullptr;
        DropAreas();
    }
    // Indexes the engine's areas with no bounds or null check, so only use it for an area the test
    // has created.
    static WorkArea& Area(int n) { return *Engine().areas[static_cast<std::size_t>(n)]; }

    // Value of a numeric or date expression.
    static double Number(const std::string& text) {
        // Dates are accepted here because a date result is also a double holding a day number,
        // e.g. CTOD('01/01/2000') gives 2451545.
        CompiledExpr* e = AssignExpr(text);
        EXPECT_NE(e, nullptr) << text << ": " << LastMessage();
        // NAN makes the caller's EXPECT_DOUBLE_EQ fail as well, so a text that does not compile
        // can never pass.
        if (e == nullptr) return NAN;
        EXPECT_TRUE(e->type == 'N' || e->type == 'D') << text;
        // Evaluate returns a pointer to the result, so the double is copied out before FreeExpr is
        // called.
        const double v = *static_cast<const double*>(Evaluate(e));
        FreeExpr(e);
        return v;
    }
    static bool Logical(const std::string& text) {
        CompiledExpr* e = AssignExpr(text);
        EXPECT_NE(e, nullptr) << text << ": " << LastMessage();
        if (e == nullptr) return false;
        EXPECT_EQ(e->type, 'L') << text;
        // A logical result is stored as a 32-bit integer, and any nonzero value counts as true.
        const bool v = *static_cast<const int32_t*>(Evaluate(e)) != 0;
        FreeExpr(e);
        return v;
    }
};

// ^ and ** associate left to right and a prefix minus binds tighter than ^. ROUND cuts toward zero
// instead of rounding half up: 2.789 at 2 places gives 2.78, 2.5 at 0 gives 2, and 19.99 at -1
// gives 19. MOD works on whole parts and keeps the dividend's sign: 7.9 and 3.2 give 7 mod 3 = 1,
// -7 and 3 give -1, and a zero divisor returns the dividend.
TEST_F(ExprEval, Numbers) {
    struct Case {
        const char* text;
        double value;
    };
    // VAL reads a leading number, skipping blanks, and stops at the first character that cannot
    // belong to it, so '12abc' gives 12 and 'abc' or 'inf' give 0. Dates are day numbers: 5
    // January 2017 lies 6214 days after 2451545, so BOUGHT is 2457759 and BOUGHT - 4 is 2457755. A
    // blank or unreadable date is 0, and DOW counts Sunday as 1.
    const Case cases[] = {
        {"2^3^2", 64},               // left to right: (2^3)^2
        {"2**3", 8},
        {"1.E2 + 2e1 + 1.5E1 + 007", 142},
        {"-2^2", 4},                 // the prefix binds tighter
        {"-PRICE", -12.5},
        {"+5", 5},
        {"-(-5)", 5},
        {"2+3*4", 14},
        {"(2+3)*4", 20},
        {"10-4-3", 3},
        {"7/2", 3.5},
        {"16/4/2", 2},
        {"4^0.5", 2},
        {"0^2", 0},
        {"ROUND(2.789, 2)", 2.78},
        {"ROUND(-2.789, 1)", -2.7},
        {"ROUND(2.5, 0)", 2},
        {"ROUND(19.99, -1)", 19},
        {"ROUND(2.789, 400)", 2.789},
        {"INT(-3.7)", -3},
        {"INT(3.7)", 3},
        {"ABS(-2)", 2},
        {"MOD(7, 3)", 1},
        {"MOD(-7, 3)", -1},
        {"MOD(7, -3)", 1},
        {"MOD(7.9, 3.2)", 1},
        {"MOD(5, 0)", 5},
        {"MOD(5, -1)", 0},
        {"MAX(1, 2)", 2},
        {"MIN(1, 2)", 1},
        {"LEN('abc')", 3},
        {"LEN('')", 0},
        {"LEN(TITLE)", 50},
        {"LEN(TRIM(TITLE))", 9},
        {"ASC('A')", 65},
        {"ASC('\xe9')", 233},
        {"ASC('')", 0},
        {"AT('c', 'abcabc')", 3},
        {"AT('', 'abc')", 0},
        {"AT('x', 'abc')", 0},
        {"VAL('  12.5  ')", 12.5},
        {"VAL('-1.5E2')", -150},
        {"VAL('1e-2')", 0.01},
        {"VAL('+3')", 3},
        {"VAL('12abc')", 12},
        {"VAL('abc')", 0},
        {"VAL('inf')", 0},
        {"VAL('')", 0},
        {"PRICE * 2", 25},
        {"QTY + PRICE", 15.5},
        {"RATE", -1.25},
        {"RECNO()", 4},
        {"DAY(BOUGHT)", 5},
        {"MONTH(BOUGHT)", 1},
        {"YEAR(BOUGHT)", 2017},
        {"DOW(CTOD('01/01/2017'))", 1},
        {"DOW(CTOD('01/07/2017'))", 7},
        {"DOW(CTOD(''))", 0},
        {"DAY(CTOD('xx'))", 0},
        {"CTOD('01/01/2000')", 2451545},
        {"CTOD('01/01/2000') - CTOD('12/31/1999')", 1},
        {"BOUGHT - 4", 2457755},
        {"BOUGHT + 1 - BOUGHT", 1},
        {"1 + BOUGHT - BOUGHT", 1},
        {"CTOD('xx')", 0},
        {"DATE() - DATE()", 0},
        {"MAX(BOUGHT, CTOD('01/01/2000'))", 2457759},
        {"MIN(BOUGHT, CTOD('01/01/2000'))", 2451545},
        {"CTOD('12/31/9999') - CTOD('01/01/0001')", 3652058},
    };
    // EXPECT_DOUBLE_EQ allows a few units in the last place, so results such as VAL('1e-2') need
    // not be exact.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(Number(c.text), c.value) << c.text;
}

// A minus between texts joins them with the left side's trailing blanks moved to the end: 'ABC  '
// - 'DE' gives 'ABCDE  '. LEFT, RIGHT, SUBSTR, STUFF, REPLICATE and SPACE clamp their counts: zero
// or negative counts give nothing, counts past the end take the rest, a start of 0 acts as 1, and
// REPLICATE and SPACE stop at 255 characters.
TEST_F(ExprEval, Texts) {
    struct Case {
        const char* text;
        // A std::string lets the expected values hold padded results built as std::string(n, c).
        std::string value;
    };
    // STR defaults to width 10 with no decimals, rounds half away from zero on the double it is
    // given, drops the sign of a value that rounds to zero, and fills the width with asterisks
    // when the number does not fit: STR(123, 2) is '**'. CHR truncates and wraps by 256, so 321
    // and -191 give 65, while 0 and 256 give empty text. Blank dates give '  /  /  ' from DTOC, 8
    // blanks from DTOS and blank CDOW and CMONTH names.
    const Case cases[] = {
        {"'ABC  ' - 'DE'", "ABCDE  "},
        {"'   ' - 'X'", "X   "},
        {"'AB' - ''", "AB"},
        {"'AB' + 'CD'", "ABCD"},
        {"TRIM(TITLE) + '/' + TRIM(GENRE)", "Star Wars/Science Fiction"},
        {"UPPER('abc\xe4\xe9\xff')", "ABC\xc4\xc9\x9f"},
        {"LOWER('ABC\xc4\xc9')", "abc\xe4\xe9"},
        {"UPPER('abcdefgh\xe4ijklmnopqrstuvwxyz@[`{ 09')", "ABCDEFGH\xc4IJKLMNOPQRSTUVWXYZ@[`{ 09"},
        {"LOWER('ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{\xc4 09')", "abcdefghijklmnopqrstuvwxyz@[`{\xe4 09"},
        {"LTRIM('  a ')", "a "},
        {"RTRIM(' a  ')", " a"},
        {"TRIM(' a  ')", " a"},
        {"LEFT('abc', 5)", "abc"},
        {"LEFT('abc', 2)", "ab"},
        {"LEFT('abc', 0)", ""},
        {"LEFT('abc', -1)", ""},
        {"RIGHT('abcdef', 2)", "ef"},
        {"RIGHT('abc', 9)", "abc"},
        {"RIGHT('abc', 0)", ""},
        {"SUBSTR('abcdef', 2, 3)", "bcd"},
        {"SUBSTR('abcdef', 5, 9)", "ef"},
        {"SUBSTR('abc', 5, 1)", ""},
        {"SUBSTR('abc', 0, 2)", "ab"},
        {"SUBSTR('abc', 2, -1)", ""},
        {"REPLICATE('ab', 3)", "ababab"},
        {"REPLICATE('ab', 0)", ""},
        {"REPLICATE('ab', -2)", ""},
        {"REPLICATE('x', 300)", std::string(255, 'x')},
        {"REPLICATE('', 9)", ""},
        {"SPACE(3)", "   "},
        {"SPACE(-1)", ""},
        {"SPACE(1000)", std::string(255, ' ')},
        {"STR(3.14159, 8, 2)", "    3.14"},
        {"STR(123456789012, 5)", "*****"},
        {"STR(42)", "        42"},
        {"STR(2.5)", "         3"},
        {"STR(-2.5)", "        -3"},
        {"STR(0.125, 5, 2)", " 0.13"},
        {"STR(2.675, 5, 2)", " 2.67"},    // 2.675 is a little below it as a double
        {"STR(-0.001, 5, 2)", " 0.00"},
        {"STR(12, 2)", "12"},
        {"STR(123, 2)", "**"},
        {"STR(1, 0)", ""},
        {"STR(1, -5)", ""},
        {"STR(1, 3, 2)", "***"},
        {"STR(1E300 * 1E300, 4)", "****"},
        {"STR(PRICE, 6, 1)", "  12.5"},
        {"STUFF('abcdef', 2, 3, 'XY')", "aXYef"},
        {"STUFF('abc', 4, 0, 'd')", "abcd"},
        {"STUFF('abc', 9, 0, 'd')", "abcd"},
        {"STUFF('abc', 1, 9, '')", ""},
        {"STUFF('abc', 0, 1, 'X')", "Xbc"},
        {"STUFF('abc', 2, -1, 'X')", "aXbc"},
        {"SOUNDEX('Robert')", "R163"},
        {"SOUNDEX('Rupert')", "R163"},
        {"SOUNDEX('ASHCRAFT')", "A226"},
        {"SOUNDEX('Tymczak')", "T522"},
        {"SOUNDEX('Pfister')", "P236"},
        {"SOUNDEX('lee')", "L000"},
        {"SOUNDEX('1abc')", "1120"},
        {"SOUNDEX('')", "0000"},
        {"SOUNDEX(TITLE)", "S366"},
        {"CHR(65)", "A"},
        {"CHR(321)", "A"},
        {"CHR(65.9)", "A"},
        {"CHR(-191)", "A"},
        {"CHR(0)", ""},
        {"CHR(256)", ""},
        {"DTOS(BOUGHT)", "20170105"},
        {"DTOS(CTOD(''))", "        "},
        {"DTOS(CTOD('12/31/1999') + 1)", "20000101"},
        {"DTOC(BOUGHT)", "01/05/17"},
        {"DTOC(CTOD('xx'))", "  /  /  "},
        {"CDOW(CTOD('01/01/2017'))", "Sunday   "},
        {"CMONTH(BOUGHT)", "January  "},
        {"CDOW(CTOD(''))", std::string(10, ' ')},
        {"CMONTH(CTOD(''))", std::string(9, ' ')},
        {"IIF(.T., 'yes', 'no')", "yes"},
        {"IIF(.F., 'yes', 'no')", "no"},
        {"IIF(1 > 2, 'a', 'bb') + 'c'", "bbc"},
        {"'x' + IIF(SEEN, UPPER(GENRE), 'no')", "xSCIENCE FICTION" + std::string(15, ' ')},
        {"LEFT(UPPER(TITLE), 4) + RIGHT(TRIM(GENRE), 7)", "STARFiction"},
        {"TITLE", "Star Wars" + std::string(41, ' ')},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.text), c.value) << c.text;
}

// = between texts compares only as many characters as the right side holds, so 'AB' = 'A' is true
// but 'A' = 'AB' is false, and an empty right side never matches, not even '' = ''. == needs the
// same text exactly. $ looks for the left side in the right one and is false for an empty left
// side. Ordering compares bytes as unsigned, and a prefix sorts before the longer text.
TEST_F(ExprEval, Logicals) {
    struct Case {
        const char* text;
        bool value;
    };
    const Case cases[] = {
        {"'AB' = 'A'", true},
        {"'A' = 'AB'", false},
        {"'AB' <> 'A'", true},
        {"'AB' # 'AB'", false},
        {"'AB' = ''", false},
        {"'' = ''", false},
        {"'AB' = 'AB'", true},
        {"'AB' == 'AB'", true},
        {"'AB' == 'A'", false},
        {"'A' $ 'CAT'", true},
        {"'' $ 'CAT'", false},
        {"'CATS' $ 'CAT'", false},
        {"'a' < 'b'", true},
        {"'ab' < 'abc'", true},
        {"'abc' > 'ab'", true},
        {"'b' >= 'b'", true},
        {"'b' <= 'a'", false},
        {"'\xe9' > 'z'", true},       // bytes compare unsigned
        {".NOT. .T. = .F.", true},    // (.NOT. .T.) = .F.
        {".NOT. (1 = 2)", true},
        {".T. .AND. .F.", false},
        {".T. .OR. .F.", true},
        {".F. .OR. .F.", false},
        {".T. = .T.", true},
        {".T. <> .F.", true},
        {"1 = 1", true},
        {"1E400 > 1E300", true},
        {"1 # 2", true},
        {"1 <> 1", false},
        {"1 < 2 .AND. 2 <= 2 .AND. 3 > 2 .AND. 3 >= 4", false},
        {"BOUGHT > CTOD('01/01/2017')", true},
        {"BOUGHT = CTOD('01/05/2017')", true},
        {"SEEN", true},
        {"TITLE = 'Star'", true},
        {"TITLE == 'Star Wars'", false},    // the field keeps its blanks
        {"TRIM(TITLE) == 'Star Wars'", true},
        {"'Wars' $ TITLE", true},
        {"DELETED()", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Logical(c.text), c.value) << c.text;
}

// Only T, t, Y and y read as true; F, N, a blank or any other letter reads as false.
TEST_F(ExprEval, LogicalFieldLetters) {
    for (const char* yes : {"T", "t", "Y", "y"}) {
        Put(Area(1), "SEEN", yes);
        EXPECT_TRUE(Logical("SEEN")) << yes;
    }
    for (const char* no : {"F", "N", " ", "?"}) {
        Put(Area(1), "SEEN", no);
        EXPECT_FALSE(Logical("SEEN")) << no;
    }
}

// The first byte of the raw record is the deletion mark, and '*' there makes DELETED() true.
TEST_F(ExprEval, DeletionMark) {
    Area(1).rawRecord[0] = '*';
    EXPECT_TRUE(Logical("DELETED()"));
    EXPECT_TRUE(Logical(".NOT. .NOT. DELETED()"));
}

// Field text that does not parse gives 0 for a number and for a date, and a date with an
// impossible day, 30 February, also reads 0, which DTOC shows as a blank date.
TEST_F(ExprEval, BadFieldTextReadsAsZeroOrBlank) {
    Put(Area(1), "PRICE", "********");
    Put(Area(1), "BOUGHT", "2017AB05");
    EXPECT_EQ(Number("PRICE"), 0);
    EXPECT_EQ(Number("BOUGHT"), 0);
    Put(Area(1), "BOUGHT", "20170230");
    EXPECT_EQ(Number("BOUGHT"), 0);
    EXPECT_EQ(Eval("DTOC(BOUGHT)"), "  /  /  ");
    Put(Area(1), "BOUGHT", "");
    EXPECT_EQ(Eval("BOUGHT"), "  /  /  ");
}

// With recordCount 0, character fields read as blanks of their width, numbers and dates as 0 and
// logicals as false.
TEST_F(ExprEval, EmptyTableAndEndOfFileReadBlank) {
    Area(1).recordCount = 0;
    EXPECT_EQ(Eval("TITLE"), std::string(50, ' '));
    EXPECT_EQ(Eval("'<' + GENRE + '>'"), "<" + std::string(30, ' ') + ">");
    EXPECT_EQ(Number("PRICE"), 0);
    EXPECT_EQ(Number("BOUGHT"), 0);
    EXPECT_FALSE(Logical("SEEN"));
    EXPECT_EQ(Number("RECNO()"), 4);   // the area's record number all the same

    // At end of file the fields still read the record unless readBlankAtEof is also set; only when
    // both are on do they read blank.
    Area(1).recordCount = 9;
    Area(1).eof = true;
    EXPECT_EQ(Eval("TRIM(TITLE)"), "Star Wars");   // the rule is off
    Area(1).readBlankAtEof = true;
    EXPECT_EQ(Eval("TRIM(TITLE)"), "");
    EXPECT_EQ(Number("QTY"), 0);
    Area(1).eof = false;
    EXPECT_EQ(Eval("TRIM(TITLE)"), "Star Wars");
}

// The alias binds PEOPLE->NAME to area 2 for good, while the plain TITLE is compiled as a field
// position that is looked up in whichever area is current at evaluation.
TEST_F(ExprEval, AliasBindsTheAreaAndPlainFieldsFollowTheCurrentArea) {
    WorkArea& other = MakeArea(2, {F("NAME", 'C', 12), F("TITLE", 'C', 4)}, "PEOPLE");
    Put(other, "NAME", "Ann");
    Put(other, "TITLE", "Dr.");
    // With area 1 current, TITLE reads "Star Wars" there.
    CompiledExpr* e = AssignExpr("TRIM(PEOPLE->NAME) + '|' + TRIM(TITLE) + '|'");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(SEvaluate(e), "Ann|Star Wars|");
    // Area 2 current: TITLE is field 1 there (NAME, 12 wide) but the pool
    // only holds the 50 compiled; the alias still reads area 2.
    Engine().currentArea = 2;
    // TRIM(TITLE) now reads NAME, the first field of area 2.
    EXPECT_EQ(SEvaluate(e), "Ann|Ann|");
    // No table in the current area: blanks, never a stray read.
    MakeArea(3, {F("X", 'C', 2)}, "TINY");
    Engine().currentArea = 5;
    // Area 5 holds no table, so TITLE reads as empty text while the alias still reads "Ann".
    EXPECT_EQ(SEvaluate(e), "Ann||");
    FreeExpr(e);

    Engine().currentArea = 1;
    e = AssignExpr("GENRE + QTY");   // rejected: C + N
    // A character and a numeric operand cannot be joined with +, so AssignExpr returns null.
    EXPECT_EQ(e, nullptr);
    e = AssignExpr("STR(QTY) + GENRE");
    ASSERT_NE(e, nullptr);
    Engine().currentArea = 3;         // field 8 is not there; field 2 is not either
    // STR of a field that cannot be found reads 0 in the default width of 10, and GENRE reads as
    // the 30 blanks of its compiled width.
    EXPECT_EQ(SEvaluate(e), "         0" + std::string(30, ' '));
    FreeExpr(e);
}

// Area 2 puts character fields where DISCS has PRICE, BOUGHT and SEEN, the numeric D where QTY
// sits, and the numeric G where NOTES sits.
TEST_F(ExprEval, FieldOfAnotherTypeUnderTheSameNumberReadsBlank) {
    WorkArea& other = MakeArea(2, {F("A", 'C', 8), F("B", 'C', 8), F("C", 'C', 8), F("D", 'N', 4),
                                   F("E", 'C', 8), F("F", 'C', 8), F("G", 'N', 8)},
                               "OTHER");
    for (const char* name : {"A", "B", "C", "E", "F"}) Put(other, name, "20170105");
    Put(other, "D", "7");
    Put(other, "G", "99999999");
    // The memo NOTES inside LEN makes the whole text fail to compile.
    CompiledExpr* e = AssignExpr("STR(PRICE) + DTOS(BOUGHT) + IIF(SEEN, 'T', 'F') + STR(QTY) + STR(LEN(NOTES))");
    EXPECT_EQ(e, nullptr);   // a memo takes part in nothing
    e = AssignExpr("STR(PRICE) + DTOS(BOUGHT) + IIF(SEEN, 'T', 'F') + STR(QTY)");
    ASSERT_NE(e, nullptr);
    // STR(12.50) in width 10 with no decimals rounds to 13.
    EXPECT_EQ(SEvaluate(e), "        13" "20170105" "T" "         3");
    Engine().currentArea = 2;
    // Only QTY finds a numeric field, D holding 7; the others meet character fields and read 0,
    // blanks and false.
    EXPECT_EQ(SEvaluate(e), "         0" "        " "F" "         7");
    FreeExpr(e);
    // A memo block number is never taken from a field of another kind.
    Engine().expression.ReadMemo = [](WorkArea&, int32_t, void (*line)(void*, const char*, std::size_t), void* sink) {
        line(sink, "memo", 4);
    };
    Engine().currentArea = 1;
    e = AssignExpr("NOTES");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(SEvaluate(e), "memo");
    Engine().currentArea = 2;
    // The seventh field in area 2 is the numeric G, so no memo is read.
    EXPECT_EQ(SEvaluate(e), "");
    FreeExpr(e);
}

// The expression is compiled against area 1's 50-wide TITLE and then run where the first field is
// 200 wide; the result is cut to 50 characters to fit the pool sized at compile time.
TEST_F(ExprEval, WiderFieldInAnotherAreaIsCutToTheCompiledWidth) {
    WorkArea& wide = MakeArea(2, {F("TITLE", 'C', 200)}, "WIDE");
    Put(wide, "TITLE", std::string(200, 'w'));
    Engine().currentArea = 1;
    CompiledExpr* e = AssignExpr("UPPER(TITLE)");
    ASSERT_NE(e, nullptr);
    Engine().currentArea = 2;
    EXPECT_EQ(SEvaluate(e), std::string(50, 'W'));
    FreeExpr(e);
}

// The binary form of in-memory tables: the buffer is the work record.
TEST_F(ExprEval, InMemoryTablesReadTheBinaryForm) {
    // In this form a character field is a length byte and then its bytes, a numeric field with
    // decimals is an 8-byte double, one without decimals a 4-byte int32, a logical one byte, a
    // date a length byte and then text in the current date format, and a memo 4 bytes.
    auto area = std::make_unique<WorkArea>();
    area->fields = {F("NAME", 'C', 8), F("AMOUNT", 'N', 10, 2), F("COUNT", 'N', 6), F("OK", 'L', 1),
                    F("WHEN", 'D', 8), F("MEMO", 'M', 10)};
    // deleted 1 + C 9 + N 8 + N 4 + L 1 + D 11 + M 4
    std::vector<uint8_t> buffer(38, 0);
    // Length 5 counts only "Hello", so the rest of the field reads as blanks.
    buffer[1] = 5;
    std::memcpy(&buffer[2], "Hello???", 8);
    const double amount = 12.25;
    std::memcpy(&buffer[10], &amount, 8);
    const int32_t count = -42;
    std::memcpy(&buffer[18], &count, 4);
    buffer[22] = 1;
    // Date length 8, and the text below is in the default MM/DD/YY form, read back as 20170105.
    buffer[23] = 8;
    std::memcpy(&buffer[24], "01/05/17", 8);
    area->virtualFile = true;
    area->recordLength = static_cast<uint16_t>(buffer.size());
    // Both record pointers point into the local vector, so the area must be released before the
    // vector goes out of scope.
    area->rawRecord = buffer.data();
    area->workRecord = buffer.data();
    area->recordCount = 1;
    area->recordNumber = 1;
    area->alias = "MEMORY";
    Engine().areas[4] = std::move(area);
    Engine().currentArea = 4;

    EXPECT_EQ(Eval("'[' + NAME + ']'"), "[Hello   ]");
    EXPECT_DOUBLE_EQ(Number("AMOUNT * 2"), 24.5);
    EXPECT_DOUBLE_EQ(Number("COUNT"), -42);
    EXPECT_TRUE(Logical("OK"));
    EXPECT_EQ(Eval("DTOS(WHEN)"), "20170105");
    EXPECT_FALSE(Logical("DELETED()"));
    // In this form any nonzero first byte marks the record deleted.
    buffer[0] = 1;
    EXPECT_TRUE(Logical("DELETED()"));
    // A length byte beyond the field is held to the field.
    buffer[1] = 200;
    EXPECT_EQ(Eval("NAME"), "Hello???");
    // Releasing the area here keeps the engine from holding pointers into the vector once the test
    // returns.
    Engine().areas[4].reset();
}

// Hands the text to the sink in pieces through the line callback: block 7 gives two pieces that
// join as "Hello World"; any other block gives five 100-character pieces of the letter 'a' + block
// % 26, 500 characters in all, to show the join being cut.
void FakeMemo(WorkArea&, int32_t block, void (*line)(void*, const char*, std::size_t), void* sink) {
    if (block == 7) {
        line(sink, "Hello ", 6);
        line(sink, "World", 5);
        return;
    }
    const std::string chunk(100, static_cast<char>('a' + block % 26));
    for (int i = 0; i < 5; ++i) line(sink, chunk.data(), chunk.size());
}

TEST_F(ExprEval, MemoLinesAreJoinedAndCut) {
    CompiledExpr* e = AssignExpr("NOTES");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, 'M');
    // A memo expression gets a pool of 256 bytes, room for 255 characters and the terminator.
    EXPECT_EQ(e->poolSize, 256u);
    EXPECT_EQ(SEvaluate(e), "");   // no memo layer: empty text
    Engine().expression.ReadMemo = FakeMemo;
    EXPECT_EQ(SEvaluate(e), "Hello World");
    Put(Area(1), "NOTES", "8");
    // Block 8 gives the letter i, and the 500 characters are cut to 255.
    EXPECT_EQ(SEvaluate(e), std::string(255, 'i'));
    Area(1).recordCount = 0;
    // With an empty table no memo is read.
    EXPECT_EQ(SEvaluate(e), "");
    FreeExpr(e);
}

TEST_F(ExprEval, DivisionByZero) {
    CompiledExpr* e = AssignExpr("1/0");
    ASSERT_NE(e, nullptr);
    // After the error, SEvaluate shows the result as 13 asterisks, the default numeric width.
    EXPECT_EQ(SEvaluate(e), std::string(13, '*'));
    EXPECT_EQ(ErrorCode(), 358);
    EXPECT_EQ(LastMessage(), "Error during evaluation: Divide by 0 [Evaluate/Engine]");
    // The result left after dividing by zero is 1E250.
    EXPECT_EQ(*static_cast<const double*>(Evaluate(e)), 1E250);
    FreeExpr(e);
    // The next evaluation of something else is not shown as asterisks.
    EXPECT_EQ(Eval("PRICE"), "   12.50");
    // Evaluation goes on after the division.
    EXPECT_EQ(Eval("STR(PRICE / 0 - 1E250 + 7)"), "         7");
}

// Numbers are shown with the width and decimals of the last operand compiled: PRICE * 2 ends with
// the literal 2, so 13 and 2, while 2 * PRICE ends with PRICE, so 8 and 2. A number wider than the
// width is shown in full, dates use the current date format and logicals show as .T. or .F.
TEST_F(ExprEval, SEvaluateForms) {
    EXPECT_EQ(Eval("PRICE"), "   12.50");
    EXPECT_EQ(Eval("QTY"), "    3");
    EXPECT_EQ(Eval("PRICE * 2"), "        25.00");
    EXPECT_EQ(Eval("2 * PRICE"), "   25.00");
    EXPECT_EQ(Eval("QTY * 100000"), "    300000.00");
    EXPECT_EQ(Eval("QTY * 1E12"), "3000000000000.00");   // wider than 13: shown whole
    EXPECT_EQ(Eval("BOUGHT"), "01/05/17");
    EXPECT_EQ(Eval("CTOD('')"), "  /  /  ");
    EXPECT_EQ(Eval("SEEN"), ".T.");
    EXPECT_EQ(Eval(".NOT. SEEN"), ".F.");
    SetCentury(true);
    EXPECT_EQ(Eval("BOUGHT"), "01/05/2017");
    // Format 5 with century on shows dates as DD.MM.YYYY, and CTOD then reads that form as well.
    SetDateFormat(5);
    EXPECT_EQ(Eval("BOUGHT + 30"), "04.02.2017");
    EXPECT_EQ(Eval("DTOC(BOUGHT)"), "05.01.2017");
    EXPECT_EQ(Eval("DAY(CTOD('04.02.2017'))"), "         4.00");
    // Century and date format are engine-wide settings and are put back so later tests see
    // MM/DD/YY.
    SetCentury(false);
    SetDateFormat(0);

    EXPECT_EQ(SEvaluate(nullptr), "");
    // A null expression gives empty text and code 357; Evaluate on it returns null.
    EXPECT_EQ(ErrorCode(), 357);
    EXPECT_EQ(LastMessage(), "Possibly AssignExpr has not been called [SEvaluate]");
    EXPECT_EQ(Evaluate(nullptr), nullptr);
}

// EvaluateText compiles, evaluates and frees in one call; on a compile error it returns empty text
// and leaves code 351 set.
TEST_F(ExprEval, EvaluateTextGivesEmptyWhenItDoesNotCompile) {
    EXPECT_EQ(EvaluateText("UPPER(GENRE)"), "SCIENCE FICTION" + std::string(15, ' '));
    EXPECT_EQ(EvaluateText("UPPER("), "");
    EXPECT_EQ(ErrorCode(), 351);
}

// Evaluate returns the start of the pool each time and writes a NUL-terminated character result
// there, so a later evaluation overwrites what an earlier pointer shows.
TEST_F(ExprEval, ResultStaysInPlaceBetweenEvaluations) {
    CompiledExpr* e = AssignExpr("UPPER(TITLE)");
    ASSERT_NE(e, nullptr);
    const void* first = Evaluate(e);
    EXPECT_EQ(first, e->pool.get());
    EXPECT_EQ(ResultText(*e), "STAR WARS" + std::string(41, ' '));
    EXPECT_EQ(std::strlen(static_cast<const char*>(first)), 50u);
    Put(Area(1), "TITLE", "alien");
    EXPECT_EQ(Evaluate(e), first);
    EXPECT_EQ(std::string(static_cast<const char*>(first)), "ALIEN" + std::string(45, ' '));
    FreeExpr(e);
}

// CheckKeyExpr gives 359 for empty or blank text, 360 when the text is longer than 100 characters
// once trailing blanks are dropped (101 A's fail, TITLE plus 96 blanks passes), 361 for a logical
// or memo result and 351 when it does not compile. CheckFilterExpr gives 362 for a result that is
// not logical.
TEST_F(ExprEval, Checks) {
    EXPECT_EQ(CheckKeyExpr("UPPER(TITLE)"), 0);
    EXPECT_EQ(CheckKeyExpr("UPPER(TITLE)    "), 0);
    EXPECT_EQ(CheckKeyExpr(""), 359);
    EXPECT_EQ(CheckKeyExpr("    "), 359);
    EXPECT_EQ(CheckKeyExpr(std::string(101, 'A')), 360);
    EXPECT_EQ(CheckKeyExpr("TITLE" + std::string(96, ' ')), 0);
    EXPECT_EQ(CheckKeyExpr(".T."), 361);
    EXPECT_EQ(CheckKeyExpr("NOTES"), 361);
    EXPECT_EQ(CheckKeyExpr("A.AND.B"), 351);
    EXPECT_EQ(CheckKeyExpr("PRICE"), 0);
    EXPECT_EQ(CheckKeyExpr("BOUGHT"), 0);
    EXPECT_EQ(CheckFilterExpr("TITLE"), 362);
    EXPECT_EQ(CheckFilterExpr("SEEN .AND. PRICE > 10"), 0);
    EXPECT_EQ(CheckFilterExpr(""), 359);
    EXPECT_EQ(CheckFilterExpr("1 +"), 351);
    // The checks return their codes without leaving them in ErrorCode.
    EXPECT_EQ(ErrorCode(), 0);
    // Quiet even with trapping on.
    SetErrorTrap(true);
    SetErrorExceptions(true);
    // With trapping and exceptions on, the check still only returns its code, throws nothing and
    // leaves the trap setting as it was.
    EXPECT_EQ(CheckKeyExpr("1 +"), 351);
    EXPECT_TRUE(ErrorTrapOn());
    SetErrorExceptions(false);
    SetErrorTrap(false);
}

// The entry table holds the engine's functions and the expression currently used as key;
// ExpressionEngineLinked reports whether the table is filled in.
TEST_F(ExprEval, EntryTableAndMissingEngine) {
    ExpressionEntryPoints& entries = Engine().expression;
    ASSERT_NE(entries.AssignExpr, nullptr);
    EXPECT_TRUE(ExpressionEngineLinked("MakeIndex"));
    CompiledExpr* key = entries.AssignExpr("UPPER(TITLE)");
    ASSERT_NE(key, nullptr);
    entries.currentKey = key;
    // EvaluateKey evaluates whatever currentKey points to.
    EXPECT_EQ(std::string(static_cast<const char*>(entries.EvaluateKey())), "STAR WARS" + std::string(41, ' '));
    EXPECT_EQ(entries.SEvaluate(key).size(), 50u);
    entries.FreeExpr(key);
    // Freeing the expression that is the current key also clears currentKey, after which
    // EvaluateKey returns null.
    EXPECT_EQ(entries.currentKey, nullptr);
    EXPECT_EQ(EvaluateKey(), nullptr);

    // With an empty table ExpressionEngineLinked is false and sets code 221 with a message naming
    // the caller; the saved copy is put back so TearDown and later tests have the engine again.
    const ExpressionEntryPoints saved = entries;
    entries = ExpressionEntryPoints();
    EXPECT_FALSE(ExpressionEngineLinked("Set_Filter_To"));
    EXPECT_EQ(ErrorCode(), 221);
    EXPECT_EQ(LastMessage(), "RIRadaze unit not linked in. [Set_Filter_To]");
    entries = saved;
}

// The same expressions over a table written and read by the table engine.
TEST_F(ExprEval, DiskTable) {
    // The fixture's memory-built areas are dropped so this test works only with a table that the
    // table engine creates and opens.
    DropAreas();
    ResetEngine();
    SetErrorTrap(false);
    // The process id keeps the folder apart from that of another run of the tests at the same
    // time.
    const auto folder = std::filesystem::temp_directory_path() / ("riradaze_eval_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "DISCS.DBF").string();
    CreateDbf(file, {F("TITLE", 'C', 50), F("PRICE", 'N', 8, 2), F("BOUGHT", 'D', 8), F("SEEN", 'L', 1)});
    ASSERT_EQ(ErrorCode(), 0) << LastMessage();
    Select(1);
    USE(file + " EXCLUSIVE");
    ASSERT_EQ(ErrorCode(), 0) << LastMessage();
    CompiledExpr* e = AssignExpr("UPPER(TITLE) + STR(PRICE * 2, 7, 2) + DTOS(BOUGHT) + IIF(SEEN, 'Y', 'N')");
    ASSERT_NE(e, nullptr) << LastMessage();
    // Before any record is appended every field reads blank or zero, so STR gives 0.00, DTOS 8
    // blanks and IIF takes N.
    EXPECT_EQ(SEvaluate(e), std::string(50, ' ') + "   0.00" + "        " + "N");   // empty table
    const char* titles[] = {"Alien", "Brazil", "Casablanca"};
    for (int i = 0; i < 3; ++i) {
        ClearRecord();
        SetFieldText(1, titles[i]);
        SetFieldNumber(2, 1.25 * (i + 1));
        // Dates are set as text in the default MM/DD/YY form.
        SetFieldText(3, "01/0" + std::to_string(i + 1) + "/17");
        SetFieldLogical(4, i == 1);
        Append();
        ASSERT_EQ(ErrorCode(), 0) << LastMessage();
    }
    std::vector<std::string> seen;
    // The same compiled expression is evaluated once per record as SKIP moves through the table.
    for (GoTop(); !dEOF(); SKIP(1)) seen.push_back(SEvaluate(e));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "ALIEN" + std::string(45, ' ') + "   2.50" + "20170101" + "N");
    EXPECT_EQ(seen[1], "BRAZIL" + std::string(44, ' ') + "   5.00" + "20170102" + "Y");
    EXPECT_EQ(seen[2], "CASABLANCA" + std::string(40, ' ') + "   7.50" + "20170103" + "N");
    GO(2);
    // RECNO() is numeric with the default width 13 and 2 decimals.
    EXPECT_EQ(Eval("RECNO()"), "         2.00");
    DeleteRec();
    EXPECT_EQ(Eval("DELETED()"), ".T.");
    FreeExpr(e);
    CloseAll();
    // The table is closed before its folder is removed.
    std::filesystem::remove_all(folder);
}

}  // namespace
