// Record commands and cursor moves on the current work area. With a
// controlling index the moves follow key order through the index hooks;
// without one they go by record number.
#include <cstring>

#include "dbf4.h"
#include "engine_guards.h"
#include "xbase.h"

namespace xb {

namespace {

const IndexHooks& Hooks() { return Engine().indexHooks; }

// Key order applies only when the IndexActive hook exists and reports an active index; a missing
// hook means record-number order.
bool Indexed() {
    const IndexHooks& h = Hooks();
    return h.IndexActive != nullptr && h.IndexActive();
}

// Opens (begin true) or closes the read bracket around index walks, and does nothing when
// unindexed or when the hook is absent. Callers pair every open with a close on each exit path.
void ReadSemaphore(bool indexed, bool begin) {
    if (indexed && Hooks().SetReadSemaphoreProc) Hooks().SetReadSemaphoreProc(begin);
}

// Works like ReadSemaphore, but for the lock bracket that the writing commands (Append, Replace,
// via the indexed path) hold.
void LockSemaphore(bool indexed, bool begin) {
    if (indexed && Hooks().SetLockSemaphoreProc) Hooks().SetLockSemaphoreProc(begin);
}

// Index hooks are optional and may be null; this skips a missing one.
void Call(void (*hook)()) {
    if (hook) hook();
}

// Reads record n and decodes it; false on failure (reported).
bool ReadRecord(WorkArea& area, int32_t n) {
    // The code is cleared first so that a failure inside GetDbfRecord shows as a nonzero code
    // afterwards; decoding only follows a good read.
    SetErrorCode(0);
    GetDbfRecord(area, n);
    if (ErrorCode() != 0) return false;
    DecodeRecord(area);
    return true;
}

// While conditions are set by commands this engine does not have; without
// one the condition always holds.
bool WhileHolds(const WorkArea&) { return true; }

// Where an empty or fully hidden table stands, and where a forward move
// past the last record lands.
void GoPhantom(WorkArea& area, bool bothFlags) {
    // The phantom number is one past the count: with 10 records it is 11, which dEOF and SKIP read
    // as end of file.
    area.recordNumber = area.recordCount + 1;
    area.eof = true;
    if (bothFlags) area.bof = true;
    // The record buffer is blanked so no stale field data shows at the phantom position.
    ClearRecord();
}

// The index's flags follow the area's at the phantom position.
void IndexToPhantom(bool bothFlags) {
    // SyncIndex runs first so the index stands at the area's position before its flags are set;
    // BOF is set only when both flags are wanted.
    Call(Hooks().SyncIndex);
    if (bothFlags) Call(Hooks().IndexSetBof);
    Call(Hooks().IndexSetEof);
}

// The same for a move that has not opened the read bracket itself.
void IndexToPhantomBracketed(bool bothFlags) {
    // GO reaches its phantom cases before opening any read bracket, so this opens and closes one
    // of its own.
    ReadSemaphore(true, true);
    IndexToPhantom(bothFlags);
    ReadSemaphore(true, false);
}

// A walking hook that gives no record number failed; its error was set
// without being acted on. The walk ends where it cannot stand still: past
// the end for forward moves (the phantom position), at the start for
// backward ones; then the error is acted on.
void EndWalk(WorkArea& area, bool forward, bool bothFlags) {
    // The pending error is captured before the moves below so the failure of the walk is what gets
    // reported.
    int code = ErrorCode();
    std::string message = LastMessage();
    if (code == 0) {
        // With nothing recorded by the hook, the failure is reported as code 222 naming the file.
        code = 222;
        message = "Index walk failed: " + area.fileName;
    }
    // GoTop and GoBottom pass bothFlags, so both branches run and BOF and EOF end up set at the
    // phantom position; SKIP passes false, so only the end in its direction is taken.
    if (forward || bothFlags) {
        GoPhantom(area, bothFlags);
        Call(Hooks().IndexSetEof);
    }
    if (!forward || bothFlags) {
        area.bof = true;
        Call(Hooks().IndexSetBof);
    }
    // The caller's read bracket is closed here, before reporting, so each caller simply returns
    // the result of EndWalk.
    ReadSemaphore(true, false);
    ReportError(code, message);
}

}  // namespace

bool RecordHidden(const WorkArea& area) {
    // Records are hidden only when the area hides deleted ones and a raw buffer exists; otherwise
    // every record counts as visible.
    if (!area.hideDeleted || area.rawRecord == nullptr) return false;
    if (area.virtualFile) {
        // [virtual files] A variable-length record has its flag at byte 2,
        // when its length (bytes 0-1) reaches it.
        if (area.recordLength != 0) return area.rawRecord[0] != 0;
        // With recordLength zero the record is variable-length: byte 2 is read as the flag only
        // when the length bytes are not both zero.
        return (area.rawRecord[0] | area.rawRecord[1]) != 0 && area.rawRecord[2] != 0;
    }
    // Ordinary table records mark deletion with '*' in byte 0.
    return area.rawRecord[0] == '*';
}

void ClearRecord() {
    WorkArea* area = CheckTable("ClearRecord");
    if (area == nullptr) return;
    if (area->virtualFile) {
        if (area->rawRecord == nullptr) return;
        if (area->fields.empty()) {
            std::memset(area->rawRecord, 0, area->recordLength);
            return;
        }
        uint8_t* work = area->rawRecord;
        // Byte 0 is the deletion flag and is cleared; fields follow from byte 1 in descriptor
        // order.
        work[0] = 0;
        uint32_t at = 1;
        for (const FieldDescriptor& f : area->fields) {
            uint32_t size = 0;
            switch (f.type) {
                case 'C':
                    // A character field takes a length byte plus that many spaces, so a 10-wide
                    // field uses 11 bytes.
                    size = f.length + 1u;
                    // Each write is checked against recordLength so nothing is written past the
                    // buffer, while at still advances by the full size.
                    if (at + size <= area->recordLength) {
                        work[at] = f.length;
                        std::memset(work + at + 1, ' ', f.length);
                    }
                    break;
                case 'D': {
                    // A date field reserves 11 bytes: a length byte, then the blank date text from
                    // BlankDate.
                    size = 11;
                    std::string blank = BlankDate();
                    if (at + size <= area->recordLength) {
                        work[at] = static_cast<uint8_t>(blank.size());
                        std::memcpy(work + at + 1, blank.data(), blank.size());
                    }
                    break;
                }
                // Numbers take 8 bytes with decimals and 4 without, logicals 1, and other types 4;
                // all of these are zero-filled below.
                case 'N': case 'F': size = f.decimals > 0 ? 8 : 4; break;
                case 'L': size = 1; break;
                default: size = 4; break;
            }
            if (f.type != 'C' && f.type != 'D' && at + size <= area->recordLength)
                std::memset(work + at, 0, size);
            at += size;
        }
        return;
    }
    if (area->rawRecord == nullptr) return;
    // A space-filled record also clears the '*' deletion byte; decoding then brings the field
    // values in line with the blank buffer.
    std::memset(area->rawRecord, ' ', area->recordLength);
    DecodeRecord(*area);
}

bool dEOF() {
    WorkArea* area = CurrentArea();
    if (area == nullptr) return true;
    // The count is refreshed first so newly appended records count; any position past the count
    // sets eof. With an IndexEof hook on an active index, the index's answer is returned instead
    // of the area flag.
    RefreshRecordCount(*area);
    if (area->recordNumber > area->recordCount) area->eof = true;
    if (Indexed() && Hooks().IndexEof) return Hooks().IndexEof();
    return area->eof;
}

bool dBOF() {
    WorkArea* area = CurrentArea();
    if (area == nullptr) return true;
    // As in dEOF, an active index with an IndexBof hook decides BOF.
    if (Indexed() && Hooks().IndexBof) return Hooks().IndexBof();
    return area->bof;
}

void GoTop() {
    SetErrorCode(0);
    WorkArea* area = CheckTable("GoTop");
    // An empty table leaves the position and flags untouched, with no error.
    if (area == nullptr || area->recordCount <= 0) return;
    const bool indexed = Indexed();
    int32_t n = 1;
    if (indexed) {
        ReadSemaphore(true, true);
        // The first key gives the record; a result below 1 is a failed walk, and count+1 means the
        // index has no key to stand on.
        n = Hooks().FindFirstRec();
        if (n < 1) return EndWalk(*area, true, true);
        if (n == area->recordCount + 1) {
            GoPhantom(*area, true);
            ReadSemaphore(true, false);
            return;
        }
    }
    if (!ReadRecord(*area, n)) {
        // A failed read closes the bracket only if one was opened.
        ReadSemaphore(indexed, false);
        return;
    }
    // Hidden records are stepped over until a visible one, EOF or an error stops the loop.
    while (RecordHidden(*area) && !area->eof && ErrorCode() == 0) {
        if (indexed) {
            n = Hooks().FindNextRec();
            if (n < 1) return EndWalk(*area, true, true);
            // When the index reports EOF after the step, n is forced past the count so the
            // all-hidden branch runs.
            if (Hooks().IndexEof && Hooks().IndexEof()) n = area->recordCount + 1;
        } else {
            n = n + 1;
        }
        if (n > area->recordCount) {
            // Every record is hidden: BOF and EOF both hold.
            GoPhantom(*area, true);
            if (indexed) IndexToPhantom(true);
            break;
        }
        if (!ReadRecord(*area, n)) break;
    }
    if (indexed) {
        Call(Hooks().IndexAfterMove);
        ReadSemaphore(true, false);
    }
}

void GoBottom() {
    SetErrorCode(0);
    WorkArea* area = CheckTable("GoBottom");
    if (area == nullptr) return;
    // The count is refreshed because the last record is the starting point.
    RefreshRecordCount(*area);
    int32_t n = area->recordCount;
    if (n <= 0) return;
    const bool indexed = Indexed();
    if (indexed) {
        ReadSemaphore(true, true);
        n = Hooks().FindLastRec();
        if (n < 1) return EndWalk(*area, true, true);
        if (n == area->recordCount + 1) {
            GoPhantom(*area, true);
            ReadSemaphore(true, false);
            return;
        }
    }
    if (!ReadRecord(*area, n)) {
        ReadSemaphore(indexed, false);
        return;
    }
    bool done = false;
    while (RecordHidden(*area) && !done && ErrorCode() == 0) {
        bool atStart;
        if (indexed) {
            // Backward steps through key order; an unindexed walk just counts down, so hiding
            // record 1 ends at n = 0.
            n = Hooks().FindPriorRec();
            if (n < 1) return EndWalk(*area, true, true);
            atStart = Hooks().IndexBof && Hooks().IndexBof();
        } else {
            n = n - 1;
            atStart = area->bof;
        }
        // Either way the table has no visible record at or before this point, so it is treated as
        // fully hidden.
        if (n < 1 || atStart) {
            GoPhantom(*area, true);
            if (indexed) IndexToPhantom(true);
            area->bof = area->eof = true;
            break;
        }
        if (!ReadRecord(*area, n)) break;
        // Once BOF is reported, the loop ends with the record just read as the current one.
        done = indexed ? (Hooks().IndexBof && Hooks().IndexBof()) : area->bof;
    }
    if (indexed) {
        Call(Hooks().IndexAfterMove);
        ReadSemaphore(true, false);
    }
}

void GO(int32_t n) {
    WorkArea* area = CheckTable("GO()");
    if (area == nullptr) return;
    SetErrorCode(0);
    // The count is refreshed only when n exceeds the known count, so records appended since the
    // last refresh are still reachable.
    if (n > area->recordCount) RefreshRecordCount(*area);
    // Reports code 212, for example "Invalid record number = 0 Database "x.dbf" [GO]".
    auto invalid = [&]() {
        ReportError(212, "Invalid record number = " + std::to_string(n) + " " + "Database \"" + area->fileName +
                             "\"" + " [GO]");
    };
    const bool indexed = Indexed();
    // An empty table gets both flags, a blank buffer and an index at the phantom position before
    // the error is reported.
    if (area->recordCount <= 0) {
        area->bof = area->eof = true;
        ClearRecord();
        if (indexed) IndexToPhantomBracketed(true);
        invalid();
        return;
    }
    area->bof = area->eof = false;
    // An out-of-range number lands past the end with only EOF set: GO(0) on a 5-record table
    // stands at 6.
    if (n < 1 || n > area->recordCount) {
        area->recordNumber = area->recordCount + 1;
        area->eof = true;
        // In key order too the area stands past the last key.
        if (indexed) IndexToPhantomBracketed(false);
        invalid();
        return;
    }
    // A valid number is read inside the read bracket; the index is synced and told of the move
    // only when the read succeeded.
    ReadSemaphore(indexed, true);
    bool ok = ReadRecord(*area, n);
    if (indexed && ok) {
        Call(Hooks().SyncIndex);
        Call(Hooks().IndexAfterMove);
    }
    ReadSemaphore(indexed, false);
}

void SKIP(int32_t n) {
    WorkArea* area = CheckTable("SKIP()");
    if (area == nullptr) return;
    SetErrorCode(0);
    // SKIP(0) rereads the current record, or blanks the buffer when the table is empty or at EOF.
    if (n == 0) {
        if (area->recordCount < 1 || area->eof)
            ClearRecord();
        else
            ReadRecord(*area, area->recordNumber);
        return;
    }
    // Moving forward from EOF is an error, while moving backward from EOF steps back from the
    // phantom number.
    if (area->eof && n > 0) {
        ReportError(212, "Database \"" + area->fileName + "\"" + " is past EOF." + " [SKIP]");
        return;
    }
    if (area->recordCount <= 0) {
        area->bof = area->eof = true;
        ReportError(212, "Database \"" + area->fileName + "\"" + " is empty." + " [SKIP]");
        return;
    }
    // Moving backward at BOF returns quietly, with no error.
    if (area->bof && n < 0) return;
    area->bof = area->eof = false;
    const bool indexed = Indexed();
    ReadSemaphore(indexed, true);
    int32_t moved = 0;
    bool atEnd = false;
    // lastGood starts at the phantom number, meaning no visible record has been seen yet; backward
    // steps update it before moving.
    int32_t lastGood = area->recordCount + 1;
    // The indexed walk compares each result with the previous record: getting the same record back
    // means the index could go no further.
    int32_t previous = area->recordNumber;
    bool whileOk = true;
    do {
        int32_t candidate;
        if (n < 0) {
            if (!RecordHidden(*area) && WhileHolds(*area)) lastGood = area->recordNumber;
            if (indexed) {
                candidate = Hooks().FindPriorRec();
                if (candidate < 1) return EndWalk(*area, false, false);
                if (candidate == previous) atEnd = true;
            } else if (area->recordNumber <= 1) {
                candidate = 1;
                atEnd = true;
            } else {
                candidate = area->recordNumber - 1;
            }
        } else {
            if (indexed) {
                candidate = Hooks().FindNextRec();
                if (candidate < 1) return EndWalk(*area, true, false);
                if (candidate == previous) atEnd = true;
            } else {
                // The count is refreshed on every forward step so appended records are walked too.
                RefreshRecordCount(*area);
                candidate = area->recordNumber + 1;
            }
            // Past the count, the last record is read and the end is marked: SKIP(3) from record 9
            // of 10 reads 10, then candidate 11 clamps to 10 and the walk ends.
            if (candidate > area->recordCount) {
                atEnd = true;
                candidate = area->recordCount;
            }
        }
        if (candidate < 1) candidate = 1;
        if (!ReadRecord(*area, candidate)) {
            ReadSemaphore(indexed, false);
            return;
        }
        // Only visible records count toward n, so SKIP(2) across one deleted record reads three
        // records.
        if (!RecordHidden(*area)) moved += n < 0 ? -1 : 1;
        previous = candidate;
        whileOk = WhileHolds(*area);
    } while (moved != n && !atEnd && whileOk);

    // A forward walk that hits the end goes to the phantom position; a backward one goes to the
    // first visible record through GoTop and sets BOF.
    if (atEnd) {
        if (n > 0) {
            area->recordNumber = area->recordCount + 1;
            area->eof = true;
            ClearRecord();
            if (indexed) Call(Hooks().SyncIndex);
        } else {
            // GoTop runs while SKIP's own read bracket is still open, and it opens and closes one
            // of its own.
            GoTop();
            area->bof = true;
            if (indexed) Call(Hooks().IndexSetBof);
            // If GoTop found every record hidden it left EOF set, so the buffer is blanked.
            if (area->eof) ClearRecord();
        }
    } else if (!whileOk) {
        // When the while condition stops a forward walk, EOF is set. A backward walk returns to
        // the last visible record that met the condition, or to the phantom position when none
        // did.
        if (n > 0) {
            area->eof = true;
            if (indexed) Call(Hooks().IndexSetEof);
        } else {
            if (lastGood == area->recordCount + 1) {
                area->recordNumber = area->recordCount + 1;
                area->bof = true;
                ClearRecord();
            } else {
                ReadRecord(*area, lastGood);
                area->bof = true;
            }
            if (indexed) {
                Call(Hooks().SyncIndex);
                Call(Hooks().IndexSetBof);
            }
        }
    }
    // Here the bracket closes before IndexAfterMove, the reverse of the order GoTop uses.
    if (indexed) {
        ReadSemaphore(true, false);
        Call(Hooks().IndexAfterMove);
    }
}

void Dbf4RawGo(int32_t n) {
    WorkArea* area = CheckTable("Dbf4RawGo");
    if (area == nullptr) return;
    SetErrorCode(0);
    // A number past the count lands on the phantom position with no error. A number below 1 sets
    // code 212 without reporting it. Neither the index nor the count is touched.
    if (n > area->recordCount) {
        area->recordNumber = area->recordCount + 1;
        area->eof = true;
        ClearRecord();
        return;
    }
    if (n < 1) {
        SetErrorCode(212);
        return;
    }
    {
        // The guard spans only the read; any error left in ErrorCode is then reported with this
        // command's tag appended.
        ErrorTrapGuard quiet(false);
        GetDbfRecord(*area, n);
    }
    if (ErrorCode() != 0) {
        ReportError(ErrorCode(), LastMessage() + " [Dbf4RawGo]");
        return;
    }
    DecodeRecord(*area);
}

bool GoValid(int32_t n) {
    WorkArea* area = CheckTable("GoValid");
    if (area == nullptr) return false;
    // Range is checked against RecCount() first, so a bad number returns false without GO
    // reporting error 212.
    if (n < 1 || n > RecCount()) return false;
    GO(n);
    return ErrorCode() == 0;
}

bool EnsureVisible() {
    WorkArea* area = CheckTable("EnsureVisible");
    if (area == nullptr) return false;
    // Returns false without moving when the current record is already visible. Otherwise it steps
    // forward; if that reaches EOF it goes back to the remembered record and steps backward. It
    // returns true whenever it moved.
    if (!RecordHidden(*area) && WhileHolds(*area)) return false;
    int32_t remembered = area->recordNumber;
    SKIP(1);
    if (dEOF()) {
        GoValid(remembered);
        SKIP(-1);
    }
    return true;
}

void Append() {
    SetErrorCode(0);
    WorkArea* area = CheckTable("Append");
    if (area == nullptr) return;
    // A shared table that is not virtual must be locked when engine locking is on; otherwise error
    // 5 is reported and nothing is written.
    if (!area->exclusive && !area->virtualFile && Engine().locking) {
        ReportError(5, "File must be locked to append: " + area->fileName + " [APPEND]");
        return;
    }
    // The count is refreshed so the new record goes after the actual last one, at count+1.
    RefreshRecordCount(*area);
    EncodeRecord(*area);
    const bool indexed = Indexed();
    LockSemaphore(indexed, true);
    {
        ErrorTrapGuard quiet(false);
        PutDbfRecord(*area, area->recordCount + 1);
    }
    // The code is taken before DecodeRecord so that decoding cannot hide a write failure; a new
    // key is added only after a good write.
    uint16_t code = ErrorCode();
    DecodeRecord(*area);
    if (indexed && code == 0) Call(Hooks().AppendNewKey);
    LockSemaphore(indexed, false);
    // Both flags are cleared even when the write failed; the error is reported only after the lock
    // bracket has closed.
    area->bof = area->eof = false;
    if (code != 0) ReportError(code, LastMessage());
}

void Replace() {
    SetErrorCode(0);
    WorkArea* area = CheckTable("Replace");
    if (area == nullptr) return;
    // Replace needs a current record within 1..count, and the same locking rule as Append, which
    // here reports code 1200.
    if (area->recordNumber < 1) {
        ReportError(212, "Database \"" + area->fileName + "\"" + " is empty." + " [REPLACE]");
        return;
    }
    if (area->recordNumber > area->recordCount) {
        ReportError(212, "Database \"" + area->fileName + "\"" + " is at EOF." + " [REPLACE]");
        return;
    }
    if (!area->exclusive && !area->virtualFile && Engine().locking) {
        ReportError(1200, "Record #" + std::to_string(area->recordNumber) + " in " + area->fileName + " [REPLACE]");
        return;
    }
    const bool indexed = Indexed();
    if (indexed) {
        // The swap buffer must match the work record in size, because it holds the pending edits
        // while the stored record is reread.
        if (area->swapBuffer.size() != area->workRecordSize) {
            ReportError(254, area->fileName + " " + "Swap-buffer NIL." + " [REPLACE]");
            return;
        }
        LockSemaphore(true, true);
        // The edits are saved, the stored record is reread so IndexSaveKeys sees the old keys, and
        // then the edits are copied back before encoding. A failed reread restores the edits and
        // stops.
        std::memcpy(area->swapBuffer.data(), area->workRecord, area->workRecordSize);
        if (!ReadRecord(*area, area->recordNumber)) {
            std::memcpy(area->workRecord, area->swapBuffer.data(), area->workRecordSize);
            LockSemaphore(true, false);
            return;
        }
        Call(Hooks().IndexSaveKeys);
        std::memcpy(area->workRecord, area->swapBuffer.data(), area->workRecordSize);
    }
    EncodeRecord(*area);
    {
        ErrorTrapGuard quiet(false);
        PutDbfRecord(*area, area->recordNumber);
    }
    uint16_t code = ErrorCode();
    DecodeRecord(*area);
    if (indexed) {
        // CompareKeys runs only after a good write, against the keys saved from the stored record.
        if (code == 0) Call(Hooks().CompareKeys);
        LockSemaphore(true, false);
    }
    if (code != 0) ReportError(code, LastMessage());
}

namespace {
void MarkRecord(bool deleted) {
    // The name tags every error message from either command.
    const char* name = deleted ? "DeleteRec" : "RecallRec";
    SetErrorCode(0);
    WorkArea* area = CheckTable(name);
    if (area == nullptr) return;
    // The same locking rule as Replace, with code 1200.
    if (!area->exclusive && !area->virtualFile && Engine().locking) {
        ReportError(1200, deleted ? area->fileName + " " + "Record not locked " + "[DeleteRec]"
                                  : std::string("Record not locked [RecallRec]"));
        return;
    }
    // Only recall refreshes the count first. Outside 1..count, a delete does nothing and reports
    // nothing, while a recall reports 1103.
    if (!deleted) RefreshRecordCount(*area);
    if (area->recordNumber >= 1 && area->recordNumber <= area->recordCount) {
        if (area->virtualFile) {
            // [virtual files] The manager marks the record and the buffer: a
            // variable-length record keeps its flag at byte 2 (bytes 0-1 are
            // its length) and may be too short to have one.
            if (Engine().virtualFiles)
                Engine().virtualFiles->MarkDeleted(*area, deleted);
            else
                ReportError(1101, std::string("[") + name + "]");
            return;
        }
        // Both copies of the flag are set (1/0 in the work record, '*'/' ' in the raw record), but
        // only the deletion byte is written to the file.
        area->workRecord[0] = deleted ? 1 : 0;
        area->rawRecord[0] = deleted ? '*' : ' ';
        PutDeletionByte(*area, area->recordNumber);
    } else if (!deleted) {
        ReportError(1103, area->fileName + " at EOF [RecallRec]");
    }
}
}  // namespace

void DeleteRec() { MarkRecord(true); }
void RecallRec() { MarkRecord(false); }

bool Locate(const std::string& fieldList, const std::string& value, const std::string& options) {
    WorkArea* area = CheckTable("Locate");
    if (area == nullptr) return false;
    SetErrorCode(0);
    // Options are found as substrings in any case, so "nocase exact" turns on both.
    std::string upperOptions = UpperCase(options);
    const bool noCase = upperOptions.find("NOCASE") != std::string::npos;
    const bool exact = upperOptions.find("EXACT") != std::string::npos;
    const bool contained = upperOptions.find("CONTAINED") != std::string::npos;
    // Several fields are separated by ";", and so are their values.
    std::vector<std::string> names, values;
    // Empty pieces are kept: "a;;b" gives three parts, and "" gives one empty part, which then
    // fails as a missing field name.
    auto split = [](const std::string& s) {
        std::vector<std::string> parts;
        std::size_t start = 0;
        for (;;) {
            std::size_t at = s.find(';', start);
            parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
            if (at == std::string::npos) break;
            start = at + 1;
        }
        return parts;
    };
    names = split(fieldList);
    values = split(value);
    std::vector<int> numbers;
    for (const std::string& raw : names) {
        // Names are trimmed. An empty or unknown name reports code 220, with messages shared by
        // Count and Sum.
        std::string name = AllTrim(raw);
        if (name.empty()) {
            ReportError(220, "No field name specified [Locate/Count/Sum]");
            return false;
        }
        int n = FieldNo(name);
        if (n == 0) {
            ReportError(220, "Unrecognized field name [Locate/Count/Sum(" + name + ")]");
            return false;
        }
        numbers.push_back(n);
    }
    // Values pair with fields by position, and a missing value is empty. A logical value keeps
    // only its first character, and empty means "F". CONTAINED takes precedence over EXACT. The
    // default is a prefix match on the right-trimmed value, so "Sm " matches "Smith" and an empty
    // value matches anything.
    auto matches = [&](std::size_t i) {
        std::string field = FieldText(numbers[i]);
        std::string wanted = i < values.size() ? values[i] : std::string();
        if (FieldType(numbers[i]) == 'L') wanted = wanted.empty() ? "F" : std::string(1, wanted[0]);
        if (noCase) {
            field = UpperCase(field);
            wanted = UpperCase(wanted);
        }
        if (contained) return field.find(TrimRight(wanted)) != std::string::npos;
        if (exact) return TrimRight(field) == TrimRight(wanted);
        std::string prefix = TrimRight(wanted);
        return field.compare(0, prefix.size(), prefix) == 0;
    };
    // The scan runs in record order from record 1, whatever the index or the current position, and
    // skips hidden records.
    for (int32_t n = 1; n <= area->recordCount; ++n) {
        if (!ReadRecord(*area, n)) return false;
        if (RecordHidden(*area)) continue;
        bool all = true;
        for (std::size_t i = 0; i < numbers.size() && all; ++i) all = matches(i);
        if (all) {
            // A match is entered through GO, so an active index is synced to it.
            GO(n);
            return true;
        }
    }
    // Nothing matched: the area ends at EOF; the caller may go back.
    area->recordNumber = area->recordCount + 1;
    area->eof = true;
    ClearRecord();
    return false;
}

}  // namespace xb
