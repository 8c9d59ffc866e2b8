// Indexes of shared tables: the semaphore file beside the table with its
// byte-range lock and change counter, changes made by another program seen
// by this one, and the waits and texts when another program holds the lock.
// The other program is a forked child: it opens nothing the parent has open
// and reports through a pipe and its exit status.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dbf4.h"
#include "engine_fixture.h"
#include "engine_state.h"
#include "ndx_check.h"
#include "riradaze.h"
#include "tzcommon.h"
#include "tzndx.h"
#include "xbase.h"

namespace {

using xbtest::FieldDef;

constexpr int kTitleWidth = 16;

// A child process with a pipe each way. The body runs in the child and its
// result becomes the exit status; the child never returns into the tests.
class Child {
public:
    explicit Child(const std::function<int(Child&)>& body) {
        int down[2], up[2];
        if (::pipe(down) != 0 || ::pipe(up) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(down[1]);
            ::close(up[0]);
            in_ = down[0];
            out_ = up[1];
            int rc = body(*this);
            ::_exit(rc);
        }
        ::close(down[0]);
        ::close(up[1]);
        out_ = down[1];
        in_ = up[0];
    }
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (in_ >= 0) ::close(in_);
        if (out_ >= 0) ::close(out_);
    }
    bool Started() const { return pid_ > 0; }
    void Send(char c) { (void)!::write(out_, &c, 1); }
    // Waits (bounded) for one byte; 0 on timeout or a closed pipe.
    char Receive(int timeoutMs = 30000) {
        pollfd p{in_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1) return 0;
        char c = 0;
        return ::read(in_, &c, 1) == 1 ? c : 0;
    }
    // The child's exit status, -1 when it did not end normally in time.
    int Join() {
        for (int i = 0; i < 3000; ++i) {
            int status = 0;
            pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                reaped_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            ::usleep(10000);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int in_ = -1;
    int out_ = -1;
};

// Takes (or tests for) a lock over the whole semaphore file, which covers
// whatever range the engine locks.
int LockWhole(int fd, short type, int command) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = 0;
    l.l_len = 0;
    int rc = ::fcntl(fd, command, &l);
    if (command == F_GETLK) return rc == 0 ? l.l_type : -1;
    return rc;
}

// The lock another process sees on the semaphore file: F_UNLCK, F_RDLCK or
// F_WRLCK.
int LockSeenFromOutside(const std::string& semaphore) {
    Child probe([&](Child&) {
        int fd = ::open(semaphore.c_str(), O_RDWR);
        if (fd < 0) return 100;
        int type = LockWhole(fd, F_WRLCK, F_GETLK);
        return type == F_UNLCK ? 0 : type == F_RDLCK ? 1 : type == F_WRLCK ? 2 : 101;
    });
    int rc = probe.Join();
    return rc == 0 ? F_UNLCK : rc == 1 ? F_RDLCK : rc == 2 ? F_WRLCK : -rc;
}

uint32_t Counter(const std::string& semaphore) {
    std::vector<uint8_t> b = xbtest::ReadBytes(semaphore);
    if (b.size() < 4) return 0;
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

std::string TitleOf(int n) {
    // Distinct titles, not in record order.
    static const char* words[] = {"Amber", "Blue", "Cold", "Dark", "Echo", "Fall", "Gold", "High"};
    return std::string(words[(n * 5) % 8]) + " " + std::to_string(1000 - n);
}

class SharedIndexTest : public xbtest::EngineTest {
protected:
    void SetUp() override {
        xbtest::EngineTest::SetUp();
        xb::InstallExpressionEngine();
        xb::InstallIndexEngine();
        table_ = dir_.File("discs.dbf");
        semaphore_ = dir_.File("discs.@S@");
    }
    // A table of `records` titles whose index "titles" holds only the first
    // `indexed` of them; everything is closed again.
    void MakeFiles(int records, int indexed) {
        xb::CreateDbf(table_, {FieldDef("TITLE", 'C', kTitleWidth), FieldDef("GENRE", 'C', 8)});
        xb::USE(table_ + " EXCLUSIVE");
        for (int n = 1; n <= records; ++n) {
            if (n == indexed + 1) {
                xb::MakeIndex("titles", "UPPER(TITLE)");
                ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
            }
            xb::ClearRecord();
            xb::SetFieldText(1, TitleOf(n));
            xb::Append();
        }
        if (indexed >= records) xb::MakeIndex("titles", "UPPER(TITLE)");
        ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
        xb::CloseAll();
    }
    void OpenShared() {
        xb::USE(table_);
        ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
        ASSERT_FALSE(xb::CurrentArea()->exclusive);
        xb::Set_Index_To("titles");
        ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    }
    // Titles in index order from the top, upper-cased as the keys are.
    std::vector<std::string> Walk() {
        std::vector<std::string> out;
        xb::GoTop();
        while (!xb::dEOF() && out.size() < 1000) {
            out.push_back(xb::UpperCase(xb::TrimRight(xb::FieldText(1))));
            xb::SKIP(1);
        }
        return out;
    }
    std::string table_;
    std::string semaphore_;
};

TEST_F(SharedIndexTest, SemaphoreFileLockAndCounter) {
    MakeFiles(5, 5);
    // Exclusive tables have no semaphore file.
    xb::USE(table_ + " EXCLUSIVE");
    xb::Set_Index_To("titles");
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    EXPECT_FALSE(xb::FileExists(semaphore_));
    xb::CloseAll();

    OpenShared();
    ASSERT_TRUE(xb::FileExists(semaphore_));
    EXPECT_EQ(Counter(semaphore_), 0u);
    EXPECT_EQ(LockSeenFromOutside(semaphore_), F_UNLCK);

    struct Step {
        std::vector<int> brackets;   // +1/-1 read, +2/-2 write
        int lockSeen;                // by another process afterwards
        uint32_t counter;
    };
    const Step steps[] = {
        {{+1}, F_RDLCK, 0},
        {{-1}, F_UNLCK, 0},
        {{+2}, F_WRLCK, 0},
        {{-2}, F_UNLCK, 1},
        {{+2, +2, -2}, F_WRLCK, 1},   // nested: one lock, one increment
        {{-2}, F_UNLCK, 2},
        {{+1, +2, -2}, F_RDLCK, 3},   // a change inside a read goes back to reading
        {{-1}, F_UNLCK, 3},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        for (int b : steps[i].brackets) {
            if (b == 1 || b == -1) xb::SetReadSemaphoreProcNdx(b > 0);
            else xb::SetLockSemaphoreProcNdx(b > 0);
            EXPECT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
        }
        EXPECT_EQ(LockSeenFromOutside(semaphore_), steps[i].lockSeen);
        EXPECT_EQ(Counter(semaphore_), steps[i].counter);
    }

    // Searching and walking read under the lock but change nothing.
    EXPECT_TRUE(xb::Find(xb::UpperCase(TitleOf(3))));
    EXPECT_EQ(Walk().size(), 5u);
    EXPECT_EQ(Counter(semaphore_), 3u);
    EXPECT_EQ(LockSeenFromOutside(semaphore_), F_UNLCK);

    // Unbalanced ends.
    xb::SetLockSemaphoreProcNdx(false);
    EXPECT_EQ(xb::ErrorCode(), 254);
    EXPECT_NE(xb::LastMessage().find("Non-symmetrical Lock-Unlock [SetLockSemaphoreProc]"), std::string::npos);
    xb::SetErrorCode(0);
    xb::SetReadSemaphoreProcNdx(false);
    EXPECT_EQ(xb::ErrorCode(), 254);
    EXPECT_NE(xb::LastMessage().find("Non-symmetrical Lock-Unlock [SetReadSemaphoreProc]"), std::string::npos);
}

// Another program changes the index under the write lock: it adds the keys
// of records the index lacked (the root leaf splits, so root and next free
// node move) and moves one record's key after rewriting its title. This
// program, which had read the old root into its node cache, sees all of it
// at its next search or walk.
struct OtherProgramCase {
    const char* name;
    bool findFirst;   // this program's first act afterwards: Find, or a walk
};

class OtherProgramTest : public SharedIndexTest, public ::testing::WithParamInterface<OtherProgramCase> {};

TEST_P(OtherProgramTest, ChangesAreSeen) {
    constexpr int kRecords = 60, kIndexed = 8, kRenamed = 3;
    const std::string newTitle = "ZEBRA CROSSING";
    MakeFiles(kRecords, kIndexed);

    Child other([&](Child& self) {
        if (self.Receive() != 'g') return 10;
        xb::USE(table_);
        xb::Set_Index_To("titles");
        if (xb::ErrorCode() != 0 || xb::CurrentArea()->exclusive) return 11;
        xb::Set_Order_To(0);   // records move by number; the index stays open
        xb::SetLockSemaphoreProcNdx(true);
        for (int n = kIndexed + 1; n <= kRecords; ++n) {
            xb::GO(n);
            if (xb::AppendIndex(xb::ComputeKey(1), 1) != 0) return 12;
        }
        // Rewrite one title in the table file, as another program would,
        // and move its key.
        xb::GO(kRenamed);
        std::string oldKey = xb::ComputeKey(1);
        const xb::WorkArea* a = xb::CurrentArea();
        std::string raw = newTitle;
        raw.resize(kTitleWidth, ' ');
        int fd = ::open(table_.c_str(), O_WRONLY);
        off_t at = a->headerLength + static_cast<off_t>(kRenamed - 1) * a->recordLength + 1;
        if (fd < 0 || ::pwrite(fd, raw.data(), raw.size(), at) != static_cast<ssize_t>(raw.size())) return 13;
        ::close(fd);
        xb::GO(kRenamed);
        if (xb::DeleteKey(oldKey, 1, kRenamed) != 0) return 14;
        if (xb::AppendIndex(xb::ComputeKey(1), 1) != 0) return 15;
        xb::SetLockSemaphoreProcNdx(false);
        if (xb::ErrorCode() != 0) return 16;
        self.Send('d');
        return self.Receive() == 'q' ? 0 : 17;
    });
    ASSERT_TRUE(other.Started());

    OpenShared();
    ASSERT_EQ(Walk().size(), static_cast<size_t>(kIndexed));   // node 1 now in the cache
    EXPECT_FALSE(xb::Find("ZEBRA"));
    uint32_t before = Counter(semaphore_);

    other.Send('g');
    ASSERT_EQ(other.Receive(), 'd') << "the other program failed";
    EXPECT_EQ(Counter(semaphore_), before + 1);

    std::vector<std::string> expected;
    for (int n = 1; n <= kRecords; ++n) expected.push_back(xb::UpperCase(n == kRenamed ? newTitle : TitleOf(n)));
    std::sort(expected.begin(), expected.end());
    if (GetParam().findFirst) {
        EXPECT_TRUE(xb::Find("ZEBRA"));
        EXPECT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
        EXPECT_EQ(xb::RecNo(), kRenamed);
        EXPECT_TRUE(xb::Find(xb::UpperCase(TitleOf(kRecords))));
        EXPECT_EQ(xb::RecNo(), kRecords);
        EXPECT_FALSE(xb::Find(xb::UpperCase(TitleOf(kRenamed))));
    }
    EXPECT_EQ(Walk(), expected);
    EXPECT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    xb::GoBottom();
    EXPECT_EQ(xb::UpperCase(xb::TrimRight(xb::FieldText(1))), expected.back());

    other.Send('q');
    EXPECT_EQ(other.Join(), 0);
    xb::CloseAll();
    ndxcheck::Report r = ndxcheck::Check(dir_.File("titles.NDX"));
    ASSERT_TRUE(r.ok()) << r.problem;
    EXPECT_EQ(r.entries.size(), static_cast<size_t>(kRecords));
    EXPECT_GT(r.root, 1u);
}

INSTANTIATE_TEST_SUITE_P(FirstAct, OtherProgramTest,
                         ::testing::Values(OtherProgramCase{"Find", true}, OtherProgramCase{"Walk", false}),
                         [](const ::testing::TestParamInfo<OtherProgramCase>& i) { return std::string(i.param.name); });

// Another program holds the semaphore lock for a moment: reads wait for a
// writer, changes wait for a reader, and both go through once it lets go.
struct HeldCase {
    const char* name;
    short held;       // the other program's lock
    bool change;      // this program changes (write bracket) or searches
};

class LockHeldTest : public SharedIndexTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(LockHeldTest, WaitsUntilReleased) {
    const HeldCase& c = GetParam();
    MakeFiles(5, 5);
    OpenShared();
    uint32_t before = Counter(semaphore_);

    Child holder([&](Child& self) {
        int fd = ::open(semaphore_.c_str(), O_RDWR);
        if (fd < 0 || LockWhole(fd, c.held, F_SETLK) != 0) return 20;
        self.Send('h');
        ::usleep(300 * 1000);
        LockWhole(fd, F_UNLCK, F_SETLK);
        return 0;
    });
    ASSERT_EQ(holder.Receive(), 'h');
    if (c.change) {
        xb::SetLockSemaphoreProcNdx(true);
        EXPECT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
        xb::SetLockSemaphoreProcNdx(false);
        EXPECT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
        EXPECT_EQ(Counter(semaphore_), before + 1);
    } else {
        EXPECT_TRUE(xb::Find(xb::UpperCase(TitleOf(2))));
        EXPECT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
        EXPECT_EQ(xb::RecNo(), 2);
    }
    EXPECT_EQ(holder.Join(), 0);
}

INSTANTIATE_TEST_SUITE_P(Holders, LockHeldTest,
                         ::testing::Values(HeldCase{"FindWaitsForWriter", F_WRLCK, false},
                                           HeldCase{"FindBesideReader", F_RDLCK, false},
                                           HeldCase{"ChangeWaitsForReader", F_RDLCK, true},
                                           HeldCase{"ChangeWaitsForWriter", F_WRLCK, true}),
                         [](const ::testing::TestParamInfo<HeldCase>& i) { return std::string(i.param.name); });

// A lock that is never let go: after 1,000 tries 10 ms apart (about ten
// seconds) the search fails with 1202 and the timeout text.
TEST_F(SharedIndexTest, LockHeldForTenSecondsFailsTheSearch) {
    MakeFiles(5, 5);
    OpenShared();
    Child holder([&](Child& self) {
        int fd = ::open(semaphore_.c_str(), O_RDWR);
        if (fd < 0 || LockWhole(fd, F_WRLCK, F_SETLK) != 0) return 20;
        self.Send('h');
        return self.Receive(60000) == 'q' ? 0 : 21;
    });
    ASSERT_EQ(holder.Receive(), 'h');

    bool found = xb::Find(xb::UpperCase(TitleOf(2)));
    uint16_t code = xb::ErrorCode();
    std::string message = xb::LastMessage();
    holder.Send('q');
    EXPECT_EQ(holder.Join(), 0);

    const std::string head = "10 second timeout: Cannot lock index semaphore file: " + semaphore_ +
                             " INCREAD\r\nPossible cause: Network lock limit exceeded\r\n Lock result code: ";
    ASSERT_EQ(message.rfind(head, 0), 0u) << message;
    std::string number = message.substr(head.size());
    EXPECT_FALSE(number.empty());
    EXPECT_TRUE(std::all_of(number.begin(), number.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) << number;
    // Without the lock there is no search, and the failure stands.
    EXPECT_FALSE(found);
    EXPECT_EQ(code, 1202);

    // Free again: the same search succeeds.
    EXPECT_TRUE(xb::Find(xb::UpperCase(TitleOf(2))));
    EXPECT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
}

}  // namespace
