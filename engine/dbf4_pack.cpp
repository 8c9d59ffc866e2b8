// Pack and zap work in place on the open table file, and need it to
// themselves: a shared table is re-opened exclusively for their duration.
#include <cstring>

#include "dbf4.h"
#include "xbase.h"

namespace xb {

namespace {

bool IndexActiveNow() {
    const IndexHooks& h = Engine().indexHooks;
    return h.IndexActive != nullptr && h.IndexActive();
}

// Gives a temporarily exclusive table back to shared use.
void ReopenShared(bool reopened, const char* operation) {
    if (!reopened) return;
    WorkArea* area = CurrentArea();
    int code = ReopenArea(false);
    if (code != kFileOk && area != nullptr)
        ReportError(code, "Cannot re-open database sharable. " + area->fileName + " [" + operation + "]");
}

void TruncateWithMarker(WorkArea& area, uint64_t at, const char* what) {
    static const uint8_t kMarker = 0x1A;
    int code = area.file.Truncate(at);
    if (code == kFileOk) code = area.file.WriteAt(at, &kMarker, 1);
    if (code != kFileOk) ReportError(code, std::string(what) + area.fileName);
}

}  // namespace

bool Zap() {
    SetErrorCode(0);
    WorkArea* area = CheckTable("Zap");
    if (area == nullptr) return false;
    bool reopened = false;
    bool result = false;
    if (!area->exclusive) {
        if (ReopenArea(true) != kFileOk) {
            ReopenShared(false, "Zap");
            return false;
        }
        reopened = true;
    }
    if (area->virtualFile) {
        if (Engine().virtualFiles) Engine().virtualFiles->Empty(*area);
        result = ErrorCode() == 0;
    } else {
        bool trap = SetErrorTrap(false);
        TruncateWithMarker(*area, area->headerLength, "Error zapping ");
        SetErrorTrap(trap);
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
    ReopenShared(reopened, "Zap");
    return result;
}

bool Pack() {
    SetErrorCode(0);
    EngineState& e = Engine();
    WorkArea* area = CheckTable("Pack");
    if (area == nullptr) return false;
    if (area->recordCount <= 0) return true;
    bool reopened = false;
    if (!area->exclusive) {
        if (ReopenArea(true) != kFileOk) return false;
        reopened = true;
    }
    if (area->virtualFile) {
        if (e.virtualFiles) e.virtualFiles->Pack(*area);
        return true;
    }
    const bool writeThrough = e.writeThrough;
    e.writeThrough = false;
    int32_t kept = 0;
    int32_t hole = 0;
    const int32_t count = area->recordCount;
    for (int32_t i = 1; i <= count; ++i) {
        SetErrorCode(0);
        bool trap = SetErrorTrap(false);
        GetDbfRecord(*area, i);
        SetErrorTrap(trap);
        if (ErrorCode() != 0) {
            e.writeThrough = writeThrough;
            ReportError(ErrorCode(), LastMessage());
            ReopenShared(reopened, "Pack");
            return false;
        }
        if (area->rawRecord[0] != '*') {
            ++kept;
            if (hole != 0) {
                PutDbfRecord(*area, hole);
                if (ErrorCode() != 0) {
                    e.writeThrough = writeThrough;
                    ReopenShared(reopened, "Pack");
                    return false;
                }
                ++hole;
            }
        } else if (hole == 0) {
            hole = i;
        }
    }
    area->state = TableState::Appended;
    e.writeThrough = writeThrough;
    bool trap = SetErrorTrap(false);
    TruncateWithMarker(*area, static_cast<uint64_t>(area->headerLength) + static_cast<uint64_t>(kept) * area->recordLength,
                       "Error packing ");
    SetErrorTrap(trap);
    if (ErrorCode() != 0) {
        ReportError(ErrorCode(), LastMessage());
        ReopenShared(reopened, "Pack");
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
        e.packInProgress = true;
        e.indexHooks.Reindex();
        e.packInProgress = false;
    }
    ReopenShared(reopened, "Pack");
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
