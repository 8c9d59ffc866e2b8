#include "html_list_export.h"

#include <cstdlib>
#include <filesystem>

#include "catalogue_backup.h"
#include "text_file.h"
#include "xbase.h"

namespace shelfmate {

std::string HtmlWebFolder() {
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

std::vector<std::string> HtmlListLines(dataset::TDataSetTableProducer& producer, tz::TTzFileDataSet& table,
                                       const std::string& longDate) {
    const int32_t count = table.RecCount();
    producer.MaxRows = count;
    table.GoTop();
    producer.Header.clear();
    producer.Header.push_back(longDate + ".<P>");
    producer.Header.push_back("Total Videos: " + std::to_string(count));
    return SplitLines(producer.Content());
}

void ExportHtmlList(tz::TTzFileDataSet& table, const std::string& path) {
    RefuseProtectedTarget(path, CatalogueFiles(table.DbfFileName()));
    dataset::TDataSetTableProducer producer;
    SetUpHtmlProducer(producer, table);
    WriteLines(path, HtmlListLines(producer, table, xb::LongDate(xb::Today())));
}

}  // namespace shelfmate
