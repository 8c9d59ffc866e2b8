// The Tellico exporter: the catalogue as a video collection that Tellico
// opens (".tc": a zip holding "tellico.xml").
//
// The collection has the fields title, genre, loaned and a "Location"
// field of its own, and "Marked for Deletion" (a yes/no field) when a disc
// is marked; one entry per disc in the order given, ids counted from 1; the
// open loans as Tellico keeps them, in <borrowers> after the collection.
#pragma once

#include "translators.h"

namespace shelfmate {

class TellicoExporter : public Exporter {
public:
    std::string Write(const ExportCatalogue& catalogue, const ExportOptions& options) const override;
};

// The collection as Tellico's XML (UTF-8), as the ".tc" holds it.
std::string TellicoXml(const ExportCatalogue& catalogue);

}  // namespace shelfmate
