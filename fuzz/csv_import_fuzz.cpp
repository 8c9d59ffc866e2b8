// Arbitrary bytes as a CSV file to import. Nothing may crash or allocate
// past the limits, and:
//   - a refused file gives no rows; every row read has a title and genre
//     within the fields' widths, cleaned of control characters;
//   - the plan (merge into an empty catalogue) accounts for every row, and
//     every disc it adds has a location within the field's width;
//   - the discs the plan adds, written by our CSV exporter and read again,
//     come back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "csv_export.h"
#include "csv_import.h"
#include "transfer_apply.h"

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "csv_import_fuzz: %s\n", what);
        std::abort();
    }
}

bool Clean(const std::string& text) {
    for (unsigned char c : text)
        if (c < 32 || c == 127) return false;
    return text.empty() || (text.front() != ' ' && text.back() != ' ');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    shelfmate::ImportLimits limits;
    limits.fieldBytes = 256;
    limits.recordBytes = 1024;
    limits.columns = 16;
    limits.rows = 500;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const shelfmate::ImportReading reading = shelfmate::CsvImporter().Read(bytes, limits);
    if (!reading.error.empty()) {
        Check(reading.discs.empty() && reading.refused.empty(), "a refused file still gives rows");
        return 0;
    }
    Check(reading.discs.size() + reading.refused.size() <= limits.rows, "more rows than the limit");
    for (const auto& disc : reading.discs) {
        Check(disc.title.size() <= shelfmate::kTitleWidth && disc.genre.size() <= shelfmate::kGenreWidth,
              "a value past its field");
        Check(Clean(disc.title) && Clean(disc.genre) && Clean(disc.location), "a value not cleaned");
    }

    const shelfmate::ImportPlan plan = shelfmate::PlanImport({}, reading, shelfmate::ImportOptions{});
    Check(plan.added + plan.alreadyThere + (plan.refused.size() - reading.refused.size()) == reading.discs.size(),
          "the plan loses rows");
    shelfmate::ExportCatalogue added;
    for (const auto& disc : plan.discs) {
        if (disc.state != shelfmate::PlannedState::Add) continue;
        Check(!disc.title.empty() && disc.location.size() <= shelfmate::kLocationWidth, "a disc the table cannot hold");
        added.discs.push_back({static_cast<int32_t>(added.discs.size()) + 1, disc.title, disc.genre, disc.location,
                               disc.marked});
    }
    const shelfmate::ImportReading again =
        shelfmate::CsvImporter().Read(shelfmate::CsvExporter().Write(added, {}), shelfmate::ImportLimits{});
    Check(again.error.empty() && again.refused.empty() && again.discs.size() == added.discs.size(),
          "our own CSV does not read back");
    for (std::size_t i = 0; i < added.discs.size(); ++i) {
        const auto& a = added.discs[i];
        const auto& b = again.discs[i];
        Check(a.title == b.title && a.genre == b.genre && a.location == b.location && a.marked == b.marked,
              "a disc changed on its way out and in");
    }
    return 0;
}
