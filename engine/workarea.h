// The in-memory state of one open table: its file, header image, field list,
// cursor and record buffers. Work areas live in the engine state's area table
// (engine_state.h) and are reached through the current area.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bytefile.h"

namespace xb {

struct FieldDescriptor {
    std::string name;       // at most 10 characters, upper case
    char type = 'C';        // C D F L M N
    uint8_t length = 0;
    uint8_t decimals = 0;
    uint16_t offset = 0;    // position in the raw record; 1 for the first field
};

enum class TableState : uint8_t { Closed = 0, Open = 1, Modified = 2, Appended = 3 };

// Something a higher unit keeps per area (the open indexes, a virtual
// file's list). The area owns it and frees it at close.
struct AreaExtension {
    virtual ~AreaExtension() = default;
};

struct WorkArea {
    // File and header.
    std::string fileName;               // full path, upper case, with extension
    std::string shortName;              // 8.3 name without folder
    std::string alias;                  // at most 64 characters, upper case
    ByteFile file;
    uint8_t openMode = 0;               // 16, 18, 64 or 66
    std::array<uint8_t, 32> headerImage{};
    bool dBase2 = false;                // the 8-byte prolog of version 0x02
    uint16_t headerLength = 0;
    uint16_t recordLength = 0;
    uint8_t fieldCount = 0;
    std::vector<FieldDescriptor> fields;
    std::string lastUpdate;             // YYYYMMDD
    bool memo = false;
    TableState state = TableState::Closed;
    bool oem = false;                   // text stored in the OEM code page

    // Cursor.
    int32_t recordCount = 0;
    // The count the header on disk holds, every record it counts written:
    // after a failed write the record count goes back to it, so that no
    // header ever counts a record that is not in the file.
    int32_t countOnDisk = 0;
    int32_t recordNumber = 0;
    bool eof = false;
    bool bof = false;

    // Records. For a virtual file the raw record and the work record are the
    // caller's buffer (rawRecord points at it).
    std::vector<uint8_t> rawStorage;
    uint8_t* rawRecord = nullptr;
    uint8_t* workRecord = nullptr;
    uint32_t workRecordSize = 0;
    std::vector<uint8_t> ownedWorkRecord;   // used when the engine allocated it
    std::vector<uint8_t> swapBuffer;
    std::vector<uint16_t> workOffsets;      // field n's position in the work record
    // What the work record was last decoded from (the raw record) and what
    // decoding gave. Encoding keeps the stored bytes of each field whose
    // work-record value still equals the decoded one.
    std::vector<uint8_t> decodedRaw;
    std::vector<uint8_t> decodedWork;

    // Switches.
    bool hideDeleted = false;
    bool exclusive = false;
    bool temporaryExclusive = false;
    bool virtualFile = false;
    bool readBlankAtEof = false;            // set by the component's Evaluate

    // Units above the table layer keep their state here.
    std::unique_ptr<AreaExtension> indexes;
    std::unique_ptr<AreaExtension> virtualList;
};

}  // namespace xb
