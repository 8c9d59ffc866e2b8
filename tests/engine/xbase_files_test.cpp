/*
 * Checks the file name and file system helpers: splitting and rebuilding paths, testing files for
 * existence and age, erasing them, and making unique temporary files. Each test works in a fresh
 * folder made with mkdtemp and removed afterwards. The fixture saves TMPDIR and puts it back,
 * because UniqueFilename makes its files in the folder that variable names.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine_state.h"
#include "xbase.h"

namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/xbfilesXXXXXX";
        // mkdtemp replaces the X characters in place, so pattern holds the real folder name after
        // the call.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        const char* tmp = std::getenv("TMPDIR");
        if (tmp) savedTmp_ = tmp;
        hadTmp_ = tmp != nullptr;
        trap_ = xb::SetErrorTrap(false);
        xb::SetErrorCode(0);
    }
    void TearDown() override {
        // TMPDIR is unset again if it was unset before, instead of being set to empty text.
        if (hadTmp_) setenv("TMPDIR", savedTmp_.c_str(), 1);
        else unsetenv("TMPDIR");
        xb::SetErrorCode(0);
        xb::SetErrorTrap(trap_);
        fs::remove_all(dir_);
    }
    // Writes one byte so the file exists with today's date; returns its full path.
    std::string Touch(const std::string& name) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path) << "x";
        return path;
    }
    std::string dir_;
    std::string savedTmp_;
    bool hadTmp_ = false;
    bool trap_ = true;
};

TEST_F(FilesTest, NameParts) {
    // Trailing blanks are trimmed before the extension is added. A dot in a folder name does not
    // count as an extension.
    EXPECT_EQ(xb::DefaultExtension("data/reel  ", "dbf"), "data/reel.dbf");
    EXPECT_EQ(xb::DefaultExtension("data/reel.txt", "dbf"), "data/reel.txt");
    EXPECT_EQ(xb::DefaultExtension("da.ta/reel", "dbf"), "da.ta/reel.dbf");
    EXPECT_EQ(xb::ChangeExtension("a/b.dbf", "ndx"), "a/b.ndx");
    EXPECT_EQ(xb::ChangeExtension("a/b", ".ndx"), "a/b.ndx");
    EXPECT_EQ(xb::ChangeExtension("a/b.dbf", ""), "a/b");
    EXPECT_EQ(xb::ExtractFolder("/x/y/VideoTitle.ndx"), "/x/y/");
    EXPECT_EQ(xb::ExtractFolder("VideoTitle.ndx"), "");
    EXPECT_EQ(xb::ExtractName("/x/y/VideoTitle.ndx"), "VideoTitle");
    EXPECT_EQ(xb::ExtractExtension("/x/y/VideoTitle.ndx"), "ndx");
    EXPECT_EQ(xb::ExtractExtension("/x.y/z"), "");
    // A name of 100 characters is cut to 64.
    EXPECT_EQ(xb::ExtractName(std::string(100, 'n') + ".e").size(), 64u);
    // The short name is upper case, with at most eight characters of name and three of extension.
    EXPECT_EQ(xb::ShortFileName("/x/VideoTitle.ndxx"), "VIDEOTIT.NDX");
    EXPECT_EQ(xb::ShortFileName("reel"), "REEL");
    EXPECT_EQ(xb::ExpandPath("/a/./b/../c.dbf"), "/a/c.dbf");
    EXPECT_EQ(xb::ExpandPath("c.dbf"), (fs::current_path() / "c.dbf").string());
}

TEST_F(FilesTest, ExistenceErasingAndDates) {
    const std::string file = Touch("reel.dbf");
    EXPECT_TRUE(xb::FileExists(file));
    // A folder is not counted as a file.
    EXPECT_FALSE(xb::FileExists(dir_));
    EXPECT_FALSE(xb::FileExists(dir_ + "/missing.dbf"));
    EXPECT_TRUE(xb::FileDatedToday(file));
    EXPECT_FALSE(xb::FileDatedToday(dir_ + "/missing.dbf"));
    EXPECT_GT(xb::FreeDiskSpace(dir_), 0);
    EXPECT_EQ(xb::FreeDiskSpace(dir_ + "/missing"), -1);

    EXPECT_EQ(xb::EraseFile(file), 0);
    EXPECT_FALSE(xb::FileExists(file));
    // EraseFile returns 0 on success and the errno value on failure, so a second erase gives
    // ENOENT.
    EXPECT_EQ(xb::EraseFile(file), ENOENT);
}

TEST_F(FilesTest, UniqueFilenameInTheTemporaryFolder) {
    setenv("TMPDIR", dir_.c_str(), 1);
    const std::string first = xb::UniqueFilename();
    const std::string second = xb::UniqueFilename();
    EXPECT_NE(first, second);
    // Each name lies in TMPDIR, starts with TZP and is already created as an empty file, so two
    // calls cannot return the same name.
    for (const std::string& name : {first, second}) {
        EXPECT_EQ(xb::ExtractFolder(name), dir_ + "/");
        EXPECT_EQ(xb::ExtractName(name).substr(0, 3), "TZP");
        EXPECT_TRUE(fs::exists(name));
        EXPECT_EQ(fs::file_size(name), 0u);
    }
    EXPECT_EQ(xb::ErrorCode(), 0);

    // When the folder is missing, the call returns empty text and leaves the errno value and a
    // message in the engine's error state.
    setenv("TMPDIR", (dir_ + "/missing").c_str(), 1);
    EXPECT_EQ(xb::UniqueFilename(), "");
    EXPECT_EQ(xb::ErrorCode(), ENOENT);
    EXPECT_EQ(xb::LastMessage(), "Error requesting unique file name [UniqueFilename]");
}

}  // namespace
