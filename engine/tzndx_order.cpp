// Index creation, opening and order: MakeIndex, Index_On, Set_Index_To,
// Set_Order_To, CurrentOrder, Reindex, closing and IndexInfo.
//
// Each work area keeps its open indexes in an AreaIndexes extension: slots
// 1..16 in order of opening, the order of the controlling index and the
// natural-order flag of SET ORDER TO 0. The indexes stay open (and are kept
// up to date) in natural order; only the moves go by record number then.
#include <algorithm>
#include <cstring>

#include "codepage.h"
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

// Text written as the key expression of every index built with a KeyMaker; OpenOneIndex compares
// its normalised form with the stored expression to tell such files from expression-built ones.
const char kKeyMakerText[] = "User defined KeyMaker was used to build this index";

// Looks only at the first place `word` occurs and accepts it only when a blank or the end follows;
// it then erases it at the same offset from both strings, so the rest of the name keeps its own
// case. Example: in "CUST UNIQUEX" the word " UNIQUE" is found but 'X' follows, so the result is
// false and nothing is removed.
bool EndsWithWord(std::string& upper, std::string& original, const std::string& word) {
    size_t at = upper.find(word);
    if (at == std::string::npos) return false;
    size_t end = at + word.size();
    if (end < upper.size() && upper[end] != ' ') return false;
    upper.erase(at, word.size());
    original.erase(at, word.size());
    return true;
}

// Part after the last '/' or '\'. Example: "data\\cust.dbf" gives "cust.dbf"; a path without a
// separator comes back whole.
std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// ---- Names and options ------------------------------------------------------------

std::string TakeIndexOptions(const std::string& name, IndexOptions* options) {
    // The words are removed from a copy in the original case while matching against the upper-case
    // copy, so the name's own spelling survives.
    std::string original = name;
    std::string upper = UpperCase(name);
    IndexOptions o;
    // Each word may stand anywhere after the name, with its leading blank.
    while (true) {
        // Passes repeat until one removes nothing. This takes the words off in any order and also
        // takes off repeats: "cust UNIQUE UNIQUE" loses one UNIQUE per pass.
        bool any = false;
        if (EndsWithWord(upper, original, " UNIQUE")) o.unique = any = true;
        if (EndsWithWord(upper, original, " SOUNDEX")) o.soundex = any = true;
        if (EndsWithWord(upper, original, " DESCENDING")) o.descending = any = true;
        if (EndsWithWord(upper, original, " NOCACHE")) o.nocache = any = true;
        if (!any) break;
    }
    // A null `options` means the caller wants only the bare name.
    if (options) *options = o;
    return AllTrim(original);
}

// Turns a user's index name into a full path and takes its option words into `options`. An empty
// name comes back empty, with no extension or folder added.
std::string IndexFileName(const std::string& name, IndexOptions* options) {
    std::string file = TakeIndexOptions(AllTrim(name), options);
    if (file.empty()) return file;
    // Without an extension, ".NDX" is used unless only the lower-case ".ndx" file exists. Example:
    // "cust" gives "cust.ndx" only when cust.NDX is missing and cust.ndx is present.
    if (ExtractExtension(file).empty()) {
        std::string upper = file + ".NDX";
        std::string lower = file + ".ndx";
        file = (!FileExists(upper) && FileExists(lower)) ? lower : upper;
    }
    // A bare file name is placed in the folder of the table open in the current area, so indexes
    // sit beside their table by default.
    if (file.find('/') == std::string::npos && file.find('\\') == std::string::npos) {
        WorkArea* area = CurrentArea();
        if (area != nullptr && area->state != TableState::Closed) file = ExtractFolder(area->fileName) + file;
    }
    return ExpandPath(file);
}

// ---- Area extension ---------------------------------------------------------------

OpenIndex::~OpenIndex() {
    // The parsed key expression is released through the engine's FreeExpr hook, and only when that
    // hook is set.
    if (expr != nullptr && Engine().expression.FreeExpr) Engine().expression.FreeExpr(expr);
}

AreaIndexes::~AreaIndexes() {
    for (auto& s : slot) {
        // Any changed anchor of a tree still open is written out before the extension goes away,
        // so the header matches the nodes.
        if (s && s->tree.file.IsOpen() && s->tree.anchorChanged) s->tree.WriteAnchor();
    }
}

// ---- Keys -----------------------------------------------------------------------------

// The same sound code as the SOUNDEX() function of key expressions.
std::string SoundexCode(const std::string& text) {
    char code[4];
    // Soundex fills exactly four bytes. The string is built with an explicit length because `code`
    // has no terminator.
    Soundex(text.data(), static_cast<int>(text.size()), code);
    return std::string(code, 4);
}

std::string KeyMakerKey(const OpenIndex& ix, const std::string& text) {
    // Text is cut to kMaxKeyLength first. SOUNDEX then replaces it with its 4-byte code.
    // DESCENDING complements every byte, so ascending byte order in the file walks the keys
    // backwards. Example: 'A' (0x41) becomes 0xBE.
    std::string key = text.size() > static_cast<size_t>(kMaxKeyLength) ? text.substr(0, kMaxKeyLength) : text;
    if (ix.options.soundex) key = SoundexCode(key);
    if (ix.options.descending)
        for (char& c : key) c = static_cast<char>(~static_cast<unsigned char>(c));
    return key;
}

bool ExpressionLinked(const std::string& operation) {
    // Both the AssignExpr and Evaluate hooks must be set; otherwise error 221 names the operation
    // that needed them.
    if (Engine().expression.AssignExpr && Engine().expression.Evaluate) return true;
    ReportError(221, "RIRadaze unit not linked in. [" + operation + "]");
    return false;
}

// The value of the key for the current record, before it is cut or padded.
bool EvaluateKeyValue(OpenIndex& ix, WorkArea& area, std::string* out) {
    // A KeyMaker is called with the index's data set and order, and its text goes through the same
    // cut, soundex and descending steps as KeyMakerKey.
    if (ix.keyMaker) {
        *out = KeyMakerKey(ix, ix.keyMaker(ix.dataSet, ix.tree.order));
        return true;
    }
    // A missing expression, a missing Evaluate hook or a null result all give false, and `out` is
    // left as it was.
    if (ix.expr == nullptr || !Engine().expression.Evaluate) return false;
    const void* result = Engine().expression.Evaluate(ix.expr);
    if (result == nullptr) return false;
    if (ix.keyType == 'C') {
        // A character result is taken for the expression's resultLength bytes and turned into OEM
        // bytes for an OEM table, so it compares with keys stored in that code page. Every other
        // type takes 8 raw bytes.
        out->assign(static_cast<const char*>(result), ix.expr->resultLength);
        if (area.oem) *out = AnsiToOem(*out);
    } else {
        out->assign(static_cast<const char*>(result), 8);
    }
    return true;
}

// Brings the key value to the anchor's fixed length. Character keys are padded with blanks and
// other keys with zeros; longer values are cut. Example: a length of 10 and the value "SMITH" give
// "SMITH" followed by five blanks.
bool ComputeKeyBytes(OpenIndex& ix, WorkArea& area, std::vector<uint8_t>& key) {
    std::string value;
    if (!EvaluateKeyValue(ix, area, &value)) return false;
    size_t length = ix.tree.anchor.keyLength;
    key.assign(length, ix.keyType == 'C' ? ' ' : 0);
    std::memcpy(key.data(), value.data(), std::min(length, value.size()));
    return true;
}

std::string ComputeKey(int order) {
    AreaIndexes* ext = CurrentIndexes();
    WorkArea* area = CurrentArea();
    // Each of these cases returns an empty string, as does a failed evaluation below.
    if (ext == nullptr || area == nullptr || order < 1 || order > kMaxIndexes || !ext->slot[order]) return {};
    std::vector<uint8_t> key;
    if (!ComputeKeyBytes(*ext->slot[order], *area, key)) return {};
    return std::string(key.begin(), key.end());
}

// ---- MakeIndex --------------------------------------------------------------------------

namespace {

// A code of 0 means that nothing failed.
struct Failure {
    int code = 0;
    std::string message;
};

// Runs body with trapping off so that a failure can be reported again with
// the operation's own suffix.
template <typename F>
Failure Trapless(F&& body) {
    // While the guard lives, trapping is off. The error code is cleared first, so any code left
    // after `body` comes from `body`.
    ErrorTrapGuard quiet(false);
    SetErrorCode(0);
    body();
    Failure f;
    f.code = ErrorCode();
    // The message is read only when a code was left, so a success carries an empty message.
    if (f.code != 0) f.message = LastMessage();
    return f;
}

// Leaves a failure standing (code and message) without acting on it.
void KeepFailure(const Failure& f) {
    // ReportError runs with trapping off, so the code and message are set again but nothing is
    // trapped.
    if (f.code == 0) return;
    ErrorTrapGuard quiet(false);
    ReportError(f.code, f.message);
}

// Walks areas 1..kAreaSlots and compares each open tree's stored name with `path` as plain
// strings, skipping area `exceptArea` (-1 skips none). On a match it fills the optional outputs
// with the holding table and area.
bool FileOpenAnywhere(const std::string& path, std::string* table, int exceptArea, int* inArea) {
    EngineState& e = Engine();
    for (int n = 1; n <= kAreaSlots; ++n) {
        auto& a = e.areas[static_cast<size_t>(n)];
        if (!a || !a->indexes) continue;
        auto* ext = static_cast<AreaIndexes*>(a->indexes.get());
        for (auto& s : ext->slot) {
            if (s && s->tree.name == path && n != exceptArea) {
                if (table) *table = a->fileName;
                if (inArea) *inArea = n;
                return true;
            }
        }
    }
    return false;
}

// One index to build. `dataSet` and `order` are passed on to the KeyMaker; `order` defaults to 1.
struct BuildRequest {
    std::string path;
    IndexOptions options;
    std::string expression;
    KeyMakerFunction keyMaker;
    void* dataSet = nullptr;
    int order = 1;
};

// An index build made ready: checked, its key's type and length known, its
// plan drawn up. Preparing one evaluates its key on the current record.
struct PreparedBuild {
    OpenIndex ix;
    NdxBuildPlan plan;
    FieldKeyPlan fieldKey;
    bool direct = false;   // keys straight from the stored records
};

// False after a failure (reported).
bool PrepareBuild(const BuildRequest& req, WorkArea& area, PreparedBuild& build) {
    AreaIndexes* ext = CurrentIndexes();
    std::string expression = TrimRight(req.expression);
    if (expression.empty() && !req.keyMaker) {
        ReportError(254, "Neither Expression nor KeyMaker defined");
        return false;
    }
    // Only expression text is limited to kMaxKeyLength; a KeyMaker has no expression to measure.
    if (!req.keyMaker && expression.size() > static_cast<size_t>(kMaxKeyLength)) {
        ReportError(300, "Expression length exceeds 100 bytes");
        return false;
    }
    OpenIndex& ix = build.ix;
    ix.options = req.options;
    // The area's unique default turns UNIQUE on even when the name did not ask for it.
    if (ext && ext->uniqueDefault) ix.options.unique = true;
    ix.keyMaker = req.keyMaker;
    ix.dataSet = req.dataSet;
    ix.tree.order = req.order;
    ix.tree.area = CurrentAreaNumber();
    if (!req.keyMaker) {
        if (!ExpressionLinked("MakeIndex")) return false;
        ix.expr = Engine().expression.AssignExpr(expression);
        if (ix.expr == nullptr) return false;
    }
    // Passing -1 means the current area counts too, so an index cannot be rebuilt while open
    // anywhere.
    if (FileOpenAnywhere(req.path, nullptr, -1, nullptr)) {
        ReportError(214, req.path);
        return false;
    }
    // On a shared table an existing file of that name is erased before the new one is written.
    if (!area.exclusive && FileExists(req.path)) EraseFile(req.path);

    // Key type and length from the current record.
    if (req.keyMaker) {
        // KeyMaker keys are always character keys.
        ix.keyType = 'C';
    } else {
        ix.keyType = ix.expr->type;
        if (ix.keyType != 'C' && ix.keyType != 'N' && ix.keyType != 'D' && ix.keyType != 'F') {
            ReportError(254, "Wrong parser return type");
            return false;
        }
    }
    // Non-character keys are 8-byte doubles. A character key takes the length of its value on the
    // current record; keys of other records are later padded or cut to that length by
    // ComputeKeyBytes.
    int keyLength = 8;
    if (ix.keyType == 'C') {
        std::string value;
        if (!EvaluateKeyValue(ix, area, &value)) return false;
        keyLength = static_cast<int>(value.size());
    }
    if (keyLength < 1 || keyLength > kMaxKeyLength) {
        ReportError(266, "Incorrect key length: Must be 1 to 100.");
        return false;
    }
    ix.tree.anchor = NdxAnchor::ForKey(ix.keyType == 'C' ? 'C' : ix.keyType, keyLength, ix.options.unique);

    // Disk space: the sort runs plus the nodes of every level.
    int32_t count = area.recordCount;
    // Estimate of the space needed: each record costs its key plus 4 bytes in the sort runs, and
    // each tree level costs a 512-byte node per full node plus one more. Example: 1000 records,
    // key length 10, and say 30 keys per node give levels 5 and need 14000 + 17408 + 1024 + 3*512
    // = 33968, so 33 KB.
    long long need = static_cast<long long>(count) * (keyLength + 4);
    long long levels = 2;
    for (long long n = count; n > 0; n /= ix.tree.anchor.keysPerNode) ++levels;
    long long c = count;
    for (long long i = 0; i < levels; ++i) {
        c /= ix.tree.anchor.keysPerNode;
        need += c * 512 + 512;
    }
    long long freeBytes = FreeDiskSpace(ExtractFolder(req.path));
    // A negative free-space figure skips the check. Both sides are compared in whole kilobytes.
    if (freeBytes >= 0 && freeBytes / 1024 < need / 1024) {
        ReportError(227, "Available disk space: " + std::to_string(freeBytes / 1024) + " KBytes;" + "needed: " +
                             std::to_string(need / 1024) + " KBytes [MakeIndex]");
        return false;
    }

    NdxBuildPlan& plan = build.plan;
    plan.path = req.path;
    plan.anchor = ix.tree.anchor;
    // A KeyMaker index stores the fixed text instead. The header text is normalised and, for OEM
    // tables, stored in OEM, which OpenOneIndex undoes before comparing.
    std::string text = req.keyMaker ? std::string(kKeyMakerText) : expression;
    text = NormaliseKeyExpression(text);
    if (area.oem) text = AnsiToOem(text);
    plan.expression = text;
    plan.recordCount = count;
    plan.tableName = BaseName(area.fileName);
    // The table name kept in the header is cut to 12 characters.
    if (plan.tableName.size() > 12) plan.tableName.resize(12);
    // The progress callback and its step count are copied from the area only when one is set.
    if (ext && ext->progress) {
        plan.progress = ext->progress;
        plan.progressSteps = ext->progressSteps;
    }
    // `direct` is true when PlanFieldKey can take the key straight from the stored record bytes,
    // so the build can skip evaluating the expression.
    build.direct = PlanFieldKey(ix, area, &build.fieldKey);
    return true;
}

// Every record in record-number order becomes current in turn while `body`
// runs; the cursor and both record buffers are put back afterwards, and
// the error code that body left.
class CursorKept {
public:
    // Copies the record number, eof/bof and both record buffers. A null buffer is saved as empty
    // and is not restored.
    explicit CursorKept(WorkArea& area)
        : area_(area),
          number_(area.recordNumber),
          eof_(area.eof),
          bof_(area.bof),
          raw_(area.rawRecord, area.rawRecord + (area.rawRecord ? area.recordLength : 0)),
          work_(area.workRecord, area.workRecord + (area.workRecord ? area.workRecordSize : 0)) {}
    ~CursorKept() {
        // The code is read before restoring and set again afterwards, so the caller sees the
        // failure that `body` left.
        const int code = ErrorCode();
        area_.recordNumber = number_;
        area_.eof = eof_;
        area_.bof = bof_;
        if (!raw_.empty()) std::memcpy(area_.rawRecord, raw_.data(), raw_.size());
        if (!work_.empty()) std::memcpy(area_.workRecord, work_.data(), work_.size());
        SetErrorCode(static_cast<uint16_t>(code));
    }
    CursorKept(const CursorKept&) = delete;
    CursorKept& operator=(const CursorKept&) = delete;

private:
    WorkArea& area_;
    int32_t number_;
    bool eof_, bof_;
    std::vector<uint8_t> raw_, work_;
};

void BuildIndex(const BuildRequest& req) {
    WorkArea* area = CheckTable("MakeIndex");
    if (area == nullptr) return;
    PreparedBuild build;
    if (!PrepareBuild(req, *area, build)) return;
    OpenIndex& ix = build.ix;
    const NdxBuildPlan& plan = build.plan;
    const int32_t count = plan.recordCount;
    // Declared before the build so that any return from it leaves the cursor and buffers as they
    // were before MakeIndex.
    const CursorKept kept(*area);
    std::vector<uint8_t> key;
    BuildNdxFile(plan, [&](const std::function<bool(const uint8_t*, uint32_t)>& add) {
        if (build.direct) {
            // Keys from the stored records read in large blocks. Each record
            // is still made current in number (a progress callback may ask
            // which it is), and in full when somebody watches.
            key.resize(build.fieldKey.length);
            const bool watched = static_cast<bool>(plan.progress);
            bool ok = true;
            const bool scanned = ScanDbfRecords(
                *area,
                [&](int32_t n, const uint8_t* record) {
                    // Records past the count taken when the build was prepared are ignored. After
                    // the first failed add, the remaining records are skipped.
                    if (!ok || n > count) return;
                    area->recordNumber = n;
                    area->eof = area->bof = false;
                    // The full record is copied into the current buffer only when a progress
                    // callback might look at it. The bytes after the first are turned from OEM to
                    // ANSI.
                    if (watched) {
                        std::memcpy(area->rawRecord, record, area->recordLength);
                        if (area->oem && area->recordLength > 1) OemToAnsiBytes(area->rawRecord + 1, area->recordLength - 1u);
                    }
                    // The key is cut from the stored bytes the scan passed in, not from the
                    // converted copy.
                    FieldKey(build.fieldKey, record, key.data());
                    ok = add(key.data(), static_cast<uint32_t>(n));
                },
                true);
            return scanned && ok;
        }
        // Slow path: each record is read and made current, then the expression is evaluated on it.
        // Any error code, a failed evaluation or a refused add ends the build with false.
        for (int32_t n = 1; n <= count; ++n) {
            SetErrorCode(0);
            GetDbfRecord(*area, n);
            if (ErrorCode() != 0) return false;
            area->recordNumber = n;
            if (!ComputeKeyBytes(ix, *area, key)) return false;
            if (ErrorCode() != 0) return false;
            if (!add(key.data(), static_cast<uint32_t>(n))) return false;
        }
        return true;
    });
}

void MakeIndexRequest(const BuildRequest& req, const std::string& shownName) {
    Failure f = Trapless([&] { BuildIndex(req); });
    // The failure is reported again with the index's name appended, and trapping follows the
    // caller's setting.
    if (f.code != 0) ReportError(f.code, f.message + " [MakeIndex(<...>," + shownName + ")]");
}

// Builds the indexes of `reqs` from one pass over the table when each key
// is a field of the record: every build is made ready and fed, then each
// is finished in turn. Returns how many are in place; *failedAt names the
// one whose finish failed (its failure reported). Before the first finish
// nothing is in place, so one that cannot go this way (another kind of key,
// progress to show, a failure while reading) returns 0 for the builds to be
// made one by one, which report what fails as they always do.
std::size_t BuildTogether(const std::vector<BuildRequest>& reqs, std::size_t* failedAt) {
    // Every request is prepared before any file is started. A request that is not direct, or has a
    // progress callback, makes the whole group return 0.
    WorkArea* area = CheckTable("MakeIndex");
    if (area == nullptr) return 0;
    std::vector<std::unique_ptr<PreparedBuild>> builds;
    for (const BuildRequest& req : reqs) {
        builds.push_back(std::make_unique<PreparedBuild>());
        PreparedBuild& build = *builds.back();
        if (!PrepareBuild(req, *area, build) || !build.direct || build.plan.progress) return 0;
    }
    // Together they hold their keys at once: only when all of them fit in
    // the memory one build may sort in, so that a large table is not
    // sorted in twice that.
    std::size_t need = 0;
    // Memory for all keys at once: per record and per index, its key plus two sort entries.
    // Example: 1000 records with keys of 10 and 8 bytes need 18000 + 4000*sizeof(NdxSortEntry)
    // bytes, which must not pass kNdxSortMemory.
    for (const auto& build : builds)
        need += static_cast<std::size_t>(std::max(build->plan.recordCount, 0)) *
                (build->plan.anchor.keyLength + 2 * sizeof(NdxSortEntry));
    if (need > kNdxSortMemory) return 0;
    std::vector<std::unique_ptr<NdxFileBuild>> files;
    for (const auto& build : builds) {
        files.push_back(std::make_unique<NdxFileBuild>(build->plan));
        if (!files.back()->Started()) return 0;
    }
    {
        // Scoped so that the cursor and buffers are back in place before any file is finished.
        const CursorKept kept(*area);
        const int32_t count = area->recordCount;
        // One buffer of the largest key length serves every index in turn.
        std::vector<uint8_t> key(static_cast<std::size_t>(kMaxKeyLength));
        bool ok = true;
        const bool scanned = ScanDbfRecords(
            *area,
            [&](int32_t n, const uint8_t* record) {
                if (!ok || n > count) return;
                for (std::size_t i = 0; i < files.size() && ok; ++i) {
                    FieldKey(builds[i]->fieldKey, record, key.data());
                    ok = files[i]->Add(key.data(), static_cast<uint32_t>(n));
                }
            },
            true);
        if (!scanned || !ok) return 0;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Files before `i` are finished and in place. On a failure, `i` tells the caller where to
        // carry on one by one.
        if (!files[i]->Finish(true)) {
            *failedAt = i;
            return i;
        }
        files[i].reset();   // its old file closed, before the next is written
    }
    return files.size();
}

}  // namespace

// Closes the area's indexes and builds each pair (name with options, expression). With more than
// one pair it first tries a single combined pass, then builds the rest one at a time.
void MakeIndexes(const std::vector<std::pair<std::string, std::string>>& files) {
    SetErrorCode(0);
    CloseIndexes();
    std::vector<BuildRequest> reqs(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        reqs[i].path = IndexFileName(files[i].first, &reqs[i].options);
        reqs[i].expression = files[i].second;
    }
    std::size_t done = 0;
    if (reqs.size() > 1) {
        // When left at reqs.size(), no finish failed: `done` is then 0 (nothing built together) or
        // every index.
        std::size_t failedAt = reqs.size();
        const Failure f = Trapless([&] { done = BuildTogether(reqs, &failedAt); });
        if (failedAt < reqs.size()) {
            // A finish that failed with a code is reported under that index's name and ends the
            // command. One that failed without a code is built again alone, starting from it.
            if (f.code != 0) {
                ReportError(f.code, f.message + " [MakeIndex(<...>," + reqs[failedAt].path + ")]");
                return;
            }
            done = failedAt;   // failed without a word: tried again alone
        }
    }
    // Building stops at the first index that leaves an error code.
    for (std::size_t i = done; i < reqs.size(); ++i) {
        MakeIndexRequest(reqs[i], reqs[i].path);
        if (ErrorCode() != 0) return;
    }
}

void MakeIndex(const std::string& fileName, const std::string& expression) {
    SetErrorCode(0);
    BuildRequest req;
    req.path = IndexFileName(fileName, &req.options);
    req.expression = expression;
    MakeIndexRequest(req, req.path);
}

// KeyMaker form: keys come from `keyMaker(dataSet, order)` instead of an expression.
void MakeIndex(const std::string& fileName, const KeyMakerFunction& keyMaker, void* dataSet, int order) {
    SetErrorCode(0);
    BuildRequest req;
    req.path = IndexFileName(fileName, &req.options);
    req.keyMaker = keyMaker;
    req.dataSet = dataSet;
    req.order = order;
    MakeIndexRequest(req, req.path);
}

// ---- Opening ------------------------------------------------------------------------

namespace {

// Example: name "cust" and order 2 give " [SetIndexTo(<>,cust,2)]".
std::string OrderSuffix(const std::string& name, int order) {
    return " [SetIndexTo(<>," + name + "," + std::to_string(order) + ")]";
}

void OpenOneIndex(const std::string& request, int order, const KeyMakerFunction& keyMaker, void* dataSet) {
    IndexOptions options;
    // The bare name is only for messages; IndexFileName below parses the same words into `options`
    // again.
    std::string name = TakeIndexOptions(AllTrim(request), &options);
    if (order < 1 || order > kMaxIndexes) {
        ReportError(220, "Index Order parameter out of range" + OrderSuffix(name, order));
        return;
    }
    WorkArea* area = CurrentArea();
    if (area == nullptr || area->state == TableState::Closed) {
        ReportError(215, "Attempt to open " + name + " index file with no DBF file open." + OrderSuffix(name, order));
        return;
    }
    std::string path = IndexFileName(request, &options);
    if (!FileExists(path)) {
        ReportError(2, "Attempt to open " + name + OrderSuffix(name, order));
        return;
    }
    AreaIndexes* ext = CurrentIndexes(true);
    int here = CurrentAreaNumber();
    std::string otherTable;
    int otherArea = 0;
    bool sameHere = false;
    // The same file in this area is always refused. In another area it is refused only when that
    // area has a different table, so one table open in two areas can share its index.
    for (auto& s : ext->slot)
        if (s && s->tree.name == path) sameHere = true;
    if (sameHere || (FileOpenAnywhere(path, &otherTable, here, &otherArea) && otherTable != area->fileName)) {
        std::string holder = sameHere ? area->fileName : otherTable;
        ReportError(220, "Index file already open: " + path + " for " + holder + "\n\r" +
                             "Attempting to set index of same name for " + area->fileName +
                             ". [OpenIndex/Set_Index_To]");
        return;
    }
    // On a shared table, SemaphoreLogin must succeed; if it fails the index is not opened.
    if (!area->exclusive && !SemaphoreLogin(*area, *ext)) return;

    // The new index lives only in this local until every check has passed; an early return
    // discards it.
    auto ix = std::make_unique<OpenIndex>();
    ix->options = options;
    if (ext->uniqueDefault) ix->options.unique = true;
    ix->keyMaker = keyMaker;
    ix->dataSet = dataSet;
    ix->tree.name = path;
    ix->tree.area = here;
    ix->tree.order = order;
    int mode = area->exclusive ? kReadWriteDenyAll : kReadWriteDenyNone;
    if (!ix->tree.Open(path, mode)) return;
    // Nobody else can open the index of an exclusive table: keep its pages
    // in memory, changed ones until the table is flushed or the index closed.
    if (area->exclusive) ix->tree.file.SetBuffered(true);

    uint8_t text[kMaxKeyLength + 1] = {};
    // The key expression text is read from offset 24 of the file; a short read fails with error
    // 222.
    if (ix->tree.file.ReadAt(24, text, kMaxKeyLength) != kMaxKeyLength) {
        ReportError(222, "Unable to open index: " + path);
        return;
    }
    // The text ends at the first zero byte, or after kMaxKeyLength bytes.
    std::string expression(reinterpret_cast<char*>(text), strnlen(reinterpret_cast<char*>(text), kMaxKeyLength));
    if (area->oem) expression = OemToAnsi(expression);
    expression = NormaliseKeyExpression(expression);
    const std::string keyMakerText = NormaliseKeyExpression(kKeyMakerText);
    ix->expression = expression;
    if (!keyMaker) {
        // A KeyMaker-built file cannot be opened without a KeyMaker.
        if (expression == keyMakerText) {
            ReportError(223, "Key maker function required, \"" + path + "\" was created using KeyMaker function.");
            return;
        }
        if (!ExpressionLinked("MakeIndex")) return;
        if (!expression.empty()) {
            // A parse failure is swallowed here; the null expression below reports it as error 222
            // instead.
            Failure f = Trapless([&] { ix->expr = Engine().expression.AssignExpr(expression); });
            (void)f;
        }
        if (ix->expr == nullptr) {
            ReportError(222, "Invalid dBASE key expression or corrupted index file " + path);
            return;
        }
        ix->keyType = ix->expr->type;
        ix->width = ix->expr->width;
        ix->decimals = ix->expr->decimals;
        bool typeOk = ix->keyType == 'C' || ix->keyType == 'D' || ix->keyType == 'N' || ix->keyType == 'F';
        // The key bytes must be what the file's entries hold: text keys in a
        // character index, doubles in a numeric one.
        bool formOk = (ix->keyType == 'C') == (ix->tree.anchor.numericFlag == 0);
        if (!typeOk || !formOk) {
            ReportError(222, "Invalid dBASE key expression or corrupted index file " + path);
            return;
        }
    } else {
        if (expression != keyMakerText) {
            ReportError(223,
                        "Attempted use of Key Maker function with index file created with a dBASE key expression "
                        "[OpenIndex/Set_Index_ToCB(" +
                            path + ")]");
            return;
        }
        // KeyMaker indexes must be character indexes, so the file's numeric flag has to be 0.
        ix->keyType = 'C';
        if (ix->tree.anchor.numericFlag != 0) {
            ReportError(222, "Unable to open index: " + path);
            return;
        }
    }
    // The key type taken from the expression or KeyMaker replaces the one in the anchor.
    ix->tree.anchor.keyType = ix->keyType;

    if (ix->keyType == 'C') {
        // The key of the blank record must have the stored length.
        std::vector<uint8_t> savedRaw(area->rawRecord, area->rawRecord + (area->rawRecord ? area->recordLength : 0));
        if (area->rawRecord) std::memset(area->rawRecord, ' ', area->recordLength);
        std::string value;
        bool ok = EvaluateKeyValue(*ix, *area, &value);
        if (!savedRaw.empty()) std::memcpy(area->rawRecord, savedRaw.data(), savedRaw.size());
        if (!ok) return;
        if (value.size() != ix->tree.anchor.keyLength) {
            char digits[8];
            std::snprintf(digits, sizeof digits, "%3u", static_cast<unsigned>(ix->tree.anchor.keyLength));
            ReportError(266, std::string("Incorrect key length: Must be 1 to 100.") + "\n\r" + "Expected Length= " +
                                 digits + "\n\r" + "Key= " + "[" + value + "] " + path + " [SetIndexTo/OpenIndex]");
            return;
        }
    }
    // The current key starts as zeros.
    ix->currentKey.assign(ix->tree.anchor.keyLength, 0);
    // Only order 1 gets the cache at once and is moved to its first key. The other orders are
    // positioned when they take control.
    if (order == 1 && !options.nocache) ix->tree.EnableCache(true);
    if (order == 1) {
        // If First fails, the index is discarded instead of being stored.
        if (!ix->tree.First()) return;
        if (!ix->tree.eof) {
            const uint8_t* k = ix->tree.CurrentKey();
            ix->currentKey.assign(k, k + ix->tree.anchor.keyLength);
        }
    }
    ext->slot[order] = std::move(ix);
    // The first index stored in an area with no controlling index becomes the controlling one.
    if (ext->controlling == 0) ext->controlling = order;
}

void CloseSlot(AreaIndexes& ext, int order) {
    auto& s = ext.slot[order];
    // Does nothing when the slot is already empty.
    if (!s) return;
    s->tree.Close();
    s.reset();
}

void OpenList(const std::string& files, const KeyMakerFunction& keyMaker, void* dataSet) {
    WorkArea* area = CheckTable("Set_Index_To");
    if (area == nullptr) return;
    // Any open indexes are closed before the list is opened, so a list always replaces them.
    CloseIndexes();
    std::string list = TrimRight(files);
    // The list is cut to 255 characters before it is split on blanks.
    if (list.size() > 255) list.resize(255);
    std::vector<std::string> words;
    std::string word;
    for (char c : list) {
        if (c == ' ') {
            if (!word.empty()) words.push_back(word), word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    // Option words belong to the name before them.
    std::vector<std::string> names;
    for (const std::string& w : words) {
        std::string u = UpperCase(w);
        // An option word joins the name before it. Example: "cust unique name" gives "cust unique"
        // and "name". An option word at the start becomes a name of its own.
        if (!names.empty() && (u == "UNIQUE" || u == "SOUNDEX" || u == "DESCENDING" || u == "NOCACHE"))
            names.back() += " " + w;
        else
            names.push_back(w);
    }
    Failure first;
    int order = 1;
    // Each name takes the next order even when it fails to open, leaving that slot empty. Only the
    // first failure is kept for the report.
    for (const std::string& n : names) {
        Failure f = Trapless([&] { OpenOneIndex(n, order, keyMaker, dataSet); });
        if (f.code != 0 && first.code == 0) first = f;
        ++order;
    }
    AreaIndexes* ext = CurrentIndexes();
    // If order 1 failed, control stays with whichever index OpenOneIndex made controlling first.
    if (ext && ext->slot[1]) {
        // Order 1 controls; its cursor goes onto the current record.
        ext->controlling = 1;
        ext->natural = false;
        if (!ext->slot[1]->options.nocache) ext->slot[1]->tree.EnableCache(true);
        Failure f = Trapless([&] { SyncIndex(false); });
        if (f.code != 0 && first.code == 0) first = f;
    }
    // The first failure is reported once, after every name has been tried.
    if (first.code != 0) ReportError(first.code, first.message + " [SetIndexTo]");
}

}  // namespace

void Set_Index_To(const std::string& files) {
    SetErrorCode(0);
    OpenList(files, nullptr, nullptr);
}

void Set_Index_ToCB(const std::string& files, const KeyMakerFunction& keyMaker, void* dataSet) {
    SetErrorCode(0);
    OpenList(files, keyMaker, dataSet);
}

// Builds the index and then opens it by the same name, so option words in `fileName` shape both
// the build and the open.
void Index_On(const std::string& expression, const std::string& fileName) {
    SetErrorCode(0);
    WorkArea* area = CheckTable("Index_On");
    if (area == nullptr) return;
    CloseIndexes();
    // After CloseIndexes, a controlling index still present ends the command with error 254.
    if (ControllingIndex() != nullptr) {
        ReportError(254, "Internal error: IND pointer already allocated [Index_On]");
        return;
    }
    MakeIndex(fileName, expression);
    if (ErrorCode() != 0) return;
    Set_Index_To(fileName);
}

void CloseIndex(int order) {
    AreaIndexes* ext = CurrentIndexes();
    if (ext == nullptr || order < 1 || order > kMaxIndexes) return;
    CloseSlot(*ext, order);
    if (ext->controlling == order) ext->controlling = 0;
    bool any = false;
    for (auto& s : ext->slot) any = any || static_cast<bool>(s);
    // Once no slot holds an index, natural order is switched off and SemaphoreLogout is called for
    // the area.
    if (!any) {
        ext->natural = false;
        WorkArea* area = CurrentArea();
        if (area) SemaphoreLogout(*area, *ext);
    }
}

void CloseIndexes() {
    AreaIndexes* ext = CurrentIndexes();
    if (ext == nullptr) return;
    for (int i = 1; i <= kMaxIndexes; ++i) CloseIndex(i);
    // Reset even when no slot was open.
    ext->controlling = 0;
    ext->natural = false;
}

void FlushIndexes() {
    WorkArea* area = CurrentArea();
    if (area != nullptr) FlushAreaIndexes(*area);
}

// Each open index has any changed anchor written first, then a durable Flush or a plain WriteBack.
// A nonzero result reports a write error for that file and moves on to the next.
void FlushAreaIndexes(WorkArea& area, bool durable) {
    auto* ext = static_cast<AreaIndexes*>(area.indexes.get());
    if (ext == nullptr) return;
    for (auto& s : ext->slot) {
        if (!s) continue;
        if (s->tree.anchorChanged) s->tree.WriteAnchor();
        if ((durable ? s->tree.file.Flush() : s->tree.file.WriteBack()) != 0)
            ReportError(kDiskWriteError, "Error writing index file: " + s->tree.name + " [SeekAndWrite]");
    }
}

void Set_Order_To(int order) {
    WorkArea* area = CheckTable("Set_Order_To");
    if (area == nullptr) return;
    SetErrorCode(0);
    AreaIndexes* ext = CurrentIndexes();
    std::string table = area->fileName;
    std::string n = std::to_string(order);
    Failure f = Trapless([&] {
        // Requires a controlling index even for order 0.
        if (ext == nullptr || ControllingIndex() == nullptr) {
            ReportError(221, "Index not open. (DBF=" + table + ") [Set_Order_To(" + n + ")]");
            return;
        }
        if (order > kMaxIndexes || order < 0) {
            ReportError(220, "Invalid Index Order Specified: SET_ORDER_TO. [Set_Order_To(" + n + ")] (DBF=" + table +
                                 ")");
            return;
        }
        // Order 0 keeps the controlling index and its slots open and only switches to moves by
        // record number.
        if (order == 0) {
            ext->natural = true;
            return;
        }
        bool wasNatural = ext->natural;
        ext->natural = false;
        // Choosing the order that already controls outside natural order changes nothing.
        if (order == ext->controlling && !wasNatural) return;
        if (!ext->slot[order]) {
            // On an empty slot, the natural flag is put back as it was before the error is
            // reported.
            ext->natural = wasNatural;
            ReportError(221, "Index not open.. (DBF=" + table + ") [Set_Order_To(" + n + ")]");
            return;
        }
        OpenIndex* previous = ControllingIndex();
        // The old order is treated as being past its end only when its tree is at eof and the
        // record number is beyond the record count; then the new order is placed there too after
        // syncing.
        bool previousEof = previous != nullptr && previous->tree.eof && !wasNatural &&
                           area->recordNumber > area->recordCount;
        // Only the controlling index keeps its cache; the old one gives its cache up.
        if (previous != nullptr && previous != ext->slot[order].get()) previous->tree.EnableCache(false);
        ext->controlling = order;
        OpenIndex* now = ext->slot[order].get();
        if (!now->options.nocache) now->tree.EnableCache(true);
        SyncIndex(false);
        if (previousEof) now->tree.eof = true;
    });
    // Errors inside end the command; the code and its message stay set.
    KeepFailure(f);
}

int CurrentOrder() {
    AreaIndexes* ext = CurrentIndexes();
    // 0 both in natural order and when no index controls.
    if (ext == nullptr || ext->natural || ControllingIndex() == nullptr) return 0;
    return ext->controlling;
}

void Reindex() {
    WorkArea* area = CheckTable("Reindex");
    if (area == nullptr) return;
    SetErrorCode(0);
    AreaIndexes* ext = CurrentIndexes();
    if (ext == nullptr || ControllingIndex() == nullptr) {
        ReportError(221, "Index not open. (DBF=" + area->fileName + ") [Reindex]");
        return;
    }
    // The controlling order and the natural flag are saved before the loop, because each rebuilt
    // index is closed and opened again.
    int remembered = ext->controlling;
    bool natural = ext->natural;
    // Each open slot in turn is closed, built again from the expression stored in its own file,
    // and reopened at the same order. The first error stops the remaining slots.
    for (int order = 1; order <= kMaxIndexes; ++order) {
        if (!ext->slot[order]) continue;
        OpenIndex& ix = *ext->slot[order];
        uint8_t text[kMaxKeyLength + 1] = {};
        if (ix.tree.file.ReadAt(24, text, kMaxKeyLength) < 0) {
            ReportError(kDiskReadError, "Error reading index file:  [Reindex]");
            return;
        }
        std::string expression(reinterpret_cast<char*>(text), strnlen(reinterpret_cast<char*>(text), kMaxKeyLength));
        if (area->oem) expression = OemToAnsi(expression);
        BuildRequest req;
        req.path = ix.tree.name;
        req.options = ix.options;
        // The file says whether it keeps one entry per key, whatever words
        // it was opened with.
        if (ix.tree.anchor.unique) req.options.unique = true;
        req.keyMaker = ix.keyMaker;
        req.dataSet = ix.dataSet;
        req.order = order;
        req.expression = expression;
        // Order 1 always counts as cached, because OpenOneIndex turns the cache on for it.
        bool cached = ix.tree.CacheEnabled() || order == 1;
        IndexOptions options = req.options;
        KeyMakerFunction keyMaker = ix.keyMaker;
        void* dataSet = ix.dataSet;
        CloseSlot(*ext, order);
        MakeIndexRequest(req, req.path);
        if (ErrorCode() != 0) return;
        std::string name = req.path;
        // The options are written back as words, since OpenOneIndex takes them from the name.
        // NOCACHE is added to keep the cache off for an index that had none.
        if (options.unique) name += " UNIQUE";
        if (options.soundex) name += " SOUNDEX";
        if (options.descending) name += " DESCENDING";
        if (options.nocache || !cached) name += " NOCACHE";
        OpenOneIndex(name, order, keyMaker, dataSet);
        if (ErrorCode() != 0) return;
        // The nocache flag goes back to what the user asked for, without the NOCACHE added for
        // cache control.
        ext->slot[order]->options.nocache = options.nocache;
    }
    ext->controlling = remembered;
    ext->natural = natural;
    for (int order = 1; order <= kMaxIndexes; ++order)
        if (ext->slot[order]) ext->slot[order]->tree.EnableCache(order == remembered && !ext->slot[order]->options.nocache);
    // The error code and message from SyncIndex stay set, but trapping is off while they are
    // reported.
    KeepFailure(Trapless([&] { SyncIndex(false); }));
}

bool IndexInfo(const std::string& fileName, IndexDescription* out) {
    SetErrorCode(0);
    std::string path = IndexFileName(fileName, nullptr);
    ByteFile file;
    // Reads the header block of a file that need not be open in any area, through a separate
    // read-only handle.
    int rc = file.Open(path, kReadOnlyDenyNone);
    uint8_t block[kNdxBlockSize];
    if (rc != 0 || file.ReadAt(0, block, sizeof block) != static_cast<long>(sizeof block)) {
        // A failed open reports the open's own code; a short read reports kDiskReadError.
        ReportError(rc != 0 ? rc : kDiskReadError,
                    std::string("Error reading index file: ") + "\n\r" + "[IndexInfo(<>," + path + ")]");
        return false;
    }
    NdxHeader h = NdxHeader::DecodeFrom(block);
    IndexDescription d;
    // The expression is turned from OEM to ANSI unless the engine is set for ANSI tables.
    d.expression = Engine().ansiTables ? h.expression : OemToAnsi(h.expression);
    d.keyLength = h.anchor.keyLength;
    char letter = h.anchor.keyType;
    // A type letter other than C, N, D or F falls back on the numeric flag: nonzero gives 'N',
    // zero gives 'C'.
    if (letter != 'C' && letter != 'N' && letter != 'D' && letter != 'F') letter = h.anchor.numericFlag ? 'N' : 'C';
    d.keyType = letter;
    d.unique = h.anchor.unique != 0;
    d.recordCount = h.recordCount;
    d.tableName = h.tableName;
    if (out) *out = d;
    return true;
}

void SetIndexProgress(std::function<void(int)> callback, int steps) {
    // Kept per area and copied into each build plan by PrepareBuild. While it is set, MakeIndexes
    // builds one index at a time.
    AreaIndexes* ext = CurrentIndexes(true);
    if (ext == nullptr) return;
    ext->progress = std::move(callback);
    ext->progressSteps = steps;
}

}  // namespace xb
