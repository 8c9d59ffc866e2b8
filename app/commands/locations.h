// Locations: a box letter followed by a two-digit slot, "A01" to "A80".
#pragma once

#include <string>

namespace shelfmate {

constexpr int kSlotsPerBox = 80;

// The proposal of New Disk for the slot after `last`, the highest location
// in location order (trailing blanks already removed): the slot number is
// read with the engine's Val from everything after the first character and
// one is added; past slot 80 the next box letter (by character code) starts
// at 01; a location of more than 4 characters gives no proposal (empty).
// An empty `last` has no box letter to build on and gives "A01", as an
// empty catalogue does.
std::string NextLocationAfter(const std::string& last);

}  // namespace shelfmate
