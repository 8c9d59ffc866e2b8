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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHigh = 0x8080808080808080ULL;

// The field's bytes through the table; where the table only changes the
// case of the letters below 0x80, a block of such bytes at a time (sixteen
// where the processor has the instructions, else eight). The last block may
// overlap bytes done already: each byte is made from its own source byte,
// so doing one twice gives it again.
template <FieldKeyPlan::Ascii kAscii>
void MapBytes(const uint8_t* from, uint32_t n, const uint8_t* map, uint8_t* key) {
    constexpr uint8_t kFirst = kAscii == FieldKeyPlan::Ascii::Lower ? 'A' : 'a';
    constexpr uint8_t kLast = kFirst + 25;
    auto bytes = [&](uint32_t i, uint32_t count) {
        for (uint32_t k = i; k < i + count; ++k) key[k] = map[from[k]];
    };
    auto eight = [&](uint32_t i) {
        uint64_t w;
        std::memcpy(&w, from + i, 8);
        if ((w & kHigh) != 0) return bytes(i, 8);
        if constexpr (kAscii != FieldKeyPlan::Ascii::Same) {
            // 0x20 in each byte from kFirst to kLast.
            const uint64_t flip = (((w + (0x80 - kFirst) * kOnes) & kHigh) & ~((w + (0x7F - kLast) * kOnes) & kHigh)) >> 2;
            w = kAscii == FieldKeyPlan::Ascii::Upper ? w - flip : w + flip;
        }
        std::memcpy(key + i, &w, 8);
    };
#if defined(__SSE2__)
    constexpr uint32_t kBlock = 16;
    auto block = [&](uint32_t i) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        if (_mm_movemask_epi8(v) != 0) return bytes(i, 16);
        if constexpr (kAscii != FieldKeyPlan::Ascii::Same) {
            // Every byte is below 0x80, so the signed comparisons hold.
            const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(kFirst - 1)),
                                                 _mm_cmplt_epi8(v, _mm_set1_epi8(kLast + 1)));
            const __m128i flip = _mm_and_si128(letter, _mm_set1_epi8(0x20));
            v = kAscii == FieldKeyPlan::Ascii::Upper ? _mm_sub_epi8(v, flip) : _mm_add_epi8(v, flip);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(key + i), v);
    };
#else
    constexpr uint32_t kBlock = 8;
    auto& block = eight;
#endif
    if (kAscii == FieldKeyPlan::Ascii::Table || n < 8) return bytes(0, n);
    if (n < kBlock) {
        eight(0);
        return eight(n - 8);
    }
    uint32_t i = 0;
    for (; i + kBlock <= n; i += kBlock) block(i);
    if (i < n) block(n - kBlock);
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
