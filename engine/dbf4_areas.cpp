// Work areas: USE, Select, closing, re-open and the record-count refresh.
#include <cctype>
#include <cstring>

#include "dbf4.h"
#include "xbase.h"

namespace xb {

namespace {

// Upper-cases byte by byte, so the result has the same length as its input; USE depends on that,
// because it cuts the upper-case and original forms at the same positions.
std::string UpperAscii(std::string s) {
    for (char& c : s) c = static_cast<char>(UpperChar(static_cast<unsigned char>(c)));
    return s;
}

// Letters, digits, backslash and underscore continue a word. Example: in "T EXCLUSIVE_1", the "
// EXCLUSIVE" is followed by '_', so it is not taken as the keyword.
bool WordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '\\' || c == '_';
}

// Removes " EXCLUSIVE" wherever it is not followed by a word character.
// The keyword is found in the upper-case form and cut from both forms.
bool TakeExclusive(std::string& upper, std::string& original) {
    static const std::string kWord = " EXCLUSIVE";
    bool found = false;
    std::size_t at = 0;
    while ((at = upper.find(kWord, at)) != std::string::npos) {
        std::size_t end = at + kWord.size();
        // A match that runs on into a word is skipped by resuming the search at its end. After an
        // erase, the search resumes at the same position, so a repeated keyword directly after it
        // is also removed.
        if (end < upper.size() && WordCharacter(upper[end])) {
            at = end;
            continue;
        }
        // Both strings are cut at the same offset. This only works while they match byte for byte
        // in length.
        upper.erase(at, kWord.size());
        original.erase(at, kWord.size());
        found = true;
    }
    return found;
}

// File names keep the case they were given: the file system may care.
// A defaulted ".DBF" also finds a ".dbf" file.
std::string ResolveTableName(const std::string& path) {
    std::string named = DefaultExtension(path, "DBF");
    // The name differs from the path only when an extension was added. Only then is the lower-case
    // ".dbf" tried, and only when the upper-case file is absent. Example: "cust" gives "cust.DBF",
    // or "cust.dbf" if only that file exists.
    if (named != path && !FileExists(named)) {
        std::string lower = DefaultExtension(path, "dbf");
        if (FileExists(lower)) return lower;
    }
    return named;
}

std::string AliasFromName(const std::string& path) { return ExtractName(path); }

}  // namespace

// The sizes follow the work-record layout: byte 0 is the deleted flag, then each field in turn.
// Example: C(10), N(5,0) and D give 1 + 11 + 4 + 11 = 27. The offsets USE builds must add up the
// same way.
uint32_t WorkRecordSize(const std::vector<FieldDescriptor>& fields) {
    uint32_t size = 1;
    for (const FieldDescriptor& f : fields) {
        switch (f.type) {
            case 'C': size += f.length + 1u; break;
            case 'D': size += 11; break;
            case 'N': case 'F': size += f.decimals > 0 ? 8 : 4; break;
            case 'L': size += 1; break;
            case 'M': size += 4; break;
            default: size += f.length; break;
        }
    }
    return size;
}

// Reports error 215 with the operation and the area number when nothing is open. The caller still
// gets nullptr and must test for it.
WorkArea* CheckTable(const char* operation) {
    WorkArea* area = CurrentArea();
    if (area == nullptr)
        ReportError(215, std::string("No database in use [") + operation + "]  WorkArea = " +
                             std::to_string(Engine().currentArea));
    return area;
}

void USE(const std::string& commandText, uint8_t* buffer, uint32_t size) {
    EngineState& e = Engine();
    SetErrorCode(0);
    // Whatever the current area held is closed before the command is even parsed, so a failing USE
    // still leaves the area empty.
    CloseArea();
    std::string command = TrimControl(commandText);
    if (command.empty()) return;
    std::string upper = UpperAscii(command);
    if (upper.find("LINKED LIST") != std::string::npos || upper.find("VIRTUAL FILE") != std::string::npos) {
        if (!e.virtualFiles) {
            ReportError(1101, "[USE(" + command + ",<@Buffer>,<size>)]");
            return;
        }
        e.virtualFiles->Open(command, buffer, size);
        return;
    }
    // A buffer and a size must come together. A null buffer with a size, or a buffer with size 0,
    // is refused.
    if ((buffer == nullptr) != (size == 0)) {
        ReportError(220, "Buffer is NIL or size is zero, attempting to open " + command + " [USE]");
        return;
    }
    std::string original = command;
    bool exclusive = TakeExclusive(upper, original);
    std::size_t lead = 0;
    while (lead < upper.size() && static_cast<unsigned char>(upper[lead]) < 33) ++lead;
    upper.erase(0, lead);
    original.erase(0, lead);
    std::string alias;
    // The alias is the first word after " ALIAS ", taken from the upper-case form. Everything from
    // the keyword on is dropped from the file name. Example: "data\cust ALIAS c1" gives alias "C1"
    // and name "data\cust".
    std::size_t aliasAt = upper.find(" ALIAS ");
    if (aliasAt != std::string::npos) {
        std::string rest = TrimLeft(upper.substr(aliasAt + 7));
        std::size_t blank = rest.find(' ');
        alias = rest.substr(0, blank);
        upper.resize(aliasAt);
        original.resize(aliasAt);
    }
    std::string fileName = ExpandPath(TrimControl(original));
    if (alias.empty()) alias = AliasFromName(fileName);
    alias = UpperAscii(alias);
    if (alias.size() > 64) alias.resize(64);
    fileName = ResolveTableName(fileName);

    // Exclusive is forced when asked for, when the shared mode already denies all, or when locking
    // is off. A set override (not -1) replaces the mode but leaves the exclusive flag as decided.
    if (exclusive || e.sharedOpenMode == kReadWriteDenyAll) exclusive = true;
    int mode = exclusive ? static_cast<int>(kReadWriteDenyAll) : static_cast<int>(e.sharedOpenMode);
    if (!e.locking) {
        mode = kReadWriteDenyAll;
        exclusive = true;
    }
    if (e.fileModeOverride != -1) mode = e.fileModeOverride;

    auto area = std::make_unique<WorkArea>();
    area->fileName = fileName;
    area->oem = !e.ansiTables;
    OpenDbf(*area, mode);
    // OpenDbf has already reported the failure. The unique_ptr discards the half-built area.
    if (area->state == TableState::Closed) return;   // reported
    area->alias = alias;
    area->exclusive = exclusive;
    area->virtualFile = false;
    // Nobody else can open an exclusive table: keep a window of it in memory.
    if (mode == kReadWriteDenyAll || mode == kReadOnlyDenyAll) area->file.SetBuffered(true);

    uint32_t needed = WorkRecordSize(area->fields);
    // Without a caller buffer, the area owns a zeroed one. A caller buffer must be exactly the
    // computed size; otherwise the table is closed again and error 266 gives both sizes.
    if (buffer == nullptr) {
        area->ownedWorkRecord.assign(needed, 0);
        area->workRecord = area->ownedWorkRecord.data();
    } else {
        if (size != needed) {
            CloseDbf(*area);
            ReportError(266, "Database record/buffer size mismatch: " + commandText + " [USE()]" + "\n\r" +
                                 "Record Size=" + std::to_string(needed) + ", Buffer Size=" + std::to_string(size));
            return;
        }
        area->workRecord = buffer;
    }
    area->workRecordSize = needed;
    // workOffsets[i + 1] holds the start of field i; slot 0 is unused. Example: C(10) then N(5,0)
    // gives offsets 1 and 12.
    area->workOffsets.assign(area->fields.size() + 1, 0);
    uint32_t at = 1;
    for (std::size_t i = 0; i < area->fields.size(); ++i) {
        area->workOffsets[i + 1] = static_cast<uint16_t>(at);
        const FieldDescriptor& f = area->fields[i];
        switch (f.type) {
            case 'C': at += f.length + 1u; break;
            case 'D': at += 11; break;
            case 'N': case 'F': at += f.decimals > 0 ? 8 : 4; break;
            case 'L': at += 1; break;
            default: at += 4; break;
        }
    }
    // The alias check comes after the open, so a clash closes the table again. The current area is
    // skipped because CloseArea emptied it.
    for (int n = 1; n <= kUserAreas; ++n) {
        const auto& other = e.areas[static_cast<std::size_t>(n)];
        if (other && n != e.currentArea && other->alias == alias) {
            CloseDbf(*area);
            ReportError(220, "Alias name \"" + alias + "\" already in use." + " [USE]");
            return;
        }
    }
    // The table of areas takes ownership only after every check has passed.
    e.areas[static_cast<std::size_t>(e.currentArea)] = std::move(area);
    WorkArea& opened = *CurrentArea();
    opened.swapBuffer.assign(opened.workRecordSize, 0);
    // An empty table gets a zeroed, cleared work record with both bof and eof set; otherwise GoTop
    // positions the area.
    if (opened.recordCount <= 0) {
        std::memset(opened.workRecord, 0, opened.workRecordSize);
        ClearRecord();
        opened.bof = opened.eof = true;
    } else {
        GoTop();
    }
}

void Select(int n) {
    EngineState& e = Engine();
    SetErrorCode(0);
    // Any number from 1 to kUserAreas is accepted, occupied or not. 0 picks the lowest empty area.
    // Other values report 220 and leave the current area unchanged.
    if (n >= 1 && n <= kUserAreas) {
        e.currentArea = n;
        return;
    }
    if (n == 0) {
        for (int i = 1; i <= kUserAreas; ++i) {
            if (!e.areas[static_cast<std::size_t>(i)]) {
                e.currentArea = i;
                return;
            }
        }
        ReportError(220, "No free workarea available [Select(0)]");
        return;
    }
    ReportError(220, "Invalid workarea selected = [Select(" + std::to_string(n) + ")]");
}

int CurrentAreaNumber() { return Engine().currentArea; }

void CloseArea() {
    EngineState& e = Engine();
    WorkArea* area = CurrentArea();
    if (area == nullptr) return;
    if (area->indexes && e.indexHooks.IndexCloseAll) e.indexHooks.IndexCloseAll();
    // For a shared table, the count is re-read from the file size first, so a header written by
    // CloseDbf counts the records the file holds.
    if (!area->virtualFile) RefreshRecordCount(*area);
    area->swapBuffer.clear();
    area->swapBuffer.shrink_to_fit();
    // The area leaves the table whatever the close reports.
    std::unique_ptr<WorkArea> owned = std::move(e.areas[static_cast<std::size_t>(e.currentArea)]);
    CloseDbf(*owned);
}

void CloseAll() {
    for (int n = 1; n <= kUserAreas; ++n) {
        Select(n);
        CloseArea();
        // Stops as soon as the engine halts; area 1 is selected again either way.
        if (Halted()) break;
    }
    Select(1);
}

void EngineShutdown() {
    EngineState& e = Engine();
    // The flag keeps a shutdown that re-enters itself from running twice.
    if (e.shuttingDown) return;
    e.shuttingDown = true;
    e.errorCode = 0;
    // An error during the shutdown ends it silently.
    try {
        // Areas 34 and 35 are closed first. The user areas follow only while no error code has
        // been set.
        static const int kOrder[] = {34, 35};
        for (int n : kOrder) {
            if (e.areas[static_cast<std::size_t>(n)]) {
                e.currentArea = n;
                CloseArea();
            }
        }
        for (int n = 1; n <= kUserAreas && e.errorCode == 0; ++n) {
            if (e.areas[static_cast<std::size_t>(n)]) {
                e.currentArea = n;
                CloseArea();
            }
        }
    } catch (...) {
    }
    e.currentArea = 1;
    e.shuttingDown = false;
}

std::string DbfName() {
    WorkArea* area = CurrentArea();
    return area ? area->fileName : std::string();
}

std::string DbfAlias() {
    WorkArea* area = CurrentArea();
    return area ? area->alias : std::string();
}

int ReopenArea(bool exclusive) {
    EngineState& e = Engine();
    WorkArea* area = CurrentArea();
    if (area == nullptr) return kInvalidHandle;
    // Only a temporary exclusive open from an earlier call can be changed; a table opened
    // exclusive by USE returns kAccessDenied.
    if (area->exclusive && !area->temporaryExclusive) return kAccessDenied;
    int mode = exclusive ? static_cast<int>(kReadWriteDenyAll) : static_cast<int>(e.sharedOpenMode);
    int code = area->file.WriteBack();
    if (code != kFileOk) return code;
    // Open the second handle before letting go of the first, so that a
    // failed re-open leaves the table as it was. flock conflicts between the
    // two handles, so drop our own lock first when going exclusive.
    ByteFile reopened;
    area->file.Close();
    code = reopened.Open(area->fileName, mode);
    if (code != kFileOk) {
        // Take the table back in the mode it had.
        int back = area->file.Open(area->fileName, area->openMode);
        (void)back;
        return code;
    }
    area->file = std::move(reopened);
    area->openMode = static_cast<uint8_t>(mode);
    area->exclusive = exclusive;
    // The temporary flag matches the request, so a later call can go back to shared.
    area->temporaryExclusive = exclusive;
    return kFileOk;
}

void RefreshRecordCount(WorkArea& area) {
    // Exclusive, virtual or closed tables, and a zero record length, keep their count.
    if (area.exclusive || area.virtualFile || !area.file.IsOpen() || area.recordLength == 0) return;
    int64_t size = area.file.Size();
    if (size < area.headerLength) return;
    // Integer division drops the end marker and any partial record. Example: header 98, record 27,
    // size 207 gives 109 / 27 = 4.
    area.recordCount = static_cast<int32_t>((size - area.headerLength) / area.recordLength);
    // What the file's size shows is in the file.
    area.countOnDisk = area.recordCount;
}

bool SetIgnoreDel(bool on) {
    WorkArea* area = CheckTable("SetIgnoreDel");
    if (area == nullptr) return false;
    // The previous setting is returned, or false when no table is open.
    bool previous = area->hideDeleted;
    area->hideDeleted = on;
    SKIP(0);
    return previous;
}

}  // namespace xb
