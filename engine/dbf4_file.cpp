// dBase table files: create, open, read and write records, header, close.
//
// File layout (levels 3 and 4; little-endian):
//   offset              size        content
//   0                   32          prolog
//   32                  32 x n      field descriptors (level 4: 48 x n after a
//                                   36-byte extension at 32..67)
//   32 + 32 x n         1           0x0D terminator
//   header length       rl x count  records, record 1 first
//   hl + rl x count     1           0x1A end marker
//
// Prolog:
//   0   1   version: 0x03, 0x83, 0x8B, 0xF5 (level 3), 0x04, 0x8C (level 4),
//           0x02 (dBase II, read only); bit 7 = memo file present
//   1   3   last update: year - 1900, month, day
//   4   4   record count
//   8   2   header length
//   10  2   record length, deletion flag included
//   12  4   reserved
//   16  12  multi-user area: never changed here, re-read before every
//           header rewrite so another program's use of it survives
//   28  1   table flags
//   29  1   language driver: the code page of the text, for other programs
//           (0x02 code page 850, 0x03 Windows-1252). Set when a table is
//           created, kept as it is on every later rewrite; reading ignores it.
//   30  2   reserved
//
// Level-3 field descriptor (32 bytes): 0 name (11, zero padded), 11 type,
// 16 length, 17 decimals. Level 4 (48 bytes): name 0, type 32, length 33,
// decimals 34.
//
// dBase II (version 0x02): 8-byte prolog (version, 16-bit count, month, day,
// year - 1900, 16-bit record length), up to 32 descriptors of 16 bytes from
// offset 8 (name 0..10, type 11, length 12, decimals 15) ending at a 0x0D,
// records from offset 521.
//
// Record: byte 0 "*" deleted or blank, then the fields in descriptor order.
// An OEM table converts bytes 1 .. rl - 1 on every read and write.
//
// Everything read from a file is checked before use: the header must hold
// its descriptors and lie inside the file, the record length must not be 0,
// and every field must end inside the record.
#include <algorithm>
#include <cstring>
#include <ctime>

#include "codepage.h"
#include "dbf4.h"
#include "durable_files.h"
#include "engine_guards.h"
#include "xbase.h"

namespace xb {

namespace {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct Ymd {
    int year, month, day;
};

Ymd SystemDate() {
    std::time_t now = Now();
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string EightDigitDate(int year, int month, int day) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", year % 10000, month % 100, day % 100);
    return buffer;
}

bool ValidVersion(uint8_t v) {
    switch (v) {
        case 0x02: case 0x03: case 0x83: case 0x8B: case 0xF5: case 0x04: case 0x8C: return true;
        default: return false;
    }
}

bool Level4(uint8_t v) { return v == 0x04 || v == 0x8C; }

char MapType(char type) {
    switch (type) {
        case 'B': case 'b': case 'G': case 'g': case 'P': case 'p': return 'M';
        default: return type;
    }
}

bool ValidOpenType(char type) {
    return type == 'C' || type == 'D' || type == 'F' || type == 'L' || type == 'M' || type == 'N';
}

std::string NameFromBytes(const uint8_t* p, std::size_t max) {
    std::string name;
    for (std::size_t i = 0; i < max && p[i] != 0 && name.size() < 10; ++i) name += static_cast<char>(p[i]);
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
}

std::string FileOnly(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Fails an open: closes the file, drops the buffers, reports.
void FailOpen(WorkArea& area, int code, const std::string& message) {
    area.file.Close();
    area.fields.clear();
    area.rawStorage.clear();
    area.rawRecord = nullptr;
    area.state = TableState::Closed;
    ReportError(code, message);
}

void DecodeBytes(WorkArea& area) {
    if (area.oem && area.recordLength > 1) OemToAnsiBytes(area.rawRecord + 1, area.recordLength - 1u);
}

void EncodeBytes(WorkArea& area) {
    if (area.oem && area.recordLength > 1) AnsiToOemBytes(area.rawRecord + 1, area.recordLength - 1u);
}

uint64_t RecordOffset(const WorkArea& area, int32_t n) {
    return static_cast<uint64_t>(area.headerLength) +
           static_cast<uint64_t>(n - 1) * static_cast<uint64_t>(area.recordLength);
}

int PutEndMarker(WorkArea& area) {
    static const uint8_t kMarker = 0x1A;
    uint64_t at = static_cast<uint64_t>(area.headerLength) +
                  static_cast<uint64_t>(area.recordCount > 0 ? area.recordCount : 0) * area.recordLength;
    return area.file.WriteAt(at, &kMarker, 1);
}

void WriteEndMarker(WorkArea& area) {
    int code = PutEndMarker(area);
    if (code != kFileOk) ReportError(code, "File:  " + area.fileName + " [CloseDbf(" + area.fileName + ")]");
}

int PutHeader(WorkArea& area);

// The last record after `counted` (up to `capacity`) whose deletion byte
// was written (a blank or "*"), or `counted` when there is none.
int32_t CountWrittenRecords(WorkArea& area, int32_t counted, int32_t capacity) {
    for (int32_t n = capacity; n > counted; --n) {
        uint8_t flag = 0;
        if (area.file.ReadAt(RecordOffset(area, n), &flag, 1) == 1 && (flag == ' ' || flag == '*')) return n;
    }
    return counted;
}

// After a failed write: the records the header on disk does not count are
// not saved. The state stays, so that the next header written (flush or
// close) holds that count again.
void ForgetUnsavedRecords(WorkArea& area) {
    if (area.recordCount <= area.countOnDisk) return;
    area.recordCount = area.countOnDisk;
    if (area.recordNumber > area.recordCount) {
        area.recordNumber = area.recordCount + 1;
        area.eof = true;
    }
}

VirtualFileManager* VirtualFiles(const std::string& operation) {
    VirtualFileManager* manager = Engine().virtualFiles.get();
    if (manager == nullptr) ReportError(1101, "[" + operation + "]");
    return manager;
}

}  // namespace

uint8_t LanguageDriverByte(bool oem, const WorkArea* replaced) {
    // A file that takes the place of a table's file (a compacted copy, a
    // rewrite) keeps the byte the table had, so that a stored catalogue stays
    // byte for byte what it was and no reader changes its mind about it.
    if (replaced != nullptr) return replaced->headerImage[kLanguageDriverOffset];
    return oem ? kLanguageDriverCp850 : kLanguageDriverWindows1252;
}

void CreateDbf(const std::string& fileName, const std::vector<FieldDescriptor>& fields) {
    EngineState& e = Engine();
    SetErrorCode(0);
    const bool level4 = e.memoVersion == 0x8C;
    const bool memoTypesAllowed = e.memoVersion == 0x8B || e.memoVersion == 0x8C;
    const std::size_t n = fields.size();
    const std::size_t descriptorSize = level4 ? 48 : 32;
    const std::size_t headerSize = 33 + (level4 ? 36 : 0) + descriptorSize * n;
    bool valid = n >= 1 && n <= 255 && headerSize <= 0xFFFF;
    std::vector<uint8_t> header(valid ? headerSize : 0, 0);
    bool hasMemo = false;
    uint32_t recordLength = 1;
    for (std::size_t i = 0; valid && i < n; ++i) {
        FieldDescriptor f = fields[i];
        char type = f.type;
        if (type >= 'a' && type <= 'z') type = static_cast<char>(type - 'a' + 'A');
        std::string name = TrimControl(f.name);
        if (name.size() > 10) name.resize(10);
        for (char& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (name.empty()) { valid = false; break; }
        uint8_t length = f.length;
        uint8_t decimals = f.decimals;
        switch (type) {
            case 'C': case 'N': case 'F':
                if (length == 0) valid = false;
                break;
            case 'D': length = 8; break;
            case 'L': length = 1; break;
            case 'M': length = 10; hasMemo = true; break;
            case 'B': case 'G': case 'P':
                if (!memoTypesAllowed) valid = false;
                length = 10;
                hasMemo = true;
                break;
            default: valid = false;
        }
        if (!valid) break;
        if (type != 'N' && type != 'F') decimals = 0;
        uint8_t* d = header.data() + (level4 ? 68 : 32) + descriptorSize * i;
        std::memcpy(d, name.data(), name.size());
        if (level4) {
            d[32] = static_cast<uint8_t>(type);
            d[33] = length;
            d[34] = decimals;
        } else {
            d[11] = static_cast<uint8_t>(type);
            d[16] = length;
            d[17] = decimals;
        }
        recordLength += length;
    }
    if (!valid || recordLength > 0xFFFF) {
        ReportError(211, "Invalid dBASE field definition [CreateDBF]");
        return;
    }
    header[0] = hasMemo ? e.memoVersion : (level4 ? 0x04 : 0x03);
    // The text goes in as USE will open it: OEM unless the table language
    // switch says ANSI.
    header[kLanguageDriverOffset] = LanguageDriverByte(!e.ansiTables);
    Put16(header.data() + 8, static_cast<uint16_t>(headerSize));
    Put16(header.data() + 10, static_cast<uint16_t>(recordLength));
    if (level4) std::memcpy(header.data() + 32, "DBWINWE0", 8);
    header[headerSize - 1] = 0x0D;

    std::string name = TrimControl(DefaultExtension(fileName, "DBF"));
    WorkArea scratch;
    scratch.fileName = name;
    int code = scratch.file.Create(name);
    if (code == kFileOk) code = scratch.file.WriteAt(0, header.data(), header.size());
    if (code != kFileOk) {
        scratch.file.Close();
        ReportError(code, "Error writing " + name + ". [CreateDbf]");
        return;
    }
    std::memcpy(scratch.headerImage.data(), header.data(), 32);
    scratch.headerLength = static_cast<uint16_t>(headerSize);
    scratch.recordLength = static_cast<uint16_t>(recordLength);
    scratch.state = TableState::Appended;
    scratch.recordCount = 0;
    Ymd today = SystemDate();
    scratch.lastUpdate = EightDigitDate(today.year, today.month, today.day);
    CloseDbf(scratch);
    // Memo files are not supported; a table with memo fields gets no DBT.
}

void OpenDbf(WorkArea& area, int mode) {
    SetErrorCode(0);
    area.fileName = DefaultExtension(area.fileName, "DBF");
    const std::string& name = area.fileName;
    area.openMode = static_cast<uint8_t>(mode);
    int code = area.file.Open(name, mode);
    if (code != kFileOk) {
        FailOpen(area, code, "Failure to open " + name + " [USE/OpenDbf]");
        return;
    }
    area.shortName = ShortFileName(name);
    if (area.shortName.size() > 12) area.shortName.resize(12);
    if (area.oem) area.shortName = AnsiToOem(area.shortName);

    const int64_t fileSize = area.file.Size();
    uint8_t prolog[32];
    long got = area.file.ReadAt(0, prolog, 32);
    if (got < 32) {
        FailOpen(area, 210, name + " is not a dBASE database." + " (" + "Prolog is less than 32 bytes" +
                                ") [USE/OpenDBF]");
        return;
    }
    std::memcpy(area.headerImage.data(), prolog, 32);
    const uint8_t version = prolog[0];
    if (!ValidVersion(version)) {
        FailOpen(area, 210, name + " is not a dBASE database." + "(" + "Invalid version byte" + ")+ [USE/OpenDBF]");
        return;
    }
    const std::string fileOnly = FileOnly(name);
    area.fields.clear();

    if (version == 0x02) {
        area.dBase2 = true;
        area.memo = false;
        area.recordCount = Get16(prolog + 1);
        area.lastUpdate = EightDigitDate(prolog[5] + 1900, prolog[3], prolog[4]);
        area.recordLength = Get16(prolog + 6);
        area.headerLength = 521;
        if (fileSize <= 520) {
            FailOpen(area, 210, name + " is not a dBASE database." + "(" + "Header is less than 521 bytes" +
                                    ") [Use/OpenDBF]");
            return;
        }
        uint8_t descriptors[512];
        if (area.file.ReadAt(8, descriptors, 512) < 512) {
            FailOpen(area, 100, "Error reading " + name + " [Use/OpenDbf]");
            return;
        }
        uint16_t offset = 1;
        bool terminated = false;
        for (int i = 0; i < 32; ++i) {
            const uint8_t* d = descriptors + 16 * i;
            if (d[0] == 0x0D) {
                terminated = true;
                break;
            }
            FieldDescriptor f;
            f.name = NameFromBytes(d, 11);
            f.type = MapType(static_cast<char>(d[11]));
            f.length = d[12];
            f.decimals = d[15];
            f.offset = offset;
            if (!ValidOpenType(f.type)) {
                FailOpen(area, 211, "Field: " + f.name + " [" + std::string(1, static_cast<char>(d[11])) + "] in " +
                                        name + " is not a valid field type");
                return;
            }
            offset = static_cast<uint16_t>(offset + f.length);
            area.fields.push_back(f);
        }
        if (!terminated || area.fields.empty()) {
            FailOpen(area, 210, fileOnly + " is not a dBASE database." + " (" + "Number of fields is out of range" +
                                    ") [Use/OpenDbf]");
            return;
        }
    } else {
        const bool level4 = Level4(version);
        area.dBase2 = false;
        area.memo = (version & 0x80) != 0;
        area.headerLength = Get16(prolog + 8);
        area.recordLength = Get16(prolog + 10);
        area.recordCount = static_cast<int32_t>(Get32(prolog + 4));
        area.lastUpdate = EightDigitDate(prolog[1] + 1900, prolog[2], prolog[3]);
        const int descriptorSize = level4 ? 48 : 32;
        const int descriptorStart = level4 ? 68 : 32;
        int count = (static_cast<int>(area.headerLength) - descriptorStart) / descriptorSize;
        if (area.headerLength < descriptorStart || count <= 0 || count > 255) {
            FailOpen(area, 210, fileOnly + " is not a dBASE database." + " (" + "Number of fields is out of range" +
                                    ") [Use/OpenDbf]");
            return;
        }
        // One descriptor and the terminator must fit; the records start at
        // the header length, which must lie inside the file.
        if (area.headerLength < descriptorStart + descriptorSize + 1) {
            FailOpen(area, 210, fileOnly + " is not a dBASE database." + " (" +
                                    "Header length leaves no room for the field list" + ") [Use/OpenDbf]");
            return;
        }
        if (fileSize < area.headerLength) {
            FailOpen(area, 210, fileOnly + " is not a dBASE database." + " (" +
                                    "Header length lies beyond the end of the file" + ") [Use/OpenDbf]");
            return;
        }
        std::vector<uint8_t> rest(area.headerLength - 32u);
        if (area.file.ReadAt(32, rest.data(), rest.size()) < static_cast<long>(rest.size())) {
            FailOpen(area, 100, "Error reading " + name + " [Use/OpenDbf]");
            return;
        }
        uint16_t offset = 1;
        for (int i = 0; i < count; ++i) {
            const uint8_t* d = rest.data() + (descriptorStart - 32) + descriptorSize * i;
            if (d[0] == 0x0D) {
                if (i == 0) {
                    FailOpen(area, 222, "Error reading " + name + " [Use/OpenDbf]");
                    return;
                }
                break;
            }
            FieldDescriptor f;
            f.name = NameFromBytes(d, level4 ? 32 : 11);
            char letter = static_cast<char>(level4 ? d[32] : d[11]);
            f.type = MapType(letter);
            f.length = level4 ? d[33] : d[16];
            f.decimals = level4 ? d[34] : d[17];
            f.offset = offset;
            if (!ValidOpenType(f.type)) {
                FailOpen(area, 211, "Field: " + f.name + " [" + std::string(1, letter) + "] in " + name +
                                        " is not a valid field type");
                return;
            }
            offset = static_cast<uint16_t>(offset + f.length);
            area.fields.push_back(f);
        }
        // A list that fills the header up to its last byte has no room left
        // for the terminator: the header length is one short (or more), and
        // every field would be read from the wrong bytes.
        if (static_cast<int>(area.fields.size()) == count &&
            area.headerLength < descriptorStart + descriptorSize * count + 1) {
            FailOpen(area, 210, fileOnly + " is not a dBASE database." + " (" +
                                    "Header length leaves no room for the field list" + ") [Use/OpenDbf]");
            return;
        }
    }
    if (area.recordLength == 0) {
        FailOpen(area, 210, fileOnly + " is not a dBASE database." + " (" + "Record length is 0" + ") [Use/OpenDbf]");
        return;
    }
    for (const FieldDescriptor& f : area.fields) {
        if (static_cast<uint32_t>(f.offset) + f.length > area.recordLength) {
            FailOpen(area, 210, fileOnly + " is not a dBASE database." + " (" + "Field " + f.name +
                                    " ends beyond the record length" + ") [Use/OpenDbf]");
            return;
        }
    }
    // A count of records the file cannot hold is a damaged (cut) file: an
    // append would write far beyond its end (a count read as negative, over
    // the field list). The repair switch takes the count from the file size
    // instead.
    const int64_t capacity = (fileSize - area.headerLength) / area.recordLength;
    const int64_t counted = area.dBase2 ? Get16(prolog + 1) : Get32(prolog + 4);
    if (!Engine().repairRecordCount && counted > capacity) {
        FailOpen(area, 210, fileOnly + " is not a dBASE database." + " (" + "Record count " +
                                std::to_string(counted) + " is beyond the end of the file" + ") [Use/OpenDbf]");
        return;
    }
    area.fieldCount = static_cast<uint8_t>(area.fields.size());
    area.rawStorage.assign(area.recordLength, ' ');
    area.rawRecord = area.rawStorage.data();
    area.state = TableState::Open;
    if (Engine().repairRecordCount && fileSize >= area.headerLength) {
        area.recordCount = static_cast<int32_t>(std::min<int64_t>(capacity, INT32_MAX));
    } else if (counted < capacity) {
        // Whole records beyond the count are what a writer that died before
        // its header left (or another program's appends): real data, never
        // to be overwritten by the next append or cut off by a pack. They
        // are shown, and the user is told. Records that never got their
        // bytes (a deletion byte that is neither blank nor "*": the zeros a
        // grown file shows after a power cut) do not count.
        const int32_t found = CountWrittenRecords(area, static_cast<int32_t>(counted),
                                                  static_cast<int32_t>(std::min<int64_t>(capacity, INT32_MAX)));
        if (found > counted)
            AddOpenWarning(fileOnly + ": the header counts " + std::to_string(counted) + " records but the file holds " +
                           std::to_string(found) + "; all " + std::to_string(found) + " are shown.");
        area.recordCount = found;
    }
    area.countOnDisk = area.recordCount;
    // A table held for writing by this process alone cannot be in the middle
    // of another process's pack: whole-file temporaries beside it are what
    // a killed pack left. They go now rather than at the next pack.
    if (mode == kReadWriteDenyAll) RemoveStaleTemporaries(name);
    if (area.recordCount <= 0) {
        area.recordNumber = 0;
        area.bof = area.eof = true;
    } else {
        area.recordNumber = 1;
        area.bof = area.eof = false;
    }
}

void CloseDbf(WorkArea& area) {
    if (area.virtualFile) {
        if (VirtualFileManager* manager = VirtualFiles("CloseDbf")) manager->Close(area);
        area.state = TableState::Closed;
        area.fields.clear();
        return;
    }
    int code = kFileOk;
    if (area.file.IsOpen()) {
        if (area.state == TableState::Modified || area.state == TableState::Appended) {
            // The records first, then the header that counts them: a header
            // must never count a record that did not reach the file.
            code = area.file.WriteBack();
            if (code != kFileOk) ForgetUnsavedRecords(area);
            const int header = PutHeader(area);
            const int marker = area.state == TableState::Appended ? PutEndMarker(area) : kFileOk;
            if (code == kFileOk) code = header != kFileOk ? header : marker;
        }
        // Closed whatever failed: the lock goes with it.
        const int closed = area.file.Close();
        if (code == kFileOk) code = closed;
    }
    area.state = TableState::Closed;
    area.rawStorage.clear();
    area.rawRecord = nullptr;
    area.fields.clear();
    if (code != kFileOk) ReportError(code, "File:  " + area.fileName + " [CloseDbf(" + area.fileName + ")]");
}

void GetDbfRecord(WorkArea& area, int32_t n) {
    if (area.virtualFile) {
        if (VirtualFileManager* manager = VirtualFiles("GetDbfRecord")) manager->GoPosition(area, n);
        return;
    }
    if (n < 1 || n > area.recordCount) {
        std::string number = std::to_string(n);
        if (number.size() > 6) number.resize(6);
        ReportError(212, "Invalid record number = " + number + " (" + area.fileName + ")  [GetDbfRecord]");
        return;
    }
    area.eof = area.bof = false;
    // Read into the raw record only when the whole record is there, so a
    // failed read leaves it as it was.
    uint8_t* target = area.rawRecord;
    long got = area.file.ReadAt(RecordOffset(area, n), target, area.recordLength);
    if (got < static_cast<long>(area.recordLength)) {
        if (got < 0) area.eof = true;
        // A short read may have filled part of the buffer: put back the
        // record we stood on.
        if (got > 0 && area.recordNumber >= 1 && area.recordNumber != n &&
            area.file.ReadAt(RecordOffset(area, area.recordNumber), target, area.recordLength) ==
                static_cast<long>(area.recordLength))
            DecodeBytes(area);
        ReportError(got < 0 ? kDiskReadError : 213, "File:  " + area.fileName + "  [GetDbfRecord]");
        return;
    }
    area.recordNumber = n;
    DecodeBytes(area);
}

bool ScanDbfRecords(WorkArea& area, const std::function<void(int32_t n, const uint8_t* record)>& visit) {
    if (area.virtualFile || area.recordLength == 0) return false;
    const std::size_t length = area.recordLength;
    const int32_t perBlock = std::min(static_cast<int32_t>(std::max<std::size_t>(1, (256u << 10) / length)),
                                      std::max<int32_t>(1, area.recordCount));
    std::vector<uint8_t> block(static_cast<std::size_t>(perBlock) * length);
    for (int32_t first = 1; first <= area.recordCount; first += perBlock) {
        const int32_t count = std::min(perBlock, area.recordCount - first + 1);
        const std::size_t bytes = static_cast<std::size_t>(count) * length;
        const long got = area.file.ReadAt(RecordOffset(area, first), block.data(), bytes);
        if (got < static_cast<long>(bytes)) {
            ReportError(got < 0 ? kDiskReadError : 213, "File:  " + area.fileName + "  [GetDbfRecord]");
            return false;
        }
        for (int32_t i = 0; i < count; ++i) {
            uint8_t* record = block.data() + static_cast<std::size_t>(i) * length;
            if (area.oem && length > 1) OemToAnsiBytes(record + 1, length - 1u);
            visit(first + i, record);
        }
    }
    return true;
}

void PutDbfRecord(WorkArea& area, int32_t n) {
    if (area.virtualFile) {
        if (VirtualFileManager* manager = VirtualFiles("PutDbfRecord")) {
            if (n > area.recordCount)
                manager->Push(area);
            else
                manager->PutAt(area, n);
        }
        return;
    }
    bool appending = n > area.recordCount;
    int32_t target = appending ? area.recordCount + 1 : n;
    EncodeBytes(area);
    int code = area.file.WriteAt(RecordOffset(area, target), area.rawRecord, area.recordLength);
    DecodeBytes(area);
    if (code != kFileOk) {
        ReportError(code, "File:  " + area.fileName + " [Replace/Append/PutDbfRecord]");
        return;
    }
    if (appending) {
        area.recordCount = target;
        area.recordNumber = target;
        area.state = TableState::Appended;
        if (Engine().writeThrough) FlushDbf(area);
    } else {
        if (area.state != TableState::Appended) area.state = TableState::Modified;
        if (Engine().writeThrough) FlushFile(area.file);
    }
}

void PutDeletionByte(WorkArea& area, int32_t n) {
    if (area.virtualFile) {
        if (VirtualFileManager* manager = VirtualFiles("DeleteRec/RecallRec"))
            manager->MarkDeleted(area, area.rawRecord[0] != 0);
        return;
    }
    bool appending = n > area.recordCount;
    int32_t target = appending ? area.recordCount + 1 : n;
    int code = area.file.WriteAt(RecordOffset(area, target), area.rawRecord, 1);
    if (code != kFileOk) {
        ReportError(code, "File:  " + area.fileName + " [DeleteRec/RecallRec]");
        return;
    }
    if (appending) {
        area.recordCount = target;
        area.recordNumber = target;
        area.state = TableState::Appended;
        if (Engine().writeThrough) FlushDbf(area);
    } else {
        if (area.state != TableState::Appended) area.state = TableState::Modified;
        if (Engine().writeThrough) FlushFile(area.file);
    }
}

void StampProlog(const WorkArea& area, int32_t count, uint8_t* image) {
    Ymd today = SystemDate();
    if (area.dBase2) {
        Put16(image + 1, static_cast<uint16_t>(count));
        image[3] = static_cast<uint8_t>(today.month);
        image[4] = static_cast<uint8_t>(today.day);
        image[5] = static_cast<uint8_t>(today.year - 1900);
    } else {
        image[1] = static_cast<uint8_t>(today.year - 1900);
        image[2] = static_cast<uint8_t>(today.month);
        image[3] = static_cast<uint8_t>(today.day);
        Put32(image + 4, static_cast<uint32_t>(count));
    }
}

namespace {
int PutHeader(WorkArea& area) {
    uint8_t* image = area.headerImage.data();
    if (!area.dBase2) {
        uint8_t shared[12];
        if (area.file.ReadAt(16, shared, 12) == 12) std::memcpy(image + 16, shared, 12);
    }
    StampProlog(area, area.recordCount, image);
    return area.file.WriteAt(0, image, area.dBase2 ? 8 : 32);
}
}  // namespace

void WriteDbfHeader(WorkArea& area) {
    if (area.virtualFile || !area.file.IsOpen()) return;
    const int code = PutHeader(area);
    if (code != kFileOk) ReportError(code, "File:  " + area.fileName + " [WriteDbfHeader]");
}

void FlushDbf(WorkArea& area, bool durable) {
    if (area.virtualFile || !area.file.IsOpen()) return;
    SetErrorCode(0);
    // Every failure below leaves the records the header on disk does not
    // count unsaved: the count goes back before the error is acted on.
    const auto fail = [&area](int code, const std::string& message) {
        ForgetUnsavedRecords(area);
        ReportError(code, message);
    };
    {
        // Index files of an exclusive table keep changed nodes in memory too.
        const ErrorTrapGuard quiet(false);
        if (area.indexes && Engine().indexHooks.FlushIndexes) Engine().indexHooks.FlushIndexes(area, durable);
    }
    if (ErrorCode() != 0) return fail(ErrorCode(), LastMessage());
    int code = area.file.WriteBack();
    if (code != kFileOk) return fail(code, "File:  " + area.fileName + " [FlushDbf]");
    const bool stamped = area.state == TableState::Modified || area.state == TableState::Appended;
    if (stamped) {
        const ErrorTrapGuard quiet(false);
        WriteDbfHeader(area);
        if (ErrorCode() == 0 && area.state == TableState::Appended) WriteEndMarker(area);
    }
    if (ErrorCode() != 0) return fail(ErrorCode(), LastMessage());
    code = durable ? area.file.Flush() : area.file.WriteBack();
    if (code != kFileOk) return fail(code, "Unable to flush file [FlushFile]");
    if (stamped) area.state = TableState::Open;
    area.countOnDisk = area.recordCount;
}

void FlushFile(ByteFile& file) {
    int code = file.Flush();
    if (code != kFileOk) ReportError(code, "Unable to flush file [FlushFile]");
}

}  // namespace xb
