// OEM <-> ANSI code-page conversion.
//
// ANSI is Windows-1252. OEM is the Western DOS page 850, or the Cyrillic DOS
// page 866 while the Russian date format (code 8) is set. Bytes 0x00-0x7F
// are the same in every page and are never changed.
//
// Each table pair is a bijection, so OEM -> ANSI -> OEM (and the other way)
// gives back every byte: text a user saved is never lost to the conversion.
// A character present in both pages maps to itself; the bytes left over
// (box drawing on the OEM side, the 0x80-0x9F punctuation of 1252 on the ANSI
// side) are paired in ascending order. Cyrillic letters of 866, which 1252
// lacks, go to the bytes the Cyrillic Windows page 1251 gives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace xb {

enum class OemPage { Cp850, Cp866 };

// The OEM page in force: 866 while the date format code is 8, else 850.
OemPage CurrentOemPage();

// In place, no allocation; these run on every record read and write.
void OemToAnsiBytes(uint8_t* bytes, std::size_t count);
void AnsiToOemBytes(uint8_t* bytes, std::size_t count);
void OemToAnsiBytes(uint8_t* bytes, std::size_t count, OemPage page);
void AnsiToOemBytes(uint8_t* bytes, std::size_t count, OemPage page);

// One byte, for callers that convert a character at a time.
uint8_t OemToAnsiByte(uint8_t c, OemPage page);
uint8_t AnsiToOemByte(uint8_t c, OemPage page);

// Whole texts in the current OEM page.
std::string OemToAnsiText(const std::string& s);
std::string AnsiToOemText(const std::string& s);

}  // namespace xb
