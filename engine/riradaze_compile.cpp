// The compiler: type checks and the postfix instruction list built by the
// grammar's reductions, and the compile-side entry points (AssignExpr,
// FreeExpr, CheckKeyExpr, CheckFilterExpr, the entry table).
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "engine_guards.h"
#include "engine_state.h"
#include "riradaze_internal.h"
#include "tzcommon.h"

namespace xb {

namespace expr {

// Gives the operator's text for type-mismatch messages; any code that is not an operator gives
// "?".
const char* OperatorName(ExprOp op) {
    switch (op) {
        case ExprOp::Add: return "+";
        case ExprOp::Subtract: return "-";
        case ExprOp::Multiply: return "*";
        case ExprOp::Divide: return "/";
        case ExprOp::Power: return "** or ^";
        case ExprOp::Negate: return "Unary -";
        case ExprOp::Plus: return "Unary +";
        case ExprOp::Not: return ".NOT.";
        case ExprOp::And: return ".AND.";
        case ExprOp::Or: return ".OR.";
        case ExprOp::Equal: return "=";
        case ExprOp::ExactEqual: return "==";
        case ExprOp::NotEqual: return "<> or #";
        case ExprOp::Less: return "<";
        case ExprOp::Greater: return ">";
        case ExprOp::LessEqual: return "<=";
        case ExprOp::GreaterEqual: return ">=";
        case ExprOp::Contains: return "$";
        default: return "?";
    }
}

namespace {

bool Both(char left, char right, char type) { return left == type && right == type; }

// The result type of a binary operator, 0 when the operand types do not fit.
char BinaryType(ExprOp op, char l, char r) {
    // Add takes N+N, D+N or N+D (giving a date) and C+C; Subtract also takes D-D, giving a number
    // of days. = and <> take any two equal types but M, the orderings leave out L as well, and ==
    // and $ take texts only.
    switch (op) {
        case ExprOp::Add:
            if (Both(l, r, 'N')) return 'N';
            if ((l == 'D' && r == 'N') || (l == 'N' && r == 'D')) return 'D';
            if (Both(l, r, 'C')) return 'C';
            return 0;
        case ExprOp::Subtract:
            if (Both(l, r, 'N')) return 'N';
            if (l == 'D' && r == 'N') return 'D';
            if (Both(l, r, 'D')) return 'N';
            if (Both(l, r, 'C')) return 'C';
            return 0;
        case ExprOp::Multiply:
        case ExprOp::Divide:
        case ExprOp::Power:
            return Both(l, r, 'N') ? 'N' : 0;
        case ExprOp::Equal:
        case ExprOp::NotEqual:
            return l == r && (l == 'N' || l == 'D' || l == 'L' || l == 'C') ? 'L' : 0;
        case ExprOp::ExactEqual:
        case ExprOp::Contains:
            return Both(l, r, 'C') ? 'L' : 0;
        case ExprOp::Less:
        case ExprOp::Greater:
        case ExprOp::LessEqual:
        case ExprOp::GreaterEqual:
            return l == r && (l == 'N' || l == 'D' || l == 'C') ? 'L' : 0;
        case ExprOp::And:
        case ExprOp::Or:
            return Both(l, r, 'L') ? 'L' : 0;
        default:
            return 0;
    }
}

}  // namespace

// Every instruction leaves one value and takes `pops`, so the net 1 - pops follows the stack
// depth, and the highest depth sizes the work stack. For A+B*C the three pushes reach 3, multiply
// drops it to 2 and add to 1, so three cells are needed.
void ExprCompiler::Emit(const ExprInstruction& cell, int pops) {
    expr_.program.push_back(cell);
    depth_ += 1 - pops;
    maxDepth_ = std::max(maxDepth_, depth_);
}

// Only the first error is kept; later mismatches and parser errors leave the message alone.
void ExprCompiler::Mismatch(const char* what, const char* name) {
    if (message_.empty())
        message_ = std::string("PARSER:Type mismatch in ") + what + " \"" + name + "\"";
}

void ExprCompiler::ParserError(const char* message) {
    if (!message_.empty()) return;
    // The parser's "memory exhausted" becomes a stack overflow message; any other text becomes a
    // syntax error.
    message_ = std::strcmp(message, "memory exhausted") == 0 ? "Parser_stack_overflow" : "Syntax error";
}

char ExprCompiler::Literal(int index) {
    ExprInstruction cell;
    cell.op = ExprOp::PushText;
    cell.type = 'C';
    cell.length = static_cast<uint16_t>(expr_.literals[static_cast<std::size_t>(index)].size());
    cell.value.integer = index;   // becomes the text's address when compiling is done
    Emit(cell, 0);
    return 'C';
}

char ExprCompiler::Number(int index) {
    ExprInstruction cell;
    cell.op = ExprOp::PushNumber;
    cell.type = 'N';
    // The number's value goes into the cell itself, so the parsed number table is not needed at
    // run time.
    cell.value.number = numbers_[static_cast<std::size_t>(index)];
    Emit(cell, 0);
    return 'N';
}

char ExprCompiler::Logical(bool value) {
    ExprInstruction cell;
    cell.op = ExprOp::PushLogical;
    cell.type = 'L';
    cell.value.integer = value ? 1 : 0;
    Emit(cell, 0);
    return 'L';
}

char ExprCompiler::Field(int index) {
    const FieldReference& field = fields_[static_cast<std::size_t>(index)];
    // An alias fixes the area at compile time; without one the current area is used, both now and
    // again at evaluation.
    const WorkArea* area = field.area != 0 ? Engine().areas[static_cast<std::size_t>(field.area)].get()
                                           : CurrentArea();
    ExprInstruction cell;
    cell.op = ExprOp::ReadField;
    cell.type = field.type;
    cell.area = field.area;
    // value.integer holds the 1-based field number; with no area the width is 0, so a C field then
    // reads as the empty text.
    cell.value.integer = field.number;
    // The width the pool holds for this field: a read never gives more.
    cell.length = area != nullptr ? area->fields[static_cast<std::size_t>(field.number - 1)].length : 0;
    Emit(cell, 0);
    return field.type;
}

char ExprCompiler::Unary(ExprOp op, char operand) {
    // .NOT. needs L, unary - and + need N; the result has the operand's type.
    const char wanted = op == ExprOp::Not ? 'L' : 'N';
    if (operand != wanted) {
        Mismatch("expression", OperatorName(op));
        return 0;
    }
    ExprInstruction cell;
    cell.op = op;
    cell.argumentCount = 1;
    cell.type = wanted;
    Emit(cell, 1);
    return wanted;
}

char ExprCompiler::Binary(ExprOp op, char left, char right) {
    const char type = BinaryType(op, left, right);
    // A mismatch records the message and returns 0, and the 0 type makes the whole compile fail.
    if (type == 0) {
        Mismatch("expression", OperatorName(op));
        return 0;
    }
    ExprInstruction cell;
    cell.op = op;
    cell.argumentCount = 2;
    cell.type = type;
    Emit(cell, 2);
    return type;
}

char ExprCompiler::Call(ExprOp op, const char* types, int count) {
    const FunctionInfo& f = FunctionOf(op);
    char result = f.result;
    // The call's argument types are compared with the signature over the argument count only, so a
    // call with fewer arguments fits when it matches the start of a longer signature.
    bool fits = std::strncmp(f.arguments, types, static_cast<std::size_t>(count)) == 0;
    // MAX and MIN also fit two dates, and then give a date.
    if (!fits && (op == ExprOp::Max || op == ExprOp::Min) && types[0] == 'D' && types[1] == 'D') {
        fits = true;
        result = 'D';
    }
    if (!fits) {
        Mismatch("function", f.name);
        return 0;
    }
    ExprInstruction cell;
    cell.op = op;
    cell.argumentCount = static_cast<uint8_t>(count);
    cell.type = result;
    Emit(cell, count);
    return result;
}

// Adds the final End cell and sets the expression's type; a type still 0 afterwards tells Compile
// that the grammar never finished.
void ExprCompiler::Finish(char type) {
    ExprInstruction cell;
    cell.op = ExprOp::End;
    cell.type = type;
    Emit(cell, 0);
    expr_.type = type;
}

std::string ExprCompiler::ErrorReport() const {
    // The excerpt: from the start when the position is at most 50, else from
    // 51 characters before it, opened with "[..."; 51 characters, closed with
    // "...]" when more text follows.
    const int p = Position();
    int start = 0;
    std::string excerpt = "[";
    // Example: position 80 in a 200-character text starts at 29 and shows "[..." with 51
    // characters and "...]"; position 30 in a 40-character text shows all 40 characters in
    // brackets.
    if (p > 50) {
        start = std::min(p - 51, length_);
        excerpt = "[...";
    }
    const int rest = length_ - start;
    if (rest > 51) {
        excerpt.append(buffer_ + start, 51);
        excerpt += "...]";
    } else {
        excerpt.append(buffer_ + start, static_cast<std::size_t>(rest));
        excerpt += "]";
    }
    // The report joins the message, the excerpt and the caller's name with CR LF.
    return "Error in expression : " + message_ + "\r\n" + excerpt + "\r\n" + " [AssignExpr]";
}

namespace {

CompiledExpr* Compile(const std::string& text, int memoWidth) {
    // A parser error code (350..363) still pending from an earlier call is cleared first, so
    // ErrorCode afterwards reflects this compile; other codes stay.
    const uint16_t pending = ErrorCode();
    if (pending >= 350 && pending <= 363) SetErrorCode(0);

    // The unique_ptr frees the partly built expression on every error path, a bad_alloc from the
    // parser or the vectors included.
    std::unique_ptr<CompiledExpr> expr;
    try {
        expr = std::make_unique<CompiledExpr>();
        ExprCompiler compiler(text, *expr, memoWidth);
        const int rc = Parse(compiler);
        // A parse that returns 0 without an error but never reached Finish still counts as a
        // syntax error.
        if (rc != 0 || compiler.Failed() || expr->type == 0) {
            if (!compiler.Failed()) compiler.ParserError("syntax error");
            expr.reset();
            ReportError(351, compiler.ErrorReport());
            return nullptr;
        }
        expr->source = text;
        // M results get memoWidth bytes, the room ReadMemo fills; other types use what the
        // compiler counted for their texts. A pool of kLargestPool or more reports 217.
        uint32_t poolSize = expr->type == 'M' ? static_cast<uint32_t>(memoWidth) : compiler.PoolSize();
        if (poolSize >= kLargestPool) {
            expr.reset();
            ReportError(217, " [AssignExpr]");
            return nullptr;
        }
        expr->poolSize = poolSize;
        // A pool size of 0 leaves no pool at all; text pushes then fail with 354 and memo reads
        // give the empty text.
        if (poolSize > 0) expr->pool.reset(new char[poolSize]);
        // At least one work cell, since Evaluate writes its result into work[0] even for an empty
        // stack.
        expr->work.resize(static_cast<std::size_t>(std::max(compiler.MaxDepth(), 1)));
        // Literals become addresses only now that the literals vector no longer grows; growth
        // during parsing could move the strings' bytes.
        for (ExprInstruction& cell : expr->program)
            if (cell.op == ExprOp::PushText)
                cell.value.text = expr->literals[static_cast<std::size_t>(cell.value.integer)].c_str();

        // Without decimals from the compiler, N results get 2.
        const int decimals = compiler.Decimals() < 0 ? 2 : compiler.Decimals();
        const int last = compiler.LastWidth();
        switch (expr->type) {
            case 'C':
                // A C result has a width only when the pool holds exactly one text of the last
                // width plus its NUL, e.g. a single C(10) field with a pool of 11; otherwise the
                // width is 0.
                expr->width = poolSize == static_cast<uint32_t>(last) + 1 ? last : 0;
                break;
            case 'N':
                expr->decimals = decimals;
                // Example: decimals 2 and a last width of 3 gives width 13, while a last width of
                // 8 stays 8.
                expr->width = last >= decimals + 2 ? last : decimals + 11;
                break;
            case 'D': expr->width = 8; break;
            case 'L': expr->width = 1; break;
            case 'M': expr->width = static_cast<int>(poolSize); break;
            default: break;
        }
    } catch (const std::bad_alloc&) {
        expr.reset();
        ReportError(217, " [AssignExpr]");
        return nullptr;
    }
    return expr.release();
}

std::string TrimBlanks(const std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == ' ') --end;
    return text.substr(0, end);
}

// The common part of CheckKeyExpr and CheckFilterExpr: compile quietly,
// without a pool for memo results, and give the code or the result type.
int CheckCompile(const std::string& text, char* type) {
    CompiledExpr* compiled = nullptr;
    {
        // Trapping is off so a bad text shows only in the error code; the guard restores trapping
        // before the code is read.
        const ErrorTrapGuard noTrap(false);
        compiled = Compile(text, 0);
    }
    if (compiled == nullptr) {
        const int code = ErrorCode();
        // A failed compile that set no code still gives 351.
        return code != 0 ? code : 351;
    }
    *type = compiled->type;
    FreeExpr(compiled);
    return 0;
}

}  // namespace

}  // namespace expr

CompiledExpr* AssignExpr(const std::string& text) { return expr::Compile(text, expr::kMemoWidth); }

void FreeExpr(CompiledExpr* expr) {
    if (expr == nullptr) return;
    ExpressionEntryPoints& entries = Engine().expression;
    // Clears the index engine's current key first, so EvaluateKey cannot run a freed expression.
    if (entries.currentKey == expr) entries.currentKey = nullptr;
    delete expr;
}

int CheckKeyExpr(const std::string& text) {
    const std::string trimmed = expr::TrimBlanks(text);
    // Trailing blanks are ignored: an empty or all-blank text gives 359, more than 100 characters
    // 360, and M or L keys 361.
    if (trimmed.empty()) return 359;
    if (trimmed.size() > 100) return 360;
    char type = 0;
    int code = expr::CheckCompile(trimmed, &type);
    if (code == 0 && (type == 'M' || type == 'L')) code = 361;
    // The error code is cleared whatever the result, so a check leaves no error pending.
    SetErrorCode(0);
    return code;
}

int CheckFilterExpr(const std::string& text) {
    const std::string trimmed = expr::TrimBlanks(text);
    if (trimmed.empty()) return 359;
    char type = 0;
    int code = expr::CheckCompile(trimmed, &type);
    // A filter must be logical; any other result type gives 362.
    if (code == 0 && type != 'L') code = 362;
    SetErrorCode(0);
    return code;
}

std::string EvaluateText(const std::string& text) {
    CompiledExpr* compiled = AssignExpr(text);
    // A text that does not compile gives the empty text, with 351 reported by AssignExpr.
    if (compiled == nullptr) return std::string();
    std::string result;
    try {
        result = SEvaluate(compiled);
    } catch (...) {
        FreeExpr(compiled);
        throw;
    }
    FreeExpr(compiled);
    return result;
}

// With no current key Evaluate gets nullptr and returns nullptr.
const void* EvaluateKey() { return Evaluate(Engine().expression.currentKey); }

namespace {
CompiledExpr* AssignEntry(const std::string& text) { return AssignExpr(text); }
}  // namespace

void InstallExpressionEngine() {
    // Only these five entries are set here; currentKey and ReadMemo are not touched.
    ExpressionEntryPoints& entries = Engine().expression;
    entries.AssignExpr = AssignEntry;
    entries.FreeExpr = FreeExpr;
    entries.Evaluate = Evaluate;
    entries.EvaluateKey = EvaluateKey;
    entries.SEvaluate = SEvaluate;
}

bool ExpressionEngineLinked(const std::string& operation) {
    // The filled AssignExpr entry stands for the whole table.
    if (Engine().expression.AssignExpr != nullptr) return true;
    ReportError(221, "RIRadaze unit not linked in. [" + operation + "]");
    return false;
}

}  // namespace xb
