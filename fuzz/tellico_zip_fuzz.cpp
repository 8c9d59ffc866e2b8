// Arbitrary bytes as a zipped Tellico collection (".tc"). The archive is
// read through libzip with the limits checked before anything is inflated:
// nothing may crash or allocate past them, a member is never taken larger
// than the limit, and a refused archive gives no rows.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tellico_import.h"
#include "tellico_zip.h"

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "tellico_zip_fuzz: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    shelfmate::ImportLimits limits;
    limits.zipEntries = 64;
    limits.zipEntryBytes = 1 << 20;
    limits.zipRatio = 100;
    limits.rows = 500;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string member, error;
    if (shelfmate::ReadZipMember(bytes, {"tellico.xml", "bookcase.xml"}, limits, member, error)) {
        Check(member.size() <= limits.zipEntryBytes, "a member past the size limit");
        Check(error.empty(), "an error with a member");
    } else {
        Check(!error.empty(), "a refusal without a reason");
    }
    // The whole importer on the same bytes, as a zip when they start as one.
    const shelfmate::ImportReading reading = shelfmate::TellicoImporter().Read(bytes, limits);
    if (!reading.error.empty()) Check(reading.discs.empty() && reading.loans.empty(), "a refused file gives rows");
    return 0;
}
