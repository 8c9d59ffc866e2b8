// Compiles arbitrary text as an expression against a small table and
// evaluates whatever compiles, in the record forms and blank rules there are.
// The first byte chooses the circumstances of the evaluation; the rest is
// the expression text. The pool of a compiled expression is allocated to its
// exact size, so a write past it is an AddressSanitizer finding.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "engine_state.h"
#include "riradaze.h"
#include "tzcommon.h"
#include "xbase.h"

namespace {

xb::FieldDescriptor Field(const char* name, char type, int length, int decimals = 0) {
    xb::FieldDescriptor f;
    f.name = name;
    f.type = type;
    f.length = static_cast<uint8_t>(length);
    f.decimals = static_cast<uint8_t>(decimals);
    return f;
}

// Area 1: the DBF text form.
void MakeTextArea() {
    auto area = std::make_unique<xb::WorkArea>();
    area->fields = {Field("TITLE", 'C', 50), Field("GENRE", 'C', 30), Field("LOCATION", 'C', 12),
                    Field("PRICE", 'N', 8, 2), Field("QTY", 'N', 5), Field("BOUGHT", 'D', 8),
                    Field("SEEN", 'L', 1), Field("NOTES", 'M', 10), Field("RATE", 'F', 20, 18),
                    Field("WIDE", 'C', 255), Field("DATE", 'C', 3)};
    uint16_t at = 1;
    for (auto& f : area->fields) {
        f.offset = at;
        at = static_cast<uint16_t>(at + f.length);
    }
    area->recordLength = at;
    area->rawStorage.assign(at, ' ');
    area->rawRecord = area->rawStorage.data();
    const char* values[] = {"Star Wars", "Science Fiction", "B17", "   12.50", "99999", "20170105", "T", "         7",
                            "-1.2345678901234567", "", "abc"};
    for (std::size_t i = 0; i < area->fields.size(); ++i) {
        const auto& f = area->fields[i];
        std::memcpy(area->rawRecord + f.offset, values[i], std::min<std::size_t>(std::strlen(values[i]), f.length));
    }
    std::memset(area->rawRecord + area->fields[9].offset, 'w', 255);
    area->alias = "DISCS";
    area->recordCount = 3;
    area->recordNumber = 2;
    xb::Engine().areas[1] = std::move(area);
}

// Area 2: an in-memory table in the binary form, alias MEM.
std::unique_ptr<uint8_t[]> memoryBuffer;
void MakeBinaryArea() {
    auto area = std::make_unique<xb::WorkArea>();
    area->fields = {Field("TITLE", 'C', 20), Field("AMOUNT", 'N', 10, 2), Field("QTY", 'N', 6), Field("OK", 'L', 1),
                    Field("WHEN", 'D', 8), Field("NOTES", 'M', 10)};
    const uint16_t size = 1 + 21 + 8 + 4 + 1 + 11 + 4;
    memoryBuffer.reset(new uint8_t[size]());
    memoryBuffer[1] = 250;   // a length byte beyond the field
    std::memset(memoryBuffer.get() + 2, 'm', 20);
    const double amount = -3.5e300;
    std::memcpy(memoryBuffer.get() + 22, &amount, 8);
    memoryBuffer[35] = 10;
    std::memcpy(memoryBuffer.get() + 36, "02/29/16xx", 10);
    const int32_t block = 3;
    std::memcpy(memoryBuffer.get() + 46, &block, 4);
    area->virtualFile = true;
    area->recordLength = size;
    area->rawRecord = memoryBuffer.get();
    area->workRecord = memoryBuffer.get();
    area->alias = "MEM";
    area->recordCount = 1;
    area->recordNumber = 1;
    xb::Engine().areas[2] = std::move(area);
}

void Memo(xb::WorkArea&, int32_t block, void (*line)(void*, const char*, std::size_t), void* sink) {
    static const std::string text(300, 'n');
    for (int i = 0; i < block && i < 4; ++i) line(sink, text.data(), text.size());
}

bool Setup() {
    xb::SetErrorTrap(false);
    xb::SetErrorExceptions(false);
    xb::InstallExpressionEngine();
    xb::Engine().expression.ReadMemo = Memo;
    MakeTextArea();
    MakeBinaryArea();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const bool ready = Setup();
    (void)ready;
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    xb::EngineState& engine = xb::Engine();
    engine.currentArea = (mode & 1) ? 2 : 1;
    xb::SetDateFormat((mode >> 5) % 9);
    xb::SetCentury(mode & 16);
    xb::SetErrorCode(0);
    xb::CompiledExpr* e = xb::AssignExpr(text);
    if (e == nullptr) return 0;

    // Evaluate against the area compiled for, another one, an empty slot,
    // and with the blank rules.
    xb::WorkArea& text1 = *engine.areas[1];
    const int areas[] = {engine.currentArea, (mode & 1) ? 1 : 2, 7};
    for (int area : areas) {
        engine.currentArea = area;
        (void)xb::SEvaluate(e);
        text1.eof = (mode & 2) != 0;
        text1.readBlankAtEof = (mode & 2) != 0;
        text1.recordCount = (mode & 4) ? 0 : 3;
        const void* result = xb::Evaluate(e);
        if ((e->type == 'C' || e->type == 'M') && e->poolSize > 0 &&
            (e->resultLength >= e->poolSize || std::strlen(static_cast<const char*>(result)) > e->resultLength))
            __builtin_trap();
        text1.eof = false;
        text1.readBlankAtEof = false;
        text1.recordCount = 3;
    }
    (void)xb::CheckKeyExpr(text);
    (void)xb::CheckFilterExpr(text);
    xb::FreeExpr(e);
    return 0;
}
