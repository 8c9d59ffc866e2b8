// Fault injection for the file layer: the test side of the system-call
// table (system_calls.h).
//
// A FaultInjector puts wrappers around every call of the table while it
// lives. They count the calls that change files, in four kinds: writes
// (pwrite, pwritev), syncs (fsync of a file or a folder), truncations, and
// names (a file created, renamed or removed). A Plan says what happens at
// the n-th counted call of the chosen kinds:
//
//   Fail       the call does nothing and returns -1 with the plan's errno;
//              with `persistent`, every later counted call fails too.
//   ShortWrite a write puts half of its bytes down and reports that; every
//              later counted call fails with the plan's errno (a disk that
//              fills up in the middle of a write).
//   Stop       the process ends right there with _exit(kStoppedStatus): no
//              destructor runs, nothing the program still holds in memory
//              is written (a kill -9).
//   PowerCut   as Stop, but the files are first put back as a power cut
//              would leave them (see CutMode). Meant for the sync kinds:
//              the cut comes just before the n-th sync.
//
// Stop and PowerCut end the process: run them in a forked child and check
// in the parent (RunInChild).
//
// The journal: the wrappers remember, per file, what every write and
// truncation changed since that file's last successful sync (the old
// bytes), and per folder the names created, renamed and removed since the
// folder's last sync (a replaced or removed file is kept alive through a
// hard link in the keep folder). At a cut these changes are undone as the
// mode says. Everything on disk when the injector was made counts as synced.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace faultsim {

enum Kind : unsigned {
    kWrite = 1,
    kSync = 2,
    kTruncate = 4,
    kName = 8,        // create, rename, unlink
    kAllKinds = 15,
};

enum class Action { None, Fail, ShortWrite, Stop, PowerCut };

enum class CutMode {
    DropAll,     // every unsynced change is lost
    Torn,        // each 512-byte sector of an unsynced write comes back old
                 // or new, a grown file keeps or loses its new length, and
                 // a first part of the unsynced name changes survives
    ZeroGrown,   // as DropAll, but a grown file keeps its new length with
                 // zeros in the new part (the size reached the disk first)
};

struct Plan {
    Action action = Action::None;
    unsigned kinds = kAllKinds;   // which calls count towards n
    long n = 0;                   // 1-based
    int error = EIO;
    bool persistent = false;
    CutMode cut = CutMode::DropAll;
    uint32_t seed = 1;            // for Torn
};

// "fail EIO at 3 (write, sync, truncate, name) persistent" and the like.
std::string Describe(const Plan& plan);

constexpr int kStoppedStatus = 77;

class FaultInjector {
public:
    // keepFolder: where removed and replaced files are kept alive for the
    // journal; must be on the same file system as the files written.
    FaultInjector(const Plan& plan, const std::string& keepFolder);
    ~FaultInjector();
    FaultInjector(const FaultInjector&) = delete;
    FaultInjector& operator=(const FaultInjector&) = delete;

    // Counted calls of the given kinds so far.
    long Calls(unsigned kinds = kAllKinds) const;
    // Faults injected so far (the failing calls).
    long Hits() const;
    // The first call that was made to fail: "write reelbook.dbf" and so on.
    std::string FirstHit() const;
    // Cuts the power now, as a PowerCut at this point would: undoes what
    // the mode says and ends the process with _exit(kStoppedStatus).
    [[noreturn]] void CutNow();
    // The same without ending the process (for tests of the journal).
    void Rewind();

    struct State;

private:
    std::unique_ptr<State> state_;
};

// Runs `body` in a forked child and returns its exit status (or 128 +
// the signal that ended it). `body`'s return value is the child's status;
// an exception out of it is status 99. The child ends with _exit, so no
// destructor of the parent's objects runs twice.
int RunInChild(const std::function<int()>& body);

}  // namespace faultsim
