// Whole-file rewrites: the new content or the old one, never a mix, and no
// temporary left behind, also when a write, a sync or the rename fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bytefile.h"
#include "durable_files.h"
#include "engine_fixture.h"
#include "system_calls.h"

namespace {

// Returns the whole file as bytes; a missing file gives an empty string.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The stream is a temporary, so it is flushed and closed before the next statement runs.
void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Sorted so the comparison with expected lists does not depend on directory order.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The call of one kind fails with EIO while installed.
enum class Failing { Write, Sync, Rename };
// Copies the real system-call table, swaps in one call that sets errno to EIO and returns -1, and
// installs the result. The destructor reinstalls the table that was active before, so later code
// uses the real calls again.
class FailingCalls {
public:
    explicit FailingCalls(Failing which) {
        xb::SystemCalls calls = xb::RealSystemCalls();
        if (which == Failing::Write)
            calls.pwrite = [](int, const void*, size_t, off_t) -> ssize_t { return errno = EIO, -1; };
        if (which == Failing::Sync) calls.fsync = [](int) { return errno = EIO, -1; };
        if (which == Failing::Rename) calls.rename = [](const char*, const char*) { return errno = EIO, -1; };
        saved_ = xb::InstallSystemCalls(calls);
    }
    ~FailingCalls() { xb::InstallSystemCalls(saved_); }

private:
    xb::SystemCalls saved_{};
};

TEST(DurableFiles, WritesTheWholeFileAndLeavesNoTemporary) {
    xbtest::TempDir dir;
    const std::string path = dir.Path() + "/videos.txt";
    Write(path, "old");
    ASSERT_EQ(xb::WriteFileAtomically(path, "new content", 11), xb::kFileOk);
    EXPECT_EQ(Read(path), "new content");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"videos.txt"});
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IROTH, 0u) << "readable like any file the user creates";
}

TEST(DurableFiles, AFailureLeavesTheOldFileAndNoTemporary) {
    for (Failing which : {Failing::Write, Failing::Sync, Failing::Rename}) {
        xbtest::TempDir dir;
        const std::string path = dir.Path() + "/videos.txt";
        Write(path, "old");
        {
            FailingCalls failing(which);
            EXPECT_NE(xb::WriteFileAtomically(path, "new", 3), xb::kFileOk)
                << static_cast<int>(which);
        }
        EXPECT_EQ(Read(path), "old");
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"videos.txt"});
    }
}

TEST(DurableFiles, StaleTemporariesOfThisFileOnlyAreRemoved) {
    xbtest::TempDir dir;
    const std::string path = dir.Path() + "/videos.txt";
    // Only ".videos.txt.Ab3xYz" is removed: the dot, the file's name, a dot and exactly six
    // letters or digits. Three, seven, or six with - and _ do not match, and neither do other
    // files' temporaries.
    for (const char* name : {".videos.txt.Ab3xYz", ".videos.txt.abc", ".videos.txt.Ab3xYz7", ".other.txt.Ab3xYz",
                             "videos.txt", ".videos.txt.a-b_cd"})
        Write(dir.Path() + "/" + name, "x");
    xb::RemoveStaleTemporaries(path);
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{".other.txt.Ab3xYz", ".videos.txt.Ab3xYz7",
                                                            ".videos.txt.a-b_cd", ".videos.txt.abc", "videos.txt"}));
}

// A bare name gives ".", a name under the root gives "/", and otherwise everything before the last
// slash is returned.
TEST(DurableFiles, FolderOfAPath) {
    EXPECT_EQ(xb::FolderOf("reelbook.dbf"), ".");
    EXPECT_EQ(xb::FolderOf("/reelbook.dbf"), "/");
    EXPECT_EQ(xb::FolderOf("a/b/reelbook.dbf"), "a/b");
}

}  // namespace
