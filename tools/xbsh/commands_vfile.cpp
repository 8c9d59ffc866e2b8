// Virtual-file commands of the dot prompt:
//
//   USE <name> VIRTUAL FILE [FIFO|LIFO|INSERTION|ASCENDING|DESCENDING]
//   USE <name> LINKED LIST [...]
//   ADDSTRU <name> <type> <len> [<dec>] [, ...]
//   SET VFILE MODE TO <0-4>
//   SORT VFILE <3|4>
//   POPREC
//   SNIPREC
//
// The dot prompt owns the buffer of each virtual file it opens. USE opens the
// file over a one-byte record (the deleted flag); ADDSTRU sizes the work
// record from its fields and opens the file again over a buffer of that size
// before it gives it the fields. Sorted files are keyed on the text of
// field 1.
#include <array>
#include <cstdlib>
#include <memory>

#include "dbf4.h"
#include "engine_guards.h"
#include "engine_state.h"
#include "vfiles.h"
#include "xbase.h"
#include "xbsh.h"

namespace xbsh {

void RegisterVirtualFileCommands(Shell& shell);

namespace {

constexpr std::size_t kSlots = xb::kAreaSlots + 1;

// Per work area: the buffer the virtual file reads and writes, and the USE
// command that opened it (for the re-open of ADDSTRU).
struct VirtualFileBuffers {
    std::array<std::vector<uint8_t>, kSlots> buffers;
    std::array<std::string, kSlots> commands;
    std::array<int, kSlots> areaNumbers{};

    VirtualFileBuffers() {
        for (std::size_t n = 0; n < kSlots; ++n) areaNumbers[n] = static_cast<int>(n);
    }
    VirtualFileBuffers(const VirtualFileBuffers&) = delete;
    VirtualFileBuffers& operator=(const VirtualFileBuffers&) = delete;

    // The buffers go with the prompt: close the files still using them.
    ~VirtualFileBuffers() {
        xb::EngineState& e = xb::Engine();
        const xb::CurrentAreaGuard keepArea;
        const xb::ErrorTrapGuard noTrap(false);
        for (std::size_t n = 1; n < kSlots; ++n) {
            const auto& area = e.areas[n];
            if (area && area->virtualFile && !buffers[n].empty() && area->rawRecord == buffers[n].data()) {
                e.currentArea = static_cast<int>(n);
                xb::CloseArea();
            }
        }
    }
};

std::string FieldOneOfArea(void* data) {
    xb::Select(*static_cast<int*>(data));
    return xb::FieldText(1);
}

// Opens the virtual file of command in the current area over a fresh buffer
// of size bytes and keys it on field 1.
void OpenOver(VirtualFileBuffers& state, const std::string& command, std::size_t size) {
    const std::size_t n = static_cast<std::size_t>(xb::CurrentAreaNumber());
    std::vector<uint8_t> fresh(size, 0);
    xb::USE(command, fresh.data(), static_cast<uint32_t>(size));
    // USE has closed whatever used the old buffer: it can go now.
    state.buffers[n] = std::move(fresh);
    if (xb::ErrorCode() != 0) {
        state.commands[n].clear();
        return;
    }
    state.commands[n] = command;
    xb::Set_VFileKey_To(FieldOneOfArea, &state.areaNumbers[n]);
}

bool UseVirtual(VirtualFileBuffers& state, const std::string& line) {
    std::string rest;
    if (!StartsWithWord(line, "USE", &rest)) return false;
    const std::string upper = Upper(rest);
    if (upper.find("VIRTUAL FILE") == std::string::npos && upper.find("LINKED LIST") == std::string::npos)
        return false;
    OpenOver(state, rest, 1);
    return true;
}

bool AddStruCommand(VirtualFileBuffers& state, const std::string& line) {
    std::string rest;
    if (!StartsWithWord(line, "ADDSTRU", &rest)) return false;
    xb::WorkArea* area = xb::CheckTable("AddStru");
    if (area == nullptr) return true;
    std::vector<xb::FieldDescriptor> fields;
    std::string outOfRange;
    if (!ParseFieldList(rest, "ADDSTRU", &fields, &outOfRange)) {
        if (!outOfRange.empty())
            xb::ReportError(211, "Invalid length, field name: \"" + xb::UpperCase(outOfRange) +
                                     "\" in VFile field list. Alias= " + area->alias + " [AddStru]");
        return true;
    }
    for (xb::FieldDescriptor& f : fields) {
        f.type = static_cast<char>(xb::UpperChar(static_cast<unsigned char>(f.type)));
        if (f.type == 'M') f.decimals = 0;
    }
    // A list that AddStru will refuse is not opened again: it keeps its
    // records, and AddStru reports the fault.
    bool acceptable = true;
    for (const xb::FieldDescriptor& f : fields) {
        const bool sized = f.type == 'C' || f.type == 'F' || f.type == 'N';
        if ((sized && f.length == 0) || (!sized && f.type != 'D' && f.type != 'L' && f.type != 'M')) acceptable = false;
    }
    const std::size_t n = static_cast<std::size_t>(xb::CurrentAreaNumber());
    if (acceptable && area->virtualFile && !state.commands[n].empty()) {
        const uint32_t size = xb::WorkRecordSize(fields);
        if (size != area->recordLength) {
            OpenOver(state, state.commands[n], size);
            if (xb::ErrorCode() != 0) return true;
        }
    }
    xb::AddStru(fields);
    return true;
}

bool OtherCommands(const std::string& line) {
    std::string rest;
    long n = 0;
    if (StartsWithWord(line, "SET VFILE MODE TO", &rest)) {
        if (ParseWhole(rest, &n) && n >= 0 && n <= 4) xb::Set_VFileMode_To(static_cast<int>(n));
        else SyntaxError("SET VFILE MODE");
    } else if (StartsWithWord(line, "SORT VFILE", &rest)) {
        if (ParseWhole(rest, &n) && n >= 0 && n <= 4) xb::SortVFile(static_cast<int>(n));
        else SyntaxError("SORT VFILE");
    } else if (StartsWithWord(line, "POPREC")) {
        xb::PopRec();
    } else if (StartsWithWord(line, "SNIPREC")) {
        xb::SnipRec();
    } else {
        return false;
    }
    return true;
}

}  // namespace

void RegisterVirtualFileCommands(Shell& shell) {
    // Without the manager USE of a virtual file only reports 1101.
    xb::InstallVirtualFileManager();
    auto state = std::make_shared<VirtualFileBuffers>();
    shell.AddCommand([state](Shell&, const std::string& line) { return UseVirtual(*state, line); });
    shell.AddCommand([state](Shell&, const std::string& line) { return AddStruCommand(*state, line); });
    shell.AddCommand([](Shell&, const std::string& line) { return OtherCommands(line); });
}

}  // namespace xbsh
