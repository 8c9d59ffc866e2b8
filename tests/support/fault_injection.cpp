/*
 * Intercepts the engine's system calls to count them, fail them, or simulate a crash or power
 * loss. FaultInjector swaps in wrappers for open (with create or truncate), close, writes,
 * ftruncate, fsync, rename and unlink. Each wrapper asks Decide whether the running count of the
 * planned kinds has reached plan.n. Before a write or truncation changes a file, the bytes it will
 * change are journaled per file, keyed by device and inode; each name change is journaled per
 * folder, with a hard link kept of any file it replaced or removed. A successful fsync of a file
 * or folder drops its journal, and a power cut replays what is left backwards, then exits.
 */
#include "fault_injection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <stdexcept>
#include <vector>

#include "system_calls.h"

namespace faultsim {

namespace {

// The unit in which the torn cut decides to keep or undo a write.
constexpr off_t kSector = 512;

// Device plus inode, so that a file keeps its journal through renames and unlinks. operator<
// orders it for std::map.
struct FileKey {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator<(const FileKey& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
    bool operator==(const FileKey& o) const { return dev == o.dev && ino == o.ino; }
};

// One write or truncation of a file since its last sync.
struct DataUndo {
    bool truncation = false;
    // oldBytes can be shorter than `length` when a write runs past the old end, and is empty when
    // it starts at or beyond it; sizeBefore is what trims such growth back.
    off_t offset = 0;                 // write: where; truncation: the new size
    std::size_t length = 0;           // write: how many bytes
    off_t sizeBefore = 0;
    std::vector<uint8_t> oldBytes;    // what the change overwrote or cut off
};

struct FileJournal {
    int fd = -1;                      // our own descriptor: the file may lose its name
    // Kept in the order the changes were made and undone in reverse.
    std::vector<DataUndo> undos;
};

// One name change in a folder since the folder's last sync.
struct NameUndo {
    enum Type { Created, Renamed, Unlinked } type = Created;
    // Compared with the key of a folder being synced, to know which name changes that sync makes
    // durable.
    FileKey folder;
    std::string path;                 // Created, Unlinked
    std::string from, to;             // Renamed
    // A path in the keep folder; empty when nothing was replaced or the link could not be made.
    std::string kept;                 // the file that was replaced or removed
};

const char* KindName(Kind kind) {
    switch (kind) {
        case kWrite: return "write";
        case kSync: return "sync";
        case kTruncate: return "truncate";
        case kName: return "name";
        default: return "?";
    }
}

// The index into State::counts; kName and any other value share slot 3.
int KindIndex(Kind kind) {
    switch (kind) {
        case kWrite: return 0;
        case kSync: return 1;
        case kTruncate: return 2;
        default: return 3;
    }
}

std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "a" gives ".", "/a" gives "/", and "x/y" gives "x".
std::string FolderOfPath(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Used only to name a file in a fault description; it falls back to "fd N" when the link cannot be
// read.
std::string PathOfFd(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "fd " + std::to_string(fd);
}

bool KeyOfPath(const std::string& path, FileKey& key) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    key = {st.st_dev, st.st_ino};
    return true;
}

// Retries partial writes until all bytes are written, and stops silently on an error or a zero
// return.
void WriteAllAt(int fd, const uint8_t* data, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
}

}  // namespace

struct FaultInjector::State {
    Plan plan;
    std::string keepFolder;
    xb::SystemCalls previous{};
    // counts tallies every call per kind, whatever the plan. seen counts only the kinds in
    // plan.kinds, and N is measured against seen.
    long counts[4] = {};
    long seen = 0;
    long hits = 0;
    std::string firstHit;
    // Descriptor numbers are reused, so an entry is erased on every close and on every open that
    // returns that number.
    std::map<int, FileKey> fdKeys;           // the program's descriptors
    std::map<FileKey, FileJournal> files;
    std::vector<NameUndo> names;
    int kept = 0;

    enum class Verdict { Proceed, Fail, Short };

    // Example: Fail with n = 2, not persistent. The first counted call proceeds, the second fails,
    // and the third proceeds. Stop exits at N without flushing or running destructors. PowerCut
    // first rewinds every journal, then exits with kStoppedStatus.
    Verdict Decide(Kind kind, const std::function<std::string()>& what) {
        ++counts[KindIndex(kind)];
        if (plan.action == Action::None || (plan.kinds & kind) == 0) return Verdict::Proceed;
        ++seen;
        const bool at = seen == plan.n;
        const bool after = seen > plan.n;
        switch (plan.action) {
            case Action::Fail:
                if (at || (after && plan.persistent)) return Hit(kind, what, Verdict::Fail);
                break;
            case Action::ShortWrite:
                // A short write at N applied to a call that is not a write becomes a plain
                // failure.
                if (at) return Hit(kind, what, kind == kWrite ? Verdict::Short : Verdict::Fail);
                if (after) return Hit(kind, what, Verdict::Fail);
                break;
            case Action::Stop:
                if (at) ::_exit(kStoppedStatus);
                break;
            case Action::PowerCut:
                if (at) {
                    RewindAll();
                    ::_exit(kStoppedStatus);
                }
                break;
            case Action::None: break;
        }
        return Verdict::Proceed;
    }

    // Only the first hit is described, so `what` is evaluated once. errno is set for Fail only; a
    // Short verdict leaves it alone.
    Verdict Hit(Kind kind, const std::function<std::string()>& what, Verdict verdict) {
        if (hits++ == 0) firstHit = std::string(KindName(kind)) + " " + what();
        if (verdict == Verdict::Fail) errno = plan.error;
        return verdict;
    }

    // The journal of the file behind a descriptor (nullptr for anything
    // but a regular file).
    FileJournal* JournalOf(int fd) {
        FileKey key;
        auto known = fdKeys.find(fd);
        if (known != fdKeys.end()) {
            key = known->second;
        } else {
            struct stat st {};
            if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
            key = {st.st_dev, st.st_ino};
            fdKeys[fd] = key;
        }
        auto found = files.find(key);
        if (found != files.end()) return &found->second;
        // A descriptor of our own on the same file, opened anew: a dup would
        // share the program's open file and keep its flock alive after the
        // program closes it.
        FileJournal journal;
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        journal.fd = ::open(self, O_RDWR | O_CLOEXEC);
        // If the file cannot be reopened for reading and writing, nothing is journaled for it.
        if (journal.fd < 0) return nullptr;
        return &files.emplace(key, std::move(journal)).first->second;
    }

    // Remembers what a write of `length` bytes at `offset` (or, for a
    // truncation, a cut at `offset`) is about to change.
    void Note(int fd, bool truncation, off_t offset, std::size_t length) {
        FileJournal* journal = JournalOf(fd);
        if (journal == nullptr) return;
        struct stat st {};
        if (::fstat(journal->fd, &st) != 0) return;
        DataUndo undo;
        undo.truncation = truncation;
        undo.offset = offset;
        undo.length = length;
        undo.sizeBefore = st.st_size;
        // Example: with a size of 10, a write of 4 bytes at offset 8 saves 2 old bytes, and a
        // truncation to 3 saves the 7 bytes it cuts off. A write at offset 12 saves nothing, and
        // its growth is undone through sizeBefore.
        if (offset < st.st_size) {
            const auto left = static_cast<std::size_t>(st.st_size - offset);
            undo.oldBytes.resize(truncation ? left : std::min(length, left));
            const ssize_t got = ::pread(journal->fd, undo.oldBytes.data(), undo.oldBytes.size(), offset);
            // A short read shrinks the saved bytes to what was actually read.
            undo.oldBytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        }
        journal->undos.push_back(std::move(undo));
    }
    void NoteWrite(int fd, off_t offset, std::size_t length) { Note(fd, false, offset, length); }
    void NoteTruncate(int fd, off_t size) { Note(fd, true, size, 0); }

    void NoteSync(int fd) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return;
        const FileKey key{st.st_dev, st.st_ino};
        // Syncing a folder makes every name change recorded for it durable, so those entries are
        // dropped.
        if (S_ISDIR(st.st_mode)) {
            names.erase(std::remove_if(names.begin(), names.end(), [&](const NameUndo& u) { return u.folder == key; }),
                        names.end());
            return;
        }
        auto found = files.find(key);
        // Syncing a file makes all its journaled writes and truncations durable.
        if (found != files.end()) found->second.undos.clear();
    }

    // A hard link that keeps `path`'s file alive; empty when it has none.
    std::string Keep(const std::string& path) {
        // The counter gives each link a unique name. link fails across filesystems, and that
        // leaves the result empty.
        const std::string name = keepFolder + "/kept-" + std::to_string(++kept);
        return ::link(path.c_str(), name.c_str()) == 0 ? name : std::string();
    }

    // ---- The cut -------------------------------------------------------------

    void UndoData(FileJournal& journal, CutMode mode, std::mt19937& random) {
        struct stat st {};
        const off_t sizeAtCut = ::fstat(journal.fd, &st) == 0 ? st.st_size : 0;
        for (auto u = journal.undos.rbegin(); u != journal.undos.rend(); ++u) {
            if (mode == CutMode::Torn) {
                if (u->truncation) {
                    if (random() % 2 == 0) RestoreTruncation(journal.fd, *u);
                    continue;
                }
                // Sector by sector within what the write overwrote.
                const off_t end = u->offset + static_cast<off_t>(u->oldBytes.size());
                // Example: a write at offset 700 that saved 600 bytes ends at 1300. The sectors
                // starting at 512 and 1024 are flipped for, covering 700–1024 and 1024–1300.
                for (off_t sector = u->offset / kSector * kSector; sector < end; sector += kSector) {
                    if (random() % 2 != 0) continue;
                    const off_t from = std::max(sector, u->offset);
                    const off_t to = std::min(sector + kSector, end);
                    WriteAllAt(journal.fd, u->oldBytes.data() + (from - u->offset), static_cast<std::size_t>(to - from),
                               from);
                }
                struct stat now {};
                // Bytes a write added past the old end are not in oldBytes; under a torn cut they
                // go only if this second flip trims the file back.
                if (::fstat(journal.fd, &now) == 0 && now.st_size > u->sizeBefore && random() % 2 == 0)
                    (void)::ftruncate(journal.fd, u->sizeBefore);
                continue;
            }
            if (u->truncation) {
                RestoreTruncation(journal.fd, *u);
            } else {
                WriteAllAt(journal.fd, u->oldBytes.data(), u->oldBytes.size(), u->offset);
                (void)::ftruncate(journal.fd, u->sizeBefore);
            }
        }
        if (mode == CutMode::ZeroGrown && ::fstat(journal.fd, &st) == 0 && st.st_size < sizeAtCut)
            (void)::ftruncate(journal.fd, sizeAtCut);
        journal.undos.clear();
    }

    // The file grows back to its old size first, then the bytes that were cut off are written back
    // in place.
    static void RestoreTruncation(int fd, const DataUndo& u) {
        (void)::ftruncate(fd, u.sizeBefore);
        WriteAllAt(fd, u.oldBytes.data(), u.oldBytes.size(), u.offset);
    }

    // A rename is undone by moving the file back, then relinking the kept copy of whatever it had
    // replaced.
    static void UndoName(const NameUndo& u) {
        switch (u.type) {
            case NameUndo::Created: (void)::unlink(u.path.c_str()); break;
            case NameUndo::Renamed:
                (void)::rename(u.to.c_str(), u.from.c_str());
                if (!u.kept.empty()) (void)::link(u.kept.c_str(), u.to.c_str());
                break;
            case NameUndo::Unlinked:
                if (!u.kept.empty()) (void)::link(u.kept.c_str(), u.path.c_str());
                break;
        }
    }

    // One generator, seeded from plan.seed, drives every flip, and std::map visits files in key
    // order, so the same seed repeats the same cut. A torn cut keeps the oldest `keep` name
    // changes. Example: with 3 changes and keep = 1, the last two are undone, newest first.
    void RewindAll() {
        std::mt19937 random(plan.seed);
        for (auto& [key, journal] : files) UndoData(journal, plan.cut, random);
        std::size_t keep = 0;
        if (plan.cut == CutMode::Torn) keep = random() % (names.size() + 1);
        for (std::size_t i = names.size(); i > keep; --i) UndoName(names[i - 1]);
        names.clear();
    }
};

namespace {

// Set by the FaultInjector constructor and cleared by its destructor. The wrappers use it without
// a check, and they are installed only while it is set.
FaultInjector::State* g = nullptr;

// Only opens with O_CREAT are counted: a new name counts as kName, and an existing regular file
// opened with O_TRUNC counts as kTruncate. Every other open passes through uncounted.
int WrapOpen(const char* path, int flags, mode_t mode) {
    bool creating = false;
    bool truncating = false;
    if ((flags & O_CREAT) != 0) {
        struct stat st {};
        const bool existed = ::lstat(path, &st) == 0;
        creating = !existed;
        truncating = existed && (flags & O_TRUNC) != 0 && S_ISREG(st.st_mode);
    }
    if (creating || truncating) {
        const auto what = [&] { return BaseName(path); };
        if (g->Decide(creating ? kName : kTruncate, what) != FaultInjector::State::Verdict::Proceed) return -1;
    }
    if (truncating) {
        // Journal the cut before it happens, through a descriptor of our own.
        const int fd = ::open(path, O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            g->NoteTruncate(fd, 0);
            g->fdKeys.erase(fd);
            ::close(fd);
        }
    }
    const int fd = ::open(path, flags, mode);
    if (fd >= 0) {
        g->fdKeys.erase(fd);
        if (creating) {
            NameUndo undo;
            undo.type = NameUndo::Created;
            undo.path = path;
            if (KeyOfPath(FolderOfPath(path), undo.folder)) g->names.push_back(undo);
            struct stat st {};
            // Registers a journal, with its own descriptor, for the new file while its name still
            // exists.
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) g->JournalOf(fd);
        }
    }
    return fd;
}

int WrapClose(int fd) {
    g->fdKeys.erase(fd);
    return ::close(fd);
}

ssize_t WrapPwrite(int fd, const void* data, size_t size, off_t offset) {
    const auto verdict = g->Decide(kWrite, [&] { return BaseName(PathOfFd(fd)); });
    if (verdict == FaultInjector::State::Verdict::Fail) return -1;
    // Example: a 4-byte write is halved to 2. A 1-byte write halves to 0 and fails with
    // plan.error.
    if (verdict == FaultInjector::State::Verdict::Short) size = size / 2;
    if (size == 0) {
        errno = g->plan.error;
        return -1;
    }
    g->NoteWrite(fd, offset, size);
    return ::pwrite(fd, data, size, offset);
}

// The buffers are gathered into one and sent as a single pwrite, so a halved write can stop
// partway through any buffer.
ssize_t WrapPwritev(int fd, const struct iovec* iov, int count, off_t offset) {
    const auto verdict = g->Decide(kWrite, [&] { return BaseName(PathOfFd(fd)); });
    if (verdict == FaultInjector::State::Verdict::Fail) return -1;
    std::vector<uint8_t> bytes;
    for (int i = 0; i < count; ++i) {
        const auto* p = static_cast<const uint8_t*>(iov[i].iov_base);
        bytes.insert(bytes.end(), p, p + iov[i].iov_len);
    }
    std::size_t size = bytes.size();
    if (verdict == FaultInjector::State::Verdict::Short) {
        size /= 2;
        if (size == 0) {
            errno = g->plan.error;
            return -1;
        }
    }
    g->NoteWrite(fd, offset, size);
    return ::pwrite(fd, bytes.data(), size, offset);
}

int WrapFtruncate(int fd, off_t size) {
    if (g->Decide(kTruncate, [&] { return BaseName(PathOfFd(fd)); }) != FaultInjector::State::Verdict::Proceed)
        return -1;
    g->NoteTruncate(fd, size);
    return ::ftruncate(fd, size);
}

int WrapFsync(int fd) {
    if (g->Decide(kSync, [&] { return BaseName(PathOfFd(fd)); }) != FaultInjector::State::Verdict::Proceed)
        return -1;
    // The journal is cleared only after the real fsync succeeds.
    const int result = ::fsync(fd);
    if (result == 0) g->NoteSync(fd);
    return result;
}

int WrapRename(const char* from, const char* to) {
    const auto what = [&] { return BaseName(from) + " -> " + BaseName(to); };
    if (g->Decide(kName, what) != FaultInjector::State::Verdict::Proceed) return -1;
    NameUndo undo;
    undo.type = NameUndo::Renamed;
    undo.from = from;
    undo.to = to;
    struct stat st {};
    // The file being replaced is linked into the keep folder first. If the rename fails, or its
    // folder cannot be identified, that link is removed and nothing is recorded.
    if (::lstat(to, &st) == 0) undo.kept = g->Keep(to);
    const int result = ::rename(from, to);
    if (result == 0 && KeyOfPath(FolderOfPath(to), undo.folder)) {
        g->names.push_back(undo);
    } else if (!undo.kept.empty()) {
        ::unlink(undo.kept.c_str());
    }
    return result;
}

int WrapUnlink(const char* path) {
    if (g->Decide(kName, [&] { return BaseName(path); }) != FaultInjector::State::Verdict::Proceed) return -1;
    NameUndo undo;
    undo.type = NameUndo::Unlinked;
    undo.path = path;
    // The file is kept through a link before its name goes, so that a cut can bring the name back.
    undo.kept = g->Keep(path);
    const int result = ::unlink(path);
    if (result == 0 && KeyOfPath(FolderOfPath(path), undo.folder)) {
        g->names.push_back(undo);
    } else if (!undo.kept.empty()) {
        ::unlink(undo.kept.c_str());
    }
    return result;
}

}  // namespace

// Builds the text of a failure report. Example: "fail ENOSPC at 3 of (write) persistent".
// strerrorname_np gives the symbolic name of the errno.
std::string Describe(const Plan& plan) {
    std::string kinds;
    for (Kind k : {kWrite, kSync, kTruncate, kName})
        if ((plan.kinds & k) != 0) kinds += std::string(kinds.empty() ? "" : ",") + KindName(k);
    const std::string at = " at " + std::to_string(plan.n) + " of (" + kinds + ")";
    switch (plan.action) {
        case Action::None: return "no fault";
        case Action::Fail:
            return std::string("fail ") + strerrorname_np(plan.error) + at + (plan.persistent ? " persistent" : "");
        case Action::ShortWrite: return std::string("short write then ") + strerrorname_np(plan.error) + at;
        case Action::Stop: return "stop" + at;
        case Action::PowerCut: {
            const char* mode = plan.cut == CutMode::DropAll ? "drop-all" : plan.cut == CutMode::Torn ? "torn" : "zero-grown";
            return std::string("power cut ") + mode + at + " seed " + std::to_string(plan.seed);
        }
    }
    return "?";
}

// The wrappers start from the real calls, so any call not overridden passes straight through. The
// table being replaced is saved, so the destructor can put it back.
FaultInjector::FaultInjector(const Plan& plan, const std::string& keepFolder) : state_(std::make_unique<State>()) {
    if (g != nullptr) throw std::logic_error("one FaultInjector at a time");
    state_->plan = plan;
    state_->keepFolder = keepFolder;
    g = state_.get();
    xb::SystemCalls wrappers = xb::RealSystemCalls();
    wrappers.open = WrapOpen;
    wrappers.close = WrapClose;
    wrappers.pwrite = WrapPwrite;
    wrappers.pwritev = WrapPwritev;
    wrappers.ftruncate = WrapFtruncate;
    wrappers.fsync = WrapFsync;
    wrappers.rename = WrapRename;
    wrappers.unlink = WrapUnlink;
    state_->previous = xb::InstallSystemCalls(wrappers);
}

// Restores the calls, closes the journal descriptors, and removes the kept links of name changes
// still in the journal.
FaultInjector::~FaultInjector() {
    xb::InstallSystemCalls(state_->previous);
    for (auto& [key, journal] : state_->files) ::close(journal.fd);
    for (const NameUndo& u : state_->names)
        if (!u.kept.empty()) ::unlink(u.kept.c_str());
    g = nullptr;
}

long FaultInjector::Calls(unsigned kinds) const {
    long total = 0;
    for (Kind k : {kWrite, kSync, kTruncate, kName})
        if ((kinds & k) != 0) total += state_->counts[KindIndex(k)];
    return total;
}

long FaultInjector::Hits() const { return state_->hits; }

std::string FaultInjector::FirstHit() const { return state_->firstHit; }

// Performs the cut in this process and keeps running, so a test can inspect the folder afterwards.
void FaultInjector::Rewind() { state_->RewindAll(); }

void FaultInjector::CutNow() {
    state_->RewindAll();
    ::_exit(kStoppedStatus);
}

// Output is flushed before fork, so buffered text is not printed twice. An exception in the body
// becomes status 99, and _exit skips atexit handlers and destructors in the child. The parent
// retries waitpid on EINTR and returns the exit status, 128 plus the signal number, or -1.
int RunInChild(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int status = 99;
        try {
            status = body();
        } catch (...) {
            status = 99;
        }
        std::fflush(nullptr);
        ::_exit(status);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace faultsim
