// The expression engine: the xBase expression language, its compiler to a
// postfix instruction list and the evaluator.
//
// An expression is compiled once against the current work area
// (AssignExpr) and then run for any number of records (Evaluate). Running
// works only on storage sized at compile time: the instruction list, the
// work stack and the working pool that holds every text value. The pool is
// used as a stack: pushing a text takes bytes at the pool cursor, popping it
// gives them back, and the functions LEFT, RIGHT, LTRIM, RTRIM, TRIM, UPPER
// and LOWER change the text on top in place. So evaluation allocates nothing.
//
// Values during evaluation:
//   C  text, at most 255 bytes, NUL-terminated in the pool
//   N  8-byte double (F fields are read as N)
//   D  8-byte double, the Julian day number; 0 is the blank date
//   L  32-bit integer, 1 true, 0 false
//   M  memo text; only allowed as the whole expression
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace xb {

// Operation codes of the instruction list.
enum class ExprOp : uint8_t {
    End,
    PushText,       // a literal (value.text, length)
    PushNumber,     // N or D constant
    PushLogical,
    ReadField,      // field value.integer of area `area` (0: the current one), type `type`
    // operators
    Add, Subtract, Multiply, Divide, Power, Negate, Plus, Not, And, Or,
    Equal, ExactEqual, NotEqual, Less, Greater, LessEqual, GreaterEqual, Contains,
    // functions
    Abs, Asc, At, Cdow, Chr, Cmonth, Ctod, Date, Day, Deleted, Dow, Dtoc, Dtos,
    Iif, Int, Left, Len, Lower, Ltrim, Max, Min, Mod, Month, Recno, Replicate,
    Right, Round, Rtrim, Soundex, Space, Str, Stuff, Substr, Trim, Upper, Val, Year,
};

// One cell of the instruction list: a push of data or an operation with its
// argument count. The data type of a cell is the type it leaves on the work
// stack.
struct ExprInstruction {
    ExprOp op = ExprOp::End;
    uint8_t argumentCount = 0;
    char type = 0;
    uint16_t length = 0;        // PushText: length of the literal
    int32_t area = 0;           // ReadField: work area bound by an alias, 0 = current
    union {
        double number;
        int32_t integer;
        const char* text;
    } value{};
};

// One cell of the work stack. Texts live in the working pool.
struct WorkCell {
    char type = 0;
    uint16_t offset = 0;        // C, M: start in the pool
    uint16_t length = 0;        // C, M: length in bytes (without the NUL)
    union {
        double number;
        int32_t integer;
    } value{};
};

struct CompiledExpr {
    std::string source;                     // the text as given
    char type = 0;                          // C N D L M
    int width = 0;
    int decimals = 0;
    const void* result = nullptr;           // of the last evaluation
    uint16_t resultLength = 0;              // C, M: length of the result text

    std::vector<std::string> literals;      // each stored NUL-terminated
    std::vector<ExprInstruction> program;   // ends with End
    std::vector<WorkCell> work;             // sized for the deepest stack
    uint32_t poolSize = 0;
    std::unique_ptr<char[]> pool;           // poolSize bytes, none when 0
    uint32_t poolCursor = 0;
};

// Compiles the text against the current work area. On a syntax or type
// error reports 351 (and the message with the excerpt) and returns nullptr.
CompiledExpr* AssignExpr(const std::string& text);
// Runs the expression on the current record. The result is the pool start
// for C and M, a double for N and D, an int32_t for L; it stays valid until
// the next evaluation or FreeExpr. Nullptr when expr is nullptr.
const void* Evaluate(CompiledExpr* expr);
// Evaluates and gives the result as text (dates in the date format, numbers
// in the result's width and decimals, logicals ".T."/".F.").
std::string SEvaluate(CompiledExpr* expr);
// AssignExpr + SEvaluate + FreeExpr; the empty text when it does not compile.
std::string EvaluateText(const std::string& text);
void FreeExpr(CompiledExpr* expr);
// 0 when the text can be an index key / a filter, else the error code.
int CheckKeyExpr(const std::string& text);
int CheckFilterExpr(const std::string& text);
// Evaluates the key expression that the index engine made current
// (Engine().expression.currentKey); nullptr when there is none.
const void* EvaluateKey();

// The result text of the last evaluation of a C or M expression.
inline std::string ResultText(const CompiledExpr& expr) {
    return std::string(static_cast<const char*>(expr.result), expr.resultLength);
}

// Fills the engine's table of expression entry points. Called once when the
// program (or a test) starts.
void InstallExpressionEngine();

// For callers that reach the expression engine through the entry table:
// true when it is filled; otherwise reports 221
// "RIRadaze unit not linked in. [" + operation + "]" and gives false.
bool ExpressionEngineLinked(const std::string& operation);

}  // namespace xb
