// The commands that write whole files, under the fault harness: the
// handheld import (from a named file as the companion runs it, and as the
// window runs it without the handheld's file), the CSV and Tellico imports
// (merged and replacing), Erase Deletes with the backup copy it makes
// first, both exports and the labels list the labels dialog writes when it
// closes. Each is failed, killed and cut off from
// power at every call it makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue_backup.h"
#include "catalogue_harness.h"
#include "handheld_import.h"
#include "home_labels.h"
#include "html_list_export.h"
#include "loans.h"
#include "phone_list_export.h"
#include "transfer_apply.h"
#include "transfer_formats.h"
#include "transfer_loans.h"
#ifdef SAFETY_TELLICO
#include "tellico_import.h"
#endif

namespace {

using safety::Disc;
using safety::Operation;
using safety::Promise;
using safety::SampleDiscs;

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The backup, where there is one, is the catalogue as it was before the
// operation, whole; and when the catalogue is no longer that, the backup
// is there. `table`: the catalogue's bytes before.
std::string CheckBackup(const std::string& table) {
    const bool changed = Bytes(shelfmate::kCatalogueFile) != table;
    if (!Exists(shelfmate::kCatalogueBackupFile))
        return changed ? "the catalogue changed and there is no backup" : std::string();
    if (Bytes(shelfmate::kCatalogueBackupFile) != table) return "the backup is not the catalogue as it was";
    return std::string();
}

// A handheld export of `count` discs, with the fields the import takes.
std::string HandheldExport(int count) {
    std::string text = "#CDBID:1\r\n#FLDCNT:30\r\n#RECCNT:" + std::to_string(count) + "\r\n";
    for (int n = 1; n <= count; ++n) {
        std::vector<std::string> values(30, "0");
        values[3] = "\"Imported " + std::to_string(n) + "\"";
        values[5] = "Import";
        values[15] = "C" + std::to_string(n);
        values[29] = values[15];
        std::string line;
        for (const std::string& v : values) line += (line.empty() ? "" : ",") + v;
        text += line + "\r\n";
    }
    return text;
}

TEST(AppSafety, ImportFromANamedFile) {
    Operation op;
    op.name = "import";
    op.fixture = SampleDiscs(12, 4);
    op.promise = Promise::Whole;
    std::string table;
    op.prepare = [&] {
        Write(shelfmate::kImportFile, HandheldExport(9));
        table = Bytes(shelfmate::kCatalogueFile);
    };
    op.run = [](shelfmate::Catalogue& c) {
        shelfmate::HandheldImport import(c);
        import.lines = shelfmate::LoadNamedTextLines(shelfmate::kImportFile);
        return import.Run() == 9;
    };
    op.checkFiles = [&](bool) { return CheckBackup(table); };
    safety::CheckEveryPoint(op);
}

std::string NoBackup() {
    return Exists(shelfmate::kCatalogueBackupFile) ? "a merge left a backup of the catalogue" : std::string();
}

// A file of another collection program imported as the companion's
// import-csv and import-tellico run it: read, planned, written beside the
// catalogue and put in its place, the file's loans added after. Run again,
// a merge finds its discs there and adds nothing: that is a success too.
// The harness checks the catalogue; the loans table is checked by the
// loans' own safety tests.
bool ImportFile(shelfmate::Catalogue& c, const char* format, const std::string& file, shelfmate::ImportAction action) {
    const auto importer = shelfmate::FindTransferFormat(format)->makeImporter();
    shelfmate::ImportReading reading = shelfmate::ReadImportFile(*importer, file, shelfmate::ImportLimits{});
    if (!reading.error.empty()) return false;
    shelfmate::Loans loans(c);
    shelfmate::CatalogueLoans transferLoans(loans);
    shelfmate::ImportOptions options;
    options.action = action;
    options.keepLoans = reading.loans.empty() || loans.Open();
    const shelfmate::ImportPlan plan =
        shelfmate::PlanImport(shelfmate::ReadCatalogue(c), std::move(reading), options);
    // A loan that could not be written is left out with a note: the
    // import did not do all it was asked.
    return shelfmate::ApplyImport(c, plan, options.keepLoans ? &transferLoans : nullptr).notes.empty();
}

// Rows of a spreadsheet: one disc already in the catalogue, the rest new.
std::string CsvRows() {
    return "Title,Genre,Location\r\n"
           "Sample 1,Genre 1,A01\r\n"
           "Imported one,Drama,C01\r\n"
           "\"Imported, two\",Comedy,C02\r\n"
           "Imported three,,\r\n";
}

TEST(AppSafety, CsvImport) {
    for (const shelfmate::ImportAction action : {shelfmate::ImportAction::Merge, shelfmate::ImportAction::Replace}) {
        Operation op;
        op.name = action == shelfmate::ImportAction::Merge ? "import-csv" : "import-csv-replace";
        op.fixture = SampleDiscs(12, 4);
        op.promise = Promise::Whole;
        std::string table;
        op.prepare = [&] {
            Write("discs.csv", CsvRows());
            table = Bytes(shelfmate::kCatalogueFile);
        };
        op.run = [action](shelfmate::Catalogue& c) { return ImportFile(c, "csv", "discs.csv", action); };
        // Only a replace keeps the catalogue it replaces.
        op.checkFiles = [&, action](bool) {
            return action == shelfmate::ImportAction::Replace ? CheckBackup(table) : NoBackup();
        };
        safety::CheckEveryPoint(op);
    }
}

// A Tellico collection as XML with a loan: the discs and then the loan
// are written.
#ifdef SAFETY_TELLICO
TEST(AppSafety, TellicoImport) {
    shelfmate::RegisterTellicoFormats();
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<tellico xmlns=\"http://periapsis.org/tellico/\" syntaxVersion=\"11\">\n"
        " <collection title=\"Films\" type=\"3\">\n"
        "  <entry id=\"1\"><title>Imported one</title><genres><genre>Drama</genre></genres></entry>\n"
        "  <entry id=\"2\"><title>Imported two</title><genres><genre>Comedy</genre></genres></entry>\n"
        " </collection>\n"
        " <borrowers><borrower name=\"Ann\" uid=\"a1\">"
        "<loan uid=\"l1\" loanDate=\"2025-06-01\" entryRef=\"2\"/></borrower></borrowers>\n"
        "</tellico>\n";
    Operation op;
    op.name = "import-tellico";
    op.fixture = SampleDiscs(12, 4);
    op.promise = Promise::Whole;
    op.prepare = [&] { Write("films.xml", xml); };
    op.run = [](shelfmate::Catalogue& c) {
        return ImportFile(c, "tellico", "films.xml", shelfmate::ImportAction::Merge);
    };
    op.checkFiles = [&](bool) { return NoBackup(); };
    safety::CheckEveryPoint(op);
}
#endif

// The window's import when "ReelbookMain.cdb" was not there: the memo is
// empty and the import empties the catalogue.
TEST(AppSafety, ImportOfNoLines) {
    Operation op;
    op.name = "import-no-lines";
    op.fixture = SampleDiscs(12);
    op.promise = Promise::Whole;
    std::string table;
    op.prepare = [&] { table = Bytes(shelfmate::kCatalogueFile); };
    op.run = [](shelfmate::Catalogue& c) {
        shelfmate::HandheldImport import(c);
        import.lines = shelfmate::LoadTextLines(shelfmate::kImportFile);
        return import.Run() == 0;
    };
    op.checkFiles = [&](bool) { return CheckBackup(table); };
    safety::CheckEveryPoint(op);
}

TEST(AppSafety, EraseDeletesWithItsBackup) {
    Operation op;
    op.name = "erase-deletes-backup";
    op.fixture = SampleDiscs(12, 3);
    op.promise = Promise::Whole;
    std::string table;
    op.prepare = [&] { table = Bytes(shelfmate::kCatalogueFile); };
    op.run = [](shelfmate::Catalogue& c) { return c.EraseDeletes(); };
    op.checkFiles = [&](bool) { return CheckBackup(table); };
    safety::CheckEveryPoint(op);
}

// An export's file is the old one or the new one, whole; the new one once
// the export has said it is done.
std::string OldOrNew(const std::string& file, const std::string& fresh, bool acknowledged) {
    const std::string now = Bytes(file);
    if (now == fresh || (!acknowledged && now == "old list\r\n")) return std::string();
    return file + " is neither the old list nor the new one: " + now.substr(0, 60);
}

TEST(AppSafety, PhoneListExport) {
    Operation op;
    op.name = "export-txt";
    op.fixture = SampleDiscs(12, 5);
    op.folders = {shelfmate::kPhoneFolder};
    // The discs in title order, as the catalogue loads.
    std::vector<Disc> ordered = op.fixture;
    std::sort(ordered.begin(), ordered.end(), [](const Disc& a, const Disc& b) { return a.title < b.title; });
    std::string fresh = "TITLE\tGENRE\tLOCATION\r\n";
    for (const Disc& d : ordered) fresh += d.title + "\t" + d.genre + "\t" + d.location + "\r\n";
    const std::string file = std::string(shelfmate::kPhoneFolder) + "/" + shelfmate::kPhoneFile;
    op.prepare = [=] {
        std::filesystem::create_directory(shelfmate::kPhoneFolder);
        Write(file, "old list\r\n");
    };
    op.run = [](shelfmate::Catalogue& c) { return !shelfmate::ExportPhoneList(c.Table()).empty(); };
    op.checkFiles = [=](bool acknowledged) { return OldOrNew(file, fresh, acknowledged); };
    safety::CheckEveryPoint(op);
}

TEST(AppSafety, HtmlListExport) {
    Operation op;
    op.name = "export-html";
    op.fixture = SampleDiscs(12, 5);
    op.prepare = [] { Write("list.html", "old list\r\n"); };
    op.run = [](shelfmate::Catalogue& c) {
        shelfmate::ExportHtmlList(c.Table(), "list.html");
        return true;
    };
    // The page dates itself: whole means its first line, its count of discs,
    // one row each and the closing tag.
    op.checkFiles = [](bool acknowledged) {
        const std::string now = Bytes("list.html");
        if (!acknowledged && now == "old list\r\n") return std::string();
        const bool whole = now.find(".<P>\r\nTotal Videos: 12\r\n") != std::string::npos &&
                           now.size() > 10 && now.compare(now.size() - 10, 10, "</Table>\r\n") == 0 &&
                           std::count(now.begin(), now.end(), '\n') == 12 + 5;
        return whole ? std::string() : "list.html is neither the old list nor the new one";
    };
    safety::CheckEveryPoint(op);
}

// The labels dialog's list of box A: the label table is written to its file
// when the dialog goes away after a change.
TEST(AppSafety, LabelsListWrittenOnClose) {
    Operation op;
    op.name = "labels-list";
    op.fixture = SampleDiscs(6);
    std::string old;
    op.prepare = [&] {
        if (old.empty()) {
            {
                shelfmate::HomeLabels labels;
                labels.OutputList("Z", shelfmate::Romdex80);
            }
            old = Bytes(shelfmate::kLabelFile);
        }
        Write(shelfmate::kLabelFile, old);
    };
    // The dialog closes the list itself when it goes, so that a failure is
    // shown.
    op.run = [](shelfmate::Catalogue&) {
        shelfmate::HomeLabels labels;
        labels.OutputList("A", shelfmate::Romdex80);
        labels.Close();
        return true;
    };
    // The old list of box Z or the 80 labels of box A, whole.
    op.checkFiles = [&](bool acknowledged) {
        const std::string now = Bytes(shelfmate::kLabelFile);
        if (!acknowledged && now == old) return std::string();
        if (now.size() < 32) return std::string("the labels file is cut short");
        const auto at = [&](std::size_t i) { return static_cast<uint8_t>(now[i]); };
        const std::size_t header = at(8) | at(9) << 8, length = at(10) | at(11) << 8;
        const uint32_t count = at(4) | at(5) << 8 | at(6) << 16 | static_cast<uint32_t>(at(7)) << 24;
        if (count != 80 || length != 5 || now.size() < header + 80 * length)
            return "the labels file holds " + std::to_string(count) + " labels of " + std::to_string(length) +
                   " bytes in " + std::to_string(now.size()) + " bytes";
        for (int n = 1; n <= 80; ++n) {
            std::string text = "A" + std::to_string(n);
            text.resize(4, ' ');
            if (now.substr(header + (n - 1) * length + 1, 4) != text) return "label " + std::to_string(n) + " is wrong";
        }
        return std::string();
    };
    safety::CheckEveryPoint(op);
}

}  // namespace
