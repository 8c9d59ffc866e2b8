// Shared types of the table components: the enumerations, the cursor result
// codes, the field descriptors copied from an open table, the field classes
// the components use for numbers and dates, the field-list parser and the
// components' advisory messages.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dataset.h"
#include "dataset_fields.h"
#include "workarea.h"

namespace tz {

enum TTzTableLanguage { tlOem, tlAnsi };
enum TCreateIndexType { ciNotFound = 0, ciAlways = 1, ciVerifyHeader = 2, ciNever = 3 };

// Result codes of the cursor operations.
constexpr int kTziOk = 0;
constexpr int kTziOpenFailed = 1401;
constexpr int kTziBof = 1402;
constexpr int kTziEof = 1403;
constexpr int kTziNoFileName = 1404;

constexpr int kMaxSearchKey = 100;    // search keys are cut to 100 characters
constexpr int kMaxIndexList = 16;

// One DBF field of the open table.
struct TDTField {
    std::string FName;
    char FType = 'C';
    uint16_t FLen = 0;
    uint16_t FDec = 0;
    uint16_t FOff = 0;    // position of the value inside the work record
};

// The open table's field descriptors and the address of its work record.
struct TDbfFieldProps {
    uint8_t* FUserRecPtr = nullptr;
    uint16_t FUserRecSize = 0;           // 0: FUserRecPtr points into the engine
    std::vector<uint8_t> FPrivateCopy;   // design time only
    std::vector<TDTField> FFields;
    // 1-based field number of name (case-insensitive), 0 when absent.
    int FieldNo(const std::string& name) const;
};

// The component's own exceptions ("Dataset error: 1402", "The FileName
// property of the dataset not set", " Invalid date ...").
class ETzDataSetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A parsed DbfFields entry.
struct TFieldDefinition {
    std::string name;
    char type = 'C';
    int width = 0;
    int decimals = 0;
};

// "name, type, width, decimals": false unless the entry has exactly three
// commas. Items are trimmed of characters below code 33, the name keeps at
// most 10 characters, width and decimals are read with Val.
bool ParseFieldDef(const std::string& entry, TFieldDefinition& out);
// Applies the corrections of field types, widths and decimals; true when
// anything changed. *message gets the correction text naming `owner`.
bool CorrectFieldDef(const std::string& owner, TFieldDefinition& def, std::string* message);
// The corrected definition as the engine's descriptor (clamped to the
// engine's 8-bit width and decimals).
xb::FieldDescriptor ToDescriptor(const TFieldDefinition& def);

// Shows an advisory message through the engine's message window, only while
// the engine's message mode is 2.
void ShowTzMessage(const std::string& text);

// The date value of the dataset framework (days since 1899-12-30) for a
// date text of the engine's current format, and back. A text that is not a
// valid date gives 0; a value out of the engine's calendar gives "".
double EngineDateToDateTime(const std::string& text);
std::string DateTimeToEngineDate(double dateTime);

// Integer and float fields that accept the DBF width (0 to 20) as size.
class TTzIntegerField : public dataset::TIntegerField {
public:
    TTzIntegerField() = default;
    void SetSize(int value) override;
};

class TTzFloatField : public dataset::TFloatField {
public:
    TTzFloatField() = default;
    void SetSize(int value) override;
};

// A date field whose text follows the engine's date format.
class TTzDateField : public dataset::TDateField {
public:
    TTzDateField() = default;
    void SetText(const std::string& value) override;

protected:
    std::string GetText(bool displayText) const override;
};

}  // namespace tz
