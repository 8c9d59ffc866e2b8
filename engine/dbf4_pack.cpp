// Pack and zap need the table to themselves: a shared table is re-opened
// exclusively for their duration.
//
// Neither may leave a table that lost a saved record, whenever the process
// is killed, a write fails or the power goes. Pack writes the kept records
// into a new file beside the table, syncs it, renames it over the table and
// syncs the folder, so the folder names the old table or the new one, each
// whole. Zap first puts a header that counts no records on the disk and
// only then cuts the records off: until the cut, the file still holds every
// record, and a table whose file holds more records than its header counts
// opens with all of them.
#include <algorithm>
#include <cstring>

#include "dbf4.h"
#include "durable_files.h"
#include "engine_guards.h"
#include "system_calls.h"
#include "xbase.h"

namespace xb {

namespace {

bool IndexActiveNow() {
    const IndexHooks& h = Engine().indexHooks;
    return h.IndexActive != nullptr && h.IndexActive();
}

// A shared table taken exclusively for one command: given back to shared
// use when the command ends, on every path. A failure to give it back is
// reported by Release; when an error is already on its way up (exception
// mode), the table is given back quietly.
class ExclusiveForCommand {
public:
    explicit ExclusiveForCommand(const char* operation) : operation_(operation) {}
    ~ExclusiveForCommand() {
        if (taken_) ReopenArea(false);
    }
    ExclusiveForCommand(const ExclusiveForCommand&) = delete;
    ExclusiveForCommand& operator=(const ExclusiveForCommand&) = delete;

    // False when the table could not be had exclusively.
    bool Take(WorkArea& area) {
        if (area.exclusive) return true;
        if (ReopenArea(true) != kFileOk) return false;
        taken_ = true;
        return true;
    }
    void Release() {
        if (!taken_) return;
        taken_ = false;
        WorkArea* area = CurrentArea();
        const int code = ReopenArea(false);
        if (code != kFileOk && area != nullptr)
            ReportError(code, "Cannot re-open database sharable. " + area->fileName + " [" + operation_ + "]");
    }

private:
    const char* operation_;
    bool taken_ = false;
};

// Truncates the file at `at` and writes the end marker there; a failure is
// recorded (not acted on) with its code.
void TruncateWithMarker(WorkArea& area, uint64_t at, const char* what) {
    static const uint8_t kMarker = 0x1A;
    const ErrorTrapGuard noTrap(false);
    int code = area.file.Truncate(at);
    if (code == kFileOk) code = area.file.WriteAt(at, &kMarker, 1);
    if (code != kFileOk) ReportError(code, std::string(what) + area.fileName);
}

// Reads the stored records in blocks, as they are on disk.
bool ForEachStoredBlock(WorkArea& area, const std::function<bool(const uint8_t*, int32_t)>& visit) {
    const std::size_t length = area.recordLength;
    const int32_t perBlock = static_cast<int32_t>(std::max<std::size_t>(1, (240u << 10) / length));
    std::vector<uint8_t> block(static_cast<std::size_t>(perBlock) * length);
    for (int32_t first = 1; first <= area.recordCount; first += perBlock) {
        const int32_t count = std::min(perBlock, area.recordCount - first + 1);
        const std::size_t bytes = static_cast<std::size_t>(count) * length;
        const uint64_t at = area.headerLength + static_cast<uint64_t>(first - 1) * length;
        const long got = area.file.ReadAt(at, block.data(), bytes);
        if (got < static_cast<long>(bytes)) {
            ReportError(got < 0 ? kDiskReadError : 213, "File:  " + area.fileName + "  [GetDbfRecord]");
            return false;
        }
        if (!visit(block.data(), count)) return false;
    }
    return true;
}

// Writes the packed table into `packed` (a new file beside the table): the
// table's header bytes as they are (every byte the file had, language
// byte and reserved bytes included) with the new count and today's date,
// the kept records in their order, the end marker; then syncs it. False
// (with the error recorded, not acted on) on a failure.
bool WritePacked(WorkArea& area, ByteFile& packed, int32_t kept) {
    const ErrorTrapGuard noTrap(false);
    const std::string failure = "Error packing " + area.fileName;
    std::vector<uint8_t> header(area.headerLength);
    if (area.file.ReadAt(0, header.data(), header.size()) != static_cast<long>(header.size())) {
        ReportError(kDiskReadError, failure);
        return false;
    }
    StampProlog(area, kept, header.data());
    int code = packed.WriteAt(0, header.data(), header.size());
    uint64_t at = header.size();
    std::vector<uint8_t> out;
    const std::size_t length = area.recordLength;
    const bool read = code == kFileOk && ForEachStoredBlock(area, [&](const uint8_t* records, int32_t count) {
        out.clear();
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t* record = records + static_cast<std::size_t>(i) * length;
            if (record[0] != '*') out.insert(out.end(), record, record + length);
        }
        code = packed.WriteAt(at, out.data(), out.size());
        at += out.size();
        return code == kFileOk;
    });
    if (!read && code == kFileOk) return false;   // the read failure is recorded
    static const uint8_t kMarker = 0x1A;
    if (code == kFileOk) code = packed.WriteAt(at, &kMarker, 1);
    if (code == kFileOk) code = packed.Flush();
    if (code != kFileOk) {
        ReportError(code, failure);
        return false;
    }
    return true;
}

// Counts the records that stay; false after a failed read (recorded).
bool CountKept(WorkArea& area, int32_t* kept) {
    const ErrorTrapGuard noTrap(false);
    *kept = 0;
    return ForEachStoredBlock(area, [&](const uint8_t* records, int32_t count) {
        for (int32_t i = 0; i < count; ++i)
            if (records[static_cast<std::size_t>(i) * area.recordLength] != '*') ++*kept;
        return true;
    });
}

// Stands on record 1 after a pack (or at BOF and EOF when nothing is left).
void StandOnFirst(WorkArea& area) {
    if (area.recordCount == 0) {
        ClearRecord();
        area.bof = area.eof = true;
        area.recordNumber = 0;
    } else {
        GetDbfRecord(area, 1);
        DecodeRecord(area);
        area.recordNumber = 1;
        area.bof = area.eof = false;
    }
}

}  // namespace

bool Zap() {
    SetErrorCode(0);
    WorkArea* area = CheckTable("Zap");
    if (area == nullptr) return false;
    ExclusiveForCommand exclusive("Zap");
    if (!exclusive.Take(*area)) {
        exclusive.Release();
        return false;
    }
    bool result = false;
    if (area->virtualFile) {
        if (Engine().virtualFiles) Engine().virtualFiles->Empty(*area);
        result = ErrorCode() == 0;
    } else {
        // The header that counts no record on the disk first; then the cut.
        const int32_t before = area->recordCount;
        area->recordCount = 0;
        area->state = TableState::Appended;
        {
            const ErrorTrapGuard noTrap(false);
            WriteDbfHeader(*area);
            if (ErrorCode() == 0) {
                const int code = area->file.Flush();
                if (code != kFileOk) ReportError(code, "Error zapping " + area->fileName);
            }
        }
        if (ErrorCode() == 0) TruncateWithMarker(*area, area->headerLength, "Error zapping ");
        if (ErrorCode() != 0) {
            // The records still in the file stay counted (the next header
            // says so again).
            const int64_t size = area->file.Size();
            const int64_t left = size > area->headerLength ? (size - area->headerLength) / area->recordLength : 0;
            area->recordCount = area->countOnDisk = static_cast<int32_t>(std::min<int64_t>(before, left));
            area->state = TableState::Appended;
            ReportError(ErrorCode(), LastMessage());
        } else {
            area->recordCount = 0;
            FlushDbf(*area);
            ClearRecord();
            area->recordNumber = 0;
            area->bof = area->eof = true;
            if (area->memo)
                ReportError(220, "Memo files are not supported [ZAP " + area->fileName + "]");
            if (IndexActiveNow() && Engine().indexHooks.Reindex) Engine().indexHooks.Reindex();
            result = ErrorCode() == 0;
        }
    }
    exclusive.Release();
    return result;
}

bool Pack() {
    SetErrorCode(0);
    EngineState& e = Engine();
    WorkArea* area = CheckTable("Pack");
    if (area == nullptr) return false;
    if (area->recordCount <= 0) return true;
    ExclusiveForCommand exclusive("Pack");
    if (!exclusive.Take(*area)) return false;
    if (area->virtualFile) {
        if (e.virtualFiles) e.virtualFiles->Pack(*area);
        exclusive.Release();
        return true;
    }
    // Leftovers of a pack that was killed or failed in its cleanup.
    RemoveStaleTemporaries(area->fileName);
    int32_t kept = 0;
    if (!CountKept(*area, &kept)) {
        ReportError(ErrorCode(), LastMessage());
        exclusive.Release();
        return false;
    }
    if (kept == area->recordCount) {
        // Nothing to erase: only the header and the end marker are written.
        area->state = TableState::Appended;
        FlushDbf(*area);
    } else {
        // Anything this handle still holds goes to the old file first: it
        // must not be written after the new one has taken its name. A table
        // opened read-only is not rewritten under another name either.
        ByteFile packed;
        const int mode = area->file.Mode();
        int code = mode == kReadOnlyDenyAll || mode == kReadOnlyDenyNone ? kAccessDenied : area->file.WriteBack();
        if (code == kFileOk) code = packed.CreateBeside(area->fileName);
        if (code != kFileOk) {
            ReportError(code, "Error packing " + area->fileName);
            exclusive.Release();
            return false;
        }
        if (!WritePacked(*area, packed, kept)) {
            const std::string temporary = packed.Path();
            packed.Close();
            Sys().unlink(temporary.c_str());
            ReportError(ErrorCode(), LastMessage());
            exclusive.Release();
            return false;
        }
        const std::string temporary = packed.Path();
        code = packed.RenameTo(area->fileName);
        if (packed.Path() == temporary) {
            // Not renamed: the old table stands as it was.
            packed.Close();
            Sys().unlink(temporary.c_str());
            ReportError(code, "Error packing " + area->fileName);
            exclusive.Release();
            return false;
        }
        // The new file is the table now (a failed folder sync is reported
        // below, once the area holds it).
        packed.SetBuffered(area->file.Buffered());
        area->file = std::move(packed);
        area->recordCount = area->countOnDisk = kept;
        area->state = TableState::Open;
        uint8_t prolog[32];
        if (area->file.ReadAt(0, prolog, sizeof prolog) == static_cast<long>(sizeof prolog))
            std::memcpy(area->headerImage.data(), prolog, sizeof prolog);
        if (code != kFileOk) {
            StandOnFirst(*area);
            ReportError(code, "Error packing " + area->fileName);
            exclusive.Release();
            return false;
        }
    }
    if (ErrorCode() != 0) {
        exclusive.Release();
        return false;
    }
    StandOnFirst(*area);
    if (IndexActiveNow() && e.indexHooks.Reindex) {
        const SwitchGuard<bool> packing(e.packInProgress, true);
        e.indexHooks.Reindex();
    }
    exclusive.Release();
    return ErrorCode() == 0;
}

std::string LUpdate() {
    WorkArea* area = CheckTable("LUpdate");
    if (area == nullptr) return std::string();
    const std::string& stamp = area->lastUpdate;
    if (stamp.size() < 8) return std::string();
    const HelperSettings& s = Engine().settings;
    std::string year = s.century ? stamp.substr(0, 4) : stamp.substr(2, 2);
    std::string month = stamp.substr(4, 2);
    std::string day = stamp.substr(6, 2);
    std::string text;
    if (s.dateFormat == 0)
        text = month + "/" + day + "/" + year;
    else if (s.dateFormat == 1)
        text = year + "." + month + "." + day;
    else {
        const char* sep = s.dateFormat == 3 ? "-" : (s.dateFormat >= 4 ? "." : "/");
        text = day + sep + month + sep + year;
    }
    if (text.size() > 10) text.resize(10);
    return text;
}

}  // namespace xb
