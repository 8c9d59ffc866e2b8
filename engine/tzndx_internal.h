// Pieces shared by the index engine's own source files; not for callers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tzndx.h"

namespace xb {

// 221 "RIRadaze unit not linked in." when the expression table is empty.
bool ExpressionLinked(const std::string& operation);
// The key value of the current record (ANSI->OEM done for OEM tables),
// before cutting or padding to the key length.
bool EvaluateKeyValue(OpenIndex& ix, WorkArea& area, std::string* out);
// The key bytes of the current record at the index's key length.
bool ComputeKeyBytes(OpenIndex& ix, WorkArea& area, std::vector<uint8_t>& key);
std::string KeyMakerKey(const OpenIndex& ix, const std::string& text);

// A key that is one character field as stored or changed in case: the
// field's place and the table from a stored byte to the key byte, which
// give the bytes the evaluator gives (tzndx_field_keys.cpp).
struct FieldKeyPlan {
    enum class Ascii { Same, Upper, Lower, Table };   // what the table does below 0x80
    uint32_t offset = 0;
    uint32_t length = 0;   // the key length
    Ascii ascii = Ascii::Table;
    uint8_t map[256] = {};
};
// False when the index's key is not of that form (then the evaluator runs).
bool PlanFieldKey(const OpenIndex& ix, const WorkArea& area, FieldKeyPlan* plan);
// The key bytes (plan.length of them) of a record as stored.
void FieldKey(const FieldKeyPlan& plan, const uint8_t* record, uint8_t* key);
std::string SoundexCode(const std::string& text);

// The semaphore file of shared tables.
bool SemaphoreLogin(WorkArea& area, AreaIndexes& ext);
void SemaphoreLogout(WorkArea& area, AreaIndexes& ext);

}  // namespace xb
