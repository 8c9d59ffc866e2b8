// Kill safety, seen from outside: a process saving discs through the table
// component is killed (SIGKILL) at random moments; after each kill every
// disc it reported as saved must be in the table, and the table and both
// indexes must open (an index may need the rebuild the catalogue does at
// every start; the table may not).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <string>

#include "component_fixture.h"
#include "dbf4.h"
#include "tzndx.h"

namespace {

using xbtest::ComponentTest;

struct Child {
    pid_t pid = -1;
    int out = -1;
};

Child Start(const std::string& folder, int first, int count, bool sync) {
    int pipes[2];
    if (pipe(pipes) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipes[1], 1);
        close(pipes[0]);
        close(pipes[1]);
        if (!sync) setenv("DISC_SAVER_NOSYNC", "1", 1);
        const std::string a = std::to_string(first), b = std::to_string(count);
        execl(DISC_SAVER, DISC_SAVER, folder.c_str(), a.c_str(), b.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipes[1]);
    return {pid, pipes[0]};
}

// Reads what the child printed until `until` (or its end); appends lines.
void ReadLines(int fd, std::string& pending, std::vector<std::string>& lines,
               std::chrono::steady_clock::time_point until) {
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0) <= 0) return;
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) return;
        pending.append(buffer, static_cast<std::size_t>(got));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            lines.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
    }
}

class KillTest : public ComponentTest {};

TEST_F(KillTest, EverySavedDiscSurvivesAKillAndTheTableOpens) {
    std::mt19937 random(20261214);
    std::set<int> reported;
    int rounds = 0, rebuilt = 0, killedInside = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int round = 0; round < 40 && std::chrono::steady_clock::now() < deadline; ++round) {
        ++rounds;
        // Every fourth round runs without the disk sync: a kill must be
        // survived either way, since the data is with the system.
        Child child = Start(dir_.Path(), round * 100000, 100000, round % 4 != 3);
        ASSERT_GT(child.pid, 0);
        std::string pending;
        std::vector<std::string> lines;
        const auto started = std::chrono::steady_clock::now();
        // Wait for "ready" (indexes rebuilt), then kill at a random moment.
        while (std::find(lines.begin(), lines.end(), "ready") == lines.end() &&
               std::chrono::steady_clock::now() - started < std::chrono::seconds(10))
            ReadLines(child.out, pending, lines, std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
        ASSERT_NE(std::find(lines.begin(), lines.end(), "ready"), lines.end()) << "round " << round;
        const int delay = std::uniform_int_distribution<int>(1, 250)(random);
        ReadLines(child.out, pending, lines, std::chrono::steady_clock::now() + std::chrono::milliseconds(delay));
        kill(child.pid, SIGKILL);
        int status = 0;
        waitpid(child.pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;
        // What it printed before it died is still in the pipe.
        ReadLines(child.out, pending, lines, std::chrono::steady_clock::now());
        close(child.out);
        if (!pending.empty()) ++killedInside;
        for (const std::string& line : lines) {
            int n = 0;
            if (std::sscanf(line.c_str(), "saved %d", &n) == 1) reported.insert(n);
        }

        // The table opens, holds every reported disc, and its indexes open
        // or rebuild.
        xb::USE(dir_.File("reelbook.dbf") + " EXCLUSIVE");
        ASSERT_EQ(xb::ErrorCode(), 0) << "round " << round << ": " << xb::LastMessage();
        std::set<int> stored;
        for (int32_t n = 1; n <= xb::RecCount(); ++n) {
            xb::GO(n);
            ASSERT_EQ(xb::ErrorCode(), 0);
            int number = 0;
            if (std::sscanf(xb::FieldText(1).c_str(), "Disc %d", &number) == 1) stored.insert(number);
        }
        for (int n : reported) ASSERT_TRUE(stored.count(n)) << "disc " << n << " lost in round " << round;
        const std::string both = dir_.File("VideoTitle.ndx") + " " + dir_.File("videolocation.ndx");
        xb::Set_Index_To(both);
        bool sound = xb::ErrorCode() == 0;
        if (sound) {
            int32_t walked = 0;
            for (xb::GoTop(); !xb::dEOF() && xb::ErrorCode() == 0; xb::SKIP(1)) ++walked;
            sound = xb::ErrorCode() == 0 && walked == xb::RecCount();
        }
        if (!sound) {
            ++rebuilt;
            xb::SetErrorCode(0);
            xb::CloseIndexes();
            xb::Index_On("UPPER(LOCATION)", dir_.File("videolocation.ndx"));
            xb::Index_On("UPPER(TITLE)", dir_.File("VideoTitle.ndx"));
            xb::Set_Index_To(both);
            ASSERT_EQ(xb::ErrorCode(), 0) << "round " << round;
        }
        xb::USE("");
        ASSERT_EQ(xb::ErrorCode(), 0);
    }
    EXPECT_GT(reported.size(), 0u);
    std::printf("%d kills, %zu discs reported, %d index rebuilds, %d kills inside a line\n", rounds,
                reported.size(), rebuilt, killedInside);
}

}  // namespace
