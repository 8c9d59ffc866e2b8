// The Tellico importer: a collection saved by Tellico (the KDE collection
// manager), zipped (".tc", whose member "tellico.xml" holds it) or as its
// XML export.
//
// Only video collections (type 3) are read; another type is refused naming
// it, as is a file of a newer syntax than 11. From each entry: the title,
// the first genre (the catalogue keeps one genre a disc, and its genre list
// stays a list of genres rather than of combinations; the others are
// counted in what was left out), and the field whose name or title is
// "location" (any case). The loans (<borrowers> after the collection)
// become loans of the discs they point at. Everything else (other fields,
// covers, filters) is counted and left out.
//
// The XML is read with Qt Core's stream reader, never as a tree: nesting
// deeper than the limit, text longer than it and documents that declare
// their own entities are refused.
#pragma once

#include "translators.h"

namespace shelfmate {

class TellicoImporter : public Importer {
public:
    ImportReading Read(const std::string& bytes, const ImportLimits& limits, const TransferProgress& progress = {},
                       const std::atomic<bool>* cancel = nullptr) const override;
};

// Adds the Tellico importer and exporter to the format table
// (transfer_formats.h).
void RegisterTellicoFormats();

}  // namespace shelfmate
