// The expression language as the compiler sees it: which texts compile, the
// messages and excerpts of those that do not, and the type, width, decimals
// and pool size of those that do.
#include <gtest/gtest.h>

#include <string>

#include "riradaze.h"
#include "riradaze_test_util.h"

using namespace xb;
using namespace xbtest;

namespace {

// Checks which texts AssignExpr compiles, the message it leaves for those it rejects, and the
// type, width, decimals and pool size it records for those it accepts. SetUp gives area 1 ten
// fields, among them a character field named DATE and logicals A and B, and puts area 2 under the
// 10-character alias LONGALIASN. Failure turns a compile into a message to compare, and further
// tests cover the excerpt in the error text, the parser stack limit, the 255-character scan limit,
// literals, which codes AssignExpr clears and the exception mode.
class ExprLanguage : public ::testing::Test {
protected:
    void SetUp() override {
        FreshEngine();
        MakeArea(1,
                 {F("TITLE", 'C', 50), F("GENRE", 'C', 30), F("PRICE", 'N', 8, 2), F("QTY", 'N', 5),
                  F("BOUGHT", 'D', 8), F("A", 'L', 1), F("B", 'L', 1), F("NOTES", 'M', 10), F("DATE", 'C', 4),
                  F("RATE", 'F', 6, 3)},
                 "DISCS");
        MakeArea(2, {F("NAME", 'C', 12)}, "LONGALIASN");
    }
    void TearDown() override { DropAreas(); }

    // The specific message of a failed compilation ("" when it compiled).
    static std::string Failure(const std::string& text) {
        CompiledExpr* e = AssignExpr(text);
        if (e != nullptr) {
            FreeExpr(e);
            return "";
        }
        EXPECT_EQ(ErrorCode(), 351) << text;
        const std::string message = LastMessage();
        const std::string head = "Error in expression : ";
        EXPECT_EQ(message.rfind(head, 0), 0u) << message;
        return message.substr(head.size(), message.find("\r\n") - head.size());
    }
};

// Function names may be cut down to four letters but no fewer: SUBS, CMON, DELE and RTRI work,
// SUB, CMO, DEL and TRI fail, and a name longer than the full name, SUBSTRING, fails too. A
// mismatch names the full function even when the short form was written, as UPPE gives UPPER. A
// number must start with a digit and its exponent takes no sign, so .5 and 1E-5 fail.
TEST_F(ExprLanguage, AcceptsAndRejectsTexts) {
    struct Case {
        const char* text;
        const char* message;   // "" when the text compiles
    };
    // A.AND.B fails while (A).AND.(B) compiles. Either quote may enclose a literal and the other
    // may appear inside it. The alias is cut to 10 characters before lookup. == takes only texts,
    // ordering operators reject logicals, and a memo compiles only on its own or in parentheses.
    const Case cases[] = {
        {"upper(title)", ""},
        {"UPPER(TITLE)", ""},
        {"A .AND. B", ""},
        {"A.AND.B", "Syntax error"},
        {"(A).AND.(B)", ""},
        {".NOT. A = B", ""},              // (.NOT. A) = B
        {".NOT. (PRICE = 1)", ""},
        {"SUBSTR(TITLE, 2)", "Syntax error"},
        {"SUBSTR(TITLE, 2, 3, 4)", "Syntax error"},
        {"SUBS(TITLE, 2, 3)", ""},
        {"SUB(TITLE, 2, 3)", "Syntax error"},
        {"SUBSTRING(TITLE, 2, 3)", "Syntax error"},
        {"CMON(BOUGHT) + CMONT(BOUGHT) + CMONTH(BOUGHT)", ""},
        {"CMO(BOUGHT)", "Syntax error"},
        {"CDOW(BOUGHT)", ""},
        {"CDO(BOUGHT)", "Syntax error"},
        {"DELE() .OR. DELET() .OR. DELETE() .OR. DELETED()", ""},
        {"DEL()", "Syntax error"},
        {"REPL('a', 2) + REPLI('a', 2) + REPLICA('a', 2) + REPLICATE('a', 2)", ""},
        {"REP('a', 2)", "Syntax error"},
        {"TRIM(TITLE) + RTRI(TITLE) + LTRI(TITLE)", ""},
        {"TRI(TITLE)", "Syntax error"},
        {"YEA(BOUGHT)", "Syntax error"},
        {"LOWE('A') + UPPE('a') + RIGH('a', 1) + SPAC(1) + STUF('a', 1, 1, 'b') + SOUN('a')", ""},
        {"ROUN(1, 1) + RECN() + MONT(BOUGHT)", ""},
        {"DATE", ""},                     // the field DATE
        {"DATE()", ""},
        {"UPPER", "Syntax error"},
        {"RECNO", "Syntax error"},
        {"1, 2", "Syntax error"},
        {"1 2", "Syntax error"},
        {"TITLE GENRE", "Syntax error"},
        {"", "Syntax error"},
        {"(1", "Syntax error"},
        {"1)", "Syntax error"},
        {"'abc", "Syntax error"},
        {"\"abc' + 'x", "Syntax error"},
        {"\"it's\" + 'say \"hi\"'", ""},
        {"1 @ 2", "Syntax error"},
        {"[1]", "Syntax error"},
        {".5", "Syntax error"},
        {"0.5 + 1E3 + 1.5E2 + 2e1", ""},
        {"1E", "Syntax error"},
        {"1E-5", "Syntax error"},
        {"1.2.3", "Syntax error"},
        {"UNKNOWN + 1", "Syntax error"},
        {"LONGALIASN->NAME", ""},
        {"longaliasname->name", ""},       // the alias is cut to 10 characters
        {"NOALIAS->NAME", "Syntax error"},
        {"LONGALIASN->NOFIELD", "Syntax error"},
        {"DISCS->TITLE + LONGALIASN->NAME", ""},
        {"1 + 'A'", "PARSER:Type mismatch in expression \"+\""},
        {"'A' - 1", "PARSER:Type mismatch in expression \"-\""},
        {"BOUGHT - 'A'", "PARSER:Type mismatch in expression \"-\""},
        {"1 - BOUGHT", "PARSER:Type mismatch in expression \"-\""},
        {"BOUGHT + BOUGHT", "PARSER:Type mismatch in expression \"+\""},
        {"'A' * 2", "PARSER:Type mismatch in expression \"*\""},
        {"'A' / 2", "PARSER:Type mismatch in expression \"/\""},
        {"2 ^ 'A'", "PARSER:Type mismatch in expression \"** or ^\""},
        {"2 ** 'A'", "PARSER:Type mismatch in expression \"** or ^\""},
        {"-'A'", "PARSER:Type mismatch in expression \"Unary -\""},
        {"+'A'", "PARSER:Type mismatch in expression \"Unary +\""},
        {".NOT. 1", "PARSER:Type mismatch in expression \".NOT.\""},
        {".NOT. PRICE = 1", "PARSER:Type mismatch in expression \".NOT.\""},
        {"1 = 'A'", "PARSER:Type mismatch in expression \"=\""},
        {"1 == 1", "PARSER:Type mismatch in expression \"==\""},
        {"1 $ 'A'", "PARSER:Type mismatch in expression \"$\""},
        {"1 <> 'A'", "PARSER:Type mismatch in expression \"<> or #\""},
        {"1 # 'A'", "PARSER:Type mismatch in expression \"<> or #\""},
        {"A < B", "PARSER:Type mismatch in expression \"<\""},
        {"A > B", "PARSER:Type mismatch in expression \">\""},
        {"A <= B", "PARSER:Type mismatch in expression \"<=\""},
        {"A >= B", "PARSER:Type mismatch in expression \">=\""},
        {"1 .AND. A", "PARSER:Type mismatch in expression \".AND.\""},
        {"A .OR. 1", "PARSER:Type mismatch in expression \".OR.\""},
        {"NOTES + 'A'", "PARSER:Type mismatch in expression \"+\""},
        {"UPPER(1)", "PARSER:Type mismatch in function \"UPPER\""},
        {"UPPE(1)", "PARSER:Type mismatch in function \"UPPER\""},
        {"TRIM(1)", "PARSER:Type mismatch in function \"TRIM\""},
        {"SUBS(1, 1, 1)", "PARSER:Type mismatch in function \"SUBSTR\""},
        {"IIF(A, 1, 2)", "PARSER:Type mismatch in function \"IIF\""},
        {"MAX(1, BOUGHT)", "PARSER:Type mismatch in function \"MAX\""},
        {"MIN(BOUGHT, BOUGHT) * MAX(1, 2)", "PARSER:Type mismatch in expression \"*\""},
        {"STR('1')", "PARSER:Type mismatch in function \"STR\""},
        {"STR(1, 'a')", "PARSER:Type mismatch in function \"STR\""},
        {"LEN(NOTES)", "PARSER:Type mismatch in function \"LEN\""},
        {"NOTES", ""},
        {"(NOTES)", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Failure(c.text), c.message) << c.text;
}

TEST_F(ExprLanguage, FieldNamedLikeAFunctionIsAFieldUnlessCalled) {
    // DATE without parentheses is the field; with them, even after a blank, it is the function and
    // gives a date.
    Put(*Engine().areas[1], "DATE", "abcd");
    EXPECT_EQ(Eval("DATE"), "abcd");
    // LEN shows with the width of the last operand read, the 4-wide field, and 2 decimals, so
    // "4.00".
    EXPECT_EQ(Eval("LEN(DATE)"), "4.00");   // the field was the last operand: width 4
    CompiledExpr* e = AssignExpr("DATE ()");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, 'D');
    FreeExpr(e);
}

TEST_F(ExprLanguage, LowerCaseCompilesAsUpperCase) {
    Put(*Engine().areas[1], "TITLE", "Star Wars");
    CompiledExpr* lower = AssignExpr("upper(title)");
    CompiledExpr* upper = AssignExpr("UPPER(TITLE)");
    ASSERT_NE(lower, nullptr);
    ASSERT_NE(upper, nullptr);
    // The same program size and result show that case makes no difference to what is compiled.
    EXPECT_EQ(lower->program.size(), upper->program.size());
    EXPECT_EQ(SEvaluate(lower), SEvaluate(upper));
    EXPECT_EQ(SEvaluate(lower), "STAR WARS" + std::string(41, ' '));
    FreeExpr(lower);
    FreeExpr(upper);
}

TEST_F(ExprLanguage, TypeWidthDecimalsAndPool) {
    struct Case {
        const char* text;
        char type;
        int width;
        int decimals;
        uint32_t pool;
    };
    // A character result whose width follows one field keeps that width (UPPER, TRIM, DTOS); other
    // character results have width 0. Pools grow from their parts, e.g. TITLE + GENRE takes 51 +
    // 31 = 82 and 'ab' + 'c' takes 3 + 2 = 5, while SPACE, STR and REPLICATE reserve 256. Numeric
    // and date results have no pool unless a character operand was read, as LEN(TITLE) keeps 51.
    const Case cases[] = {
        {"UPPER(TITLE)", 'C', 50, 0, 51},
        {"TRIM(UPPER(TITLE))", 'C', 50, 0, 51},
        {"TITLE", 'C', 50, 0, 51},
        {"TITLE + GENRE", 'C', 0, 0, 82},
        {"LEFT(TITLE, 5)", 'C', 0, 0, 51},
        {"'ab' + 'c'", 'C', 0, 0, 5},
        {"SPACE(3)", 'C', 0, 0, 256},
        {"STR(PRICE)", 'C', 0, 0, 256},
        {"CDOW(BOUGHT) + CMONTH(BOUGHT)", 'C', 0, 0, 30},
        {"SOUNDEX(TITLE)", 'C', 0, 0, 66},
        {"DTOC(BOUGHT)", 'C', 0, 0, 11},
        {"DTOS(BOUGHT)", 'C', 8, 0, 9},        // pool 9 = the date field's 8 + 1
        {"CHR(65)", 'C', 0, 0, 2},
        {"IIF(A, 'x', 'yz')", 'C', 0, 0, 261},
        {"REPLICATE('-', 3)", 'C', 0, 0, 258},
        {"PRICE", 'N', 8, 2, 0},
        {"PRICE*2", 'N', 13, 2, 0},
        {"2*PRICE", 'N', 8, 2, 0},
        {"QTY", 'N', 5, 0, 0},
        {"QTY + PRICE", 'N', 8, 2, 0},
        {"RATE", 'N', 6, 3, 0},
        {"1", 'N', 13, 2, 0},
        {"LEN(TITLE)", 'N', 50, 2, 51},    // TITLE was the last operand read
        {"BOUGHT", 'D', 8, 0, 0},
        {"DATE() - DATE()", 'N', 13, 2, 0},
        {"DATE() + 1", 'D', 8, 0, 0},
        {"1 + DATE()", 'D', 8, 0, 0},
        {"MAX(BOUGHT, DATE())", 'D', 8, 0, 0},
        {".T.", 'L', 1, 0, 0},
        {"A", 'L', 1, 0, 0},
        {"TITLE = 'x'", 'L', 1, 0, 53},
        {"NOTES", 'M', 256, 0, 256},
    };
    for (const Case& c : cases) {
        CompiledExpr* e = AssignExpr(c.text);
        ASSERT_NE(e, nullptr) << c.text << ": " << LastMessage();
        EXPECT_EQ(e->type, c.type) << c.text;
        EXPECT_EQ(e->width, c.width) << c.text;
        EXPECT_EQ(e->decimals, c.decimals) << c.text;
        EXPECT_EQ(e->poolSize, c.pool) << c.text;
        EXPECT_EQ(e->source, c.text);
        // A pool is allocated exactly when poolSize is above zero.
        EXPECT_EQ(e->pool != nullptr, c.pool > 0) << c.text;
        FreeExpr(e);
    }
}

TEST_F(ExprLanguage, ErrorLayoutWithExcerpt) {
    CompiledExpr* e = AssignExpr("A.AND.B");
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(ErrorCode(), 351);
    // The message is followed by CRLF, the source text in brackets, CRLF and then the function
    // name after a blank.
    EXPECT_EQ(LastMessage(), "Error in expression : Syntax error\r\n[A.AND.B]\r\n [AssignExpr]");

    // Failing early in a long text: from the start, 51 characters, "...]".
    const std::string tail(60, 'x');
    // The compile fails at the second 1, character 3, so the excerpt starts at the beginning and
    // is cut at 51 characters.
    const std::string early = "1 1 + '" + tail + "'";
    EXPECT_EQ(AssignExpr(early), nullptr);
    EXPECT_EQ(LastMessage(), "Error in expression : Syntax error\r\n[" + early.substr(0, 51) + "...]\r\n [AssignExpr]");

    // Failing beyond position 50: "[..." and the 51 characters from p - 51.
    const std::string literal = "'" + std::string(60, 'a') + "' 1";   // the 1 is character 64
    EXPECT_EQ(AssignExpr(literal), nullptr);
    EXPECT_EQ(LastMessage(), "Error in expression : Syntax error\r\n[..." + literal.substr(14) + "]\r\n [AssignExpr]");

    // Beyond position 50 with more text after the window.
    const std::string longer = literal + " + 'bbbbbbbbbbbbbbbbbbbb'";
    EXPECT_EQ(AssignExpr(longer), nullptr);
    EXPECT_EQ(LastMessage(),
              "Error in expression : Syntax error\r\n[..." + longer.substr(14, 51) + "...]\r\n [AssignExpr]");

    // A type mismatch is found when the operator is reduced.
    EXPECT_EQ(AssignExpr("TITLE + 1"), nullptr);
    EXPECT_EQ(LastMessage(),
              "Error in expression : PARSER:Type mismatch in expression \"+\"\r\n[TITLE + 1]\r\n [AssignExpr]");
}

TEST_F(ExprLanguage, ParserStackHolds150States) {
    auto nested = [](int depth) { return std::string(depth, '(') + "1" + std::string(depth, ')'); };
    // Each open parenthesis holds a parser state, so 100 fit and 160 go past the limit.
    CompiledExpr* e = AssignExpr(nested(100));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(SEvaluate(e), "         1.00");
    FreeExpr(e);
    EXPECT_EQ(Failure(nested(160)), "Parser_stack_overflow");
    // Each "-" holds a state too.
    EXPECT_EQ(Failure(std::string(200, '-') + "1"), "Parser_stack_overflow");
    EXPECT_EQ(Failure(std::string(100, '-') + "1"), "");
}

TEST_F(ExprLanguage, TextBeyondTheScanBufferIsNotSilentlyDropped) {
    std::string sum = "1";
    while (sum.size() < 253) sum += "+1";
    EXPECT_EQ(sum.size(), 253u);
    EXPECT_EQ(Eval(sum), "       127.00");
    EXPECT_EQ(Eval(sum + "+1"), "       128.00");   // 255 characters: all read
    // Dropping the 256th character would leave a sum of 128 that still compiles; the failure shows
    // the extra text is not lost without notice.
    EXPECT_EQ(Failure(sum + "+11"), "Syntax error");  // 256: the scanner never reads it
    EXPECT_EQ(Failure(sum + "+1+1"), "Syntax error");
}

TEST_F(ExprLanguage, LiteralsKeepTheirTextAndCase) {
    // A 240-character literal is kept whole, and case, quotes and tabs inside literals are kept as
    // written.
    EXPECT_EQ(Eval("LEN('" + std::string(240, 'q') + "')"), "       240.00");
    EXPECT_EQ(Eval("'MiXeD' + \"it's\" + '\"'"), "MiXeDit's\"");
    EXPECT_EQ(Eval("''"), "");
    EXPECT_EQ(Eval("'a\tb'"), "a\tb");
}

// AssignExpr resets ErrorCode only when it holds the parser's 351; any other code, such as 212,
// stays.
TEST_F(ExprLanguage, AssignExprClearsOnlyParserErrors) {
    SetErrorCode(351);
    CompiledExpr* e = AssignExpr("1");
    EXPECT_EQ(ErrorCode(), 0);
    FreeExpr(e);
    SetErrorCode(212);
    e = AssignExpr("1");
    EXPECT_EQ(ErrorCode(), 212);
    FreeExpr(e);
}

TEST_F(ExprLanguage, ExceptionModeRaisesTheNumberedText) {
    // With trapping and exceptions on, a failed compile throws EVezerError whose text holds the
    // message and the excerpt.
    SetErrorTrap(true);
    SetErrorExceptions(true);
    try {
        AssignExpr("1 +");
        FAIL() << "no exception";
    } catch (const EVezerError& error) {
        EXPECT_NE(std::string(error.what()).find("Error in expression : Syntax error\r\n[1 +]"), std::string::npos)
            << error.what();
    }
    // Both settings are engine-wide and are turned off again so later tests get return codes, not
    // exceptions.
    SetErrorExceptions(false);
    SetErrorTrap(false);
}

}  // namespace
