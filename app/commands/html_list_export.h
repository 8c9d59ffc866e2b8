// The HTML list: the whole catalogue as one HTML table with the date and the
// number of discs above it.
#pragma once

#include <string>
#include <vector>

#include "html_table_producer.h"
#include "utzfds.h"

namespace shelfmate {

inline constexpr const char* kHtmlCaption = "Pellham Family Video List";
inline constexpr const char* kHtmlWebFile = "reelbook.html";
inline constexpr const char* kHtmlProposedFile = "videos.html";

// The fixed web folder ("WebSite/Tessaline/" in the user's home folder):
// when it exists the list goes there as "reelbook.html" without a question.
std::string HtmlWebFolder();

// The producer with the list's settings, bound to `table`.
void SetUpHtmlProducer(dataset::TDataSetTableProducer& producer, tz::TTzFileDataSet& table);

// The lines of the page: MaxRows = RecCount, GoTop, the two header lines
// (`longDate` + ".<P>", "Total Videos: " N), the producer's content split
// into lines. The table is left on the last record of its order.
std::vector<std::string> HtmlListLines(dataset::TDataSetTableProducer& producer, tz::TTzFileDataSet& table,
                                       const std::string& longDate);

// HtmlListLines with today's long date, written to `path`. A path that is
// the catalogue's table, an index, its backup or a file the program holds
// open is refused (EOutputError) before anything is written.
void ExportHtmlList(tz::TTzFileDataSet& table, const std::string& path);

}  // namespace shelfmate
