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

#include <string>
#include <vector>

#include "translators.h"

namespace shelfmate {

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
