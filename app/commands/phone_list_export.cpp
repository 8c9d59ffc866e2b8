/*
 * Builds a tab-delimited text of the table, a line of field names and then one line per record
 * from the first in the current order, and writes it to a fixed file in a folder below the current
 * directory. A guard takes the table's order and record number at the start and puts them back,
 * with the views attached again, however ExportPhoneList leaves. The whole text is built in memory
 * before the folder is made and the file written.
 */
#include "phone_list_export.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "catalogue_backup.h"
#include "text_file.h"

namespace shelfmate {

namespace {

std::string CurrentDirectory() {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::current_path(error);
    if (error) throw EOutputError("Cannot read the current folder. " + error.message());
    return path.string();
}

// Puts back order, position and views however the export ends.
class TableStateGuard {
public:
    explicit TableStateGuard(tz::TTzFileDataSet& table)
        : table_(table), record_(table.RecNo()), order_(table.CurrentOrder()) {
        table_.DisableControls();
    }
    ~TableStateGuard() {
        // A throw out of a destructor during unwinding would end the program, so a failure while
        // restoring is swallowed here.
        try {
            table_.SetOrderTo(order_);
            if (record_ > 0) table_.Go(record_);
        } catch (...) {
            // The export's own failure is the one reported.
        }
        // Outside the try, so the views are attached again even when restoring the order or the
        // position failed.
        table_.EnableControls();
    }
    TableStateGuard(const TableStateGuard&) = delete;
    TableStateGuard& operator=(const TableStateGuard&) = delete;

private:
    tz::TTzFileDataSet& table_;
    int32_t record_;
    int order_;
};

}  // namespace

std::string PhoneInstructions() {
    return "1) Connect your iPhone, iTunes should start, if not start it\r"
           "2) in iTunes Click iPhone button then click Apps.\r"
           "At right find scrollbar and scroll down and click ShelfMate to show\r"
           "ShelfMate Documents\r"
           "3) Click OK (below) to show an Open Files dialog box\r"
           "4) Select videos.txt and drag to ShelfMate Documents in iTunes\r"
           "5) Click Cancel or Open to close the dialog";
}

std::string OutputDelimitedString(tz::TTzFileDataSet& table, const std::string& stringStart, int startingField,
                                  bool headingsOnly) {
    std::string line = stringStart;
    const int count = table.FieldCount();
    for (int n = startingField; n <= count; ++n) {
        const std::string name = table.Field(n);
        if (table.FieldType(n) == 'M') continue;
        const std::string text = headingsOnly ? name : table.FieldByName(name).AsString();
        // Only the first text of a line gets the blank: with an empty start, an empty field A, a
        // memo field B and a field C holding "3", the line is " \t3".
        if (line.empty())
            line = text.empty() ? " " : text;
        else
            line += "\t" + text;
    }
    return line;
}

std::string ExportPhoneList(tz::TTzFileDataSet& table) {
    const std::string folder = (std::filesystem::path(CurrentDirectory()) / kPhoneFolder).string();
    const std::string file = (std::filesystem::path(folder) / kPhoneFile).string();
    TableStateGuard restore(table);
    table.GoTop();
    std::string text = OutputDelimitedString(table, "", 1, true) + "\r\n";
    // The lines OutputDelimitedString makes, with the fields looked up once
    // instead of by name on every record.
    std::vector<dataset::TField*> columns;
    // The same fields, in the same order, as the heading line made with start 1 and an empty
    // start, so each value stands under its name.
    for (int n = 1; n <= table.FieldCount(); ++n)
        if (table.FieldType(n) != 'M') columns.push_back(&table.FieldByName(table.Field(n)));
    while (!table.dEOF()) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const std::string value = columns[i]->AsString();
            if (i > 0) text += '\t';
            text += i == 0 && value.empty() ? std::string(" ") : value;
        }
        text += "\r\n";
        table.Skip(1);
    }
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        std::filesystem::create_directory(folder, error);
        if (error) throw EOutputError("Cannot create folder \"" + folder + "\". " + error.message());
        dataset::ProcessMessages();
    }
    // Checked again because a creation can report no error and still leave no folder; then nothing
    // is written and the caller gets an empty path.
    if (!std::filesystem::is_directory(folder, error)) return "";
    RefuseProtectedTarget(file, CatalogueFiles(table.DbfFileName()));
    WriteText(file, text);
    return file;
}

}  // namespace shelfmate
