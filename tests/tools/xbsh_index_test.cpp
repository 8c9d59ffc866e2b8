// The dot prompt's index commands: INDEX ON, SET INDEX TO, SET ORDER TO,
// FIND (EXACT, NEAR), FOUND(), REINDEX and DISPLAY INDEX.
#include <gtest/gtest.h>

#include <sstream>

#include "engine_fixture.h"
#include "riradaze.h"
#include "xbsh.h"

namespace xbsh {
// These are declared here so that the fixture can register the expression and index commands next
// to the table commands.
void RegisterExpressionCommands(Shell& shell);
void RegisterIndexCommands(Shell& shell);
}  // namespace xbsh

namespace {

// The index commands are registered last, so their printItem wrapper answers FOUND() before the
// expression and plain items see it.
class XbshIndexTest : public xbtest::EngineTest {
protected:
    std::string Run(const std::string& script) {
        std::ostringstream out;
        xbsh::Shell shell(out);
        xbsh::RegisterTableCommands(shell);
        xbsh::RegisterExpressionCommands(shell);
        xbsh::RegisterIndexCommands(shell);
        std::istringstream in(script);
        shell.RunStream(in);
        return out.str();
    }
};

TEST_F(XbshIndexTest, IndexFindAndOrder) {
    const std::string t = dir_.File("reelbook.dbf");
    std::string script = "create " + t + " fields TITLE C 50, GENRE C 30, LOCATION C 12\n" + "use " + t +
                         " exclusive\n";
    // Each row is split at '|': the text before it is the TITLE and the text after it is the
    // LOCATION. The lowercase "alien" checks that the keys built with upper() ignore case.
    for (const char* row : {"Zorro|B01", "alien|A02", "Blue River|A01"})
        script += std::string("append blank\nreplace TITLE with '") + std::string(row).substr(0, std::string(row).find('|')) +
                  "', LOCATION with '" + std::string(row).substr(std::string(row).find('|') + 1) + "'\n";
    // VideoTitle.ndx is listed first, so it becomes order 1 and the controlling index. FIND BLUE
    // matches "BLUE RIVER" as a prefix, which is record 3. FIND EXACT BLUE fails because the key
    // is longer than the search text. FIND ZZZ leaves the table at EOF. After SET ORDER TO 0, FIND
    // has no index to search.
    script += "index on upper(location) to videolocation.ndx\n"
              "index on upper(title) to VideoTitle.ndx\n"
              "set index to VideoTitle.ndx videolocation.ndx\n"
              "display index\n"
              "go top\n"
              "? TITLE\n"
              "find BLUE\n"
              "? FOUND()\n"
              "? RECNO()\n"
              "find EXACT BLUE\n"
              "set order to 2\n"
              "find NEAR A015\n"
              "? LOCATION\n"
              "find ZZZ\n"
              "? EOF()\n"
              "reindex\n"
              "display index\n"
              "set order to 0\n"
              "find A\n";
    std::string out = Run(script);
    // This is the first DISPLAY INDEX, run while order 1 (VideoTitle.ndx) controls and is marked
    // with "*".
    EXPECT_NE(out.find("*1 VideoTitle.ndx UPPER(TITLE) 50 C .F.\n 2 videolocation.ndx UPPER(LOCATION) 12 C .F.\n"),
              std::string::npos)
        << out;
    // This is the second DISPLAY INDEX, run after SET ORDER TO 2 and REINDEX, so the "*" has moved
    // to videolocation.ndx.
    EXPECT_NE(out.find(" 1 VideoTitle.ndx UPPER(TITLE) 50 C .F.\n*2 videolocation.ndx UPPER(LOCATION) 12 C .F.\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("alien"), std::string::npos) << out;
    // The printed lines follow in this order: the results of FIND BLUE, FOUND() and RECNO() 3,
    // then FIND EXACT .F., FIND NEAR A015 .F., and the LOCATION it stopped on, A02.
    EXPECT_NE(out.find(".T.\n.T.\n3\n.F.\n.F.\nA02"), std::string::npos) << out;
    EXPECT_NE(out.find(".F.\n.T.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ERROR 254 Cannot use Find() with index order 0 (natural order) [Find]"), std::string::npos)
        << out;
}

}  // namespace
