// The floor of a durable write: what the same writes and syncs cost made
// with bare system calls, with no engine around them.
//
// A WriteRecorder sits in the engine's system-call table while the measured
// work runs and keeps every write (file, offset, bytes) and every sync in
// order. Replay() then makes them again, the same bytes at the same offsets
// followed by the same syncs, on copies of the files taken before the work
// (so that appends grow a file as they did). With a folder named, it also
// keeps the files the work creates in that folder, the renames it makes
// there and the syncs of the folder itself, and makes them again on copies
// beside the originals: a new file built and put in an old one's place costs
// the floor what it costs a bare program. The line
// "<name>_floor ours <s> floor <s> ratio <ours/floor>" shows how close the
// engine comes to the disk itself.
#pragma once

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_common.h"
#include "system_calls.h"

namespace bench {

class WriteRecorder {
public:
    // The copies are taken now, before the work writes anything.
    explicit WriteRecorder(const std::vector<std::string>& files, const std::string& folder = "") {
        for (const std::string& file : files) {
            const std::string copy = file + ".floor";
            std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
            copies_[std::filesystem::canonical(file).string()] = copy;
        }
        if (!folder.empty()) folder_ = std::filesystem::canonical(folder).string();
    }

    ~WriteRecorder() {
        Stop();
        for (const auto& [file, copy] : copies_) std::filesystem::remove(copy);
        for (const std::string& file : made_) std::filesystem::remove(file);
    }

    WriteRecorder(const WriteRecorder&) = delete;
    WriteRecorder& operator=(const WriteRecorder&) = delete;

    void Start() {
        active_ = this;
        // The files the work has open already.
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
            if (error || !Kept(target.string())) continue;
            open_[std::stoi(entry.path().filename().string())] = target.string();
        }
        xb::SystemCalls calls = xb::RealSystemCalls();
        calls.open = &Open;
        calls.close = &Close;
        calls.pwrite = &Pwrite;
        calls.pwritev = &Pwritev;
        calls.fsync = &Fsync;
        calls.rename = &Rename;
        previous_ = xb::InstallSystemCalls(calls);
        installed_ = true;
    }

    void Stop() {
        if (!installed_) return;
        xb::InstallSystemCalls(previous_);
        installed_ = false;
        active_ = nullptr;
    }

    // Makes the recorded writes and syncs again on the copies; the seconds
    // they took.
    double Replay() {
        std::map<std::string, int> fds;
        for (const auto& [file, copy] : copies_) {
            const int fd = ::open(copy.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0) Fail("cannot open " + copy);
            fds[file] = fd;
        }
        // The folder is synced as itself; a file made or renamed by the
        // work has its copy beside it.
        auto replica = [&](const std::string& file) { return file == folder_ ? file : file + ".floor"; };
        auto fdOf = [&](const std::string& file) {
            const auto at = fds.find(file);
            if (at != fds.end()) return at->second;
            const int fd = ::open(replica(file).c_str(), (file == folder_ ? O_RDONLY : O_RDWR) | O_CLOEXEC);
            if (fd < 0) Fail("cannot open " + replica(file));
            return fds[file] = fd;
        };
        Stopwatch clock;
        for (const Operation& op : operations_) {
            switch (op.kind) {
                case Kind::kMake: {
                    const int fd = ::open(replica(op.file).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                    if (fd < 0) Fail("cannot make " + replica(op.file));
                    made_.push_back(replica(op.file));
                    if (fds.count(op.file) != 0) ::close(fds[op.file]);
                    fds[op.file] = fd;
                    break;
                }
                case Kind::kSync:
                    if (::fsync(fdOf(op.file)) != 0) Fail("fsync failed");
                    break;
                case Kind::kRename: {
                    if (::rename(replica(op.file).c_str(), replica(op.to).c_str()) != 0) Fail("rename failed");
                    made_.push_back(replica(op.to));
                    const auto at = fds.find(op.file);
                    if (at != fds.end()) {
                        if (fds.count(op.to) != 0) ::close(fds[op.to]);
                        fds[op.to] = at->second;
                        fds.erase(at);
                    }
                    break;
                }
                case Kind::kWrite:
                    if (::pwrite(fdOf(op.file), op.bytes.data(), op.bytes.size(), op.offset) !=
                        static_cast<ssize_t>(op.bytes.size()))
                        Fail("pwrite failed");
                    break;
            }
        }
        const double seconds = clock.Seconds();
        for (const auto& [file, fd] : fds) ::close(fd);
        return seconds;
    }

    std::size_t Syncs() const {
        std::size_t n = 0;
        for (const Operation& op : operations_) n += op.kind == Kind::kSync ? 1 : 0;
        return n;
    }

private:
    enum class Kind { kWrite, kSync, kMake, kRename };
    struct Operation {
        std::string file;
        off_t offset = 0;
        std::vector<uint8_t> bytes;
        Kind kind = Kind::kWrite;
        std::string to;   // a rename's new name
    };

    // A file the recorder keeps: one copied at the start, the folder itself
    // or a file in it.
    bool Kept(const std::string& file) const {
        if (copies_.count(file) != 0) return true;
        if (folder_.empty()) return false;
        return file == folder_ || std::filesystem::path(file).parent_path().string() == folder_;
    }

    [[noreturn]] static void Fail(const std::string& what) {
        std::fprintf(stderr, "floor: %s\n", what.c_str());
        std::exit(1);
    }

    // The file behind fd when it is one of those recorded, else nullptr.
    const std::string* Recorded(int fd) const {
        const auto at = open_.find(fd);
        return at == open_.end() ? nullptr : &at->second;
    }

    static int Open(const char* path, int flags, mode_t mode) {
        const int fd = ::open(path, flags, mode);
        if (fd >= 0 && active_ != nullptr) {
            std::error_code error;
            const std::string file = std::filesystem::canonical(path, error).string();
            if (!error && active_->Kept(file)) {
                active_->open_[fd] = file;
                // A file made anew (the engine makes its new files with
                // O_EXCL) or emptied.
                if ((flags & O_CREAT) != 0 && (flags & (O_EXCL | O_TRUNC)) != 0 && active_->copies_.count(file) == 0)
                    active_->operations_.push_back({file, 0, {}, Kind::kMake, {}});
            }
        }
        return fd;
    }

    static int Rename(const char* from, const char* to) {
        std::error_code error;
        const std::string file = std::filesystem::canonical(from, error).string();
        const bool kept = !error && active_ != nullptr && active_->Kept(file);
        const int result = ::rename(from, to);
        if (result == 0 && kept) {
            const std::string target = std::filesystem::canonical(to, error).string();
            if (!error) {
                active_->operations_.push_back({file, 0, {}, Kind::kRename, target});
                for (auto& [fd, name] : active_->open_)
                    if (name == file) name = target;
            }
        }
        return result;
    }

    static int Close(int fd) {
        if (active_ != nullptr) active_->open_.erase(fd);
        return ::close(fd);
    }

    static ssize_t Pwrite(int fd, const void* data, size_t size, off_t offset) {
        const ssize_t written = ::pwrite(fd, data, size, offset);
        if (written > 0 && active_ != nullptr) {
            if (const std::string* file = active_->Recorded(fd)) {
                const auto* bytes = static_cast<const uint8_t*>(data);
                active_->operations_.push_back(
                    {*file, offset, std::vector<uint8_t>(bytes, bytes + written), Kind::kWrite, {}});
            }
        }
        return written;
    }

    static ssize_t Pwritev(int fd, const struct iovec* iov, int count, off_t offset) {
        const ssize_t written = ::pwritev(fd, iov, count, offset);
        if (written > 0 && active_ != nullptr) {
            if (const std::string* file = active_->Recorded(fd)) {
                // One write of the gathered bytes, as a bare program would make it.
                Operation op{*file, offset, {}, Kind::kWrite, {}};
                for (int i = 0; i < count && op.bytes.size() < static_cast<std::size_t>(written); ++i) {
                    const auto* bytes = static_cast<const uint8_t*>(iov[i].iov_base);
                    op.bytes.insert(op.bytes.end(), bytes, bytes + iov[i].iov_len);
                }
                op.bytes.resize(static_cast<std::size_t>(written));
                active_->operations_.push_back(std::move(op));
            }
        }
        return written;
    }

    static int Fsync(int fd) {
        const int result = ::fsync(fd);
        if (result == 0 && active_ != nullptr) {
            if (const std::string* file = active_->Recorded(fd))
                active_->operations_.push_back({*file, 0, {}, Kind::kSync, {}});
        }
        return result;
    }

    static inline WriteRecorder* active_ = nullptr;
    std::map<std::string, std::string> copies_;   // the file -> its copy
    std::string folder_;                          // files made in it are kept too
    std::vector<std::string> made_;               // copies the replay made
    std::map<int, std::string> open_;             // descriptors of the files recorded
    std::vector<Operation> operations_;
    xb::SystemCalls previous_{};
    bool installed_ = false;
};

inline void PrintFloorLine(const std::string& name, double ours, double floor) {
    std::printf("%s_floor ours %.4f floor %.4f ratio %.2f\n", name.c_str(), ours, floor,
                floor > 0 ? ours / floor : 0.0);
    std::fflush(stdout);
}

}  // namespace bench
