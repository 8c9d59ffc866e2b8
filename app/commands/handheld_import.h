// The import of a handheld database's text export ("ReelbookMain.cdb"):
// the catalogue is emptied and one record is appended per data line, the
// title, genre and location taken from fixed values of the line's comma
// text. The window keeps the file's lines (its hidden memo) and the scratch
// record (its hidden two-column grid); here they are plain members.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue.h"
#include "catalogue_backup.h"

namespace shelfmate {

inline constexpr const char* kImportFile = "ReelbookMain.cdb";
// A damaged "#FLDCNT:" line cannot make the scratch record grow past this.
inline constexpr int kMaxImportFields = 1000;

// A "#FLDCNT:" or "#RECCNT:" line whose count is not a whole number.
// The import's message names the file and the line.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The lines of a text file as the window loads them: ANSI bytes unless the
// file starts with a byte-order mark (UTF-8, or UTF-16 either way round,
// converted to ANSI with "?" for what the page cannot hold); lines end at
// CR LF, LF or CR. A missing file gives no lines.
std::vector<std::string> LoadTextLines(const std::string& path);
// The same for a file the user named: one that cannot be read is an
// EOutputError naming it.
std::vector<std::string> LoadNamedTextLines(const std::string& path);

// The scratch record: column 0 the labels of the "#FLDNUM:" lines, column 1
// the values of the current data line. Cells are kept from line to line.
struct ImportGrid {
    int rowCount = 5;
    std::vector<std::string> labels;
    std::vector<std::string> values;
    // A cell outside the rows is refused (false); reading one gives "".
    bool SetValue(int row, const std::string& value);
    bool SetLabel(int row, const std::string& label);
    std::string Value(int row) const;
    void SetRowCount(int rows);
};

// Splits comma text into grid rows 0, 1, 2 ... (values in double quotes
// may hold commas, blanks and doubled quotes; an unquoted blank ends a
// value; a NUL character ends the text). Stops at the first row the grid
// does not have; false then.
bool SplitCommaText(const std::string& line, ImportGrid& grid);

// "A5" -> "A05"; see the rules in handheld_import.cpp.
std::string NormaliseLocation(const std::string& location);

class HandheldImport {
public:
    explicit HandheldImport(Catalogue& catalogue) : catalogue_(catalogue), target_(catalogue.Table(), catalogue.Fields()) {}

    std::vector<std::string> lines;   // the loaded file
    std::string fileName = kImportFile;   // where the lines came from, for messages
    ImportGrid grid;
    bool exportAll = false;           // the window's boolExportAll
    int lineCounter = 0;              // index of the last data line processed

    // The whole import, all or nothing. The count lines are checked first:
    // a bad one raises EConvertError naming the file and the line, and
    // nothing has changed. Then the catalogue is copied to its backup
    // (durably, see catalogue_backup.h), the new table is built beside the
    // catalogue under a temporary name (the catalogue's own header, one
    // record per qualifying data line) and synced, and it replaces the
    // catalogue, which is loaded again as at start-up: both indexes rebuilt,
    // the genre and box lists refilled. A failure or a kill before the
    // rename leaves the old catalogue, one after it the new one, whole
    // either way; no temporary stays (one a kill left is removed by the
    // next import). Returns the number of records appended.
    // `progress` (may be empty) is told the lines done of the lines in all.
    int Run(const std::function<void(int done, int total)>& progress = {});
    // One more data line after the last one processed, appended to the
    // catalogue itself.
    void Next();

    // One data line into the grid, then into a new record.
    void GetReelbookData(const std::string& line);
    // The grid as one appended record; a record whose location is empty or
    // does not begin with a letter is not added.
    bool PutReelbookData();

private:
    // The table the data lines go into, with its field objects.
    struct Target {
        Target(tz::TTzDbf& t, const CatalogueFields& f) : table(&t), fields(f) {}
        tz::TTzDbf* table;
        CatalogueFields fields;
    };
    void CheckCountLines() const;
    void ImportLines(const std::function<void(int done, int total)>& progress);

    Catalogue& catalogue_;
    Target target_;
    int appended_ = 0;
};

}  // namespace shelfmate
