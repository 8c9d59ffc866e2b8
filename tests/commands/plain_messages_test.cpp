// The plain sentences beside the engine's numbered messages, from the
// messages the engine gives and the system's error numbers.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine_fixture.h"
#include "plain_messages.h"

namespace {

TEST(PlainMessages, FromTheEnginesMessages) {
    // The folder name contains a blank, so the path tests also cover names with spaces.
    xbtest::TempDir dir;
    const std::string folder = dir.File("My Videos");
    std::filesystem::create_directory(folder);
    // reelbook.dbf is made a directory and VideoTitle.ndx a real one-byte file. The same engine
    // code 5 then has to be told apart by what is actually on disk: "is a folder" for the first,
    // "cannot be written" for the second.
    std::filesystem::create_directory(folder + "/reelbook.dbf");
    std::ofstream(folder + "/VideoTitle.ndx") << "x";
    // `code` is the engine's message number and `message` its text. An empty `plain` means no
    // plain sentence is offered. With code 32, the catalogue's own table or index gives the
    // sentence about the catalogue, while any other file is named in quotes. With code 101, a
    // hidden temporary table beside reelbook.dbf is reported under reelbook.dbf's name.
    const struct {
        int code;
        std::string message;
        std::string plain;
    } cases[] = {
        {32, "Failure to open " + folder + "/reelbook.dbf [USE/OpenDbf]",
         "The catalogue is open in another window or program; close it and try again"},
        {32, "File not open " + folder + "/VideoTitle.ndx [MakeIndex(<...>," + folder + "/VideoTitle.ndx)]",
         "The catalogue is open in another window or program; close it and try again"},
        {32, "Failure to open " + folder + "/loans.dbf [USE/OpenDbf]",
         "\"" + folder + "/loans.dbf\" is open in another window or program; close it and try again"},
        {5, "Failure to open " + folder + "/reelbook.dbf [USE/OpenDbf]",
         "\"" + folder + "/reelbook.dbf\" is a folder, not a file"},
        {5, "Failure to open " + folder + "/VideoTitle.ndx [USE/OpenDbf]",
         "\"" + folder + "/VideoTitle.ndx\" cannot be written: it or its folder is read-only, or you have no "
                         "permission to change it"},
        {101, "File:  " + folder + "/reelbook.dbf [Replace/Append/PutDbfRecord]",
         "\"" + folder + "/reelbook.dbf\" could not be written: the disk may be full"},
        {101, "File:  " + folder + "/.reelbook.dbf.Ab12Cd [FlushDbf]",   // the new table beside it
         "\"" + folder + "/reelbook.dbf\" could not be written: the disk may be full"},
        {211, "Field: TITLE [X] in " + folder + "/reelbook.dbf is not a valid field type",
         "\"" + folder + "/reelbook.dbf\" is damaged: its field TITLE is not valid"},
        {210, "reelbook.dbf is not a dBASE database. (Field GENRE ends beyond the record length) [Use/OpenDbf]",
         "\"reelbook.dbf\" is damaged: its field GENRE is not valid"},
        {210, "reelbook.dbf is not a dBASE database. (Prolog is less than 32 bytes) [USE/OpenDBF]",
         "\"reelbook.dbf\" is damaged, or is not a catalogue file"},
        {212, "Invalid record number = 99 (" + folder + "/reelbook.dbf)  [GetDbfRecord]", ""},
    };
    // Each engine message is passed with its number already separated from the text.
    for (const auto& c : cases) EXPECT_EQ(shelfmate::PlainEngineMessage(c.code, c.message), c.plain) << c.message;
    // This form carries the number inside the text, in an "Error # N (...)" line followed by CRLF
    // and the message. It must give the same sentence as code 32 above.
    EXPECT_EQ(shelfmate::PlainEngineText("Error # 32 (File sharing violation)\r\nFailure to open " + folder +
                                         "/reelbook.dbf [USE/OpenDbf]"),
              "The catalogue is open in another window or program; close it and try again");
    // Text with no error number gives no plain sentence.
    EXPECT_EQ(shelfmate::PlainEngineText("'x' is not a valid integer value"), "");
}

// Error numbers with no matching sentence, such as EINTR here, give an empty string. ENOSPC and
// EFBIG share the "disk may be full" sentence.
TEST(PlainMessages, FromTheSystemsErrorNumbers) {
    const struct {
        int error;
        std::string plain;
    } cases[] = {
        {EISDIR, "\"/x/list.html\" is a folder, not a file"},
        {EROFS, "\"/x/list.html\" is on a disk that is read-only"},
        {ENOSPC, "\"/x/list.html\" could not be written: the disk may be full"},
        {EFBIG, "\"/x/list.html\" could not be written: the disk may be full"},
        {ENOENT, "\"/x/list.html\" does not exist"},
        {ENOTDIR, "The folder of \"/x/list.html\" does not exist"},
        {EINTR, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(shelfmate::PlainSystemMessage(c.error, "/x/list.html"), c.plain) << c.error;
}

}  // namespace
