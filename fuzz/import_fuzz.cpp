// Arbitrary bytes as the handheld export "ReelbookMain.cdb", imported into a
// new catalogue twice. Nothing may crash or grow without bound, and after
// each import:
//   - every record of "reelbook.dbf" reads back and has a location that
//     begins with a letter, and the count is what the import reported;
//   - both index files are sound B-trees holding exactly one entry per
//     record, each the upper-case title or location of its record (in
//     the table's OEM page);
//   - the second import gives the same records as the first, and its
//     "reelbook.bak" holds the table the first one left, byte for byte
//     (an empty table leaves an older copy alone: here there is none);
//   - a bad count line changes nothing: the table stays empty, no backup.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "catalogue.h"
#include "codepage.h"
#include "engine_init.h"
#include "engine_state.h"
#include "handheld_import.h"
#include "ndx_check.h"
#include "scratch_folder.h"
#include "tzcommon.h"
#include "xbase.h"

namespace {

std::string& HomeFolder() {
    static std::string path;
    return path;
}

// In memory where there is such a folder: the import flushes to disk.
std::string ScratchFolder() { return fuzzing::ScratchFolder("import_fuzz"); }

const char* const kScratchFiles[] = {shelfmate::kCatalogueFile, shelfmate::kCatalogueBackupFile,
                                     shelfmate::kTitleIndexFile, shelfmate::kLocationIndexFile,
                                     shelfmate::kImportFile};

void RemoveScratchFolder() {
    for (const char* file : kScratchFiles) unlink((ScratchFolder() + "/" + file).c_str());
    rmdir(ScratchFolder().c_str());
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "import_fuzz: %s\n", what.c_str());
    std::abort();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string TrimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

struct Record {
    std::string title, genre, location;
    bool operator==(const Record&) const = default;
};

// Every record of the closed catalogue, with its two index files checked
// against it.
std::vector<Record> CheckCatalogue() {
    std::vector<Record> records;
    {
        shelfmate::Catalogue catalogue;
        tz::TTzDbf& table = catalogue.Table();
        table.Open();
        for (int32_t n = 1; n <= table.RecCount(); ++n) {
            table.Go(n);
            if (table.RecNo() != n) Fail("record " + std::to_string(n) + " does not read");
            Record r{catalogue.Title().AsString(), catalogue.Genre().AsString(), catalogue.Location().AsString()};
            if (!xb::IsAlphaFirst(r.location))
                Fail("record " + std::to_string(n) + " has location '" + r.location + "'");
            records.push_back(r);
        }
    }
    const struct {
        const char* file;
        std::string Record::*field;
    } indexes[] = {{shelfmate::kTitleIndexFile, &Record::title}, {shelfmate::kLocationIndexFile, &Record::location}};
    for (const auto& index : indexes) {
        const ndxcheck::Report report = ndxcheck::Check(index.file);
        if (!report.ok()) Fail(std::string(index.file) + ": " + report.problem);
        if (report.entries.size() != records.size())
            Fail(std::string(index.file) + ": " + std::to_string(report.entries.size()) + " entries for " +
                 std::to_string(records.size()) + " records");
        std::set<uint32_t> seen;
        for (const auto& [key, recno] : report.entries) {
            if (recno < 1 || recno > records.size() || !seen.insert(recno).second)
                Fail(std::string(index.file) + ": entry for record " + std::to_string(recno));
            // The catalogue is an OEM table: its keys are kept in the OEM page.
            const std::string expected = xb::AnsiToOemText(xb::UpperCase(records[recno - 1].*index.field));
            if (TrimRight(key) != TrimRight(expected))
                Fail(std::string(index.file) + ": key '" + key + "' for record " + std::to_string(recno) +
                     ", expected '" + expected + "'");
        }
    }
    return records;
}

// One import into the catalogue as it stands, opened alone or as at
// start-up with both indexes; the catalogue is closed afterwards. Returns
// the records appended, or -1 when a count line stopped the import.
int Import(const std::vector<std::string>& lines, bool withIndexes) {
    shelfmate::Catalogue catalogue;
    if (withIndexes)
        catalogue.Load();
    else
        catalogue.Table().Open();
    shelfmate::HandheldImport import(catalogue);
    import.lines = lines;
    int appended = -1;
    try {
        appended = import.Run();
    } catch (const shelfmate::EConvertError&) {
    } catch (const std::exception& error) {
        Fail(std::string("import failed: ") + error.what());
    }
    if (catalogue.Table().State() != dataset::DataSetState::Browse) Fail("a change is left pending");
    if (catalogue.Table().ControlsDisabled()) Fail("the views stay disabled");
    return appended;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    xb::InitEngine();
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr) Fail("no current folder");
    HomeFolder() = here;
    std::atexit(RemoveScratchFolder);
    // The inputs run in the scratch folder (the catalogue's files are named
    // relative to it); a finding is still written where the run started.
    bool hasPrefix = false;
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp((*argv)[i], "-artifact_prefix=", 17) == 0 ||
            std::strncmp((*argv)[i], "-exact_artifact_path=", 21) == 0)
            hasPrefix = true;
    if (!hasPrefix) {
        static std::string prefix = "-artifact_prefix=" + HomeFolder() + "/";
        static std::vector<char*> arguments((*argv), (*argv) + *argc);
        arguments.push_back(prefix.data());
        arguments.push_back(nullptr);
        *argc = static_cast<int>(arguments.size()) - 1;
        *argv = arguments.data();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    xb::ResetEngine();
    xb::SetErrorExceptions(true);
    xb::SetErrorTrap(true);
    if (chdir(ScratchFolder().c_str()) != 0) Fail("no scratch folder");
    for (const char* file : kScratchFiles) unlink(file);
    {
        std::ofstream out(shelfmate::kImportFile, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::vector<std::string> lines = shelfmate::LoadTextLines(shelfmate::kImportFile);

    const int appended = Import(lines, false);
    if (appended < 0) {
        // A bad count line changes nothing: the table its first opening
        // made stays empty, and there is no backup.
        {
            shelfmate::Catalogue catalogue;
            catalogue.Table().Open();
            if (catalogue.Table().RecCount() != 0) Fail("a bad count line changed the table");
        }
        if (!ReadFile(shelfmate::kCatalogueBackupFile).empty()) Fail("a bad count line made a backup");
        if (chdir(HomeFolder().c_str()) != 0) Fail("cannot go back to the starting folder");
        return 0;
    }
    const std::vector<Record> first = CheckCatalogue();
    if (static_cast<std::size_t>(appended) != first.size())
        Fail("the import reported " + std::to_string(appended) + " records for " + std::to_string(first.size()));
    const std::string firstTable = ReadFile(shelfmate::kCatalogueFile);

    Import(lines, true);
    if (CheckCatalogue() != first) Fail("a second import gives another table");
    const std::string backup = first.empty() ? std::string() : firstTable;
    if (ReadFile(shelfmate::kCatalogueBackupFile) != backup) Fail("the backup is not the table before the import");

    if (chdir(HomeFolder().c_str()) != 0) Fail("cannot go back to the starting folder");
    return 0;
}
