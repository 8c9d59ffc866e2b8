/*
 * Runs an operation against a catalogue again and again, each time in a child process with one
 * fault planned for the nth call of a kind, and checks what that run leaves on disk.
 * RunFaultPoints builds the fixture catalogue in a scratch folder and snapshots it. It then runs
 * the operation once without faults to learn the records it leaves, and for each mode steps n
 * upward, restoring the snapshot and calling the operation's prepare before every run. The child
 * sends two messages through a pipe: the answer as soon as the operation returns, then the call
 * counts after shutdown; Decode turns them into a Report. CheckPoint reloads the catalogue in the
 * parent and checks the records, both indexes, the operation's own files, a second run and stray
 * files; a mode ends at the first n where no fault fired.
 */
#include "catalogue_harness.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "bytefile.h"
#include "dbf4.h"
#include "durable_files.h"
#include "engine_init.h"
#include "engine_state.h"
#include "ndx_check.h"
#include "tzcommon.h"
#include "xbase.h"

namespace safety {

namespace {

namespace fs = std::filesystem;
using faultsim::Action;
using faultsim::CutMode;
using faultsim::Plan;

constexpr long kMaxPoints = 5000;   // a runaway loop fails instead of hanging
constexpr int kMaxFailuresShown = 8;

// Given to xb::SetClock so every run, baseline and faulted alike, sees the same time.
std::time_t FixedNow() { return 1750000000; }   // a day in June 2025

// The record bytes the catalogue stores for a disc (ASCII text: the same in
// both code pages).
std::string RecordOf(const Disc& d) {
    // Appends n blanks and cuts to n, so a short text is blank-filled and a long one truncated:
    // "Drama" to 30 gives "Drama" and 25 blanks.
    auto pad = [](const std::string& s, std::size_t n) { return (s + std::string(n, ' ')).substr(0, n); };
    // One deletion byte, then title 50, genre 30 and location 12, 93 bytes in all; the title
    // starts at 1 and the location at 1 + 50 + 30 = 81, the offsets CheckIndexes reads.
    return std::string(d.deleted ? "*" : " ") + pad(d.title, 50) + pad(d.genre, 30) + pad(d.location, 12);
}

// For failure messages: bytes outside printable ASCII show as '?', and the record's trailing
// blanks are dropped.
std::string Printable(const std::string& record) {
    std::string out;
    for (char c : record) out += (c >= 32 && c < 127) ? c : '?';
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// A folder that lives as long as the operation's test: in memory when the
// machine has such a folder (the harness syncs often; the power cut is
// simulated by the journal, not by the disk).
class Scratch {
public:
    Scratch() {
        // Prefers a writable /dev/shm, else TMPDIR, else /tmp.
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
        std::string pattern = std::string(base) + "/xbsafetyXXXXXX";
        // mkdtemp rewrites the XXXXXX in place, which is why the pattern is passed as writable
        // data.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch folder");
        root_ = pattern;
        fs::create_directory(Catalogue());
        fs::create_directory(Keep());
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    std::string Catalogue() const { return root_ + "/cat"; }
    std::string Keep() const { return root_ + "/keep"; }

private:
    std::string root_;
};

using Snapshot = std::map<std::string, std::string>;   // file name -> bytes

// Only regular files at the top level are kept; a subfolder such as the phone folder is not in the
// snapshot.
Snapshot Take(const std::string& folder) {
    Snapshot files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        files[entry.path().filename().string()] = bytes.str();
    }
    return files;
}

void Restore(const std::string& folder, const Snapshot& files) {
    // Everything is removed, subfolders too, so a folder an operation needs must be made again by
    // its prepare.
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
    for (const auto& [name, bytes] : files) {
        std::ofstream out(folder + "/" + name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

void EmptyFolder(const std::string& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
}

// Engine state as the program starts with it, errors raised as exceptions
// (as the companion and the window run).
void FreshEngine() {
    xb::ResetEngine();
    xb::SetErrorTrap(true);
    xb::SetErrorExceptions(true);
    xb::TakeOpenWarnings();
}

// Exceptions and the trap go off before the shutdown, so the shutdown runs with errors not raised
// as exceptions.
void QuietShutdown() {
    xb::SetErrorExceptions(false);
    xb::SetErrorTrap(false);
    xb::EngineShutdown();
}

// Every record of the loaded catalogue, as stored (deletion byte first).
std::vector<std::string> Records(shelfmate::Catalogue& catalogue) {
    std::vector<std::string> out;
    // A work area number of zero or less means no table is open, and the list comes back empty.
    const int number = catalogue.Table().CurrentArea();
    xb::WorkArea* area = number > 0 ? xb::Engine().areas[static_cast<std::size_t>(number)].get() : nullptr;
    if (area == nullptr) return out;
    // The deletion byte is kept, so deleted records are listed too, in file order, each
    // recordLength bytes long.
    xb::ScanDbfRecords(*area, [&](int32_t, const uint8_t* record) {
        out.emplace_back(reinterpret_cast<const char*>(record), area->recordLength);
    });
    return out;
}

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Both indexes sound, one key per record, each the record's own.
std::string CheckIndexes(const std::vector<std::string>& records) {
    struct Index {
        const char* file;
        std::size_t offset, length;
    };
    // Offsets and lengths are those of the title and location fields in RecordOf's layout.
    for (const Index& ix : {Index{shelfmate::kTitleIndexFile, 1, 50}, Index{shelfmate::kLocationIndexFile, 81, 12}}) {
        const ndxcheck::Report report = ndxcheck::Check(ix.file);
        if (!report.ok()) return std::string(ix.file) + " is not sound: " + report.problem;
        std::vector<std::pair<std::string, uint32_t>> expected;
        for (std::size_t i = 0; i < records.size(); ++i)
            expected.emplace_back(Upper(records[i].substr(ix.offset, ix.length)), static_cast<uint32_t>(i + 1));
        auto found = report.entries;
        // Both lists are sorted, so key order does not matter, but a missing, extra or duplicated
        // key still fails the comparison.
        std::sort(expected.begin(), expected.end());
        std::sort(found.begin(), found.end());
        if (found != expected)
            return std::string(ix.file) + " holds " + std::to_string(found.size()) + " keys for " +
                   std::to_string(records.size()) + " records, or keys that are not the records'";
    }
    return std::string();
}

// True when every byte of `r` is the byte of `a` or of `b` there, or zero:
// what a write of b over a leaves when the power goes in the middle, sector
// by sector.
bool MixOf(const std::string& r, const std::string* a, const std::string* b) {
    for (std::size_t i = 0; i < r.size(); ++i) {
        // A missing side, or a position past its end, counts as no source: with a "AB" and b "CD",
        // "AD" and "A\0" pass, "AX" fails.
        const bool fromA = a != nullptr && i < a->size() && r[i] == (*a)[i];
        const bool fromB = b != nullptr && i < b->size() && r[i] == (*b)[i];
        if (!fromA && !fromB && r[i] != '\0') return false;
    }
    return true;
}

std::string CompareRecords(const Operation& op, const std::vector<std::string>& found,
                           const std::vector<std::string>& before, const std::vector<std::string>& after,
                           bool acknowledged, bool torn) {
    auto list = [](const std::vector<std::string>& records) {
        std::string out;
        for (std::size_t i = 0; i < records.size() && i < 6; ++i) out += "\n    " + Printable(records[i]);
        if (records.size() > 6) out += "\n    ... " + std::to_string(records.size()) + " records";
        return out;
    };
    // After is checked first; an acknowledged operation must have left exactly that, while an
    // unacknowledged one may also have left the catalogue as before.
    if (found == after) return std::string();
    if (acknowledged) return "acknowledged, but the catalogue is not as after the operation:" + list(found);
    if (found == before) return std::string();
    if (op.promise == Promise::Whole) return "the catalogue is neither as before nor as after:" + list(found);
    // For other promises the count must lie between the two: 12 records before and 9 after allow 9
    // to 12.
    const std::size_t least = std::min(before.size(), after.size());
    const std::size_t most = std::max(before.size(), after.size());
    if (found.size() < least || found.size() > most)
        return "holds " + std::to_string(found.size()) + " records, not between " + std::to_string(least) + " and " +
               std::to_string(most) + ":" + list(found);
    for (std::size_t i = 0; i < found.size(); ++i) {
        const std::string* a = i < before.size() ? &before[i] : nullptr;
        const std::string* b = i < after.size() ? &after[i] : nullptr;
        if ((a != nullptr && found[i] == *a) || (b != nullptr && found[i] == *b)) continue;
        // Below the sector, a change in place that the power cut before its
        // sync may come back half written; only the record changed.
        if (torn && (a == nullptr || b == nullptr || *a != *b) && MixOf(found[i], a, b)) continue;
        return "record " + std::to_string(i + 1) + " is neither as before nor as after: " + Printable(found[i]);
    }
    return std::string();
}

std::string StrayFiles(const std::string& folder) {
    std::string out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Files starting with a dot or ending in ".tmp" count as left behind.
        if (name[0] == '.' || (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)) out += " " + name;
    }
    return out;
}

// What the child tells the parent through a pipe: first whether the
// operation returned success (written at once: a kill during the close
// that follows must not hide it), then, once the catalogue is closed, the
// counts.
struct Report {
    bool answered = false;      // the operation returned or threw
    bool acknowledged = false;
    // The hits seen when the operation returned; success together with any hit here is a failure
    // in CheckPoint.
    long hitsAtAck = 0;
    bool present = false;       // the child got to the end
    long hits = 0;
    long writes = 0, syncs = 0, truncations = 0, names = 0;
    std::string firstHit;
    std::string failure;        // the operation's exception text
};

std::string EncodeAnswer(const Report& r) {
    std::ostringstream out;
    // "A", the acknowledgement, the hit count and the failure text's length, then the text itself,
    // so a message with new lines survives.
    out << "A " << r.acknowledged << ' ' << r.hitsAtAck << ' ' << r.failure.size() << '\n' << r.failure;
    return out.str();
}

std::string EncodeEnd(const Report& r) {
    std::ostringstream out;
    out << "E " << r.hits << ' ' << r.writes << ' ' << r.syncs << ' ' << r.truncations << ' ' << r.names << '\n'
        << r.firstHit << '\n';
    return out.str();
}

Report Decode(const std::string& text) {
    Report r;
    std::istringstream in(text);
    std::string tag;
    std::size_t length = 0;
    // If the child died before its answer, the report comes back with answered false; if it died
    // after the answer, present stays false.
    if (!(in >> tag) || tag != "A" || !(in >> r.acknowledged >> r.hitsAtAck >> length)) return r;
    // Skips the new line after the length so the failure text is read from its first byte.
    in.ignore(1);
    r.failure.resize(length);
    in.read(r.failure.data(), static_cast<std::streamsize>(length));
    r.answered = true;
    if (!(in >> tag) || tag != "E" || !(in >> r.hits >> r.writes >> r.syncs >> r.truncations >> r.names)) return r;
    in.ignore(1);
    std::getline(in, r.firstHit);
    // RunFaultPoints takes a missing end message as the sign that a kill or power cut fired.
    r.present = true;
    return r;
}

struct Point {
    int status = 0;
    Report report;
};

// One run of the operation in a child, with the plan armed after the load.
Point RunPoint(const Operation& op, const Plan& plan, const std::string& keep) {
    int pipes[2];
    // A status of -1 makes CheckPoint report the point as failed.
    if (pipe(pipes) != 0) return {-1, {}};
    Point point;
    point.status = faultsim::RunInChild([&] {
        close(pipes[0]);
        FreshEngine();
        shelfmate::Catalogue catalogue;
        catalogue.Load();
        Report r;
        {
            // Armed only inside this scope, after the load, so the load itself is never faulted;
            // the keep folder is handed to the injector.
            faultsim::FaultInjector faults(plan, keep);
            try {
                r.acknowledged = op.run(catalogue);
            } catch (const std::exception& e) {
                r.failure = e.what();
            }
            r.hitsAtAck = faults.Hits();
            const std::string answer = EncodeAnswer(r);
            (void)!write(pipes[1], answer.data(), answer.size());
            // As the companion ends after a command.
            QuietShutdown();
            // These counts include the calls the shutdown made, not only the operation's.
            r.hits = faults.Hits();
            r.writes = faults.Calls(faultsim::kWrite);
            r.syncs = faults.Calls(faultsim::kSync);
            r.truncations = faults.Calls(faultsim::kTruncate);
            r.names = faults.Calls(faultsim::kName);
            r.firstHit = faults.FirstHit();
            const std::string end = EncodeEnd(r);
            (void)!write(pipes[1], end.data(), end.size());
            // The write end is closed before the cut, so the end message is already in the pipe
            // when the power goes.
            close(pipes[1]);
            // A power cut after the last sync: what the operation
            // acknowledged must be on the disk by now.
            if (plan.action == Action::PowerCut) faults.CutNow();
        }
        return 0;
    });
    // The parent's copy of the write end must close, or the read below would never see the end of
    // the pipe.
    close(pipes[1]);
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipes[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
    close(pipes[0]);
    point.report = Decode(text);
    return point;
}

// The checks after a point, in the parent, with faults off.
std::string CheckPoint(const Operation& op, const Point& point, bool fired, const std::vector<std::string>& before,
                       const std::vector<std::string>& after, bool torn) {
    // Only a normal end or the harness's own stop is accepted; any other status, a crash for
    // instance, fails the point.
    if (point.status != 0 && point.status != faultsim::kStoppedStatus)
        return "the process ended with status " + std::to_string(point.status);
    const bool acknowledged = point.report.answered && point.report.acknowledged;
    if (acknowledged && point.report.hitsAtAck > 0)
        return "a fault was hit (" + point.report.firstHit + ") but the operation reported success";
    // No fault fired, yet the operation did not succeed: a failure of its own.
    if (!fired && !acknowledged) return "failed without a fault: " + point.report.failure;

    FreshEngine();
    std::string problem;
    {
        shelfmate::Catalogue catalogue;
        try {
            catalogue.Load();
        } catch (const std::exception& e) {
            problem = std::string("the catalogue does not load: ") + e.what();
        }
        std::vector<std::string> records;
        if (problem.empty()) {
            records = Records(catalogue);
            problem = CompareRecords(op, records, before, after, acknowledged, torn);
        }
        if (problem.empty()) problem = CheckIndexes(records);
        // The operation's own check gets whether success was acknowledged, as exports accept the
        // old file only when it was not.
        if (problem.empty() && op.checkFiles) problem = op.checkFiles(acknowledged);
        if (problem.empty()) {
            try {
                // The recovered catalogue must still let the operation run to success, faults off.
                if (!op.run(catalogue)) problem = "the next run failed";
            } catch (const std::exception& e) {
                problem = std::string("the next run failed: ") + e.what();
            }
        }
        QuietShutdown();
    }
    // Stray files are looked for after the second run, in the operation's folders and then in the
    // catalogue folder.
    for (const std::string& folder : op.folders) {
        if (!problem.empty() || !fs::is_directory(folder)) break;
        const std::string stray = StrayFiles(folder);
        if (!stray.empty()) problem = "left after the next run in " + folder + ":" + stray;
    }
    if (problem.empty()) {
        const std::string stray = StrayFiles(".");
        if (!stray.empty()) problem = "left after the next run:" + stray;
    }
    xb::ResetEngine();
    return problem;
}

}  // namespace

std::vector<Disc> SampleDiscs(int count, int deletedEvery) {
    static const char* kGenres[] = {"Drama", "Comedy", "Western", "Documentary", "Thriller"};
    std::vector<Disc> discs;
    for (int i = 1; i <= count; ++i) {
        Disc d;
        // With i = 1: genre "Comedy", location "A01", title "Disc 001 Comedy A01"; i = 21 gives
        // location "B01".
        d.genre = kGenres[i % 5];
        char location[8];
        std::snprintf(location, sizeof location, "%c%02d", 'A' + (i - 1) / 20, (i - 1) % 20 + 1);
        d.location = location;
        char title[64];
        std::snprintf(title, sizeof title, "Disc %03d %s %s", i, d.genre.c_str(), location);
        d.title = title;
        // Zero deletes none; with 4, discs 4, 8 and 12 of 12 are deleted.
        d.deleted = deletedEvery > 0 && i % deletedEvery == 0;
        discs.push_back(d);
    }
    return discs;
}

std::vector<Mode> AllModes() {
    // A once fault fails one call only; a persistent one keeps failing from the nth call on.
    auto fail = [](const char* name, unsigned kinds, int error, bool persistent) {
        Plan p;
        p.action = Action::Fail;
        p.kinds = kinds;
        p.error = error;
        p.persistent = persistent;
        return Mode{name, p};
    };
    auto cut = [](const char* name, CutMode mode) {
        Plan p;
        p.action = Action::PowerCut;
        // Power cuts fire at syncs, the points after which written data is meant to be on the
        // disk.
        p.kinds = faultsim::kSync;
        p.cut = mode;
        return Mode{name, p};
    };
    Plan shortWrite;
    shortWrite.action = Action::ShortWrite;
    shortWrite.kinds = faultsim::kWrite;
    // A short write fails partway with ENOSPC.
    shortWrite.error = ENOSPC;
    Plan stop;
    stop.action = Action::Stop;
    return {
        fail("eio-once", faultsim::kAllKinds, EIO, false),
        fail("eio-persistent", faultsim::kAllKinds, EIO, true),
        fail("enospc-persistent", faultsim::kAllKinds, ENOSPC, true),
        fail("efbig-once", faultsim::kWrite, EFBIG, false),
        Mode{"short-write", shortWrite},
        Mode{"kill", stop},
        cut("power-drop-all", CutMode::DropAll),
        cut("power-torn", CutMode::Torn),
        cut("power-zero-grown", CutMode::ZeroGrown),
    };
}

// The scratch folder as the current folder for a while (the catalogue's
// files are named relative to it).
class InFolder {
public:
    // The destructor goes back to the folder that was current, ignoring errors.
    explicit InFolder(const std::string& folder) : home_(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() {
        std::error_code ignored;
        fs::current_path(home_, ignored);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    fs::path home_;
};

Result RunFaultPoints(const Operation& op, const std::vector<Mode>& modes, int stride) {
    // The static initializer makes the engine start once per process, however many operations are
    // checked.
    static const bool engineReady = [] {
        xb::InitEngine();
        return true;
    }();
    (void)engineReady;
    Result result;
    Scratch scratch;
    const InFolder inScratch(scratch.Catalogue());
    xb::SetClock(FixedNow);
    xb::ByteFile::SetCacheBudget(16384);
    // When set, only the point with this label is checked; the other points still run so that the
    // loop stops as usual.
    const char* only = std::getenv("SAFETY_ONLY");

    // The fixture catalogue, as the program leaves it after saving the discs.
    FreshEngine();
    {
        shelfmate::Catalogue catalogue;
        catalogue.Load();
        // Each disc is appended and posted, then deleted if marked, so deleted records stay in the
        // file with their flag set.
        for (const Disc& d : op.fixture) {
            tz::TTzDbf& t = catalogue.Table();
            t.Append();
            catalogue.Title().SetAsString(d.title);
            catalogue.Genre().SetAsString(d.genre);
            catalogue.Location().SetAsString(d.location);
            t.Post();
            if (d.deleted) t.DeleteRec();
        }
        QuietShutdown();
    }
    xb::ResetEngine();
    const Snapshot fixture = Take(".");
    std::vector<std::string> before;
    // Built from the discs rather than read back, so it holds them in fixture order.
    for (const Disc& d : op.fixture) before.push_back(RecordOf(d));

    // The run without faults gives what the operation leaves.
    auto restore = [&] {
        Restore(".", fixture);
        EmptyFolder(scratch.Keep());
        if (op.prepare) op.prepare();
        // Temporary names are reseeded to the same value before every run, so each run draws them
        // alike.
        xb::SeedTemporaryNames(1);
    };
    restore();
    const Point baseline = RunPoint(op, Plan{}, scratch.Keep());
    // Without a clean baseline there is no after state to compare, so the operation fails at once.
    if (baseline.status != 0 || !baseline.report.acknowledged) {
        ADD_FAILURE() << op.name << ": the run without faults failed (status " << baseline.status << "): "
                      << baseline.report.failure;
        return result;
    }
    result.writes = baseline.report.writes;
    result.syncs = baseline.report.syncs;
    result.truncations = baseline.report.truncations;
    result.names = baseline.report.names;
    std::vector<std::string> after;
    {
        FreshEngine();
        shelfmate::Catalogue catalogue;
        catalogue.Load();
        after = Records(catalogue);
        QuietShutdown();
        xb::ResetEngine();
    }

    for (const Mode& mode : modes) {
        // For a kill or a power cut, the fault firing shows as the end message missing; for the
        // other modes, as a hit count above zero.
        const bool stops = mode.plan.action == Action::Stop || mode.plan.action == Action::PowerCut;
        for (long n = 1;; n += stride) {
            if (n > kMaxPoints) {
                ADD_FAILURE() << op.name << "/" << mode.name << ": more than " << kMaxPoints << " points";
                break;
            }
            Plan plan = mode.plan;
            plan.n = n;
            // A seed that differs for each point: n = 1 gives 7936.
            plan.seed = static_cast<uint32_t>(n * 7919 + 17);
            const std::string label = op.name + "/" + mode.name + "/" + std::to_string(n);
            restore();
            const Point point = RunPoint(op, plan, scratch.Keep());
            const bool fired = stops ? !point.report.present : point.report.hits > 0;
            if (only != nullptr && label != only) {
                if (!fired) break;
                continue;
            }
            ++result.points;
            // Torn records are allowed only for the torn power cut.
            const std::string problem = CheckPoint(op, point, fired, before, after, plan.cut == CutMode::Torn && stops);
            if (!problem.empty()) {
                // All failures are counted but only the first eight are printed, each with the
                // label to rerun it alone.
                if (++result.failures <= kMaxFailuresShown)
                    ADD_FAILURE() << label << " (" << faultsim::Describe(plan) << "; hit: " << point.report.firstHit
                                  << "): " << problem << "\n  rerun alone with SAFETY_ONLY=" << label;
            }
            // The first point where no fault fired is checked too, as a run the faults never
            // reached, and then the mode ends.
            if (!fired) break;
        }
    }
    return result;
}

Result CheckEveryPoint(const Operation& operation) {
#ifdef XB_SANITIZE
    // Under a sanitizer only every third point is run.
    constexpr int kStride = 3;
#else
    constexpr int kStride = 1;
#endif
    const Result r = RunFaultPoints(operation, AllModes(), kStride);
    std::printf("%s: %d points (%ld writes, %ld syncs, %ld truncations, %ld name changes without faults), %d failed\n",
                operation.name.c_str(), r.points, r.writes, r.syncs, r.truncations, r.names, r.failures);
    std::fflush(stdout);
    return r;
}

}  // namespace safety
