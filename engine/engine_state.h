// The engine's process-wide state, in one object.
//
// xBase commands work on "the current area", so the engine keeps its state
// for the whole process: the area table, the switches, the error state, the
// date settings and the plug-in tables that the index, expression and
// virtual-file units fill at start-up. Tests call ResetEngine() to start from
// a fresh state.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tzcommon.h"
#include "tzmsg.h"
#include "workarea.h"

namespace xb {

constexpr int kUserAreas = 33;     // areas 1..33 are the user's
constexpr int kAreaSlots = 35;     // 34 and 35 are internal

// Settings of the text, number and date helpers.
struct HelperSettings {
    int dateFormat = 0;            // 0..8
    bool century = false;
    int twoDigitYearBase = 1956;   // current year - 70 at start-up
    char decimalSeparator = '.';
    char thousandsSeparator = ',';
    char falseLetter = 'N';
    char trueLetter = 'Y';
};

// How the record layer reaches the index engine. Every entry works on the
// current area. Empty entries mean "no index engine": every command then
// works in record-number order.
struct IndexHooks {
    bool (*IndexActive)() = nullptr;
    int32_t (*FindFirstRec)() = nullptr;
    int32_t (*FindLastRec)() = nullptr;
    int32_t (*FindNextRec)() = nullptr;
    int32_t (*FindPriorRec)() = nullptr;
    bool (*IndexEof)() = nullptr;
    bool (*IndexBof)() = nullptr;
    void (*IndexSetEof)() = nullptr;
    void (*IndexSetBof)() = nullptr;
    void (*SyncIndex)() = nullptr;
    void (*IndexAfterMove)() = nullptr;
    void (*SetReadSemaphoreProc)(bool begin) = nullptr;
    void (*SetLockSemaphoreProc)(bool begin) = nullptr;
    void (*AppendNewKey)() = nullptr;
    void (*IndexSaveKeys)() = nullptr;
    void (*CompareKeys)() = nullptr;
    void (*Reindex)() = nullptr;
    void (*IndexCloseAll)() = nullptr;
    // Writes what the area's open index files hold in memory (FlushDbf);
    // durable: also waits until it is on the disk.
    void (*FlushIndexes)(WorkArea& area, bool durable) = nullptr;
};

// How the index and table engines reach the expression engine. Filled by the
// expression engine at start-up; see riradaze.h for what the entries mean.
struct CompiledExpr;
struct ExpressionEntryPoints {
    CompiledExpr* (*AssignExpr)(const std::string& text) = nullptr;
    void (*FreeExpr)(CompiledExpr* expr) = nullptr;
    const void* (*Evaluate)(CompiledExpr* expr) = nullptr;
    const void* (*EvaluateKey)() = nullptr;
    std::string (*SEvaluate)(CompiledExpr* expr) = nullptr;
    // The key expression EvaluateKey runs: set by the index engine before it
    // builds or updates keys.
    CompiledExpr* currentKey = nullptr;
    // The memo file layer's reader: hands the lines of memo block `block` of
    // the area's memo file to `line` one by one. Empty: memo fields read as
    // empty text.
    void (*ReadMemo)(WorkArea& area, int32_t block,
                     void (*line)(void* sink, const char* text, std::size_t length), void* sink) = nullptr;
};

// Where the record layer hands every request on a virtual file (vfiles.h).
class VirtualFileManager {
public:
    virtual ~VirtualFileManager() = default;
    // USE of a "VIRTUAL FILE" or "LINKED LIST" command into the current area.
    virtual void Open(const std::string& command, uint8_t* buffer, uint32_t size) = 0;
    virtual void Close(WorkArea& area) = 0;
    virtual void MarkDeleted(WorkArea& area, bool deleted) = 0;
    virtual void GoPosition(WorkArea& area, int32_t position) = 0;
    virtual void Pack(WorkArea& area) = 0;
    virtual void Push(WorkArea& area) = 0;
    virtual void PutAt(WorkArea& area, int32_t position) = 0;
    virtual void Empty(WorkArea& area) = 0;
};

struct EngineState {
    // Errors and messages.
    uint16_t errorCode = 0;
    uint16_t lastErrorCode = 0;
    std::string lastMessage;
    bool errorTrapping = true;
    bool exceptionMode = false;
    bool halted = false;
    bool shuttingDown = false;
    uint8_t messageMode = 2;
    ErrorCallback errorCallback;
    HaltHook haltHook;
    TzMsgFactory messageWindows;         // the platform's windows, when it has them
    TzProgressFactory progressWindows;
    std::vector<std::string> openWarnings;   // TakeOpenWarnings

    // Helpers.
    HelperSettings settings;

    // Work areas: slot 0 is unused so that area n is areas[n].
    std::array<std::unique_ptr<WorkArea>, kAreaSlots + 1> areas;
    int currentArea = 1;
    bool ansiTables = false;            // table-language switch: off means OEM
    bool repairRecordCount = false;
    int fileModeOverride = -1;
    uint8_t sharedOpenMode = 66;
    bool locking = true;
    bool writeThrough = false;
    uint8_t memoVersion = 0x8B;
    uint16_t memoBlockSize = 512;
    bool packInProgress = false;

    // Plug-in tables.
    IndexHooks indexHooks;
    ExpressionEntryPoints expression;
    std::shared_ptr<VirtualFileManager> virtualFiles;
};

// Inline: every engine call asks for the state, many times per record moved.
inline EngineState& Engine() {
    static EngineState state;
    return state;
}

// Closes every area (without acting on errors) and puts back a fresh state.
// The plug-in tables are kept: units fill them once per process.
void ResetEngine();

// The current area, or nullptr when its slot is empty.
inline WorkArea* CurrentArea() {
    EngineState& e = Engine();
    if (e.currentArea < 1 || e.currentArea > kAreaSlots) return nullptr;
    return e.areas[static_cast<std::size_t>(e.currentArea)].get();
}

}  // namespace xb
