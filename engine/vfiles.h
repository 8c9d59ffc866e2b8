// Virtual files: tables that live only in memory.
//
// A virtual file is a work area whose records are kept in a doubly linked
// list instead of a file. It is opened with USE and a command holding
// "VIRTUAL FILE" or "LINKED LIST":
//
//   USE("*1* VIRTUAL FILE ASCENDING", buffer, size)
//
// Options (each with its leading blank): " ALIAS " + name; the ordering
// mode " FIFO" (default), " LIFO", " INSERTION", " ASCENDING",
// " DESCENDING"; the storage " TO HEAP" (default), " TO EMS", " TO EXT",
// " TO XMS", " TO BIGGEST" (recorded only: every list lives on the heap).
//
// The caller's buffer is both the raw record and the work record of the
// area, and it is stored in the list unchanged. Byte 0 is the deleted flag
// (1 deleted, 0 not). With size 0 the records are of variable length: the
// buffer starts with a 16-bit little-endian length L, a record takes L + 2
// bytes and its deleted flag is byte 2. The buffer must then be large enough
// for the longest record in the list, since reading a record copies it there.
//
// The record and cursor commands of dbf4.h work on a virtual file as on a
// disk table; the record layer hands every read, write, mark, pack, zap and
// close to the manager that InstallVirtualFileManager puts in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "workarea.h"

namespace xb {

// Where a pushed record goes.
enum VFileMode : int {
    kVFileFifo = 0,         // at the end
    kVFileLifo = 1,         // at the front
    kVFileInsertion = 2,    // before the current record
    kVFileAscending = 3,    // kept sorted by the key maker's key
    kVFileDescending = 4,
};

// Returns the sort key of the record that stands in the area's buffer. It is
// called with the list's own area current (the area that installed it);
// keys are cut to 100 bytes. A key that reads as a number in the engine's
// decimal format compares as a number with other numeric keys; any other
// pair compares as bytes.
using VFileKeyMaker = std::string (*)(void* callerData);

// Makes the record layer hand virtual-file requests to this unit. Called
// once per process at start-up; calling it again does no harm.
void InstallVirtualFileManager();

// Gives the current virtual file a field list (replacing any previous one).
// Names are cut to 10 characters and upper-cased; D fields get length 8,
// L 1, M 10 (an M field becomes N with 0 decimals). The work-record layout
// of the fields (dbf4.h, WorkRecordSize) must fit in the area's buffer.
void AddStru(const FieldDescriptor* fields, int count);
inline void AddStru(const std::vector<FieldDescriptor>& fields) {
    AddStru(fields.data(), static_cast<int>(fields.size()));
}

// The ordering mode. A list of 2 or more records cannot be switched to a
// sort mode (use SortVFile); any other change is taken.
void Set_VFileMode_To(int mode);
int Get_VFileMode();

// Installs the key maker of the current virtual file (nullptr removes it).
void Set_VFileKey_To(VFileKeyMaker keyMaker, void* callerData);

// Sorts the records of the current virtual file by key (mode 3 ascending,
// 4 descending; equal keys keep their order) and makes that its mode; the
// area ends on its first record.
void SortVFile(int mode);

// Takes the first record into the buffer and removes it from the list.
void PopRec();

// Removes the current record; the following one (or, at the end, the
// previous one) becomes current and is read into the buffer.
void SnipRec();

// Field `field` of record `recno` of the current virtual file as text (the
// form FieldText gives), without moving the cursor. `editing`: a view is
// editing the current record, so for that record the buffer, which holds
// the pending values, is read instead of the stored record.
std::string PeekVFile(int field, int32_t recno, bool editing);

// Stores text into field `field` of record `recno` (as SetFieldText would)
// without moving the cursor. When recno is the current record the buffer
// gets the value too: while `editing` only that field changes in it (the
// other pending values stay), otherwise the buffer is read again from the
// stored record. Positions do not change, also in a sorted list.
void PokeVFile(const std::string& text, int field, int32_t recno, bool editing);

}  // namespace xb
