// Field definitions and field objects of the dataset framework.
//
// A field object reads and writes its value through its dataset
// (TDataSet::GetFieldData / SetFieldData) in the field's native data form:
//   string     Size + 1 bytes: the characters, NUL-terminated
//   integer    int32_t
//   float      double
//   Boolean    uint16_t (0 or 1), 2 bytes
//   date       int32_t day number (693594 = 1899-12-30)
//   time       int32_t millisecond of the day
//   date-time  double, total milliseconds (day number * 86400000 + ms)
//   memo       int32_t (the dataset's own handle; text through AsString)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dataset {

class TDataSet;

enum class FieldType { Unknown, String, Integer, Float, Boolean, Date, Time, DateTime, Memo };
enum class FieldKind { Data, Calculated, Lookup, InternalCalc };
enum class Alignment { Left, Right, Center };

constexpr int32_t kZeroDateDayNumber = 693594;   // day number of 1899-12-30
constexpr double kMillisecondsPerDay = 86400000.0;

// Conversions between the date-time double and the field data forms; text
// forms use the process's short date format (see SetShortDateFormat).
int32_t DateTimeToDayNumber(double dateTime);
double DayNumberToDateTime(int32_t dayNumber);
// Short date format used by date fields' text: "yyyy-mm-dd" style pattern
// letters d, m, y with any separator (default "mm/dd/yyyy").
void SetShortDateFormat(const std::string& pattern);
const std::string& ShortDateFormat();
std::string DateToText(double dateTime);            // "" for 0
// Parses a text in the short date format; false when it is not a date.
bool TextToDate(const std::string& text, double& dateTime);

struct TFieldDef {
    std::string Name;
    FieldType DataType = FieldType::Unknown;
    int Size = 0;          // characters of a string; the DBF width for numbers
    int Precision = 0;     // decimals
    int FieldNo = 0;       // 1-based position in the dataset's record
    bool Required = false;
};

class TFieldDefs {
public:
    void Clear() { defs_.clear(); }
    TFieldDef& Add(const std::string& name, FieldType type, int size = 0, bool required = false);
    size_t Count() const { return defs_.size(); }
    TFieldDef& operator[](size_t index) { return defs_[index]; }
    const TFieldDef& operator[](size_t index) const { return defs_[index]; }
    const TFieldDef* Find(const std::string& name) const;   // case-insensitive
    auto begin() { return defs_.begin(); }
    auto end() { return defs_.end(); }
    auto begin() const { return defs_.begin(); }
    auto end() const { return defs_.end(); }

private:
    std::vector<TFieldDef> defs_;
};

class TField {
public:
    TField(FieldType type, int size);
    virtual ~TField() = default;
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    // ---- Identity -------------------------------------------------------------
    std::string FieldName;
    std::string DisplayLabel;      // empty: FieldName
    std::string DisplayName() const { return DisplayLabel.empty() ? FieldName : DisplayLabel; }
    FieldType DataType() const { return dataType_; }
    FieldKind Kind = FieldKind::Data;
    int FieldNo() const { return fieldNo_; }          // 1-based; 0 or below for calculated fields
    int Index() const { return index_; }              // position in Fields()
    TDataSet* DataSet() const { return dataSet_; }
    int Size() const { return size_; }
    virtual void SetSize(int value);                  // checks the size for the field class
    virtual int DataSize() const;                     // bytes of the native data form
    int Offset = 0;                                   // calculated fields: offset in the calculated segment
    bool ReadOnly = false;
    bool Required = false;
    bool Visible = true;
    int DisplayWidth = 0;                             // characters; 0: from Size
    Alignment FieldAlignment = Alignment::Left;
    bool Calculated() const { return Kind == FieldKind::Calculated || Kind == FieldKind::Lookup; }

    // ---- Value ----------------------------------------------------------------
    bool IsNull() const;
    void Clear();                                     // no value
    virtual std::string AsString() const;
    virtual void SetAsString(const std::string& value);
    virtual int32_t AsInteger() const;
    virtual void SetAsInteger(int32_t value);
    virtual double AsFloat() const;
    virtual void SetAsFloat(double value);
    virtual bool AsBoolean() const;
    virtual void SetAsBoolean(bool value);
    virtual double AsDateTime() const;
    virtual void SetAsDateTime(double value);
    // Text a view shows (DisplayText) and the text it edits (Text).
    virtual std::string DisplayText() const { return GetText(true); }
    virtual std::string Text() const { return GetText(false); }
    virtual void SetText(const std::string& value) { SetAsString(value); }
    void FocusControl();

    // Raw native data (see the top of this file); false when there is no value.
    bool GetData(void* buffer) const;
    void SetData(const void* buffer);                 // nullptr: no value

    // ---- Events ---------------------------------------------------------------
    std::function<void(TField&)> OnValidate;
    std::function<void(TField&)> OnChange;

protected:
    virtual std::string GetText(bool displayText) const;
    // Raises "Field 'X' cannot be modified" / "Dataset not in edit or insert
    // mode" as the state asks; runs OnValidate.
    void Validate(const void* buffer);
    void SetDataType(FieldType type) { dataType_ = type; }

private:
    friend class TDataSet;
    friend class TFields;
    FieldType dataType_;
    int size_;
    int fieldNo_ = 0;
    int index_ = -1;
    TDataSet* dataSet_ = nullptr;
    const void* validateBuffer_ = nullptr;   // the value being validated
    bool validating_ = false;
};

class TStringField : public TField {
public:
    explicit TStringField(int size = 20);
    std::string AsString() const override;
    void SetAsString(const std::string& value) override;
    int32_t AsInteger() const override;
    double AsFloat() const override;
    bool AsBoolean() const override;
};

class TIntegerField : public TField {
public:
    TIntegerField();
    std::string AsString() const override;
    void SetAsString(const std::string& value) override;
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t value) override;
    double AsFloat() const override;
    void SetAsFloat(double value) override;
    void SetSize(int value) override;                 // 0 only; subclasses may allow more
protected:
    std::string GetText(bool displayText) const override;
};

class TFloatField : public TField {
public:
    TFloatField();
    int Precision = 15;
    std::string AsString() const override;
    void SetAsString(const std::string& value) override;
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t value) override;
    double AsFloat() const override;
    void SetAsFloat(double value) override;
    void SetSize(int value) override;
protected:
    std::string GetText(bool displayText) const override;
};

class TBooleanField : public TField {
public:
    TBooleanField();
    std::string AsString() const override;            // "True" / "False"
    void SetAsString(const std::string& value) override;
    bool AsBoolean() const override;
    void SetAsBoolean(bool value) override;
};

// Date, time and date-time fields share the date-time double as their value.
class TDateTimeField : public TField {
public:
    TDateTimeField();
    std::string AsString() const override;
    void SetAsString(const std::string& value) override;
    double AsDateTime() const override;
    void SetAsDateTime(double value) override;
    double AsFloat() const override { return AsDateTime(); }
    void SetAsFloat(double value) override { SetAsDateTime(value); }
protected:
    explicit TDateTimeField(FieldType type);
    std::string GetText(bool displayText) const override;
};

class TDateField : public TDateTimeField {
public:
    TDateField();
};

class TTimeField : public TDateTimeField {
public:
    TTimeField();
};

class TMemoField : public TField {
public:
    TMemoField();
    std::string AsString() const override;
    void SetAsString(const std::string& value) override;
};

// The dataset's field objects in order.
class TFields {
public:
    size_t Count() const { return fields_.size(); }
    TField& operator[](size_t index) const { return *fields_[index]; }
    TField* Find(const std::string& name) const;      // case-insensitive
    TField& Add(std::unique_ptr<TField> field, TDataSet* owner);
    void Clear() { fields_.clear(); }
    auto begin() const { return fields_.begin(); }
    auto end() const { return fields_.end(); }

private:
    std::vector<std::unique_ptr<TField>> fields_;
};

}  // namespace dataset
