// The fault harness for the catalogue's operations: every write, sync,
// truncation and name change an operation makes is failed in turn, the
// process is stopped there, or the power is cut at every sync, and after
// each such point the catalogue must still keep its promise.
//
// For one operation and one fault mode, the loop runs N = 1, 2, ...: the
// fixture catalogue is put in a scratch folder, a forked child loads it as
// the program does at start, arms the fault at the N-th counted call, runs
// the operation and closes the catalogue as the companion does after a
// command. The loop ends at the first N the child never reached; that run
// must leave what the run without faults left. After every point the
// parent, with faults off and a fresh engine, checks:
//   - the catalogue loads (table opened, both indexes rebuilt);
//   - every disc saved before the operation is there exactly once, byte
//     for byte; a change the operation made is all there or not at all
//     (an operation that promises all-or-nothing as a whole leaves the
//     catalogue as it was before or after); a change it acknowledged is
//     there; a fault that was hit never came back as success;
//   - both index files are sound and hold one key per record;
//   - the operation's own files (exports) are whole: old or new;
//   - after the same operation runs again without faults, no temporary
//     file of ours is left in the folder.
//
// A failing point is printed with the operation, the mode, N and the seed,
// so it can be run again alone (SAFETY_ONLY="<operation>/<mode>/<n>").
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "catalogue.h"
#include "fault_injection.h"

namespace safety {

struct Disc {
    std::string title;
    std::string genre;
    std::string location;
    bool deleted = false;
};

// A catalogue of `count` discs with distinct titles that carry their genre
// and location (so a record mixed from two is seen); every `deletedEvery`-th
// disc is marked for deletion (0: none).
std::vector<Disc> SampleDiscs(int count, int deletedEvery = 0);

enum class Promise {
    // Each record the operation touches is old or new, whole; records it
    // appends are there at most once (add, Save of an edit, Mark for
    // Deletion).
    EachRecord,
    // The catalogue as a whole is as before or as after (Erase Deletes,
    // zap, the import).
    Whole,
};

struct Operation {
    std::string name;
    std::vector<Disc> fixture;
    Promise promise = Promise::EachRecord;
    // Runs the operation on the loaded catalogue (current folder: the
    // scratch folder). False or an exception: the operation failed.
    std::function<bool(shelfmate::Catalogue&)> run;
    // Prepares the folder beside the fixture catalogue (input files, an
    // old export). Optional.
    std::function<void()> prepare;
    // Checks the operation's own files after a point: `acknowledged` when
    // the operation reported success. Returns a problem, or "".
    std::function<std::string(bool acknowledged)> checkFiles;
    // Folders below the catalogue's where the operation writes too: after
    // the next run they must hold no temporary either.
    std::vector<std::string> folders;
};

struct Mode {
    std::string name;
    faultsim::Plan plan;   // n and seed are set by the loop
};
// EIO once, EIO from then on, ENOSPC from then on, EFBIG on one write, a
// short write, a stop (kill) at every call; a power cut at every sync and
// after the last: drop-all, torn, zero-grown.
std::vector<Mode> AllModes();

struct Result {
    int points = 0;
    int failures = 0;
    long writes = 0, syncs = 0, truncations = 0, names = 0;   // in the run without faults
};

// Runs every point of `operation` in every mode; failures are reported
// through gtest. `stride` > 1 runs only every stride-th N (and the last),
// for the slower sanitizer build.
Result RunFaultPoints(const Operation& operation, const std::vector<Mode>& modes, int stride = 1);

// Every mode, every point (every third under the sanitizers, which run the
// same loops several times slower), and one line with the counts:
// "<operation>: <points> points (... calls without faults), <n> failed".
Result CheckEveryPoint(const Operation& operation);

}  // namespace safety
