// The table engine: dBase table files, work areas, records and navigation,
// pack and zap. Every command works on the current work area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine_state.h"
#include "workarea.h"

namespace xb {

// ---- Table files ------------------------------------------------------------

// Byte 29 of the prolog, the language driver, names the code page of the
// text for other programs (readers that know it convert the text without
// being told); this engine never reads it.
inline constexpr std::size_t kLanguageDriverOffset = 29;
inline constexpr uint8_t kLanguageDriverCp850 = 0x02;          // OEM tables
inline constexpr uint8_t kLanguageDriverWindows1252 = 0x03;    // ANSI tables
// The byte for a table file about to be written: the byte of `replaced`
// when the new file takes the place of that open table's file, else by the
// code page of its text. Every path that writes a prolog of a new file asks
// here.
uint8_t LanguageDriverByte(bool oem, const WorkArea* replaced = nullptr);

// Creates (or overwrites) a level-3 table and closes it again. The offsets
// of the entries are ignored. Its text is OEM unless the table language
// switch (EngineState::ansiTables) is on, as USE opens it; byte 29 says so.
void CreateDbf(const std::string& fileName, const std::vector<FieldDescriptor>& fields);
void OpenDbf(WorkArea& area, int mode);
void CloseDbf(WorkArea& area);
void GetDbfRecord(WorkArea& area, int32_t n);
void PutDbfRecord(WorkArea& area, int32_t n);
// Visits every stored record in record-number order as GetDbfRecord would
// read it (the deletion byte first, text in the ANSI code page), reading the
// file in large blocks. The cursor, the raw and the work record are left
// alone. False for a table that is not on disk (nothing visited) and after
// a failed read (reported as GetDbfRecord reports it). With asStored the
// text stays in the table's own code page, as the file holds it.
bool ScanDbfRecords(WorkArea& area, const std::function<void(int32_t n, const uint8_t* record)>& visit,
                    bool asStored = false);
void PutDeletionByte(WorkArea& area, int32_t n);
void WriteDbfHeader(WorkArea& area);
// Puts today's date and `count` into a prolog image as WriteDbfHeader
// writes them; every other byte stays.
void StampProlog(const WorkArea& area, int32_t count, uint8_t* image);
// Hands every change of the area to the system in the order that keeps a
// killed process's files usable: index pages first (a torn index is
// rebuilt, a table must not be), then the records, then the header that
// counts them and the end marker. `durable` also waits until all of it is
// on the disk.
void FlushDbf(WorkArea& area, bool durable = true);
void FlushFile(ByteFile& file);

// ---- Work areas -------------------------------------------------------------

// Opens the table named by the command into the current area (closing what
// was there). buffer/size: the caller's work record, or nullptr/0.
void USE(const std::string& command, uint8_t* buffer = nullptr, uint32_t size = 0);
void Select(int n);
int CurrentAreaNumber();
void CloseArea();                // closes the current area
void CloseAll();
std::string DbfName();           // full file name of the current area
std::string DbfAlias();
// Table check: reports 215 naming the operation when the area is empty.
WorkArea* CheckTable(const char* operation);
inline WorkArea* CheckTable(const std::string& operation) { return CheckTable(operation.c_str()); }
int ReopenArea(bool exclusive);  // 0 or the operating system's code
void RefreshRecordCount(WorkArea& area);
bool SetIgnoreDel(bool on);

// ---- Records ----------------------------------------------------------------

uint8_t FieldCount();
std::string Field(int n);
char FieldType(int n);
uint8_t FieldLen(int n);
uint8_t FieldDec(int n);
uint8_t* FieldAddress(int n);
uint8_t FieldNo(const std::string& name);
std::string FieldText(int n);    // the field of the work record as text
uint16_t RecSize();
uint32_t WorkRecordSize(const std::vector<FieldDescriptor>& fields);
int32_t RecCount();
int32_t RecNo();
bool Deleted();
bool dEOF();
bool dBOF();

void ClearRecord();
void DecodeRecord(WorkArea& area);   // raw record -> work record
void EncodeRecord(WorkArea& area);   // work record -> raw record
bool RecordHidden(const WorkArea& area);

void Append();
void Replace();
void DeleteRec();
void RecallRec();
void GoTop();
void GoBottom();
void GO(int32_t n);
void SKIP(int32_t n = 1);
void Dbf4RawGo(int32_t n);
bool GoValid(int32_t n);
bool EnsureVisible();
bool Locate(const std::string& fields, const std::string& value, const std::string& options = "");

// Work-record setters and getters used by the dot prompt, the components and
// tests. Text goes in as ANSI bytes.
void SetFieldText(int n, const std::string& value);
void SetFieldNumber(int n, double value);
void SetFieldLogical(int n, bool value);
double FieldNumber(int n);

// ---- Pack, zap, last update -------------------------------------------------

bool Zap();
bool Pack();
std::string LUpdate();

}  // namespace xb
