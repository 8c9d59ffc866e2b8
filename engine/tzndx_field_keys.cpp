// Keys that are one character field of the table, as stored or changed in
// case (TITLE, UPPER(TITLE), LOWER(UPPER(NAME)) ...), read for an index
// build straight from the stored records.
//
// Through the evaluator such a key takes a record read and turned into
// ANSI, the field copied into the working pool, its case changed byte by
// byte, and the text turned back into OEM. Every one of those steps maps
// each byte on its own, so the whole chain is one table of 256 bytes from
// the stored byte to the key byte, and the key is the field's bytes through
// that table: the same bytes, without the evaluator. Bytes below 0x80 are
// the same in every code page, so for them the table is at most a change
// of case of the letters a-z, done eight bytes at a time.
#include <cstring>

#include "codepage.h"
#include "dbf4.h"
#include "engine_state.h"
#include "riradaze.h"
#include "tzndx.h"
#include "tzndx_internal.h"
#include "xbase.h"

namespace xb {

namespace {

// What the table does to the bytes below 0x80.
FieldKeyPlan::Ascii AsciiKind(const uint8_t* map) {
    bool same = true, upper = true, lower = true;
    for (int c = 0; c < 0x80; ++c) {
        same = same && map[c] == c;
        upper = upper && map[c] == (c >= 'a' && c <= 'z' ? c - 32 : c);
        lower = lower && map[c] == (c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    if (same) return FieldKeyPlan::Ascii::Same;
    if (upper) return FieldKeyPlan::Ascii::Upper;
    if (lower) return FieldKeyPlan::Ascii::Lower;
    return FieldKeyPlan::Ascii::Table;
}

}  // namespace

bool PlanFieldKey(const OpenIndex& ix, const WorkArea& area, FieldKeyPlan* plan) {
    // Only the expression engine whose instructions are read here.
    if (ix.keyMaker || ix.expr == nullptr || ix.keyType != 'C' || Engine().expression.Evaluate != &Evaluate)
        return false;
    if (area.virtualFile || area.rawRecord == nullptr) return false;
    const std::vector<ExprInstruction>& program = ix.expr->program;
    if (program.size() < 2 || program.back().op != ExprOp::End) return false;
    const ExprInstruction& read = program.front();
    if (read.op != ExprOp::ReadField || read.type != 'C') return false;
    if (read.area != 0 && read.area != CurrentAreaNumber()) return false;
    if (read.value.integer < 1 || read.value.integer > static_cast<int>(area.fields.size())) return false;
    const FieldDescriptor& field = area.fields[static_cast<size_t>(read.value.integer - 1)];
    if (field.type != 'C' || field.length != read.length || field.length != ix.tree.anchor.keyLength ||
        static_cast<uint32_t>(field.offset) + field.length > area.recordLength)
        return false;

    // The evaluator's chain, byte by byte: into ANSI, each change of case
    // in turn, back into OEM.
    const OemPage page = CurrentOemPage();
    for (int c = 0; c < 256; ++c) plan->map[c] = area.oem ? OemToAnsiByte(static_cast<uint8_t>(c), page) : c;
    for (size_t i = 1; i + 1 < program.size(); ++i) {
        const ExprOp op = program[i].op;
        if (op != ExprOp::Upper && op != ExprOp::Lower) return false;
        for (uint8_t& b : plan->map) b = op == ExprOp::Upper ? UpperChar(b) : LowerChar(b);
    }
    if (area.oem)
        for (uint8_t& b : plan->map) b = AnsiToOemByte(b, page);
    plan->ascii = AsciiKind(plan->map);
    plan->offset = field.offset;
    plan->length = field.length;
    return true;
}

namespace {

// The field's bytes through the table; eight bytes below 0x80 at a time
// where the table only changes the case of letters there.
template <FieldKeyPlan::Ascii kAscii>
void MapBytes(const uint8_t* from, uint32_t n, const uint8_t* map, uint8_t* key) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    constexpr uint64_t kFirst = kAscii == FieldKeyPlan::Ascii::Lower ? 'A' : 'a';
    constexpr uint64_t kToFirst = (0x80 - kFirst) * kOnes, kPastLast = (0x80 - kFirst - 26) * kOnes;
    uint32_t i = 0;
    if constexpr (kAscii != FieldKeyPlan::Ascii::Table) {
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, from + i, 8);
            if ((w & kHigh) != 0) {
                for (uint32_t k = i; k < i + 8; ++k) key[k] = map[from[k]];
                continue;
            }
            if constexpr (kAscii != FieldKeyPlan::Ascii::Same) {
                // 0x20 in each byte from kFirst to kFirst + 25.
                const uint64_t flip = (((w + kToFirst) & kHigh) & ~((w + kPastLast) & kHigh)) >> 2;
                w = kAscii == FieldKeyPlan::Ascii::Upper ? w - flip : w + flip;
            }
            std::memcpy(key + i, &w, 8);
        }
    }
    for (; i < n; ++i) key[i] = map[from[i]];
}

}  // namespace

void FieldKey(const FieldKeyPlan& plan, const uint8_t* record, uint8_t* key) {
    const uint8_t* from = record + plan.offset;
    switch (plan.ascii) {
        case FieldKeyPlan::Ascii::Same: return MapBytes<FieldKeyPlan::Ascii::Same>(from, plan.length, plan.map, key);
        case FieldKeyPlan::Ascii::Upper: return MapBytes<FieldKeyPlan::Ascii::Upper>(from, plan.length, plan.map, key);
        case FieldKeyPlan::Ascii::Lower: return MapBytes<FieldKeyPlan::Ascii::Lower>(from, plan.length, plan.map, key);
        case FieldKeyPlan::Ascii::Table: return MapBytes<FieldKeyPlan::Ascii::Table>(from, plan.length, plan.map, key);
    }
}

}  // namespace xb
