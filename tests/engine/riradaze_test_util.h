// Work areas made by hand for the expression tests: a record buffer in the
// DBF text form (or the binary form of in-memory tables) without any file.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine_state.h"
#include "riradaze.h"
#include "tzcommon.h"
#include "xbase.h"

namespace xbtest {

inline xb::FieldDescriptor F(const std::string& name, char type, int length, int decimals = 0) {
    xb::FieldDescriptor f;
    f.name = name;
    f.type = type;
    f.length = static_cast<uint8_t>(length);
    f.decimals = static_cast<uint8_t>(decimals);
    return f;
}

// Area n holding one record in the DBF text form.
inline xb::WorkArea& MakeArea(int n, std::vector<xb::FieldDescriptor> fields, const std::string& alias) {
    auto area = std::make_unique<xb::WorkArea>();
    uint16_t at = 1;
    for (auto& f : fields) {
        f.offset = at;
        at = static_cast<uint16_t>(at + f.length);
    }
    area->fields = fields;
    area->fieldCount = static_cast<uint8_t>(fields.size());
    area->recordLength = at;
    area->rawStorage.assign(at, ' ');
    area->rawRecord = area->rawStorage.data();
    area->alias = alias;
    area->fileName = alias + ".DBF";
    area->recordCount = 1;
    area->recordNumber = 1;
    area->state = xb::TableState::Open;
    xb::Engine().areas[static_cast<std::size_t>(n)] = std::move(area);
    return *xb::Engine().areas[static_cast<std::size_t>(n)];
}

// Stores the text of field `name` left-aligned (C, D, L, M) or right-aligned
// (N, F) in the raw record.
inline void Put(xb::WorkArea& area, const std::string& name, const std::string& text) {
    for (const auto& f : area.fields) {
        if (f.name != name) continue;
        std::string value = text.substr(0, f.length);
        if (f.type == 'N' || f.type == 'F') value = std::string(f.length - value.size(), ' ') + value;
        else value.resize(f.length, ' ');
        std::memcpy(area.rawRecord + f.offset, value.data(), f.length);
        return;
    }
}

// Drops hand-made areas before the engine closes what is left.
inline void DropAreas() {
    for (auto& slot : xb::Engine().areas)
        if (slot && !slot->file.IsOpen()) slot.reset();
}

// Engine state every expression test starts from: trapping off, American
// dates without century.
inline void FreshEngine() {
    DropAreas();
    xb::ResetEngine();
    xb::InstallExpressionEngine();
    xb::SetErrorTrap(false);
    xb::SetErrorExceptions(false);
    xb::SetDateFormat(0);
    xb::SetCentury(false);
    xb::Engine().currentArea = 1;
}

// Compiles, evaluates as text and frees; "<error N>" when it does not compile.
inline std::string Eval(const std::string& text) {
    xb::CompiledExpr* e = xb::AssignExpr(text);
    if (e == nullptr) return "<error " + std::to_string(xb::ErrorCode()) + ">";
    std::string s = xb::SEvaluate(e);
    xb::FreeExpr(e);
    return s;
}

}  // namespace xbtest
