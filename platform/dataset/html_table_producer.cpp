/*
 * Builds an HTML page fragment from a dataset: Content() copies the configured columns (or makes
 * one per field), resolves each column's field once, then writes the header lines, the table tag
 * with its attributes and caption, one heading row and up to MaxRows record rows, then the footer
 * lines. The record rows start at the dataset's current record and advance it with Next, so after
 * a call the dataset stands on the record after the last one written, or at Eof.
 */
#include "html_table_producer.h"

namespace dataset {

namespace {

// Ends each header and footer line, the opening table line and every table row.
const char* const kLineBreak = "\r\n";

// Each attribute text starts with a space so it can follow a tag name directly; Default gives ""
// and writes no attribute at all.
std::string AlignText(THTMLAlign align) {
    switch (align) {
        case THTMLAlign::Left: return " Align=\"left\"";
        case THTMLAlign::Right: return " Align=\"right\"";
        case THTMLAlign::Center: return " Align=\"center\"";
        case THTMLAlign::Default: break;
    }
    return "";
}

std::string VAlignText(THTMLVAlign align) {
    switch (align) {
        case THTMLVAlign::Top: return " VAlign=\"top\"";
        case THTMLVAlign::Middle: return " VAlign=\"middle\"";
        case THTMLVAlign::Bottom: return " VAlign=\"bottom\"";
        case THTMLVAlign::Baseline: return " VAlign=\"baseline\"";
        case THTMLVAlign::Default: break;
    }
    return "";
}

// An empty colour or custom text adds nothing; the custom text is appended as given after one
// space, without escaping.
std::string ColorText(const std::string& color) { return color.empty() ? "" : " BgColor=\"" + color + "\""; }
std::string CustomText(const std::string& custom) { return custom.empty() ? "" : " " + custom; }

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + kLineBreak;
    return text;
}

// For example, Cell("TD", Right, Default, "", "", "a<b") gives <TD Align="right">a&lt;b</TD>; only
// the cell text is escaped.
std::string Cell(const char* tag, THTMLAlign align, THTMLVAlign valign, const std::string& color,
                 const std::string& custom, const std::string& text) {
    return std::string("<") + tag + AlignText(align) + VAlignText(valign) + ColorText(color) + CustomText(custom) +
           ">" + HtmlEscape(text) + "</" + tag + ">";
}

}  // namespace

// Works byte by byte, so every byte other than the four listed is copied unchanged; the reserve is
// the least size and grows as entities are added.
std::string HtmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string TDataSetTableProducer::Content() {
    // A copy, so the per-field default columns are built again on each call and never stored in
    // Columns.
    std::vector<THTMLTableColumn> columns = Columns;
    if (columns.empty() && DataSet != nullptr)
        for (const auto& field : DataSet->Fields()) columns.push_back({field->FieldName, {}, {}, {}, {}, {}});
    std::vector<TField*> fields;
    // The field list runs parallel to the columns by index; an unknown name or no dataset gives
    // nullptr, and that column gets FieldName as its heading and empty cells.
    for (const THTMLTableColumn& column : columns)
        fields.push_back(DataSet != nullptr ? DataSet->FindField(column.FieldName) : nullptr);

    std::string text = Lines(Header);
    const THTMLTableAttributes& t = TableAttributes;
    text += "<Table";
    // Width 0 or below is omitted; the default 100 writes Width="100%".
    if (t.Width > 0) text += " Width=\"" + std::to_string(t.Width) + "%\"";
    text += AlignText(t.Align);
    // The -1 defaults are skipped, but 0 is written, so Border=0 appears explicitly.
    if (t.CellSpacing >= 0) text += " CellSpacing=" + std::to_string(t.CellSpacing);
    if (t.CellPadding >= 0) text += " CellPadding=" + std::to_string(t.CellPadding);
    if (t.Border >= 0) text += " Border=" + std::to_string(t.Border);
    text += ColorText(t.BgColor) + CustomText(t.Custom) + ">";
    if (!Caption.empty()) {
        text += "<Caption ";
        switch (CaptionAlignment) {
            case THTMLCaptionAlignment::Top: text += " Align=\"Top\">"; break;
            case THTMLCaptionAlignment::Bottom: text += " Align=\"Bottom\">"; break;
            case THTMLCaptionAlignment::Default: text += ">"; break;
        }
        text += HtmlEscape(Caption) + "</Caption>";
    }
    text += kLineBreak;

    // Built once and shared by the heading row and every record row, so all rows carry the same
    // attributes.
    const std::string rowTag = "<TR" + AlignText(RowAttributes.Align) + VAlignText(RowAttributes.VAlign) +
                               ColorText(RowAttributes.BgColor) + CustomText(RowAttributes.Custom) + ">";
    text += rowTag;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const THTMLCellAttributes& title = columns[i].Title;
        std::string caption = title.Caption;
        if (caption.empty()) caption = fields[i] != nullptr ? fields[i]->DisplayName() : columns[i].FieldName;
        text += Cell("TH", title.Align, title.VAlign, title.BgColor, title.Custom, caption);
    }
    text += std::string("</TR>") + kLineBreak;

    // Record rows only in browse state; in any other state the table has just its heading row. The
    // dataset is not rewound first.
    if (DataSet != nullptr && DataSet->State() == DataSetState::Browse) {
        // Stops after MaxRows rows or at Eof; a MaxRows of 0 or below writes no record rows.
        for (int rows = 0; rows < MaxRows && !DataSet->Eof(); ++rows) {
            text += rowTag;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const THTMLTableColumn& c = columns[i];
                text += Cell("TD", c.Align, c.VAlign, c.BgColor, c.Custom,
                             fields[i] != nullptr ? fields[i]->DisplayText() : std::string());
            }
            text += std::string("</TR>") + kLineBreak;
            DataSet->Next();
        }
    }
    text += "</Table>";
    text += Lines(Footer);
    return text;
}

}  // namespace dataset
