#include "tellico_zip.h"

#include <zip.h>

#include <memory>
#include <stdexcept>

namespace shelfmate {

namespace {

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct MemberCloser {
    void operator()(zip_file_t* member) const { zip_fclose(member); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Member = std::unique_ptr<zip_file_t, MemberCloser>;

// A name that points outside the archive when unpacked.
bool UnsafeName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return true;
    if (name.size() >= 2 && name[1] == ':') return true;   // "C:..."
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = name.find_first_of("/\\", start);
        if (name.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

}  // namespace

bool ReadZipMember(const std::string& archiveBytes, const std::vector<std::string>& names,
                   const ImportLimits& limits, std::string& bytes, std::string& error) {
    zip_error_t sourceError;
    zip_error_init(&sourceError);
    zip_source_t* source = zip_source_buffer_create(archiveBytes.data(), archiveBytes.size(), 0, &sourceError);
    zip_error_fini(&sourceError);
    if (source == nullptr) {
        error = "The zip archive cannot be read.";
        return false;
    }
    zip_error_t openError;
    zip_error_init(&openError);
    Archive archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &openError));
    if (!archive) {
        error = std::string("The zip archive is damaged or cut short (") + zip_error_strerror(&openError) + ").";
        zip_error_fini(&openError);
        zip_source_free(source);
        return false;
    }
    zip_error_fini(&openError);

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0 || static_cast<std::uint64_t>(count) > limits.zipEntries) {
        error = "The zip archive holds " + std::to_string(count) + " members, more than a collection ever has (" +
                std::to_string(limits.zipEntries) + ").";
        return false;
    }
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (name == nullptr || UnsafeName(name)) {
            error = std::string("The zip archive names a member outside itself (\"") + (name ? name : "") +
                    "\"); it is not read.";
            return false;
        }
    }
    zip_int64_t index = -1;
    for (const std::string& wanted : names) {
        index = zip_name_locate(archive.get(), wanted.c_str(), ZIP_FL_ENC_RAW);
        if (index >= 0) break;
    }
    if (index < 0) {
        error = "The zip archive holds no \"" + names.front() + "\": it is not a Tellico collection.";
        return false;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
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
    if (stat.size > 0 && (stat.comp_size == 0 || stat.size / stat.comp_size > limits.zipRatio)) {
        error = "\"" + std::string(stat.name) + "\" would unpack to more than " + std::to_string(limits.zipRatio) +
                " times its packed size, as only a zip bomb does; it is not read.";
        return false;
    }
    Member member(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0));
    if (!member) {
        error = "\"" + std::string(stat.name) + "\" cannot be unpacked (" + zip_strerror(archive.get()) + ").";
        return false;
    }
    // One byte more than the directory says: a member that inflates to
    // more than it declared is damaged.
    bytes.assign(static_cast<std::size_t>(stat.size) + 1, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const zip_int64_t got = zip_fread(member.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0) {
            error = "\"" + std::string(stat.name) + "\" is damaged in the zip archive (" +
                    zip_file_strerror(member.get()) + ").";
            return false;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    if (done != stat.size) {
        error = "\"" + std::string(stat.name) + "\" is damaged in the zip archive (its size is not the one recorded).";
        return false;
    }
    bytes.resize(done);
    return true;
}

std::string MakeZip(const std::vector<ZipMember>& members) {
    zip_error_t error;
    zip_error_init(&error);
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
    auto fail = [&](const std::string& why) {
        zip_discard(archive);
        zip_source_free(buffer);
        throw std::runtime_error("Cannot make a zip archive (" + why + ").");
    };
    for (const ZipMember& m : members) {
        zip_source_t* data = zip_source_buffer(archive, m.bytes.data(), m.bytes.size(), 0);
        if (data == nullptr) fail(zip_strerror(archive));
        const zip_int64_t index = zip_file_add(archive, m.name.c_str(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(data);
            fail(zip_strerror(archive));
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
    }
    if (zip_close(archive) != 0) fail(zip_strerror(archive));

    std::string bytes;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(buffer, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) || zip_source_open(buffer) != 0) {
        zip_source_free(buffer);
        throw std::runtime_error("Cannot make a zip archive.");
    }
    bytes.resize(static_cast<std::size_t>(stat.size));
    const zip_int64_t got = zip_source_read(buffer, bytes.data(), bytes.size());
    zip_source_close(buffer);
    zip_source_free(buffer);
    if (got < 0 || static_cast<zip_uint64_t>(got) != stat.size) throw std::runtime_error("Cannot make a zip archive.");
    return bytes;
}

}  // namespace shelfmate
