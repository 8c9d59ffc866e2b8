// Pieces shared by the scanner, the grammar, the compiler and the evaluator
// of the expression engine. Not for use outside riradaze_*.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "riradaze.h"

namespace xb::expr {

constexpr int kScanLength = 255;        // the scan buffer holds 255 characters
constexpr int kLiteralBuffer = 512;     // shared by all literals of one expression
constexpr int kMaxText = 255;           // longest C value
constexpr int kMemoWidth = 256;         // pool of a memo expression
constexpr uint32_t kLargestPool = 65535;
constexpr int kParserDepth = 150;

// How a function is called: which grammar token its name becomes.
enum class CallForm : uint8_t { None, One, Two, Three, Four, Str };

struct FunctionInfo {
    const char* name;       // full name, upper case
    uint8_t shortest;       // shortest accepted abbreviation
    ExprOp op;
    CallForm form;
    const char* arguments;  // argument type letters; MAX and MIN also take "DD"
    char result;
    uint16_t poolWidth;     // text width the function adds to the pool
};

const FunctionInfo* FindFunction(std::string_view upperName);
const FunctionInfo& FunctionOf(ExprOp op);

// A field reference found by the scanner.
struct FieldReference {
    int32_t number = 0;
    int32_t area = 0;       // 0: the current area at evaluation time
    char type = 'C';        // F is read as N
};

// The state of one compilation: the scanner over the scan buffer, the
// bookkeeping for pool, width and decimals, and the instruction list being
// built. The grammar's actions call it.
class ExprCompiler {
public:
    ExprCompiler(const std::string& text, CompiledExpr& expr, int memoWidth);

    // Scanner: the next token for the parser; *value gets its value (literal,
    // number or field index, or the function's op).
    int Lex(int* value);
    // Scanner position, 1-based, one past the character just read.
    int Position() const { return position_ + 1; }

    // Called from the grammar. Each returns the type of the sub-expression,
    // or 0 after recording a type mismatch.
    char Literal(int index);
    char Number(int index);
    char Logical(bool value);
    char Field(int index);
    char Unary(ExprOp op, char operand);
    char Binary(ExprOp op, char left, char right);
    char Call(ExprOp op, const char* types, int count);
    void Finish(char type);
    void ParserError(const char* message);

    bool Failed() const { return !message_.empty(); }
    const std::string& Message() const { return message_; }
    // "Error in expression : " text with the excerpt around the position.
    std::string ErrorReport() const;

    uint32_t PoolSize() const { return poolSize_; }
    int LastWidth() const { return lastWidth_; }
    int Decimals() const { return decimals_; }
    int MaxDepth() const { return maxDepth_; }
    int MemoWidth() const { return memoWidth_; }

private:
    int ScanLiteral(char quote, int* value);
    int ScanNumber(int* value);
    int ScanIdentifier(int* value);
    bool ResolveField(const std::string& name, FieldReference* field) const;
    int NextNonBlank(int at) const;
    void Emit(const ExprInstruction& cell, int pops);
    void Mismatch(const char* what, const char* name);

    CompiledExpr& expr_;
    char buffer_[kScanLength + 1];
    int length_ = 0;
    bool cut_ = false;             // the text was longer than the scan buffer
    int position_ = 0;             // characters read
    int literalUsed_ = 0;
    uint32_t poolSize_ = 0;
    int lastWidth_ = 0;
    int decimals_ = -1;            // unset
    int memoWidth_;
    std::vector<double> numbers_;
    std::vector<FieldReference> fields_;
    int depth_ = 0;
    int maxDepth_ = 0;
    std::string message_;
};

// Parses with the generated LALR(1) parser; 0 when it succeeded.
int Parse(ExprCompiler& compiler);

// Operator text used in the type-mismatch message.
const char* OperatorName(ExprOp op);

// Julian day numbers: 1721425..5373484 are the years 1 to 9999.
constexpr long kFirstDay = 1721425;
constexpr long kLastDay = 5373484;
bool YmdFromJulian(double day, int* year, int* month, int* dayOfMonth);

long TodayJulian();
// A number from text: blanks around it skipped, an optional sign, digits,
// point and exponent; 0 when the text does not start with a number.
double ReadNumber(const char* text, int length);
// The four-character sound code of the text.

// Fixed-point text of x in width characters with the given decimals, the
// point ".", rounded half away from zero; writes at most `room` bytes and
// gives the length, or -1 when it needs more than `room` characters.
int FormatFixed(double x, int width, int decimals, char* out, int room);

}  // namespace xb::expr
