// Locations: a box letter followed by a two-digit slot, "A01" to "A80".
#pragma once

#include <string>
#include <vector>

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

namespace shelfmate {

// ---- Locations of several discs ----------------------------------------------
// A title on several discs names its further slots after the first one,
// separated by ",", "&", "/" or blanks: "A05,A06", "A05 & 06", "A05/A06".

// The text of `text` before the first `delimiter`, without trailing blanks;
// `text` loses that part and the delimiter (all of it when there is none).
std::string ParseWordFromDelimitedString(std::string& text, const std::string& delimiter);
// "," when the location holds a comma, else "&", else "/", else " ".
std::string ChooseLocationDelimiter(const std::string& location);
// The number of a part ("A06" and "06" both give 6), by the engine's Val.
int LocationSlotNumber(const std::string& part);
// The number value of `number` in decimal, with a "0" in front below 10.
std::string TwoDigitSlot(const std::string& number);
// The first four parts of a location, each trimmed of blanks.
std::vector<std::string> LocationParts(const std::string& location);

}  // namespace shelfmate
