// Arbitrary bytes as a Tellico collection's XML. Nothing may crash, nest or
// allocate past the limits, and:
//   - a refused file gives no rows and no loans; every row read has a title
//     and genre within the fields' widths; every loan points at a row read,
//     one loan a row;
//   - the rows and loans read, written by our Tellico exporter and read
//     again, come back the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "tellico_export.h"
#include "tellico_import.h"

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "tellico_xml_fuzz: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    shelfmate::ImportLimits limits;
    limits.fieldBytes = 1024;
    limits.rows = 500;
    limits.xmlDepth = 32;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const shelfmate::ImportReading reading = shelfmate::TellicoImporter().Read(bytes, limits);
    if (!reading.error.empty()) {
        Check(reading.discs.empty() && reading.loans.empty() && reading.refused.empty(),
              "a refused file still gives rows");
        return 0;
    }
    std::set<std::size_t> lent;
    for (const auto& loan : reading.loans)
        Check(loan.disc < reading.discs.size() && lent.insert(loan.disc).second, "a loan without its own disc");

    shelfmate::ExportCatalogue out;
    for (std::size_t i = 0; i < reading.discs.size(); ++i) {
        const auto& d = reading.discs[i];
        Check(d.title.size() <= shelfmate::kTitleWidth && d.genre.size() <= shelfmate::kGenreWidth,
              "a value past its field");
        out.discs.push_back({static_cast<int32_t>(i) + 1, d.title, d.genre, d.location, d.marked});
    }
    for (const auto& loan : reading.loans)
        out.loans.push_back({static_cast<int32_t>(loan.disc) + 1, loan.borrower, loan.loanDate, loan.dueDate, loan.note});
    const shelfmate::ImportReading again =
        shelfmate::TellicoImporter().Read(shelfmate::TellicoXml(out), shelfmate::ImportLimits{});
    Check(again.error.empty() && again.refused.empty() && again.discs.size() == reading.discs.size(),
          "our own collection does not read back");
    for (std::size_t i = 0; i < reading.discs.size(); ++i) {
        const auto& a = reading.discs[i];
        const auto& b = again.discs[i];
        Check(a.title == b.title && a.genre == b.genre && a.location == b.location && a.marked == b.marked,
              "a disc changed on its way out and in");
    }
    Check(again.loans.size() == reading.loans.size(), "loans lost on the way out and in");
    for (std::size_t i = 0; i < reading.loans.size(); ++i) {
        const auto& a = reading.loans[i];
        bool found = false;
        for (const auto& b : again.loans)
            found = found || (b.disc == a.disc && b.borrower == a.borrower && b.loanDate == a.loanDate &&
                              b.dueDate == a.dueDate && b.note == a.note);
        Check(found, "a loan changed on its way out and in");
    }
    return 0;
}
