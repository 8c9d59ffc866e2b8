// The dot prompt with the expression engine: COMPILE, "?" of expressions next
// to the plain items, REPLACE with expressions.
#include <gtest/gtest.h>

#include <sstream>

#include "engine_fixture.h"
#include "riradaze.h"
#include "xbsh.h"

namespace {

// Table commands are registered before the expression commands because RegisterExpressionCommands
// wraps whatever printItem is already set. In the other order, the plain items such as RECNO() and
// field names would lose their forms.
class XbshExprTest : public xbtest::EngineTest {
protected:
    // The whole script runs through one shell, and everything it writes lands in the same stream,
    // ERROR lines included. The test therefore compares one string holding both results and
    // errors.
    std::string Run(const std::string& script) {
        std::ostringstream out;
        xbsh::Shell shell(out);
        xbsh::RegisterTableCommands(shell);
        xbsh::RegisterExpressionCommands(shell);
        std::istringstream in(script);
        shell.RunStream(in);
        return out.str();
    }
};

TEST_F(XbshExprTest, CompilePrintAndReplace) {
    const std::string t = dir_.File("discs.dbf");
    const std::string out = Run("create " + t + " fields TITLE C 50, PRICE N 8 2, SEEN L 1, BOUGHT D 8\n"
                                "use " + t + " exclusive\n"
                                "compile upper(title)\n"
                                "compile PRICE*2\n"
                                "compile 2*PRICE\n"
                                "compile A.AND.B\n"
                                "compile 1 + 'a'\n"
                                "append blank\n"
                                "replace TITLE with 'alien' + ' ' + upper('resurrection'), PRICE with 2^3^2 / 8\n"
                                "replace SEEN with PRICE = 0, BOUGHT with CTOD('01/05/17') + 30\n"
                                "? upper(title), price * 2, recno(), seen, title = 'al', bought\n"
                                "? ROUND(-2.789, 1), STR(3.14159, 8, 2), 'ABC  ' - 'DE', SOUNDEX('Robert')\n"
                                "? 1/0\n"
                                "? UPPER(\n"
                                "replace PRICE with 'x'\n"
                                "replace SEEN with 'x'\n"
                                "replace BOUGHT with '12/31/99'\n"
                                "? bought, dtos(bought - 1)\n");
    // PRICE with 2^3^2 / 8 stores 8, because ^ groups from the left: (2^3)^2 = 64 and 64/8 = 8.
    // That is why price * 2 prints 16.00, padded to the width 13 that COMPILE gives for PRICE*2.
    // The date 01/05/17 + 30 prints as 02/04/17. Because a date field also takes text, '12/31/99'
    // is accepted, and bought - 1 gives 19991230.
    const std::string expected =
        std::string("C 50 0 51\n") +
        "N 13 2 0\n"
        "N 8 2 0\n"
        "ERROR 351 Error in expression : Syntax error  [A.AND.B]   [AssignExpr]\n"
        "ERROR 351 Error in expression : PARSER:Type mismatch in expression \"+\"  [1 + 'a']   [AssignExpr]\n"
        "ALIEN RESURRECTION" + std::string(32 + 1 + 8, ' ') + "16.00 1 N .T. 02/04/17\n" +
        std::string(8, ' ') + "-2.70     3.14 ABCDE   R163\n" +
        "ERROR 358 Error during evaluation: Divide by 0 [Evaluate/Engine]\n"
        "ERROR 351 Error in expression : Syntax error  [UPPER(]   [AssignExpr]\n"
        "ERROR 220 Data type mismatch [REPLACE(PRICE)]\n"
        "ERROR 220 Data type mismatch [REPLACE(SEEN)]\n"
        "12/31/99 19991230\n";
    // The whole output must match exactly. Each failing command prints only its ERROR line, so "?
    // 1/0" and "? UPPER(" leave no result line.
    EXPECT_EQ(out, expected);
}

}  // namespace
