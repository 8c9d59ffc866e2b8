// Tables we write, read back by independent readers from Debian.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

#include "dbf4.h"
#include "engine_fixture.h"

namespace {

using xbtest::EngineTest;
using xbtest::FieldDef;

// Runs the command through the shell and returns everything it prints on standard output, reading
// in 4096-byte chunks with fgets until end of stream. If popen fails the result is empty. The
// unique_ptr deleter is pclose, so the child is waited for on every return path. Callers append
// 2>&1 so a reader's error text lands in the result and shows up in a failed comparison.
std::string Capture(const std::string& command) {
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return output;
    std::array<char, 4096> buffer;
    while (std::fgets(buffer.data(), buffer.size(), pipe.get())) output += buffer.data();
    return output;
}

// Adds the shared catalogue builder to EngineTest, whose dir_ supplies the temporary folder the
// tables are written to.
class InteropTest : public EngineTest {
protected:
    // Builds three records. Record i gets location A0(i+1), price 9.99+i, date 01/0(i+1)/17, and
    // SEEN true only for i == 1. Record 2 (Brazil) is then marked deleted, and everything is
    // closed before the path is returned.
    std::string MakeCatalogue() {
        std::string path = dir_.File("reelbook.dbf");
        xb::CreateDbf(path, {FieldDef("TITLE", 'C', 50), FieldDef("GENRE", 'C', 30), FieldDef("LOCATION", 'C', 12),
                             FieldDef("PRICE", 'N', 7, 2), FieldDef("BOUGHT", 'D', 8), FieldDef("SEEN", 'L', 1)});
        // Opened EXCLUSIVE because deleting on a shared table needs a lock.
        xb::USE(path + " EXCLUSIVE");
        const char* titles[] = {"Alien", "Brazil", "Casablanca"};
        for (int i = 0; i < 3; ++i) {
            xb::ClearRecord();
            xb::SetFieldText(1, titles[i]);
            xb::SetFieldText(2, "Drama");
            xb::SetFieldText(3, "A0" + std::to_string(i + 1));
            // Gives 9.99, 10.99 and 11.99, all of which fit N 7.2.
            xb::SetFieldNumber(4, 9.99 + i);
            xb::SetFieldText(5, "01/0" + std::to_string(i + 1) + "/17");
            xb::SetFieldLogical(6, i == 1);
            xb::Append();
        }
        // Brazil is only marked deleted, not removed, so the Python reader still counts 3 records
        // and reports is_deleted True for it.
        xb::GO(2);
        xb::DeleteRec();
        // Closes the work area before another process opens the file.
        xb::CloseAll();
        return path;
    }
};

TEST_F(InteropTest, PythonDbfReadsOurTable) {
    std::string path = MakeCatalogue();
    // Prints the record count and the lower-cased field names, then one line per record with
    // padding stripped from the character fields.
    std::string script =
        "import dbf,sys\n"
        "t=dbf.Table(sys.argv[1]); t.open()\n"
        "print(len(t), t.field_names)\n"
        "for r in t:\n"
        "  print(r.title.strip(), r.location.strip(), r.price, r.bought, r.seen, dbf.is_deleted(r))\n";
    std::string scriptPath = dir_.File("read.py");
    xbtest::WriteBytes(scriptPath, std::vector<uint8_t>(script.begin(), script.end()));
    std::string out = Capture("/usr/bin/python3 " + scriptPath + " " + path + " 2>&1");
    // The deleted Brazil row is still listed; it is the only row with SEEN True and the only one
    // with is_deleted True.
    EXPECT_EQ(out,
              "3 ['title', 'genre', 'location', 'price', 'bought', 'seen']\n"
              "Alien A01 9.99 2017-01-01 False False\n"
              "Brazil A02 10.99 2017-01-02 True True\n"
              "Casablanca A03 11.99 2017-01-03 False False\n");
}

TEST_F(InteropTest, OgrinfoReadsOurTable) {
    std::string path = MakeCatalogue();
    // -ro opens read-only, -al lists all layers, and -q trims the summary. Only substrings are
    // checked, and the whole output is printed on failure.
    std::string out = Capture("ogrinfo -ro -al -q " + path + " 2>&1");
    EXPECT_NE(out.find("TITLE (String) = Alien"), std::string::npos) << out;
    EXPECT_NE(out.find("TITLE (String) = Casablanca"), std::string::npos) << out;
    EXPECT_NE(out.find("PRICE (Real) = 11.99"), std::string::npos) << out;
    EXPECT_NE(out.find("BOUGHT (Date) = 2017/01/03"), std::string::npos) << out;
}

// Byte 29 tells the peers the code page, so they read an accented title of
// a new catalogue without options; a catalogue written before (byte 29 = 0)
// needs the option README names.
TEST_F(InteropTest, PeersReadAccentedTitlesByTheLanguageDriverByte) {
    std::string path = dir_.File("reelbook.dbf");
    xb::CreateDbf(path, {FieldDef("TITLE", 'C', 50), FieldDef("GENRE", 'C', 30), FieldDef("LOCATION", 'C', 12)});
    xb::USE(path + " EXCLUSIVE");
    xb::ClearRecord();
    xb::SetFieldText(1, "Am\xE9lie \xC0 bient\xF4t");   // Windows-1252 in, code page 850 on disk
    xb::SetFieldText(2, "Com\xE9" "die");
    xb::Append();
    xb::CloseAll();
    const std::string oldPath = dir_.File("old.dbf");
    // The copy with byte 29 zeroed stands for a catalogue written before the language byte was
    // set.
    auto bytes = xbtest::ReadBytes(path);
    bytes[29] = 0;
    xbtest::WriteBytes(oldPath, bytes);

    // reader selects the script branch, and option goes to the script as its third argument. An
    // empty option makes the script open the file without any code-page setting.
    struct Case {
        const char* reader;
        std::string file;
        const char* option;   // python3-dbf's codepage, GDAL's ENCODING
    };
    const Case cases[] = {{"dbf", path, ""}, {"ogr", path, ""}, {"dbf", oldPath, "cp850"}, {"ogr", oldPath, "CP850"}};
    // Writes UTF-8 bytes straight to stdout's buffer, so the captured text does not depend on the
    // child's locale.
    const std::string script =
        "import sys\n"
        "reader, path, option = sys.argv[1], sys.argv[2], sys.argv[3]\n"
        "if reader == 'dbf':\n"
        "  import dbf\n"
        "  t = dbf.Table(path, codepage=option) if option else dbf.Table(path)\n"
        "  t.open()\n"
        "  rows = [(r.title.strip(), r.genre.strip()) for r in t]\n"
        "else:\n"
        "  from osgeo import gdal, ogr\n"
        "  gdal.UseExceptions()\n"
        "  source = gdal.OpenEx(path, gdal.OF_VECTOR, open_options=['ENCODING=' + option] if option else [])\n"
        "  rows = [(f.GetField('TITLE'), f.GetField('GENRE')) for f in source.GetLayer(0)]\n"
        "for title, genre in rows:\n"
        "  sys.stdout.buffer.write((title + '|' + genre + '\\n').encode('utf-8'))\n";
    const std::string scriptPath = dir_.File("read.py");
    xbtest::WriteBytes(scriptPath, std::vector<uint8_t>(script.begin(), script.end()));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.reader) + " " + c.file + " " + c.option);
        // The option is wrapped in single quotes so an empty one still arrives as an empty argv[3]
        // instead of vanishing. All four cases must produce the same UTF-8 line.
        EXPECT_EQ(Capture("/usr/bin/python3 " + scriptPath + " " + c.reader + " " + c.file + " '" + c.option + "' 2>&1"),
                  "Am\u00e9lie \u00c0 bient\u00f4t|Com\u00e9die\n");
    }
}

}  // namespace
