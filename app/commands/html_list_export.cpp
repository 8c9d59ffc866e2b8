/*
 * Exports the catalogue as an HTML table of title, genre and location, headed by a date line and a
 * record count. SetUpHtmlProducer binds the producer to the table and its three columns;
 * HtmlListContent then sets the row limit and header before asking the producer for its content.
 * HtmlListLines and ExportHtmlList both go through HtmlListContent; the export writes its lines
 * with CR LF ends.
 */
#include "html_list_export.h"

#include <cstdlib>
#include <filesystem>

#include "catalogue_backup.h"
#include "text_file.h"
#include "xbase.h"

namespace shelfmate {

std::string HtmlWebFolder() {
    // With HOME unset the base is empty, so the folder becomes the relative path
    // "WebSite/Tessaline/".
    const char* home = std::getenv("HOME");
    return (std::filesystem::path(home != nullptr ? home : "") / "WebSite" / "Tessaline").string() + "/";
}

void SetUpHtmlProducer(dataset::TDataSetTableProducer& producer, tz::TTzFileDataSet& table) {
    producer.DataSet = &table;
    producer.Caption = kHtmlCaption;
    producer.Columns.clear();
    for (const char* name : {"TITLE", "GENRE", "LOCATION"}) {
        dataset::THTMLTableColumn column;
        column.FieldName = name;
        producer.Columns.push_back(column);
    }
    producer.TableAttributes.Align = dataset::THTMLAlign::Left;
    producer.TableAttributes.Border = 1;
}

namespace {

std::string HtmlListContent(dataset::TDataSetTableProducer& producer, tz::TTzFileDataSet& table,
                            const std::string& longDate) {
    const int32_t count = table.RecCount();
    // The row limit equals the record count, so no record is cut off; the table is rewound before
    // Content reads it.
    producer.MaxRows = count;
    table.GoTop();
    producer.Header.clear();
    producer.Header.push_back(longDate + ".<P>");
    producer.Header.push_back("Total Videos: " + std::to_string(count));
    return producer.Content();
}

}  // namespace

std::vector<std::string> HtmlListLines(dataset::TDataSetTableProducer& producer, tz::TTzFileDataSet& table,
                                       const std::string& longDate) {
    return SplitLines(HtmlListContent(producer, table, longDate));
}

void ExportHtmlList(tz::TTzFileDataSet& table, const std::string& path) {
    // A path naming one of the catalogue's own files is refused before any content is produced.
    RefuseProtectedTarget(path, CatalogueFiles(table.DbfFileName()));
    dataset::TDataSetTableProducer producer;
    SetUpHtmlProducer(producer, table);
    // The lines as HtmlListLines cuts them, joined as WriteLines joins them.
    WriteText(path, CrLfLines(HtmlListContent(producer, table, xb::LongDate(xb::Today()))));
}

}  // namespace shelfmate
