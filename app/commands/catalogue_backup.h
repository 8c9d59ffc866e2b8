// The catalogue's backup copy, "reelbook.bak" beside "reelbook.dbf": the
// table as it was before a command that replaces or erases discs (the
// import, Erase Deletes), so that such a command can be undone by hand.
#pragma once

#include <string>
#include <vector>

#include "catalogue.h"

namespace shelfmate {

inline constexpr const char* kCatalogueBackupFile = "reelbook.bak";
// The name an earlier version wrote the copy under before renaming it.
inline constexpr const char* kOldBackupTemporary = "reelbook.bak.tmp";

// "reelbook.bak" in the folder of `catalogueFile`.
std::string BackupPathOf(const std::string& catalogueFile);
// The files that make up the catalogue of `catalogueFile`: the table, its
// two indexes and its backup, all in the table's folder.
std::vector<std::string> CatalogueFiles(const std::string& catalogueFile);

// Removes the temporaries of the backup that a killed run left, under our
// naming and under the earlier one.
void RemoveBackupTemporaries(const std::string& catalogueFile);

// Copies the table (its changes handed to the system first) to the backup:
// a temporary beside it, written, synced, renamed over the older copy and
// the folder synced, so the copy is whole on disk before the caller
// changes the table. A table without records leaves the older copy alone
// (false), so that emptying the catalogue twice cannot lose the discs the
// copy holds. Temporaries an earlier run left are removed first; a failure
// leaves none and throws EOutputError naming the copy.
bool BackUpCatalogue(tz::TTzFileDataSet& table);

}  // namespace shelfmate
