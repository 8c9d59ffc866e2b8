// Whole files written so that a failure or a kill leaves the old file or
// the new one, never a mix, and files renamed or removed durably.
//
// A file is rewritten whole by writing a temporary file beside it (same
// folder, a name of our own: "." + the file's name + "." + six characters),
// syncing it, renaming it over the old one and syncing the folder, so that
// after a power cut the folder names either file in full. Every call goes
// through the system-call table (system_calls.h). The functions return 0 or
// the file layer's error code (bytefile.h) and set errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace xb {

// "dir/name" -> "dir"; a bare name -> ".".
std::string FolderOf(const std::string& path);
// Asks the system to put the folder's entries (creations, renames,
// removals) on disk.
int SyncFolder(const std::string& folder);

// Creates a new temporary file beside `target` and opens it read/write:
// the descriptor in `fd`, its name in `temporary`.
int CreateTemporaryBeside(const std::string& target, std::string& temporary, int& fd);
// Starts the temporary names over from `seed`, so that a test sees the
// same names from run to run (they are random otherwise).
void SeedTemporaryNames(uint32_t seed);
// Removes the temporaries beside `target` that an earlier run left behind
// (killed, or stopped by a failure in its cleanup).
void RemoveStaleTemporaries(const std::string& target);
// True when `name` (no folder) is one of our temporaries of `target`.
bool IsTemporaryOf(const std::string& name, const std::string& target);

// Renames `from` over `to` and syncs the folder of `to`.
int ReplaceFile(const std::string& from, const std::string& to);
// Removes a file and syncs its folder; a missing file is no error.
int RemoveFile(const std::string& path);

// Writes `size` bytes as the whole new content of `path`: temporary,
// write, sync, rename, folder sync. The new file is readable like any file
// the user creates (0666 less the umask). On failure the temporary is gone
// and `path` is what it was.
int WriteFileAtomically(const std::string& path, const void* data, std::size_t size);

}  // namespace xb
