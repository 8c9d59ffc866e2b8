// Pack and zap work in place on the open table file, and need it to
// themselves: a shared table is re-opened exclusively for their duration.
#include <cstring>

#include "dbf4.h"
#include "engine_guards.h"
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

// Moves the kept records over the deleted ones, in record-number order;
// false (with the error recorded, not acted on) when a read or write failed.
bool Compact(WorkArea& area, int32_t* kept) {
    const ErrorTrapGuard noTrap(false);
    int32_t hole = 0;
    const int32_t count = area.recordCount;
    for (int32_t i = 1; i <= count; ++i) {
        SetErrorCode(0);
        GetDbfRecord(area, i);
        if (ErrorCode() != 0) return false;
        if (area.rawRecord[0] != '*') {
            ++*kept;
            if (hole != 0) {
                PutDbfRecord(area, hole);
                if (ErrorCode() != 0) return false;
                ++hole;
            }
        } else if (hole == 0) {
            hole = i;
        }
    }
    return true;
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
        TruncateWithMarker(*area, area->headerLength, "Error zapping ");
        area->state = TableState::Appended;
        if (ErrorCode() != 0) {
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
    int32_t kept = 0;
    bool compacted = false;
    {
        const SwitchGuard<bool> noWriteThrough(e.writeThrough, false);
        compacted = Compact(*area, &kept);
    }
    if (!compacted) {
        ReportError(ErrorCode(), LastMessage());
        exclusive.Release();
        return false;
    }
    area->state = TableState::Appended;
    TruncateWithMarker(*area, static_cast<uint64_t>(area->headerLength) + static_cast<uint64_t>(kept) * area->recordLength,
                       "Error packing ");
    if (ErrorCode() != 0) {
        ReportError(ErrorCode(), LastMessage());
        exclusive.Release();
        return false;
    }
    area->recordCount = kept;
    FlushDbf(*area);
    if (kept == 0) {
        ClearRecord();
        area->bof = area->eof = true;
        area->recordNumber = 0;
    } else {
        GetDbfRecord(*area, 1);
        DecodeRecord(*area);
        area->recordNumber = 1;
        area->bof = area->eof = false;
    }
    if (IndexActiveNow() && e.indexHooks.Reindex) {
        const SwitchGuard<bool> packing(e.packInProgress, true);
        e.indexHooks.Reindex();
    }
    exclusive.Release();
    return true;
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
