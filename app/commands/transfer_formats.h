// The table of file formats the catalogue moves in and out by: the window's
// import and export entries and shelfmate-cli look formats up here.
//
// CSV is always there. The Tellico translators read XML through Qt Core and
// live in a library of their own; a program linked with it adds them with
// RegisterTellicoFormats() (tellico_import.h) before it looks them up.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "translators.h"

namespace shelfmate {

struct TransferFormat {
    std::string name;          // "csv", "tellico"
    std::string title;         // "CSV", "Tellico"
    std::string fileFilter;    // for file dialogs: "CSV files (*.csv *.txt *.tsv)"
    std::string exportSuffix;  // ".csv", ".tc"
    std::unique_ptr<Importer> (*makeImporter)() = nullptr;
    std::unique_ptr<Exporter> (*makeExporter)() = nullptr;
};

const std::vector<TransferFormat>& TransferFormats();
// The format of that name, or nullptr.
const TransferFormat* FindTransferFormat(const std::string& name);
// Adds a format (a second one of the same name replaces the first).
void RegisterTransferFormat(TransferFormat format);

}  // namespace shelfmate
