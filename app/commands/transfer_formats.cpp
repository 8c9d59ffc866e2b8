/*
 * Holds the single table of transfer formats, built on first use with CSV as its one entry, and
 * lets callers list it, find a format by name or register another.
 */
#include "transfer_formats.h"

#include "csv_export.h"
#include "csv_import.h"

namespace shelfmate {

namespace {

std::vector<TransferFormat>& Formats() {
    // The lambda runs once, on the first call, so the table exists before any lookup or
    // registration.
    static std::vector<TransferFormat> formats = [] {
        std::vector<TransferFormat> all;
        all.push_back({"csv", "CSV", "CSV files (*.csv *.txt *.tsv)", ".csv",
                       [] { return std::unique_ptr<Importer>(new CsvImporter); },
                       [] { return std::unique_ptr<Exporter>(new CsvExporter); }});
        return all;
    }();
    return formats;
}

}  // namespace

const std::vector<TransferFormat>& TransferFormats() { return Formats(); }

const TransferFormat* FindTransferFormat(const std::string& name) {
    for (const TransferFormat& format : Formats())
        if (format.name == name) return &format;
    return nullptr;
}

void RegisterTransferFormat(TransferFormat format) {
    for (TransferFormat& known : Formats()) {
        if (known.name == format.name) {
            // A known name is overwritten in place, keeping its position in the list.
            known = std::move(format);
            return;
        }
    }
    // Appending a new name can reallocate the vector, so pointers FindTransferFormat returned
    // earlier may no longer be valid.
    Formats().push_back(std::move(format));
}

}  // namespace shelfmate
