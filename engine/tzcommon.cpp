// Engine errors: the error state, ReportError and the numbered texts.
#include "tzcommon.h"

#include <cstdio>
#include <cstdlib>

#include "engine_state.h"

namespace xb {

namespace {

// One numbered error text; TextOf searches kTexts for the entry whose code matches.
struct NumberedText {
    int code;
    const char* text;
};

// Lookup is a linear scan by code, so a code missing here gives "Undefined error" (for example 7
// or 1008).
constexpr NumberedText kTexts[] = {
    {1, "Invalid DOS function code"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Invalid file handle"},
    {8, "Not enough memory"},
    {9, "Memory block address invalid"},
    {10, "Environment invalid"},
    {11, "Format invalid"},
    {12, "Invalid file access code"},
    {13, "Data invalid"},
    {14, "Unknown unit"},
    {15, "Invalid drive number"},
    {16, "Cannot remove current directory"},
    {17, "Cannot rename across drives"},
    {18, "Too many open files"},
    {19, "Disk write-protected"},
    {20, "Unknown unit"},
    {21, "Drive not ready"},
    {22, "Unknown command"},
    {23, "CRC error in data"},
    {24, "Bad drive request structure length"},
    {25, "Disk seek error"},
    {26, "Unknown media type"},
    {27, "Disk sector not found"},
    {28, "Printer out of paper"},
    {29, "Device write fault"},
    {30, "Device read fault"},
    {31, "General failure"},
    {32, "File sharing violation"},
    {33, "File lock violation"},
    {34, "Disk change invalid"},
    {35, "File Control Block unavailable"},
    {36, "File sharing buffer overflow"},
    {50, "Unsupported network request"},
    {51, "Remote machine not listening"},
    {52, "Duplicate name on network"},
    {53, "Network name not found"},
    {54, "Network busy"},
    {55, "Device no longer exists on network"},
    {56, "Net-Bios command limit exceeded"},
    {57, "Error in network adapter hardware"},
    {58, "Incorrect response from network"},
    {59, "Unexpected network error"},
    {60, "Remote adapter incompatible"},
    {100, "Disk read error"},
    {101, "Disk write error (probable cause: Disk Full)."},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {150, "Disk write-protected"},
    {151, "Unknown unit"},
    {152, "Drive not ready"},
    {153, "Unknown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request structure length"},
    {156, "Disk seek error"},
    {157, "Unknown media type"},
    {158, "Disk sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "File sharing violation"},
    {200, "Division by zero error"},
    {201, "Range check error"},
    {202, "Stack overflow error"},
    {203, "Heap overflow error"},
    {204, "Invalid pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Invalid floating point operation"},
    {208, "Overlay-manager not installed"},
    {209, "Overlay file read error"},
    {210, "Not a dBASE data file"},
    {211, "Invalid database field type encountered"},
    {212, "Request beyond range"},
    {213, "End of file found unexpectedly"},
    {214, "File already in use"},
    {215, "No database in use"},
    {216, "GP Fault"},
    {217, "Insufficient memory"},
    {218, "Invalid pointer specified"},
    {219, "Cannot duplicate file handle"},
    {220, "Invalid parameter"},
    {221, "Index file not open"},
    {222, "Corrupted index file"},
    {223, "Index version mismatch"},
    {224, "Cyclical relationship detected"},
    {225, "Exclusive Use() required"},
    {226, "BROWSE not active"},
    {227, "Insufficient disk space "},
    {228, "Unbalanced Push/Pop operation "},
    {229, "dBASE IV memo files not supported"},
    {230, "No dBASE memory variables loaded"},
    {231, "Screen library not open"},
    {239, "Missing colon in time"},
    {240, "Non-numeric character in time"},
    {241, "Invalid time specified"},
    {242, "Negative time specified"},
    {243, "TimeDiff result negative"},
    {254, "Vezer internal error"},
    {266, "Invalid size"},
    {1003, "Invalid memo address"},
    {1004, "Disk full"},
    {1005, "Memo file write error"},
    {1007, "Memo file is already open"},
    {1012, "Insufficient disk space to pack memo file"},
    {1017, "Cannot lock memo file"},
    {1018, "Cannot unlock memo file"},
    {1019, "Invalid memo operation: database not open or no memo field in database"},
    {1100, "Not a valid operation on Linked List"},
    {1101, "Virtual File Manager Unit not Linked in"},
    {1102, "Virtual File Memory Management Error"},
    {1103, "Invalid Operation "},
    {1200, "Record not locked"},
    {1201, "File not locked"},
    {1202, "Semaphore file error. Possible solutions: log into network or load SHARE.EXE before running Windows"},
    {1300, "File format not supported"},
};

const char* TextOf(int code) {
    // The range test comes before the table, so every code from 1203 to 1299 reads "Network
    // Error", while 1202 and 1300 still come from kTexts.
    if (code >= 1203 && code <= 1299) return "Network Error";
    for (const auto& entry : kTexts)
        if (entry.code == code) return entry.text;
    return "Undefined error";
}

}  // namespace

// This is the code ReportError stores; SetErrorCode changes only this code, leaving lastErrorCode
// and the message alone.
uint16_t ErrorCode() { return Engine().errorCode; }
void SetErrorCode(uint16_t code) { Engine().errorCode = code; }

std::string ErrorText(int code) {
    // Code 0 means no error and gives an empty text, which LastErrorText also relies on.
    if (code == 0) return std::string();
    std::string number = std::to_string(code);
    // The number is cut to five characters: 1004 gives "Error # 1004 (Disk full)", while 123456
    // shows as "12345" with the text of 123456, "Undefined error".
    if (number.size() > 5) number.resize(5);
    return "Error # " + number + " (" + TextOf(code) + ")";
}

std::string LastMessage() {
    EngineState& e = Engine();
    // Reading the message consumes it: the moved-from string is cleared and lastErrorCode reset to
    // 0, so a second call, or LastErrorText after it, gives empty text.
    std::string message = std::move(e.lastMessage);
    e.lastMessage.clear();
    e.lastErrorCode = 0;
    return message;
}

std::string LastErrorText() {
    EngineState& e = Engine();
    if (e.lastErrorCode == 0) return std::string();
    // The error text must be built before LastMessage runs, because LastMessage zeroes
    // lastErrorCode.
    std::string text = ErrorText(e.lastErrorCode);
    return text + "\r\n" + LastMessage();
}

void ReportError(int code, const std::string& message) {
    EngineState& e = Engine();
    // The code is cut to 16 bits, so 70000 is stored as 4464.
    e.errorCode = static_cast<uint16_t>(code);
    e.lastErrorCode = e.errorCode;
    e.lastMessage = message;
    ActOnError();
}

void ActOnError() {
    EngineState& e = Engine();
    // With trapping off, or after a halt, the error stays recorded and the caller carries on.
    if (!e.errorTrapping) return;
    if (e.halted) return;
    // Refreshing lastErrorCode here lets a code set through SetErrorCode alone be reported too.
    e.lastErrorCode = e.errorCode;
    if (e.errorCallback) {
        // A set callback takes over all handling, even for code 0, and the message is not
        // consumed.
        e.errorCallback(e.errorCode, e.lastMessage);
        return;
    }
    if (e.errorCode == 0) return;
    const int code = e.errorCode;
    // Building the text consumes the message and clears lastErrorCode, on the throwing path as
    // well.
    std::string text = ErrorText(code) + "\r\n" + LastMessage();
    // In exception mode halted stays false, so the program can catch the error and keep using the
    // engine.
    if (e.exceptionMode) throw EVezerError(text);
    // Failures during the shutdown itself must not start a second one.
    if (e.shuttingDown) return;
    // The latch goes up before the box shows: while it is open the window
    // system still runs events, and a failure there must not stack a second
    // box or end the program with another code.
    e.halted = true;
    // The hook sees at most the first 255 characters of the text.
    const std::string shown = text.size() > 255 ? text.substr(0, 255) : text;
    if (e.haltHook)
        e.haltHook(code, shown);
    else
        DefaultHaltHook(code, shown);
    // Shutdown runs only after the hook returns, so the hook can still show the message while the
    // engine is intact.
    EngineShutdown();
    std::fflush(stdout);
    // The exit status carries the error code (its low byte on POSIX).
    std::exit(code);
}

void DefaultHaltHook(int, const std::string& text) {
    // The code is ignored; only the text is written, and stderr is flushed so it appears before
    // the exit.
    std::fprintf(stderr, "Program halted.\n%s\n", text.c_str());
    std::fflush(stderr);
}

bool SetErrorTrap(bool on) {
    // Each setter returns the previous setting so a caller can put it back.
    bool previous = Engine().errorTrapping;
    Engine().errorTrapping = on;
    return previous;
}

bool SetErrorExceptions(bool on) {
    bool previous = Engine().exceptionMode;
    Engine().exceptionMode = on;
    return previous;
}

bool ErrorTrapOn() { return Engine().errorTrapping; }
bool Halted() { return Engine().halted; }

uint8_t SetMessageMode(uint8_t mode) {
    uint8_t previous = Engine().messageMode;
    // A mode of 0 changes nothing and only reads the current mode.
    if (mode != 0) Engine().messageMode = mode;
    return previous;
}

// A callback that tests false in ActOnError is skipped, and the default handling follows.
void SetErrorCallback(ErrorCallback callback) { Engine().errorCallback = std::move(callback); }
void SetHaltHook(HaltHook hook) { Engine().haltHook = std::move(hook); }

std::vector<std::string> TakeOpenWarnings() {
    std::vector<std::string> warnings;
    // Swapping hands over the collected warnings and leaves the engine's list empty for the next
    // open.
    warnings.swap(Engine().openWarnings);
    return warnings;
}

void AddOpenWarning(const std::string& warning) { Engine().openWarnings.push_back(warning); }

void* GetMem(std::size_t size) {
    // A request of zero bytes asks for one, so success always gives a distinct block; the memory
    // comes zero-filled.
    void* block = std::calloc(size == 0 ? 1 : size, 1);
    // After the report, which may halt or throw, a null block is returned whenever ReportError
    // comes back.
    if (block == nullptr) ReportError(8, "Not enough memory [GetMem()]");
    return block;
}

void FreeMem(void* block) {
    if (block == nullptr) {
        // A null block is reported as error 9 and nothing is freed.
        ReportError(9, "Attempt to free NIL pointer [FreeMem()]");
        return;
    }
    std::free(block);
}

}  // namespace xb
