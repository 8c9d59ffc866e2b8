// The fault layer itself: faults land on the call asked for, and a power
// cut puts files and names back as the disk would have them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "durable_files.h"
#include "engine_fixture.h"
#include "fault_injection.h"
#include "system_calls.h"

namespace {

using faultsim::Action;
using faultsim::CutMode;
using faultsim::FaultInjector;
using faultsim::Plan;
using xbtest::ReadBytes;
using xbtest::WriteBytes;

// Each test gets a fresh temporary folder holding a "keep" subfolder, which is passed to every
// FaultInjector as the place for hard links that preserve files a rename replaced or an unlink
// removed, so that a power cut can restore them.
class FaultInjectionTest : public ::testing::Test {
protected:
    // The keep folder must exist before any injector is built, because the injector's Keep links
    // into it; if mkdir fails, the test stops here.
    void SetUp() override { ASSERT_EQ(mkdir(dir_.File("keep").c_str(), 0700), 0); }
    std::string Keep() const { return dir_.File("keep"); }
    std::string Text(const std::string& name) {
        const auto bytes = ReadBytes(dir_.File(name));
        return std::string(bytes.begin(), bytes.end());
    }
    // Exists takes a bare name inside the test folder and checks only that the name is there.
    bool Exists(const std::string& name) { return access(dir_.File(name).c_str(), F_OK) == 0; }
    // Put writes through xb::Sys(), so an armed injector counts the write and journals it exactly
    // as it would for the engine. Anything less than a full write fails the test.
    static void Put(int fd, const std::string& text, off_t at) {
        ASSERT_EQ(xb::Sys().pwrite(fd, text.data(), text.size(), at), static_cast<ssize_t>(text.size()));
    }
    xbtest::TempDir dir_;
};

// Each case arms a fault on write calls only and checks the return value and errno of four 4-byte
// pwrites in a row.
TEST_F(FaultInjectionTest, FaultsLandOnTheCallAskedFor) {
    struct Case {
        const char* what;
        Action action;
        bool persistent;
        long n;
        // For each write, the expected return value: 4 for a full write, 2 for a halved one, and
        // -1 for a write that must fail with ENOSPC.
        std::vector<ssize_t> results;   // of four writes of 4 bytes
    };
    // "short then full" means the third write is halved (4 / 2 = 2) and the fourth fails, because
    // ShortWrite fails every counted call after N. With n = 9, the four writes never reach N, so
    // nothing is hit.
    const Case cases[] = {
        {"second fails", Action::Fail, false, 2, {4, -1, 4, 4}},
        {"second and later fail", Action::Fail, true, 2, {4, -1, -1, -1}},
        {"short then full", Action::ShortWrite, false, 3, {4, 4, 2, -1}},
        {"beyond the calls", Action::Fail, false, 9, {4, 4, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is emptied before each case. WriteBytes uses std::ofstream rather than
        // xb::Sys(), and it runs before the injector exists, so this write is neither counted nor
        // journaled.
        WriteBytes(dir_.File("f"), {});
        Plan plan;
        plan.action = c.action;
        plan.kinds = faultsim::kWrite;
        plan.n = c.n;
        plan.persistent = c.persistent;
        plan.error = ENOSPC;
        // The injector installs its wrappers for the rest of this loop pass and restores the
        // previous calls when the pass ends. A second live injector would throw.
        FaultInjector faults(plan, Keep());
        const int fd = xb::Sys().open(dir_.File("f").c_str(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        // The sync is still counted by Calls(kSync), but it does not advance N, because plan.kinds
        // selects writes only.
        ASSERT_EQ(xb::Sys().fsync(fd), 0);   // not a write: not counted
        for (std::size_t i = 0; i < c.results.size(); ++i) {
            // errno is cleared so that a successful write can be checked to leave it at 0.
            errno = 0;
            EXPECT_EQ(xb::Sys().pwrite(fd, "abcd", 4, static_cast<off_t>(4 * i)), c.results[i]) << i;
            EXPECT_EQ(errno, c.results[i] < 0 ? ENOSPC : 0) << i;
        }
        xb::Sys().close(fd);
        // Calls counts every call of a kind, failed ones included, because the count is taken
        // before the fault is decided.
        EXPECT_EQ(faults.Calls(faultsim::kWrite), 4);
        EXPECT_EQ(faults.Calls(faultsim::kSync), 1);
        // A hit happens exactly when N falls within the four writes made.
        EXPECT_EQ(faults.Hits() > 0, c.n <= 4);
    }
}

// Rewind restores the state of the last syncs without exiting. For "old", the journal holds the
// write of "two and more" (old bytes "ONE", size before 3) and then the cut to 5 (old bytes "nd
// more"). Undone newest first, the file grows back to "two and more" and then returns to "ONE", 3
// bytes.
TEST_F(FaultInjectionTest, APowerCutLosesWhatWasNotSynced) {
    Plan plan;
    plan.action = Action::PowerCut;
    // A synced file, then changes that were never synced.
    WriteBytes(dir_.File("old"), {'o', 'l', 'd'});
    FaultInjector faults(plan, Keep());
    const int fd = xb::Sys().open(dir_.File("old").c_str(), O_RDWR, 0);
    Put(fd, "ONE", 0);
    ASSERT_EQ(xb::Sys().fsync(fd), 0);
    Put(fd, "two and more", 0);
    ASSERT_EQ(xb::Sys().ftruncate(fd, 5), 0);
    xb::Sys().close(fd);
    // A file written whole beside it and renamed over it, folder not synced;
    // a new file whose folder was synced.
    ASSERT_EQ(xb::WriteFileAtomically(dir_.File("whole"), "new", 3), 0);   // syncs the folder
    // The renamed file and the temporary are undone through the folder's name journal, newest
    // first: the unlink of "old" is relinked from the keep folder, the rename is moved back with
    // the kept "new" linked at "whole" again, and the temporary is removed.
    std::string temporary;
    int t = -1;
    ASSERT_EQ(xb::CreateTemporaryBeside(dir_.File("whole"), temporary, t), 0);
    Put(t, "newer", 0);
    ASSERT_EQ(xb::Sys().fsync(t), 0);
    xb::Sys().close(t);
    ASSERT_EQ(xb::Sys().rename(temporary.c_str(), dir_.File("whole").c_str()), 0);
    ASSERT_EQ(xb::Sys().unlink(dir_.File("old").c_str()), 0);
    faults.Rewind();
    EXPECT_EQ(Text("old"), "ONE");
    EXPECT_EQ(Text("whole"), "new");
    // Exists wants a bare name, so the folder part is cut from the temporary's full path.
    EXPECT_FALSE(Exists(temporary.substr(temporary.find_last_of('/') + 1)));
}

// "ab" was written before the injector, so the only journaled change is "XYZW" at offset 1: old
// bytes "b", size before 2. Undoing it gives "ab", and the zero-grown step then extends the file
// back to its size at the cut, 5, with zero bytes.
TEST_F(FaultInjectionTest, GrownFilesKeepTheirLengthInTheZeroGrownCut) {
    Plan plan;
    plan.action = Action::PowerCut;
    plan.cut = CutMode::ZeroGrown;
    WriteBytes(dir_.File("f"), {'a', 'b'});
    FaultInjector faults(plan, Keep());
    const int fd = xb::Sys().open(dir_.File("f").c_str(), O_RDWR, 0);
    Put(fd, "XYZW", 1);
    xb::Sys().close(fd);
    faults.Rewind();
    EXPECT_EQ(ReadBytes(dir_.File("f")), (std::vector<uint8_t>{'a', 'b', 0, 0, 0}));
}

// 2048 bytes are four 512-byte sectors, and each is independently put back or left new according
// to the seeded generator. Over eight seeds, at least one file must come back as a mix.
TEST_F(FaultInjectionTest, TornWritesComeBackSectorBySector) {
    const std::string old(2048, 'o'), fresh(2048, 'n');
    int mixed = 0;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        WriteBytes(dir_.File("f"), std::vector<uint8_t>(old.begin(), old.end()));
        Plan plan;
        plan.action = Action::PowerCut;
        plan.cut = CutMode::Torn;
        plan.seed = seed;
        FaultInjector faults(plan, Keep());
        const int fd = xb::Sys().open(dir_.File("f").c_str(), O_RDWR, 0);
        Put(fd, fresh, 0);
        xb::Sys().close(fd);
        faults.Rewind();
        const std::string now = Text("f");
        // The write did not grow the file, so the torn cut's optional shrink back to the earlier
        // size never applies, and the length must stay the same.
        ASSERT_EQ(now.size(), old.size());
        for (std::size_t s = 0; s < now.size(); s += 512) {
            const std::string sector = now.substr(s, 512);
            EXPECT_TRUE(sector == old.substr(s, 512) || sector == fresh.substr(s, 512)) << seed << " " << s;
        }
        mixed += now != old && now != fresh;
    }
    EXPECT_GT(mixed, 0);
}

}  // namespace
