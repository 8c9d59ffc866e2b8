// Pieces shared by the index engine's own source files; not for callers.
#pragma once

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
std::string SoundexCode(const std::string& text);

// The semaphore file of shared tables.
bool SemaphoreLogin(WorkArea& area, AreaIndexes& ext);
void SemaphoreLogout(WorkArea& area, AreaIndexes& ext);

}  // namespace xb
