// Virtual files at the dot prompt.
#include <gtest/gtest.h>

#include <sstream>

#include "engine_fixture.h"
#include "xbase.h"
#include "xbsh.h"

namespace {

using xbtest::EngineTest;

// Virtual-file commands are registered before table commands, so a USE naming VIRTUAL FILE or
// LINKED LIST is handled by the virtual-file form and never reaches the plain USE.
class XbshVFileTest : public EngineTest {
protected:
    std::string Run(const std::string& script) {
        std::ostringstream out;
        xbsh::Shell shell(out);
        xbsh::RegisterVirtualFileCommands(shell);
        xbsh::RegisterTableCommands(shell);
        std::istringstream in(script);
        shell.RunStream(in);
        return out.str();
    }
};

// The file sorts ascending on the text of field 1, so B10 < B100 < B9, and record numbers follow
// that order. B100 is therefore record 2 right after it is appended. SORT VFILE 4 turns the order
// to B9, B100, B10. After SET VFILE MODE TO 0, the appended 'A' stays at the end. Deleting and
// packing record 2 removes B100. POPREC and SNIPREC each leave one record fewer.
TEST_F(XbshVFileTest, SortedVirtualFileKeyedOnFieldOne) {
    std::string out = Run("use *1* virtual file ascending\n"
                          "addstru label c 4, qty n 3, seen l 1, when d 8\n"
                          "display structure\n"
                          "append blank\n"
                          "replace label with 'B9', qty with 1\n"
                          "append blank\n"
                          "replace label with 'B10', qty with 2\n"
                          "append blank\n"
                          "replace label with 'B100', qty with 3, seen with .T.\n"
                          "? recno(), reccount(), label\n"
                          "list\n"
                          "sort vfile 4\n"
                          "list\n"
                          "set vfile mode to 0\n"
                          "append blank\n"
                          "replace label with 'A'\n"
                          "go 2\n"
                          "delete\n"
                          "pack\n"
                          "list\n"
                          "poprec\n"
                          "? label, reccount()\n"
                          "go top\n"
                          "sniprec\n"
                          "? label, reccount()\n"
                          "set vfile mode to 3\n"
                          "? fcount()\n");
    // The work record is kept as it was written: a C field holds the text
    // it was given, without the padding a disk table adds.
    EXPECT_EQ(out,
              "Records: 0\n"
              "Last update: \n"
              "Header: 0\n"
              "Record: 22\n"
              "1 LABEL C 4 0\n"
              "2 QTY N 3 0\n"
              "3 SEEN L 1 0\n"
              "4 WHEN D 8 0\n"
              "2 3 B100\n"
              "1   B10   2 N   /  /  \n"
              "2   B100   3 Y   /  /  \n"
              "3   B9   1 N   /  /  \n"
              "1   B9   1 N   /  /  \n"
              "2   B100   3 Y   /  /  \n"
              "3   B10   2 N   /  /  \n"
              "1   B9   1 N   /  /  \n"
              "2   B10   2 N   /  /  \n"
              "3   A   0 N   /  /  \n"
              "B9 2\n"
              "A 1\n"
              "4\n");
}

// ADDSTRU before any USE finds no table. The LIFO list appends two records and stays on record 1.
// A missing length and a length of 300 both fail with 211, while the word "one" is a syntax error.
// SET VFILE MODE accepts only 0 to 4. The third POPREC finds the list empty.
TEST_F(XbshVFileTest, ErrorsAndPlainLists) {
    std::string out = Run("addstru a c 1\n"
                          "use *1* linked list lifo\n"
                          "append blank\n"
                          "append blank\n"
                          "? reccount(), recno()\n"
                          "addstru a x 1\n"
                          "addstru a c\n"
                          "addstru a c 300\n"
                          "addstru a c one\n"
                          "set vfile mode to 3\n"
                          "set vfile mode to 9\n"
                          "sort vfile 2\n"
                          "poprec\n"
                          "poprec\n"
                          "poprec\n");
    EXPECT_EQ(out,
              "ERROR 215 No database in use [AddStru]  WorkArea = 1\n"
              "2 1\n"
              "ERROR 211 Invalid type \"X\" in VFile field list. Alias= *1* [AddStru]\n"
              "ERROR 211 Invalid length, field name: \"A\" in VFile field list. Alias= *1* [AddStru]\n"
              "ERROR 211 Invalid length, field name: \"A\" in VFile field list. Alias= *1* [AddStru]\n"
              "ERROR 220 Syntax error [ADDSTRU]\n"
              "ERROR 1100 Cannot set a sort mode on a virtual file containing records. (*1*) [(Set_VFileMode_To) VFiles]\n"
              "ERROR 220 Syntax error [SET VFILE MODE]\n"
              "ERROR 220 Sort mode not ASCENDING or DESCENDING for *1* [(SortVFile) VFiles]\n"
              "ERROR 1100 Virtual file empty - no more records to POP from *1* [(PopRec) VFiles]\n");
}

// When Run returns, the shell and its virtual-file buffers are destroyed. The destructor closes
// the files that still read those buffers, so no area remains current.
TEST_F(XbshVFileTest, ClosingThePromptClosesItsVirtualFiles) {
    Run("use *1* virtual file\n"
        "addstru t c 3\n"
        "append blank\n");
    EXPECT_EQ(xb::CurrentArea(), nullptr);
}

}  // namespace
