/*
 * Reads one chosen member of a zip archive held in memory, through libzip, and builds zip archives
 * in memory. ZipMemberStream::Open resets the stream, then checks the archive from its central
 * directory before anything is inflated: the member count, every member's name, and the wanted
 * member's recorded sizes, encryption and packing ratio. Only then does it open the member. Read
 * inflates it in pieces, counts the bytes against the recorded size and keeps the first damage, so
 * every later call fails the same way. ReadZipMember drives one stream to fill a string, and
 * MakeZip writes members into a growing buffer source and reads the finished bytes back.
 */
#include "tellico_zip.h"

#include <zip.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace shelfmate {

namespace {

// A name that points outside the archive when unpacked.
bool UnsafeName(const std::string& name) {
    // Empty names, and names rooted at a slash or a backslash, are refused outright.
    if (name.empty() || name[0] == '/' || name[0] == '\\') return true;
    if (name.size() >= 2 && name[1] == ':') return true;   // "C:..."
    std::size_t start = 0;
    // Walks the name one component at a time, splitting at either kind of slash: "a/../b" is
    // refused at its second component, while "a..b" or "..x" pass, because a component must equal
    // ".." exactly.
    for (;;) {
        const std::size_t end = name.find_first_of("/\\", start);
        // At the last component end is npos, and a length of npos takes the rest of the name.
        if (name.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

}  // namespace

// zip_discard closes the archive without writing anything back, which is all a read-only archive
// needs.
void ZipMemberStream::ArchiveCloser::operator()(zip_t* archive) const { zip_discard(archive); }
void ZipMemberStream::MemberCloser::operator()(zip_file_t* member) const { zip_fclose(member); }

ZipMemberStream::ZipMemberStream() = default;
ZipMemberStream::~ZipMemberStream() {
    member_.reset();   // before the archive it reads from
}

bool ZipMemberStream::Open(const std::string& archiveBytes, const std::vector<std::string>& names,
                           const ImportLimits& limits, std::string& error) {
    // The member is dropped before the archive, as in the destructor, and all counters and damage
    // are cleared, so one stream can be opened again.
    member_.reset();
    archive_.reset();
    size_ = done_ = 0;
    ended_ = false;
    damage_.clear();
    zip_error_t sourceError;
    zip_error_init(&sourceError);
    // With freep 0 the source only points at archiveBytes and does not copy or free them; that is
    // why the caller's bytes must outlive the stream.
    zip_source_t* source = zip_source_buffer_create(archiveBytes.data(), archiveBytes.size(), 0, &sourceError);
    zip_error_fini(&sourceError);
    if (source == nullptr) {
        error = "The zip archive cannot be read.";
        return false;
    }
    zip_error_t openError;
    zip_error_init(&openError);
    // ZIP_CHECKCONS makes libzip check the archive's consistency at opening. On success the
    // archive owns the source; on failure it is still ours, and it is freed below.
    archive_.reset(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &openError));
    if (!archive_) {
        error = std::string("The zip archive is damaged or cut short (") + zip_error_strerror(&openError) + ").";
        zip_error_fini(&openError);
        zip_source_free(source);
        return false;
    }
    zip_error_fini(&openError);
    zip_t* archive = archive_.get();

    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0 || static_cast<std::uint64_t>(count) > limits.zipEntries) {
        error = "The zip archive holds " + std::to_string(count) + " members, more than a collection ever has (" +
                std::to_string(limits.zipEntries) + ").";
        return false;
    }
    // Every member's name is checked, not only the wanted one's, so a single bad name refuses the
    // whole archive.
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (name == nullptr || UnsafeName(name)) {
            error = std::string("The zip archive names a member outside itself (\"") + (name ? name : "") +
                    "\"); it is not read.";
            return false;
        }
    }
    // The names are tried in the order given, and the first one present is taken.
    zip_int64_t index = -1;
    for (const std::string& wanted : names) {
        index = zip_name_locate(archive, wanted.c_str(), ZIP_FL_ENC_RAW);
        if (index >= 0) break;
    }
    if (index < 0) {
        error = "The zip archive holds no \"" + names.front() + "\": it is not a Tellico collection.";
        return false;
    }
    // Both sizes must be known, because the size limit and the ratio limit below depend on them.
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        (stat.valid & (ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE)) != (ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE)) {
        error = "The zip archive's directory is damaged.";
        return false;
    }
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
        error = "\"" + names.front() + "\" is encrypted in the zip archive; it cannot be read.";
        return false;
    }
    if (stat.size > limits.zipEntryBytes) {
        error = "\"" + std::string(stat.name) + "\" would unpack to " + SizeText(stat.size) + ", more than " +
                SizeText(limits.zipEntryBytes) + "; it is not read.";
        return false;
    }
    // Integer ratio of unpacked to packed size: 1,000,000 bytes packed into 1,000 gives 1000,
    // refused when above zipRatio. A non-empty member with a packed size of 0 is refused too, and
    // an empty member skips the test.
    if (stat.size > 0 && (stat.comp_size == 0 || stat.size / stat.comp_size > limits.zipRatio)) {
        error = "\"" + std::string(stat.name) + "\" would unpack to more than " + std::to_string(limits.zipRatio) +
                " times its packed size, as only a zip bomb does; it is not read.";
        return false;
    }
    name_ = stat.name;
    member_.reset(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
    if (!member_) {
        error = "\"" + name_ + "\" cannot be unpacked (" + zip_strerror(archive) + ").";
        return false;
    }
    // size_ is set only once the member is open, so a failed Open leaves Size() at 0.
    size_ = stat.size;
    return true;
}

std::int64_t ZipMemberStream::Read(char* into, std::size_t room, std::string& error) {
    // damage_ stays set once found, so a damaged member never reads again until it is reopened.
    if (!damage_.empty() || !member_) {
        error = damage_.empty() ? "The zip archive is not open." : damage_;
        return -1;
    }
    if (ended_) return 0;
    // One byte more than the directory says at most: a member that
    // inflates to more than it declared is damaged.
    const std::uint64_t want = std::min<std::uint64_t>(room, size_ + 1 - done_);
    // For a member of 10 bytes, after all 10 have been read want is 1: any further byte makes
    // done_ 11, which is more than size_, and that is damage.
    const zip_int64_t got = zip_fread(member_.get(), into, want);
    if (got < 0) {
        damage_ = "\"" + name_ + "\" is damaged in the zip archive (" + zip_file_strerror(member_.get()) + ").";
    } else {
        done_ += static_cast<std::uint64_t>(got);
        // Hitting the end (got 0) before the recorded size is reached means the member is cut
        // short.
        if (done_ > size_ || (got == 0 && done_ != size_))
            damage_ = "\"" + name_ + "\" is damaged in the zip archive (its size is not the one recorded).";
    }
    if (!damage_.empty()) {
        error = damage_;
        return -1;
    }
    // The member's end is kept only after a zero read that passed the size check, and later calls
    // then return 0 without touching libzip.
    ended_ = got == 0;
    return got;
}

bool ReadZipMember(const std::string& archiveBytes, const std::vector<std::string>& names,
                   const ImportLimits& limits, std::string& bytes, std::string& error) {
    ZipMemberStream member;
    if (!member.Open(archiveBytes, names, limits, error)) return false;
    // Room for the byte past the recorded size that shows a lying member.
    bytes.assign(static_cast<std::size_t>(member.Size()) + 1, '\0');
    std::size_t done = 0;
    for (;;) {
        // Traced for a size of 3: the buffer holds 4, the first call fills 3, the next has room 1
        // and gets 0, so the loop stops. The max with 1 keeps Read's room above zero.
        const std::int64_t got =
            member.Read(bytes.data() + done, std::max<std::size_t>(1, bytes.size() - done), error);
        if (got < 0) return false;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    // Drops the spare byte, which stays unused whenever the member is sound.
    bytes.resize(done);
    return true;
}

std::string MakeZip(const std::vector<ZipMember>& members) {
    zip_error_t error;
    zip_error_init(&error);
    // An empty buffer source, which the archive writes into when it closes.
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (buffer == nullptr) {
        zip_error_fini(&error);
        throw std::runtime_error("Cannot make a zip archive.");
    }
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        const std::string why = zip_error_strerror(&error);
        zip_error_fini(&error);
        zip_source_free(buffer);
        throw std::runtime_error("Cannot make a zip archive (" + why + ").");
    }
    zip_error_fini(&error);
    // The buffer outlives the archive's closing, which writes into it.
    zip_source_keep(buffer);
    // On failure the archive is discarded unwritten, and the buffer's extra reference from
    // zip_source_keep is released.
    auto fail = [&](const std::string& why) {
        zip_discard(archive);
        zip_source_free(buffer);
        throw std::runtime_error("Cannot make a zip archive (" + why + ").");
    };
    for (const ZipMember& m : members) {
        // The source only points at m.bytes, which are read when zip_close runs; members stays
        // alive for the whole call.
        zip_source_t* data = zip_source_buffer(archive, m.bytes.data(), m.bytes.size(), 0);
        if (data == nullptr) fail(zip_strerror(archive));
        const zip_int64_t index = zip_file_add(archive, m.name.c_str(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A source that zip_file_add refused is still ours to free.
            zip_source_free(data);
            fail(zip_strerror(archive));
        }
        // A compression flag of 0 asks libzip for its default deflate level.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
    }
    if (zip_close(archive) != 0) fail(zip_strerror(archive));

    std::string bytes;
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The archive's length comes from the buffer's stat, and the buffer is then opened to read
    // from its start.
    if (zip_source_stat(buffer, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) || zip_source_open(buffer) != 0) {
        zip_source_free(buffer);
        throw std::runtime_error("Cannot make a zip archive.");
    }
    bytes.resize(static_cast<std::size_t>(stat.size));
    const zip_int64_t got = zip_source_read(buffer, bytes.data(), bytes.size());
    zip_source_close(buffer);
    zip_source_free(buffer);
    // A read shorter than the stat'ed size counts as failure, just as an error does.
    if (got < 0 || static_cast<zip_uint64_t>(got) != stat.size) throw std::runtime_error("Cannot make a zip archive.");
    return bytes;
}

}  // namespace shelfmate
