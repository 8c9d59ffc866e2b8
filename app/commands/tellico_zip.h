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

#include <cstdint>
#include <memory>
#include <string>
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
