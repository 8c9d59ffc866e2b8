// Zip archives as Tellico keeps its collections (".tc": a plain zip holding
// "tellico.xml" and the covers under "images/"), through libzip, all in
// memory.
//
// Reading is bounded before anything is inflated: the entry count, the
// member's uncompressed size and its ratio to the compressed size come from
// the central directory and are checked first; the inflating then stops at
// the size the directory gave. An archive that names a member outside
// itself ("..", an absolute path) is refused, although nothing is ever
// unpacked to disk: such an archive was made to do harm.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "translators.h"

struct zip;
struct zip_file;

namespace shelfmate {

// One member of an archive inflated a piece at a time, so that a large
// collection never stands unpacked in memory whole. Opening checks what
// ReadZipMember checks; the inflating stops one byte past the size the
// directory gives, and the end of the member is only reported once the
// size read is the one recorded (and libzip has checked the CRC).
class ZipMemberStream {
public:
    ZipMemberStream();
    ~ZipMemberStream();
    ZipMemberStream(const ZipMemberStream&) = delete;
    ZipMemberStream& operator=(const ZipMemberStream&) = delete;

    // `archive` must outlive the stream. False with a message for a person.
    bool Open(const std::string& archive, const std::vector<std::string>& names, const ImportLimits& limits,
              std::string& error);
    // The member's size as the directory records it.
    std::uint64_t Size() const { return size_; }
    // Up to `room` (> 0) next bytes into `into`: their count, 0 at the
    // member's sound end, -1 when it is damaged (`error` says how; every
    // later call gives -1 too).
    std::int64_t Read(char* into, std::size_t room, std::string& error);

private:
    struct ArchiveCloser {
        void operator()(zip* archive) const;
    };
    struct MemberCloser {
        void operator()(zip_file* member) const;
    };
    std::unique_ptr<zip, ArchiveCloser> archive_;
    std::unique_ptr<zip_file, MemberCloser> member_;
    std::string name_;
    std::uint64_t size_ = 0;
    std::uint64_t done_ = 0;
    bool ended_ = false;
    std::string damage_;
};

// A member inflated on a second thread, a few pieces ahead of the reader
// that takes them, so that unpacking and reading share the two cores. At
// most `pieces` pieces of `pieceBytes` are held at any time. The thread
// ends at the member's end, at its damage, or when this object is
// destroyed, which stops it and waits for it: nothing outlives the object.
// Should no thread be available, the pieces are inflated as they are asked
// for.
class ZipMemberPrefetch {
public:
    // `member` is open, and is not touched by the caller until this object is gone.
    ZipMemberPrefetch(ZipMemberStream& member, std::size_t pieceBytes, std::size_t pieces);
    ~ZipMemberPrefetch();
    ZipMemberPrefetch(const ZipMemberPrefetch&) = delete;
    ZipMemberPrefetch& operator=(const ZipMemberPrefetch&) = delete;

    // The next piece, valid until the next call; false at the member's
    // sound end, or at its damage with `error` set.
    bool Next(const char*& data, std::size_t& size, std::string& error);

private:
    struct Piece {
        std::size_t buffer;
        std::size_t size;
    };
    void Inflate();
    // One piece into `buffer`: its size, 0 at the end, -1 with `error`.
    std::int64_t ReadPiece(std::size_t buffer, std::string& error);

    ZipMemberStream& member_;
    const std::size_t pieceBytes_;
    std::vector<std::vector<char>> buffers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Piece> filled_;
    std::vector<std::size_t> free_;
    std::size_t held_ = 0;      // the caller's piece, freed at its next call
    bool ended_ = false;        // the inflating is over (error_ says whether soundly)
    bool stop_ = false;
    std::string error_;
    std::thread thread_;
};

// The member `names[0]` (or the first of the other names present) of the
// archive in `archive`. False with a message for a person in `error`.
bool ReadZipMember(const std::string& archive, const std::vector<std::string>& names, const ImportLimits& limits,
                   std::string& bytes, std::string& error);

struct ZipMember {
    std::string name;
    std::string bytes;
};

// The bytes of a zip archive holding the members (deflated). Throws
// std::runtime_error when libzip fails.
std::string MakeZip(const std::vector<ZipMember>& members);

}  // namespace shelfmate
