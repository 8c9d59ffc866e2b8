// Keyed search, walking in key order and the upkeep of every open index
// when records change; the index hooks of the table engine.
//
// The record layer calls the hooks on the current area. The walking hooks
// give record numbers; an engine error inside them makes them return 0
// (the error code stays set) instead of acting on it there.
#include <cstring>

#include "dbf4.h"
#include "engine_guards.h"
#include "engine_state.h"
#include "riradaze.h"
#include "tzcommon.h"
#include "tzndx.h"
#include "tzndx_internal.h"
#include "xbase.h"

namespace xb {

namespace {

// Holds an ErrorTrapGuard built with false for the whole call, so every tree step inside body runs
// under it, and hands back whatever body returns. The walking and search code wraps its tree work
// in this so an error leaves its code set and the caller gets 0 or false instead of having the
// error acted on mid-walk.
template <typename F>
auto Quietly(F&& body) {
    ErrorTrapGuard quiet(false);
    return body();
}

// The key as text: character keys as stored (in ANSI), numbers right-aligned
// with the expression's width and decimals, dates in the date format.
std::string KeyText(const OpenIndex& ix, const std::vector<uint8_t>& key, bool oem) {
    // Character keys are the stored bytes, cut to kMaxKeyLength and turned from OEM to ANSI when
    // the table is OEM.
    if (ix.keyType == 'C') {
        std::string text(key.begin(), key.end());
        if (text.size() > static_cast<size_t>(kMaxKeyLength)) text.resize(kMaxKeyLength);
        return oem ? OemToAnsi(text) : text;
    }
    // Numeric and date keys are 8-byte doubles; a key shorter than 8 bytes reads as 0. A date key
    // is a Julian day number cast to long; a number uses the index's width, or 10 when that is not
    // positive.
    double value = 0;
    if (key.size() >= 8) std::memcpy(&value, key.data(), 8);
    if (ix.keyType == 'D') return JulianToDate(static_cast<long>(value));
    return NumberText(value, ix.width > 0 ? ix.width : 10, ix.decimals);
}

std::string Quoted(const OpenIndex& ix, const std::vector<uint8_t>& key, bool oem) {
    return "\"" + KeyText(ix, key, oem) + "\"";
}

// When the cursor has no current key (null), the previous currentKey is left as it was.
void CopyKey(OpenIndex& ix) {
    const uint8_t* k = ix.tree.CurrentKey();
    if (k != nullptr) ix.currentKey.assign(k, k + ix.tree.anchor.keyLength);
}

// A record number taken from a leaf must name a record of the table.
bool CheckedRecord(OpenIndex& ix, WorkArea& area, uint32_t recno, int32_t* out) {
    // Checked against the cached record count first; a shared table's count may be behind, so it
    // is refreshed once and checked again before the record is called corrupt. Example: cached
    // count 100, leaf gives 103, refresh gives 105, so 103 is accepted.
    if (recno < 1 || recno > static_cast<uint32_t>(area.recordCount)) {
        if (!area.exclusive) RefreshRecordCount(area);
        if (recno < 1 || recno > static_cast<uint32_t>(area.recordCount))
            return ix.tree.Corrupt("record " + std::to_string(recno) + " beyond the table");
    }
    *out = static_cast<int32_t>(recno);
    return true;
}

// Places the cursor after the last entry: where an index stands when its
// table is at end of file, so that a step back finds the last record.
bool PlaceAtEnd(OpenIndex& ix) {
    // Last() puts the cursor on the last entry; if that still leaves bof set, the index has no
    // keys.
    if (!ix.tree.Last()) return false;
    // An index without keys is at its start as well as at its end.
    bool empty = ix.tree.bof;
    // Moves the last leaf's position one past its final entry, e.g. a leaf of 5 keys gets pos 5,
    // so OnEntry is false while the path is kept for a later step back.
    if (!ix.tree.path.empty() && ix.tree.path.back().Count() > 0) ix.tree.pos.back() = ix.tree.path.back().Count();
    ix.tree.eof = true;
    ix.tree.bof = empty;
    return true;
}

// Puts one index's cursor on the current record: the record's key is
// searched, then equal keys are walked to the record's own entry.
bool SyncOne(OpenIndex& ix, WorkArea& area, bool soft) {
    // A record number outside 1..recordCount, such as recordCount + 1 at end of file, places the
    // cursor at the end without computing a key.
    int32_t recno = area.recordNumber;
    if (recno < 1 || recno > area.recordCount) return PlaceAtEnd(ix);
    std::vector<uint8_t> key;
    if (!ComputeKeyBytes(ix, area, key)) return false;
    if (!ix.tree.Seek(key.data())) return false;
    const std::string& name = ix.tree.name;
    // Unless the seek lands on an entry whose key equals the record's key, the record is not in
    // this index: error 212, with different text for the soft and plain variants.
    if (!ix.tree.OnEntry() || ix.tree.Compare(ix.tree.CurrentKey(), key.data()) != 0) {
        if (soft)
            ReportError(212, "Record with key: " + Quoted(ix, key, area.oem) + " not in index: " + name + ". [SoftSyncIndex]");
        else
            ReportError(212, "Key: " + Quoted(ix, key, area.oem) + " not in index: " + name + ". [SyncIndex-1] Record: " +
                                 std::to_string(recno));
        return false;
    }
    // Only an index that is unique neither by option nor by its anchor can hold several entries
    // with one key. Those entries are walked forward until the record number matches, and leaving
    // the run of equal keys or reaching eof is error 212. In a unique index the first equal key is
    // taken as the record's entry.
    if (!ix.options.unique && !ix.tree.anchor.unique) {
        while (ix.tree.CurrentRecord() != static_cast<uint32_t>(recno)) {
            if (!ix.tree.Next()) return false;
            if (ix.tree.eof || ix.tree.Compare(ix.tree.CurrentKey(), key.data()) != 0) {
                ReportError(212, "Record with key: " + Quoted(ix, key, area.oem) + " not in index: " + name + ". " +
                                     (soft ? "[SoftSyncIndex]" : "[SyncIndex-2]"));
                return false;
            }
        }
    }
    ix.tree.bof = ix.tree.eof = false;
    ix.currentKey = key;
    return true;
}

// Brings the controlling cursor onto the current record when something
// else moved the table or changed the tree under it.
bool EnsureOnRecord(OpenIndex& ix, WorkArea& area) {
    // Nothing to do when the cursor already stands on the table's current record.
    if (ix.tree.OnEntry() && ix.tree.CurrentRecord() == static_cast<uint32_t>(area.recordNumber)) return true;
    // The state PlaceAtEnd leaves (eof, off any entry, path kept) is accepted as it is.
    if (ix.tree.eof && !ix.tree.OnEntry() && !ix.tree.path.empty()) return true;   // placed at end
    return SyncOne(ix, area, false);
}

// No index set, or natural order chosen, means record-number order.
bool Natural(AreaIndexes* ext) { return ext == nullptr || ext->natural; }

}  // namespace

// ---- Walking ---------------------------------------------------------------------------

namespace {
// The first or last key of the controlling index; without one, the first or
// last record number.
int32_t FindEndRec(bool last) {
    // In natural order, First gives 1 and Last gives recordCount, so on an empty table First gives
    // 1 and Last gives 0. With an index, eof after First or Last means no keys, which gives
    // recordCount + 1. An error gives 0.
    WorkArea* area = CurrentArea();
    AreaIndexes* ext = CurrentIndexes();
    if (area == nullptr) return 0;
    if (Natural(ext) || ControllingIndex() == nullptr) {
        if (ext) ext->found = area->recordCount > 0;
        return last ? area->recordCount : 1;
    }
    OpenIndex& ix = *ControllingIndex();
    return Quietly([&]() -> int32_t {
        SetErrorCode(0);
        if (!(last ? ix.tree.Last() : ix.tree.First())) return 0;
        if (ix.tree.eof) return area->recordCount + 1;
        CopyKey(ix);
        int32_t n = 0;
        if (!CheckedRecord(ix, *area, ix.tree.CurrentRecord(), &n)) return 0;
        ext->found = true;
        return n;
    });
}
}  // namespace

int32_t _FindFirstRec() { return FindEndRec(false); }

int32_t _FindLastRec() { return FindEndRec(true); }

// On an empty table both ends are flagged and the result is recordCount + 1, i.e. 1.
static int32_t Step(bool forward) {
    WorkArea* area = CurrentArea();
    AreaIndexes* ext = CurrentIndexes();
    if (area == nullptr) return 0;
    OpenIndex* ctl = ControllingIndex();
    if (area->recordCount == 0) {
        area->bof = area->eof = true;
        if (ctl) ctl->tree.bof = ctl->tree.eof = true;
        return area->recordCount + 1;
    }
    // In natural order, stepping past either end sets that end's flag and returns the current
    // record number unchanged.
    if (Natural(ext) || ctl == nullptr) {
        if (forward) {
            if (area->recordNumber < area->recordCount) return area->recordNumber + 1;
            area->eof = true;
        } else {
            if (area->recordNumber > 1) return area->recordNumber - 1;
            area->bof = true;
        }
        return area->recordNumber;
    }
    OpenIndex& ix = *ctl;
    return Quietly([&]() -> int32_t {
        SetErrorCode(0);
        // A cursor marked eof yet still on an entry gives that entry's record without stepping.
        if (forward && ix.tree.eof && ix.tree.OnEntry()) {
            int32_t n = 0;
            return CheckedRecord(ix, *area, ix.tree.CurrentRecord(), &n) ? n : 0;
        }
        if (!EnsureOnRecord(ix, *area)) return 0;
        // Stepping back from the end position moves onto the last entry instead of calling Prior.
        // If that still leaves no entry, the index has no keys and both ends are flagged.
        if (!forward && !ix.tree.OnEntry()) {
            // Standing after the last entry (end of file): back onto it.
            ix.tree.BackToLastEntry();
            if (!ix.tree.OnEntry()) {
                ix.tree.bof = ix.tree.eof = true;
                return area->recordCount + 1;
            }
            ix.tree.eof = false;
        } else if (forward ? !ix.tree.Next() : !ix.tree.Prior()) {
            return 0;
        }
        // found tells whether the step stayed inside the index.
        ext->found = forward ? !ix.tree.eof : !ix.tree.bof;
        // Stepping off either end of the index gives recordCount + 1.
        if (!ix.tree.OnEntry()) return area->recordCount + 1;
        CopyKey(ix);
        int32_t n = 0;
        if (!CheckedRecord(ix, *area, ix.tree.CurrentRecord(), &n)) return 0;
        return n;
    });
}

int32_t _FindNextRec() { return Step(true); }
int32_t _FindPriorRec() { return Step(false); }

// Follows the controlling index's flag when one is in use, otherwise the area's own flag; with no
// area the answer is true.
bool IndexEof() {
    OpenIndex* ctl = ControllingIndex();
    WorkArea* area = CurrentArea();
    if (ctl == nullptr || Natural(CurrentIndexes())) return area == nullptr || area->eof;
    return ctl->tree.eof;
}

bool IndexBof() {
    OpenIndex* ctl = ControllingIndex();
    WorkArea* area = CurrentArea();
    if (ctl == nullptr || Natural(CurrentIndexes())) return area == nullptr || area->bof;
    return ctl->tree.bof;
}

std::string IndexKeyText() {
    WorkArea* area = CurrentArea();
    OpenIndex* ctl = ControllingIndex();
    if (area == nullptr) return {};
    // Natural order shows the record number as "Rec:" plus the number at width 10.
    if (ctl == nullptr || Natural(CurrentIndexes())) return "Rec:" + Str(area->recordNumber, 10);
    return KeyText(*ctl, ctl->currentKey, area->oem);
}

// Past the end gives 1, and no records gives 0. In natural order the result is (recno - 1) /
// (count - 1); for example record 51 of 101 gives 0.5. A single record or a record number below 1
// gives 0.
double IndexPositionFraction() {
    SetErrorCode(0);
    WorkArea* area = CurrentArea();
    if (area == nullptr || area->state == TableState::Closed) return 0;
    if (area->recordCount <= 0) return 0;
    if (area->recordNumber > area->recordCount) return 1;
    OpenIndex* ctl = ControllingIndex();
    if (ctl == nullptr || Natural(CurrentIndexes())) {
        if (area->recordCount == 1 || area->recordNumber < 1) return 0;
        return static_cast<double>(area->recordNumber - 1) / (area->recordCount - 1);
    }
    return Quietly([&]() -> double {
        // The read semaphore is held only while the cursor is synced. Its error code is checked
        // after setting it, because a failed lock leaves the code set and must stop the sync.
        SetReadSemaphoreProcNdx(true);
        bool ok = ErrorCode() == 0 && EnsureOnRecord(*ctl, *area);
        SetReadSemaphoreProcNdx(false);
        if (!ok) return 0;
        // A cursor standing after the last entry counts as 1; otherwise the tree works the
        // fraction out from its path.
        if (ctl->tree.eof && !ctl->tree.OnEntry()) return 1;
        return ctl->tree.PathFraction();
    });
}

// The test !(fraction > 0) also sends NaN to GoTop. A value of 1 or more goes to GoBottom.
void IndexGoFraction(double fraction) {
    SetErrorCode(0);
    WorkArea* area = CheckTable("IndexGoFraction");
    if (area == nullptr || area->recordCount <= 0) return;
    if (!(fraction > 0)) return GoTop();
    if (fraction >= 1) return GoBottom();
    OpenIndex* ctl = ControllingIndex();
    int32_t recno = 0;
    if (ctl == nullptr || Natural(CurrentIndexes())) {
        // Rounds to the nearest record: a fraction of 0.5 with 101 records gives 1 + 50 = record
        // 51.
        recno = 1 + static_cast<int32_t>(fraction * (area->recordCount - 1) + 0.5);
        Dbf4RawGo(recno);
    } else {
        bool ok = Quietly([&] {
            SetReadSemaphoreProcNdx(true);
            bool r = ErrorCode() == 0 && ctl->tree.SeekFraction(fraction);
            SetReadSemaphoreProcNdx(false);
            return r && ErrorCode() == 0;
        });
        if (!ok) {
            ActOnError();
            return;
        }
        // An index without keys leaves the cursor off any entry, so the table goes to the top.
        if (!ctl->tree.OnEntry()) return GoTop();   // no keys
        if (!CheckedRecord(*ctl, *area, ctl->tree.CurrentRecord(), &recno)) return;
        Dbf4RawGo(recno);
        if (ErrorCode() != 0) return;
        CopyKey(*ctl);
        ctl->tree.bof = ctl->tree.eof = false;
    }
    if (ErrorCode() != 0) return;
    area->bof = area->eof = false;
    // A hidden record gives way to the next visible one, or the last.
    if (RecordHidden(*area)) {
        SKIP(1);
        if (ErrorCode() == 0 && dEOF()) GoBottom();
    }
}

// ---- Search ------------------------------------------------------------------------------

namespace {

// Text longer than kMaxKeyLength is cut to that length. An exact character search pads with spaces
// to the key length and compares the whole key; a non-exact one compares only the given text.
// Example: key length 10 and "AB" gives bytes A, B and 8 zeros, compared over 2 bytes, or "AB"
// plus 8 spaces compared over 10 when exact.
bool Search(const std::string& text, bool exact, bool soft) {
    SetErrorCode(0);
    WorkArea* area = CheckTable("Find");
    if (area == nullptr) return false;
    AreaIndexes* ext = CurrentIndexes();
    OpenIndex* ix = ControllingIndex();
    if (ix == nullptr) {
        ReportError(221, "Index not open. (DBF=" + area->fileName + ") [Find]");
        return false;
    }
    if (ext->natural) {
        ReportError(254, "Cannot use Find() with index order 0 (natural order) [Find]");
        return false;
    }
    if (text.empty()) return false;
    std::string search = text.size() > static_cast<size_t>(kMaxKeyLength) ? text.substr(0, kMaxKeyLength) : text;

    // The search key.
    size_t keyLength = ix->tree.anchor.keyLength;
    std::vector<uint8_t> key(keyLength, 0);
    size_t compareLength = keyLength;
    if (ix->keyType == 'C') {
        std::string k = search;
        if (exact && k.size() < keyLength) k.append(keyLength - k.size(), ' ');
        // The padding comes before the key maker or the ANSI to OEM step, so those see the padded
        // text.
        if (ix->keyMaker) {
            k = KeyMakerKey(*ix, k);
        } else if (area->oem) {
            k = AnsiToOem(k);
        }
        if (k.size() > keyLength) k.resize(keyLength);
        std::memcpy(key.data(), k.data(), k.size());   // a shorter text ends with 0 bytes
        if (!exact && k.size() < keyLength) compareLength = k.size();
    } else {
        // Date text becomes a Julian day number, other text a real number. These keys are always
        // compared over all 8 bytes.
        double value = ix->keyType == 'D' ? static_cast<double>(DateToJulian(TrimRight(search))) : ValReal(search);
        std::memcpy(key.data(), &value, 8);
    }

    bool ok = Quietly([&] {
        SetReadSemaphoreProcNdx(true);
        // Without the semaphore lock (1202 stands) there is no search.
        bool r = ErrorCode() == 0 && ix->tree.Seek(key.data());
        SetReadSemaphoreProcNdx(false);
        return r;
    });
    if (!ok) {
        ActOnError();
        return false;
    }
    bool eofNoted = false;
    // A seek past every key moves back onto the last entry, but eofNoted keeps the search from
    // counting as found.
    if (!ix->tree.OnEntry()) {
        ix->tree.BackToLastEntry();
        eofNoted = true;
    }
    bool found = false;
    if (ix->tree.OnEntry()) {
        int32_t recno = 0;
        if (!CheckedRecord(*ix, *area, ix->tree.CurrentRecord(), &recno)) return false;
        Dbf4RawGo(recno);
        if (ErrorCode() != 0) return false;
        // Hidden records are skipped forward along the index, moving the table with each step.
        // Running off the end ends the search as not found.
        while (RecordHidden(*area) && !eofNoted) {
            if (!ix->tree.Next()) return false;
            if (ix->tree.eof) {
                eofNoted = true;
                break;
            }
            if (!CheckedRecord(*ix, *area, ix->tree.CurrentRecord(), &recno)) return false;
            Dbf4RawGo(recno);
            if (ErrorCode() != 0) return false;
        }
        const uint8_t* entry = ix->tree.CurrentKey();
        if (ix->keyType == 'C')
            found = !eofNoted && std::memcmp(entry, key.data(), compareLength) == 0;
        else
            found = !eofNoted && ix->tree.Compare(entry, key.data()) == 0;
    } else {
        eofNoted = true;
    }
    ix->tree.bof = false;
    // A soft search that found nothing still keeps the table on the cursor's record, even the last
    // entry's record after a search past every key. A failed search that is not soft moves the
    // table to recordCount + 1 and places the index at its end.
    if (found || (soft && ix->tree.OnEntry())) {
        // The table already stands on the cursor's record.
        CopyKey(*ix);
        ix->tree.eof = false;
    } else {
        Dbf4RawGo(area->recordCount + 1);
        PlaceAtEnd(*ix);
        ix->tree.eof = true;
    }
    ext->found = found;
    return found;
}

}  // namespace

// Find follows the area's exact setting, FindExact always compares the whole key, and FindNear
// compares a prefix and searches softly.
bool Find(const std::string& text) {
    AreaIndexes* ext = CurrentIndexes();
    return Search(text, ext != nullptr && ext->exact, false);
}
bool FindExact(const std::string& text) { return Search(text, true, false); }
bool FindNear(const std::string& text) { return Search(text, false, true); }

bool Found() {
    AreaIndexes* ext = CurrentIndexes();
    return ext != nullptr && ext->found;
}

// Gives back the setting that was in force before.
bool SetExact(bool on) {
    AreaIndexes* ext = CurrentIndexes(true);
    if (ext == nullptr) return false;
    bool previous = ext->exact;
    ext->exact = on;
    return previous;
}

// ---- Maintenance -------------------------------------------------------------------------

int AppendIndex(const std::string& key, int order) {
    AreaIndexes* ext = CurrentIndexes();
    WorkArea* area = CurrentArea();
    if (ext == nullptr || area == nullptr || order < 1 || order > kMaxIndexes || !ext->slot[order]) return -1;
    OpenIndex& ix = *ext->slot[order];
    std::vector<uint8_t> k(ix.tree.anchor.keyLength, ix.keyType == 'C' ? ' ' : 0);
    std::memcpy(k.data(), key.data(), std::min(key.size(), k.size()));
    return ix.tree.Insert(k.data(), static_cast<uint32_t>(area->recordNumber));
}

int DeleteKey(const std::string& key, int order, int32_t recno) {
    AreaIndexes* ext = CurrentIndexes();
    if (ext == nullptr || order < 1 || order > kMaxIndexes || !ext->slot[order]) return -1;
    OpenIndex& ix = *ext->slot[order];
    std::vector<uint8_t> k(ix.tree.anchor.keyLength, ix.keyType == 'C' ? ' ' : 0);
    std::memcpy(k.data(), key.data(), std::min(key.size(), k.size()));
    int r = ix.tree.Remove(k.data(), static_cast<uint32_t>(recno));
    // A Remove result of 1 counts as success only in a unique index.
    if (r == 1) return ix.tree.anchor.unique ? 0 : -1;
    return r;
}

void AppendNewKey() {
    WorkArea* area = CurrentArea();
    AreaIndexes* ext = CurrentIndexes();
    if (area == nullptr || ext == nullptr) return;
    uint32_t recno = static_cast<uint32_t>(area->recordNumber);
    // Each index already given the new record's key is noted with its order and key, so a later
    // failure can take those insertions back in reverse order.
    std::vector<std::pair<int, std::vector<uint8_t>>> done;
    for (int order = 1; order <= kMaxIndexes; ++order) {
        if (!ext->slot[order]) continue;
        OpenIndex& ix = *ext->slot[order];
        std::vector<uint8_t> key;
        bool ok = ComputeKeyBytes(ix, *area, key) && ix.tree.Insert(key.data(), recno) == 0;
        if (!ok) {
            // Undo the insertions already made, so that the indexes agree.
            int code = ErrorCode();
            for (auto it = done.rbegin(); it != done.rend(); ++it) {
                OpenIndex& back = *ext->slot[it->first];
                int r = Quietly([&] { return back.tree.Remove(it->second.data(), recno); });
                // An undo that fails, other than a 1 from a unique index, is reported as
                // corruption and ends the undo. Otherwise the first error code is restored, with 0
                // replaced by 254.
                if (r != 0 && !(r == 1 && back.tree.anchor.unique)) {
                    ReportError(254, "Index file corrupted. " + back.tree.name + " [AppendNewKey]");
                    return;
                }
            }
            if (code == 0) code = 254;
            SetErrorCode(static_cast<uint16_t>(code));
            return;
        }
        ix.currentKey = key;
        done.emplace_back(order, std::move(key));
    }
    OpenIndex* ctl = ControllingIndex();
    // The insertion left each cursor on the new entry; search only when not.
    if (ctl != nullptr && !ext->natural &&
        !(ctl->tree.OnEntry() && ctl->tree.CurrentRecord() == static_cast<uint32_t>(area->recordNumber)))
        SyncOne(*ctl, *area, false);
}

// Saves each index's key before a record is edited, for CompareKeys. A key that cannot be computed
// marks savedValid false, so CompareKeys skips that index.
void IndexSaveKeys() {
    WorkArea* area = CurrentArea();
    AreaIndexes* ext = CurrentIndexes();
    if (area == nullptr || ext == nullptr) return;
    for (int order = 1; order <= kMaxIndexes; ++order) {
        if (!ext->slot[order]) continue;
        OpenIndex& ix = *ext->slot[order];
        ix.savedValid = ComputeKeyBytes(ix, *area, ix.savedKey);
    }
}

void CompareKeys() {
    WorkArea* area = CurrentArea();
    AreaIndexes* ext = CurrentIndexes();
    if (area == nullptr || ext == nullptr) return;
    uint32_t recno = static_cast<uint32_t>(area->recordNumber);
    for (int order = 1; order <= kMaxIndexes; ++order) {
        if (!ext->slot[order]) continue;
        OpenIndex& ix = *ext->slot[order];
        std::vector<uint8_t> key;
        // A key that cannot be computed stops the whole pass, so later indexes keep their old
        // entries and no cursor sync follows.
        if (!ComputeKeyBytes(ix, *area, key)) return;
        if (!ix.savedValid) continue;
        if (std::memcmp(key.data(), ix.savedKey.data(), key.size()) == 0) continue;
        int r = ix.tree.Remove(ix.savedKey.data(), recno);
        if (r < 0) return;
        // Only a unique index may answer 1 here. In any other index the old entry must be present,
        // or error 254 follows.
        if (r == 1 && !ix.tree.anchor.unique) {
            ReportError(254, "Record number " + std::to_string(recno) + " not found in index. " + ix.tree.name +
                                 " [CompareKeys]");
            return;
        }
        // The entry moves only when the key changed: the old key is removed, the new one inserted,
        // and both the current and saved keys become the new key.
        if (ix.tree.Insert(key.data(), recno) != 0) return;
        ix.currentKey = key;
        ix.savedKey = key;
    }
    OpenIndex* ctl = ControllingIndex();
    // The insertion left each cursor on the new entry; search only when not.
    if (ctl != nullptr && !ext->natural &&
        !(ctl->tree.OnEntry() && ctl->tree.CurrentRecord() == static_cast<uint32_t>(area->recordNumber)))
        SyncOne(*ctl, *area, false);
}

// Syncs all indexes, or only the controlling one, and stops at the first index that fails.
void SyncIndex(bool all) {
    WorkArea* area = CurrentArea();
    AreaIndexes* ext = CurrentIndexes();
    if (area == nullptr || ext == nullptr) return;
    for (int order = 1; order <= kMaxIndexes; ++order) {
        if (!ext->slot[order]) continue;
        if (!all && order != ext->controlling) continue;
        if (!SyncOne(*ext->slot[order], *area, false)) return;
    }
}

// Differs from SyncIndex only in the text of its 212 messages.
void SoftSyncIndex() {
    WorkArea* area = CurrentArea();
    OpenIndex* ctl = ControllingIndex();
    if (area == nullptr || ctl == nullptr) return;
    SyncOne(*ctl, *area, true);
}

// ---- Hooks -----------------------------------------------------------------------------------

namespace {

bool HookIndexActive() { return ControllingIndex() != nullptr; }
void HookSetEof() {
    OpenIndex* ctl = ControllingIndex();
    if (ctl) ctl->tree.eof = true;
}
void HookSetBof() {
    OpenIndex* ctl = ControllingIndex();
    if (ctl) ctl->tree.bof = true;
}
void HookSync() {
    AreaIndexes* ext = CurrentIndexes();
    OpenIndex* ctl = ControllingIndex();
    WorkArea* area = CurrentArea();
    if (ctl == nullptr || area == nullptr || ext == nullptr) return;
    // In natural order the cursor's path is cleared instead of searching.
    if (ext->natural) {
        ctl->tree.path.clear();
        ctl->tree.pos.clear();
        return;
    }
    SyncOne(*ctl, *area, false);
}
void HookAfterMove() {
    OpenIndex* ctl = ControllingIndex();
    WorkArea* area = CurrentArea();
    if (ctl == nullptr || area == nullptr) return;
    // The key is copied only when the cursor already stands on the record; otherwise currentKey
    // keeps its old value.
    if (ctl->tree.OnEntry() && ctl->tree.CurrentRecord() == static_cast<uint32_t>(area->recordNumber)) CopyKey(*ctl);
}
void HookCloseAll() { CloseIndexes(); }

}  // namespace

// Points each hook in Engine().indexHooks at this engine's functions, including Reindex, the two
// semaphore procedures and FlushAreaIndexes.
void InstallIndexEngine() {
    IndexHooks& h = Engine().indexHooks;
    h.IndexActive = HookIndexActive;
    h.FindFirstRec = _FindFirstRec;
    h.FindLastRec = _FindLastRec;
    h.FindNextRec = _FindNextRec;
    h.FindPriorRec = _FindPriorRec;
    h.IndexEof = IndexEof;
    h.IndexBof = IndexBof;
    h.IndexSetEof = HookSetEof;
    h.IndexSetBof = HookSetBof;
    h.SyncIndex = HookSync;
    h.IndexAfterMove = HookAfterMove;
    h.SetReadSemaphoreProc = SetReadSemaphoreProcNdx;
    h.SetLockSemaphoreProc = SetLockSemaphoreProcNdx;
    h.AppendNewKey = AppendNewKey;
    h.IndexSaveKeys = IndexSaveKeys;
    h.CompareKeys = CompareKeys;
    h.Reindex = Reindex;
    h.IndexCloseAll = HookCloseAll;
    h.FlushIndexes = FlushAreaIndexes;
}

}  // namespace xb
