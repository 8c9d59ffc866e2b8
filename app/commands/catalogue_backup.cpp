#include "catalogue_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "bytefile.h"
#include "durable_files.h"
#include "system_calls.h"
#include "text_file.h"

namespace shelfmate {

namespace {

// Copies the bytes of `from` into the open file `to`; false with errno set
// when a read or a write failed.
bool CopyBytes(int from, int to) {
    std::vector<char> buffer(1 << 20);
    off_t at = 0;
    for (;;) {
        const ssize_t got = xb::Sys().pread(from, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = xb::Sys().pwrite(to, buffer.data() + done, static_cast<size_t>(got - done), at + done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                if (put == 0) errno = EIO;
                return false;
            }
            done += put;
        }
        at += got;
    }
}

// `from` copied to `to` as a whole: a failure or a kill leaves the older
// `to` or the new one. False with errno set on failure; no temporary stays.
bool CopyFileDurably(const std::string& from, const std::string& to) {
    const int source = xb::Sys().open(from.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (source < 0) return false;
    std::string temporary;
    int copy = -1;
    bool done = xb::CreateTemporaryBeside(to, temporary, copy) == xb::kFileOk;
    if (done) {
        // The copy is as private as the catalogue it copies.
        struct stat info {};
        if (::fstat(source, &info) == 0) ::fchmod(copy, info.st_mode & 07777);
        done = CopyBytes(source, copy) && xb::Sys().fsync(copy) == 0;
        if (xb::Sys().close(copy) != 0) done = false;
        if (done) done = xb::ReplaceFile(temporary, to) == xb::kFileOk;
        if (!done) {
            const int failure = errno;
            xb::Sys().unlink(temporary.c_str());
            errno = failure;
        }
    }
    const int failure = errno;
    xb::Sys().close(source);
    errno = failure;
    return done;
}

}  // namespace

std::string BackupPathOf(const std::string& catalogueFile) {
    return xb::FolderOf(catalogueFile) + "/" + kCatalogueBackupFile;
}

std::vector<std::string> CatalogueFiles(const std::string& catalogueFile) {
    const std::string folder = xb::FolderOf(catalogueFile) + "/";
    return {catalogueFile, folder + kTitleIndexFile, folder + kLocationIndexFile, BackupPathOf(catalogueFile)};
}

void RemoveBackupTemporaries(const std::string& catalogueFile) {
    const std::string backup = BackupPathOf(catalogueFile);
    xb::RemoveStaleTemporaries(backup);
    // Only when there is one: a failed removal is left to the next run.
    const std::string old = xb::FolderOf(backup) + "/" + kOldBackupTemporary;
    if (::access(old.c_str(), F_OK) == 0) xb::RemoveFile(old);
}

bool BackUpCatalogue(tz::TTzFileDataSet& table) {
    const std::string backup = BackupPathOf(table.DbfFileName());
    RemoveBackupTemporaries(table.DbfFileName());
    if (table.RecCount() == 0) return false;
    table.FlushToDisk();
    if (!CopyFileDurably(table.DbfFileName(), backup)) ThrowCannotCreate(backup, errno);
    return true;
}

}  // namespace shelfmate
