#include "handheld_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ansi_unicode.h"
#include "bytefile.h"
#include "durable_files.h"
#include "plain_messages.h"
#include "system_calls.h"
#include "text_file.h"
#include "tzcommon.h"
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

// The whole file; false with errno set when it cannot be read (a folder
// gives EISDIR).
bool ReadWholeFile(const std::string& path, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool read = ::fstat(fd, &info) == 0;
    if (read && S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        read = false;
    }
    char buffer[1 << 16];
    for (ssize_t got = 0; read;) {
        got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            read = got == 0;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    const int failure = errno;
    ::close(fd);
    errno = failure;
    return read;
}

// Text as the window loads it: ANSI unless it starts with a byte-order mark.
std::vector<std::string> TextLines(std::string text) {
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text = Utf8ToAnsiLossy(text.substr(3));
    else if (text.rfind("\xFF\xFE", 0) == 0)
        text = Utf16ToAnsi(text.substr(2), false);
    else if (text.rfind("\xFE\xFF", 0) == 0)
        text = Utf16ToAnsi(text.substr(2), true);
    return SplitLines(text);
}

// What a line of the file is to the import; the tests in this order.
enum class LineKind { Skipped, FieldCount, RecordCount, FieldLabel, Data };

LineKind KindOf(const std::string& line) {
    // Every marker starts with '#': a line without one is data.
    if (line.find('#') == std::string::npos) return LineKind::Data;
    if (Contains(line, "#CDBID:") || Contains(line, "#MAJREV:") || Contains(line, "#MINREV:")) return LineKind::Skipped;
    if (Contains(line, "#FLDCNT:")) return LineKind::FieldCount;
    if (Contains(line, "#RECCNT:")) return LineKind::RecordCount;
    if (Contains(line, "#SYNCMODE:")) return LineKind::Skipped;
    if (Contains(line, "#FLDNUM:")) return LineKind::FieldLabel;
    return LineKind::Data;
}

// The count of a "#FLDCNT:" or "#RECCNT:" line: its characters after the first 8.
int CountOf(const std::string& line) { return ToInteger(line.size() > 8 ? line.substr(8) : ""); }

// The imported table while it is built: a file beside the catalogue under a
// temporary name of our own, starting with the catalogue's header (its
// structure, no records). Removed when it goes away, unless handed on.
class NewTable {
public:
    explicit NewTable(const std::string& catalogueFile) : catalogueFile_(catalogueFile) {
        // What a killed or failed import left behind.
        xb::RemoveStaleTemporaries(catalogueFile);
        const std::string header = CatalogueHeader();
        xb::ByteFile file;
        if (file.CreateBeside(catalogueFile) != xb::kFileOk) ThrowCannotCreate(catalogueFile, errno);
        name_ = file.Path();
        if (file.WriteAt(0, header.data(), header.size()) != xb::kFileOk || file.Close() != xb::kFileOk) {
            const int failure = errno;
            Discard();
            ThrowCannotCreate(catalogueFile, failure);
        }
        fields_ = SetUpCatalogueTable(table_, "imported", name_);
        table_.CreateIfNotFound = false;
        try {
            table_.Open();
        } catch (...) {
            Discard();
            throw;
        }
        // One flush for the whole table, at the end.
        table_.BeginBulk();
    }
    ~NewTable() { Discard(); }
    NewTable(const NewTable&) = delete;
    NewTable& operator=(const NewTable&) = delete;

    tz::TTzDbf& Table() { return table_; }
    const CatalogueFields& Fields() const { return fields_; }
    const std::string& Name() const { return name_; }

    // Everything written and on the disk (also what closing the table
    // wrote), the table closed.
    void Finish() {
        table_.EndBulk();
        table_.Close();
        xb::ByteFile file;
        if (file.Open(name_, xb::kReadOnlyDenyAll) != xb::kFileOk || file.Flush() != xb::kFileOk)
            ThrowCannotCreate(catalogueFile_, errno);
    }
    // The file is someone else's to rename or remove.
    void HandOn() { name_.clear(); }

private:
    // The catalogue's header bytes with a record count of 0, and the end
    // marker. Read past the engine, which holds the table to itself.
    std::string CatalogueHeader() const {
        std::string header(32, '\0');
        const int fd = xb::Sys().open(catalogueFile_.c_str(), O_RDONLY | O_CLOEXEC, 0);
        if (fd < 0) ThrowCannotCreate(catalogueFile_, errno);
        bool read = xb::Sys().pread(fd, header.data(), 32, 0) == 32;
        const std::size_t length = static_cast<uint8_t>(header[8]) | static_cast<uint8_t>(header[9]) << 8;
        if (read && length > 32) {
            header.resize(length);
            read = xb::Sys().pread(fd, header.data() + 32, length - 32, 32) == static_cast<ssize_t>(length - 32);
        }
        const int failure = errno;
        xb::Sys().close(fd);
        if (!read || length <= 32) ThrowCannotCreate(catalogueFile_, read ? EIO : failure);
        header.replace(4, 4, 4, '\0');
        header += '\x1A';
        return header;
    }
    // No destructor throws: a failure while giving up the file is left
    // for the next import's removal of stale temporaries.
    void Discard() noexcept {
        // The failure on its way up is read from the engine by whoever
        // reports it: closing the table must not clear it.
        const uint16_t code = xb::ErrorCode();
        try {
            table_.Close();
        } catch (...) {
        }
        if (code != 0) xb::SetErrorCode(code);
        if (!name_.empty()) xb::Sys().unlink(name_.c_str());
        name_.clear();
    }

    std::string catalogueFile_;
    std::string name_;
    tz::TTzDbf table_;
    CatalogueFields fields_;
};

}  // namespace

std::vector<std::string> LoadTextLines(const std::string& path) {
    std::string text;
    if (!ReadWholeFile(path, text)) return {};
    return TextLines(text);
}

std::vector<std::string> LoadNamedTextLines(const std::string& path) {
    std::string text;
    if (!ReadWholeFile(path, text))
        throw EOutputError("Cannot open file \"" + path + "\". " + std::strerror(errno), PlainSystemMessage(errno, path));
    return TextLines(text);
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

void HandheldImport::CheckCountLines() const {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const LineKind kind = KindOf(lines[i]);
        if (kind != LineKind::FieldCount && kind != LineKind::RecordCount) continue;
        try {
            CountOf(lines[i]);
        } catch (const EConvertError& error) {
            throw EConvertError("\"" + fileName + "\", line " + std::to_string(i + 1) + ": " + error.what() +
                                ". Nothing was imported; the catalogue is as it was.");
        }
    }
}

void HandheldImport::ImportLines(const std::function<void(int done, int total)>& progress) {
    int firstLabel = -1;
    const int total = static_cast<int>(lines.size());
    for (int i = 0; i < total; ++i) {
        const std::string& line = lines[static_cast<std::size_t>(i)];
        switch (KindOf(line)) {
            case LineKind::Skipped:
            case LineKind::RecordCount:
                break;
            case LineKind::FieldCount:
                grid.SetRowCount(CountOf(line));
                break;
            case LineKind::FieldLabel:
                if (firstLabel < 0) firstLabel = i;
                grid.SetLabel(i - firstLabel, line.substr(std::min<std::size_t>(1, line.size()), 9));
                break;
            case LineKind::Data:
                lineCounter = i;
                GetReelbookData(line);
                break;
        }
        if (progress && (i % 256 == 0 || i + 1 == total)) progress(i + 1, total);
    }
}

int HandheldImport::Run(const std::function<void(int done, int total)>& progress) {
    tz::TTzDbf& catalogue = catalogue_.Table();
    exportAll = true;
    appended_ = 0;
    CheckCountLines();
    // A disc being typed is dropped, as emptying the table would drop it.
    catalogue.Cancel();
    BackUpCatalogue(catalogue);
    NewTable table(catalogue.DbfFileName());
    target_ = Target(table.Table(), table.Fields());
    try {
        ImportLines(progress);
    } catch (...) {
        target_ = Target(catalogue, catalogue_.Fields());
        throw;
    }
    target_ = Target(catalogue, catalogue_.Fields());
    table.Finish();
    // From here the file is the catalogue's, or removed by ReplaceTable.
    const std::string name = table.Name();
    table.HandOn();
    catalogue_.ReplaceTable(name);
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
    tz::TTzDbf& table = *target_.table;
    table.Cancel();
    table.Edit();
    auto put = [](dataset::TField& field, const std::string& value) {
        field.SetAsString(value.substr(0, static_cast<std::size_t>(field.Size())));
    };
    const CatalogueFields& fields = target_.fields;
    put(*fields.title, grid.Value(3));
    put(*fields.genre, grid.Value(5));
    put(*fields.location, grid.Value(15));
    std::string location = fields.location->AsString();
    if (exportAll ? location.empty() : location.rfind("E", 0) != 0)
        put(*fields.location, NormaliseLocation(grid.Value(29)));
    location = fields.location->AsString();
    if (location.empty() || !xb::IsAlphaFirst(location)) {
        table.Cancel();
        return true;
    }
    table.AppendRec();
    ++appended_;
    return true;
}

}  // namespace shelfmate
