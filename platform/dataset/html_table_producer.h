// The HTML table producer: a dataset's records as one HTML table, with
// header and footer lines around it. Content() gives the whole text.
//
// Cell texts and the caption are written with &, <, > and " escaped
// (&amp; &lt; &gt; &quot;): the page is published and its titles may come
// from an imported file, so a title can never add markup or script to it.
// A browser shows the same text as before.
#pragma once

#include <string>
#include <vector>

#include "dataset.h"

namespace dataset {

enum class THTMLAlign { Default, Left, Right, Center };
enum class THTMLVAlign { Default, Top, Middle, Bottom, Baseline };
enum class THTMLCaptionAlignment { Default, Top, Bottom };

struct THTMLTableAttributes {
    THTMLAlign Align = THTMLAlign::Default;
    int Border = -1;         // written when 0 or more
    int Width = 100;         // percent; written when above 0
    int CellSpacing = -1;    // written when 0 or more
    int CellPadding = -1;    // written when 0 or more
    std::string BgColor;
    std::string Custom;
};

struct THTMLRowAttributes {
    THTMLAlign Align = THTMLAlign::Default;
    THTMLVAlign VAlign = THTMLVAlign::Default;
    std::string BgColor;
    std::string Custom;
};

struct THTMLCellAttributes {
    std::string Caption;     // heading cells: the title text; empty: the field's label
    THTMLAlign Align = THTMLAlign::Default;
    THTMLVAlign VAlign = THTMLVAlign::Default;
    std::string BgColor;
    std::string Custom;
};

struct THTMLTableColumn {
    std::string FieldName;
    THTMLCellAttributes Title;   // the heading cell
    THTMLAlign Align = THTMLAlign::Default;
    THTMLVAlign VAlign = THTMLVAlign::Default;
    std::string BgColor;
    std::string Custom;
};

class TDataSetTableProducer {
public:
    TDataSet* DataSet = nullptr;
    std::string Caption;
    THTMLCaptionAlignment CaptionAlignment = THTMLCaptionAlignment::Default;
    std::vector<THTMLTableColumn> Columns;   // empty: one per field
    THTMLTableAttributes TableAttributes;
    THTMLRowAttributes RowAttributes;
    std::vector<std::string> Header;
    std::vector<std::string> Footer;
    int MaxRows = 20;

    // Header lines, the table, footer lines; every line ends with CR LF,
    // the table with "</Table>". The record rows start at the dataset's
    // current record and follow it with Next (browse state only).
    std::string Content();
};

// Text for an HTML page: & < > " as entities.
std::string HtmlEscape(const std::string& text);

}  // namespace dataset
