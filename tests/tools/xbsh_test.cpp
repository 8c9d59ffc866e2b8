// The dot prompt as a user drives it: scripts in, printed lines out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <sys/wait.h>

#include "engine_fixture.h"
#include "xbase.h"
#include "xbsh.h"

namespace {

using xbtest::EngineTest;

// This fixture registers every command through RegisterAllCommands, the same set the real program
// uses.
class XbshTest : public EngineTest {
protected:
    std::string Run(const std::string& script) {
        std::ostringstream out;
        xbsh::Shell shell(out);
        xbsh::RegisterAllCommands(shell);
        std::istringstream in(script);
        shell.RunStream(in);
        return out.str();
    }
    std::string Path(const std::string& name) { return dir_.File(name); }
};

// Lines starting with "*" or "&&" print nothing. The record length of 40 is 1 deleted-flag byte
// plus 20+4+6+1+8 for the fields. The header of 193 is 32 bytes plus 32 per field for 5 fields,
// plus 1. A blank date lists as "  /  /  ". After SET DELETED ON, the deleted Brazil row no longer
// lists.
TEST_F(XbshTest, CreateAppendListAndStructure) {
    std::string t = Path("discs.dbf");
    std::string out = Run("* a comment\n"
                          "&& another\n"
                          "create " + t + " fields TITLE C 20, QTY N 4, PRICE N 6 2, SEEN L 1, BOUGHT D 8\n"
                          "use " + t + " exclusive\n"
                          "append blank\n"
                          "replace TITLE with 'Alien', QTY with 3, PRICE with 9.5, SEEN with .T.\n"
                          "append blank\n"
                          "replace title with \"Brazil\"\n"
                          "delete\n"
                          "? recno(), reccount(), fcount(), deleted(), eof(), bof(), field(2)\n"
                          "list\n"
                          "set deleted on\n"
                          "list\n"
                          "display structure\n");
    EXPECT_EQ(out,
              "2 2 5 .T. .F. .F. QTY\n"
              "1   Alien                   3   9.50 Y   /  /  \n"
              "2 * Brazil                  0   0.00 N   /  /  \n"
              "1   Alien                   3   9.50 Y   /  /  \n"
              "Records: 2\n"
              "Last update: " + xb::Today() + "\n"
              "Header: 193\n"
              "Record: 40\n"
              "1 TITLE C 20 0\n"
              "2 QTY N 4 0\n"
              "3 PRICE N 6 2\n"
              "4 SEEN L 1 0\n"
              "5 BOUGHT D 8 0\n");
}

// Each failing line prints one ERROR line and the next line still runs. PACK on the empty table
// prints nothing, and the last line shows RECNO() 0 with EOF() .T.
TEST_F(XbshTest, ErrorsArePrintedAndTheScriptGoesOn) {
    std::string t = Path("t.dbf");
    std::string out = Run("use " + t + "\n"
                          "go top\n"
                          "frobnicate\n"
                          "create " + t + " fields NAME C 5\n"
                          "use " + t + " exclusive\n"
                          "skip\n"
                          "go 7\n"
                          "pack\n"
                          "? recno(), eof()\n");
    EXPECT_EQ(out,
              "ERROR 2 Failure to open " + t + " [USE/OpenDbf]\n"
              "ERROR 215 No database in use [GoTop]  WorkArea = 1\n"
              "ERROR 220 Unknown command: frobnicate [xbsh]\n"
              "ERROR 212 Database \"" + t + "\" is past EOF. [SKIP]\n"
              "ERROR 212 Invalid record number = 7 Database \"" + t + "\" [GO]\n"
              "0 .T.\n");
}

// SET DATE accepts only the codes 0 to 8, so 9 is a syntax error. Code 5 with CENTURY ON shows the
// same date as 31.12.1999.
TEST_F(XbshTest, DatesFollowTheSettings) {
    std::string t = Path("d.dbf");
    std::string out = Run("create " + t + " fields WHEN D 8\n"
                          "use " + t + " exclusive\n"
                          "append blank\n"
                          "replace when with ctod('12/31/99')\n"
                          "? when\n"
                          "set century on\n"
                          "set date 5\n"
                          "skip 0\n"
                          "? when\n"
                          "set date 9\n");
    EXPECT_EQ(out, "12/31/99\n31.12.1999\nERROR 220 Syntax error [SET DATE]\n");
}

// Runs the real program on a script and returns its exit status.
int RunProgram(const std::string& arguments) {
    // All output of the program is thrown away, so only its exit status is checked.
    std::string command = std::string(XB_BIN_DIR) + "/xbsh " + arguments + " >/dev/null 2>&1";
    int status = std::system(command.c_str());
    // A program ended by a signal reports -1 rather than a status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// GO 5 on the empty table raises error 212. With --trap the program exits with that code; without
// --trap it goes on and exits with 0.
TEST_F(XbshTest, TrapEndsTheProgramWithTheErrorCode) {
    std::string script = Path("s.prg");
    xbtest::WriteBytes(script, {});
    {
        std::string text = "create " + Path("t.dbf") + " fields N C 3\nuse " + Path("t.dbf") + " exclusive\ngo 5\n? recno()\n";
        xbtest::WriteBytes(script, std::vector<uint8_t>(text.begin(), text.end()));
    }
    EXPECT_EQ(RunProgram("--trap " + script), 212);
    EXPECT_EQ(RunProgram(script), 0);
}

TEST_F(XbshTest, GarbageNeverCrashesIt) {
    std::string junk;
    // The bytes are fixed and repeatable, and they range from 1 to 251, so none is zero. For
    // example, i = 1 gives 7919 % 251 = 138, which becomes 139.
    for (int i = 0; i < 4000; ++i) junk += static_cast<char>((i * 7919) % 251 + 1);
    // Malformed commands follow the junk, and FIELD() gets a number too large for an int. The test
    // only requires that some ERROR was printed and that the run returns.
    std::string out = Run(junk + "\nREPLACE\nGO\nSKIP x\nCREATE a FIELDS\n? field(99999999999)\nSELECT -1\n");
    EXPECT_NE(out.find("ERROR"), std::string::npos);
}

}  // namespace
