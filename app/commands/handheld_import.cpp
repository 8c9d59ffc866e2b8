#include "handheld_import.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ansi_unicode.h"
#include "text_file.h"
#include "xbase.h"

namespace shelfmate {

namespace {

bool Contains(const std::string& line, const char* text) { return line.find(text) != std::string::npos; }

// A whole number as the platform's string-to-integer conversion reads it:
// leading blanks, a sign, digits, nothing after them.
int ToInteger(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i >= text.size()) throw EConvertError("'" + text + "' is not a valid integer value");
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9' || value > 2147483647LL)
            throw EConvertError("'" + text + "' is not a valid integer value");
        value = value * 10 + (text[i] - '0');
    }
    if (value > 2147483647LL) throw EConvertError("'" + text + "' is not a valid integer value");
    return static_cast<int>(negative ? -value : value);
}

std::string Utf16ToAnsi(const std::string& bytes, bool bigEndian) {
    std::string out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<uint8_t>(bytes[i]);
        const auto b = static_cast<uint8_t>(bytes[i + 1]);
        const char32_t unit = bigEndian ? (a << 8 | b) : (b << 8 | a);
        const int byte = xb::UnicodeToAnsi(unit);
        out.push_back(byte < 0 ? '?' : static_cast<char>(byte));
    }
    return out;
}

std::string Utf8ToAnsiLossy(const std::string& text) {
    std::string out;
    if (xb::Utf8ToAnsi(text, out)) return out;
    // Character by character, "?" for what does not convert.
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        const auto lead = static_cast<uint8_t>(text[i]);
        if ((lead & 0xE0) == 0xC0) length = 2;
        else if ((lead & 0xF0) == 0xE0) length = 3;
        else if ((lead & 0xF8) == 0xF0) length = 4;
        std::string one;
        out.push_back(xb::Utf8ToAnsi(text.substr(i, length), one) && one.size() == 1 ? one[0] : '?');
        i += length;
    }
    return out;
}

}  // namespace

std::vector<std::string> LoadTextLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text = Utf8ToAnsiLossy(text.substr(3));
    else if (text.rfind("\xFF\xFE", 0) == 0)
        text = Utf16ToAnsi(text.substr(2), false);
    else if (text.rfind("\xFE\xFF", 0) == 0)
        text = Utf16ToAnsi(text.substr(2), true);
    return SplitLines(text);
}

bool ImportGrid::SetValue(int row, const std::string& value) {
    if (row < 0 || row >= rowCount) return false;
    if (values.size() <= static_cast<std::size_t>(row)) values.resize(static_cast<std::size_t>(row) + 1);
    values[static_cast<std::size_t>(row)] = value;
    return true;
}

bool ImportGrid::SetLabel(int row, const std::string& label) {
    if (row < 0 || row >= rowCount) return false;
    if (labels.size() <= static_cast<std::size_t>(row)) labels.resize(static_cast<std::size_t>(row) + 1);
    labels[static_cast<std::size_t>(row)] = label;
    return true;
}

std::string ImportGrid::Value(int row) const {
    if (row < 0 || row >= rowCount || static_cast<std::size_t>(row) >= values.size()) return "";
    return values[static_cast<std::size_t>(row)];
}

void ImportGrid::SetRowCount(int rows) {
    rowCount = std::clamp(rows, 0, kMaxImportFields);
    if (values.size() > static_cast<std::size_t>(rowCount)) values.resize(static_cast<std::size_t>(rowCount));
    if (labels.size() > static_cast<std::size_t>(rowCount)) labels.resize(static_cast<std::size_t>(rowCount));
}

bool SplitCommaText(const std::string& text, ImportGrid& grid) {
    // The text ends at a NUL character, as the platform's comma text does.
    const std::string line = text.substr(0, text.find('\0'));
    auto blank = [](char c) { return c != 0 && static_cast<uint8_t>(c) <= 32; };
    std::size_t i = 0;
    int row = 0;
    while (i < line.size() && blank(line[i])) ++i;
    while (i < line.size()) {
        std::string value;
        if (line[i] == '"') {
            ++i;
            while (i < line.size()) {
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        value += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += line[i++];
            }
        } else {
            while (i < line.size() && line[i] != ',' && !(static_cast<uint8_t>(line[i]) <= 32)) value += line[i++];
        }
        if (!grid.SetValue(row++, value)) return false;
        while (i < line.size() && blank(line[i])) ++i;
        if (i < line.size() && line[i] == ',') {
            ++i;
            while (i < line.size() && blank(line[i])) ++i;
            if (i >= line.size()) return grid.SetValue(row, "");   // a comma at the end
        }
    }
    return true;
}

std::string NormaliseLocation(const std::string& t) {
    if (!xb::IsAlphaFirst(t)) return t;
    const std::string rest = t.substr(1);
    if (rest.rfind("0", 0) == 0) return t;
    const int n = xb::Val(rest);
    if (n != 0 && n < 10) return t.substr(0, 1) + "0" + rest;
    return t;
}

void HandheldImport::BackUpCatalogue() {
    tz::TTzDbf& table = catalogue_.Table();
    table.FlushToDisk();
    const std::string source = table.DbfFileName();
    const std::filesystem::path backup = std::filesystem::path(source).parent_path() / kCatalogueBackupFile;
    std::ifstream in(source, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in) throw EOutputError("Cannot read \"" + source + "\" to keep a copy of it.");
    // Written whole, then renamed over an older copy.
    const std::string temporary = backup.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << bytes.str();
        out.flush();
        if (!out) throw EOutputError("Cannot create file \"" + temporary + "\". " + std::strerror(errno));
    }
    if (std::rename(temporary.c_str(), backup.c_str()) != 0)
        throw EOutputError("Cannot create file \"" + backup.string() + "\". " + std::strerror(errno));
}

int HandheldImport::Run(const std::function<void(int done, int total)>& progress) {
    tz::TTzDbf& table = catalogue_.Table();
    exportAll = true;
    appended_ = 0;
    BackUpCatalogue();
    std::exception_ptr stopped;
    {
        tz::TTzBulk bulk(table);
        table.DisableControls();
        try {
            table.Zap();
            table.SetIndexTo("");
            int firstLabel = -1;
            const int total = static_cast<int>(lines.size());
            for (int i = 0; i < total; ++i) {
                const std::string& line = lines[static_cast<std::size_t>(i)];
                if (Contains(line, "#CDBID:") || Contains(line, "#MAJREV:") || Contains(line, "#MINREV:")) {
                } else if (Contains(line, "#FLDCNT:")) {
                    grid.SetRowCount(ToInteger(line.size() > 8 ? line.substr(8) : ""));
                } else if (Contains(line, "#RECCNT:")) {
                    ToInteger(line.size() > 8 ? line.substr(8) : "");
                } else if (Contains(line, "#SYNCMODE:")) {
                } else if (Contains(line, "#FLDNUM:")) {
                    if (firstLabel < 0) firstLabel = i;
                    grid.SetLabel(i - firstLabel, line.substr(std::min<std::size_t>(1, line.size()), 9));
                } else {
                    lineCounter = i;
                    GetReelbookData(line);
                }
                if (progress && (i % 256 == 0 || i + 1 == total)) progress(i + 1, total);
            }
        } catch (const EConvertError&) {
            stopped = std::current_exception();
        } catch (...) {
            table.EnableControls();
            throw;
        }
        table.EnableControls();
        bulk.End();
    }
    // The program goes on working after the import: the indexes and lists
    // come back as at start-up.
    catalogue_.Load();
    if (stopped) std::rethrow_exception(stopped);
    return appended_;
}

void HandheldImport::Next() {
    ++lineCounter;
    if (lineCounter >= 0 && static_cast<std::size_t>(lineCounter) < lines.size())
        GetReelbookData(lines[static_cast<std::size_t>(lineCounter)]);
}

void HandheldImport::GetReelbookData(const std::string& line) {
    SplitCommaText(line, grid);
    PutReelbookData();
}

bool HandheldImport::PutReelbookData() {
    tz::TTzDbf& table = catalogue_.Table();
    table.Cancel();
    table.Edit();
    auto put = [](dataset::TField& field, const std::string& value) {
        field.SetAsString(value.substr(0, static_cast<std::size_t>(field.Size())));
    };
    put(catalogue_.Title(), grid.Value(3));
    put(catalogue_.Genre(), grid.Value(5));
    put(catalogue_.Location(), grid.Value(15));
    std::string location = catalogue_.Location().AsString();
    if (exportAll ? location.empty() : location.rfind("E", 0) != 0)
        put(catalogue_.Location(), NormaliseLocation(grid.Value(29)));
    location = catalogue_.Location().AsString();
    if (location.empty() || !xb::IsAlphaFirst(location)) {
        table.Cancel();
        return true;
    }
    table.AppendRec();
    ++appended_;
    return true;
}

}  // namespace shelfmate
