// Opens arbitrary bytes as a table, then walks, reads and rewrites it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "dbf4.h"
#include "engine_init.h"
#include "scratch_folder.h"
#include "xbase.h"

namespace {

// Pack writes the new table beside the old one and syncs file and folder.
const std::string& ScratchFolder() { return fuzzing::ScratchFolder("dbf_fuzz"); }

std::string ScratchFile() { return ScratchFolder() + "/t.dbf"; }

void RemoveScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(ScratchFolder(), ignored);
}

// Opens the scratch table shared or exclusive and reads every field of at most 64 records. It then
// moves past both ends with deleted records hidden and shown, and edits, appends, packs and zaps.
// A failed open skips all of this.
void Exercise(bool exclusive) {
    xb::USE(ScratchFile() + (exclusive ? " EXCLUSIVE" : ""));
    if (xb::ErrorCode() != 0 || xb::CurrentArea() == nullptr) return;
    int fields = xb::FieldCount();
    int steps = 0;
    for (xb::GoTop(); !xb::dEOF() && xb::ErrorCode() == 0 && steps < 64; xb::SKIP(1), ++steps)
        for (int n = 1; n <= fields; ++n) (void)xb::FieldText(n);
    xb::GoBottom();
    xb::SKIP(-3);
    xb::GO(2);
    xb::SetIgnoreDel(true);
    xb::GoTop();
    xb::SKIP(2);
    xb::GoBottom();
    xb::SetIgnoreDel(false);
    if (xb::RecNo() >= 1 && xb::RecNo() <= xb::RecCount()) {
        xb::Replace();
        xb::DeleteRec();
        xb::RecallRec();
        xb::DeleteRec();
    }
    // Writes a date-shaped text into every field, whatever its type.
    for (int n = 1; n <= fields; ++n) xb::SetFieldText(n, "12/31/99");
    xb::Append();
    xb::Pack();
    xb::LUpdate();
    xb::GoTop();
    if (xb::RecCount() > 0) xb::Zap();
    xb::CloseAll();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    xb::InitEngine();
    xb::SetErrorTrap(false);
    ScratchFolder();
    // The scratch folder is removed when the process exits.
    std::atexit(RemoveScratchFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Inputs over 1 MiB (1 << 20 bytes) are skipped. The file is rewritten before each pass
    // because the first pass packs and zaps it; pass 0 opens it exclusive and pass 1 opens it
    // shared.
    if (size > 1 << 20) return 0;
    for (int pass = 0; pass < 2; ++pass) {
        FILE* f = std::fopen(ScratchFile().c_str(), "wb");
        if (f == nullptr) return 0;
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        Exercise(pass == 0);
    }
    // Clears any leftover error so the next input starts clean.
    xb::SetErrorCode(0);
    return 0;
}
