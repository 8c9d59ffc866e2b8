// The scanner of the expression language and the keyword table.
//
// The text is read left to right from a scan buffer of 255 characters.
// Outside literals a-z count as A-Z. Tokens:
//   'text' or "text"   a literal; it ends at the same quote, no escapes
//   digits             a number: digits, at most one point and one E (no sign
//                      after the E); ".5" is not a number
//   identifier         letters, digits, "_" and "." (so ".T." and ".AND." are
//                      identifiers too), with one "->" joining ALIAS->FIELD
//   operators          + - * / ^ ** = == < > <= >= <> # $ ( ) ,
// An identifier is a field when it names one (and no "(" follows), else a
// keyword, else a syntax error. While scanning, the pool size, the width of
// the last operand and the decimals of a numeric result are counted.
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine_state.h"
#include "riradaze.tab.h"
#include "riradaze_internal.h"

namespace xb::expr {

namespace {

// Functions by name. `shortest` is the shortest accepted abbreviation; names
// that must be written in full have it equal to their length.
constexpr FunctionInfo kFunctions[] = {
    {"ABS", 3, ExprOp::Abs, CallForm::One, "N", 'N', 0},
    {"ASC", 3, ExprOp::Asc, CallForm::One, "C", 'N', 0},
    {"AT", 2, ExprOp::At, CallForm::Two, "CC", 'N', 0},
    {"CDOW", 4, ExprOp::Cdow, CallForm::One, "D", 'C', 15},
    {"CHR", 3, ExprOp::Chr, CallForm::One, "N", 'C', 2},
    {"CMONTH", 4, ExprOp::Cmonth, CallForm::One, "D", 'C', 15},
    {"CTOD", 4, ExprOp::Ctod, CallForm::One, "C", 'D', 0},
    {"DATE", 4, ExprOp::Date, CallForm::None, "", 'D', 0},
    {"DAY", 3, ExprOp::Day, CallForm::One, "D", 'N', 0},
    {"DELETED", 4, ExprOp::Deleted, CallForm::None, "", 'L', 0},
    {"DOW", 3, ExprOp::Dow, CallForm::One, "D", 'N', 0},
    {"DTOC", 4, ExprOp::Dtoc, CallForm::One, "D", 'C', 11},
    {"DTOS", 4, ExprOp::Dtos, CallForm::One, "D", 'C', 9},
    {"IIF", 3, ExprOp::Iif, CallForm::Three, "LCC", 'C', 256},
    {"INT", 3, ExprOp::Int, CallForm::One, "N", 'N', 0},
    {"LEFT", 4, ExprOp::Left, CallForm::Two, "CN", 'C', 0},
    {"LEN", 3, ExprOp::Len, CallForm::One, "C", 'N', 0},
    {"LOWER", 4, ExprOp::Lower, CallForm::One, "C", 'C', 0},
    {"LTRIM", 4, ExprOp::Ltrim, CallForm::One, "C", 'C', 0},
    {"MAX", 3, ExprOp::Max, CallForm::Two, "NN", 'N', 0},
    {"MIN", 3, ExprOp::Min, CallForm::Two, "NN", 'N', 0},
    {"MOD", 3, ExprOp::Mod, CallForm::Two, "NN", 'N', 0},
    {"MONTH", 4, ExprOp::Month, CallForm::One, "D", 'N', 0},
    {"RECNO", 4, ExprOp::Recno, CallForm::None, "", 'N', 0},
    {"REPLICATE", 4, ExprOp::Replicate, CallForm::Two, "CN", 'C', 256},
    {"RIGHT", 4, ExprOp::Right, CallForm::Two, "CN", 'C', 0},
    {"ROUND", 4, ExprOp::Round, CallForm::Two, "NN", 'N', 0},
    {"RTRIM", 4, ExprOp::Rtrim, CallForm::One, "C", 'C', 0},
    {"SOUNDEX", 4, ExprOp::Soundex, CallForm::One, "C", 'C', 15},
    {"SPACE", 4, ExprOp::Space, CallForm::One, "N", 'C', 256},
    {"STR", 3, ExprOp::Str, CallForm::Str, "NNN", 'C', 256},
    {"STUFF", 4, ExprOp::Stuff, CallForm::Four, "CNNC", 'C', 0},
    {"SUBSTR", 4, ExprOp::Substr, CallForm::Three, "CNN", 'C', 0},
    {"TRIM", 4, ExprOp::Trim, CallForm::One, "C", 'C', 0},
    {"UPPER", 4, ExprOp::Upper, CallForm::One, "C", 'C', 0},
    {"VAL", 3, ExprOp::Val, CallForm::One, "C", 'N', 0},
    {"YEAR", 4, ExprOp::Year, CallForm::One, "D", 'N', 0},
};

bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsIdentifierChar(unsigned char c) { return IsLetter(c) || IsDigit(c) || c == '_' || c == '.'; }
bool IsBlank(unsigned char c) { return c == ' ' || c == '\t'; }
char Upper(unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }

constexpr int kInvalid = TOK_XBEXPR_UNDEF;

}  // namespace

const FunctionInfo* FindFunction(std::string_view name) {
    for (const FunctionInfo& f : kFunctions) {
        const std::string_view full(f.name);
        if (name.size() >= f.shortest && name.size() <= full.size() && full.substr(0, name.size()) == name)
            return &f;
    }
    return nullptr;
}

const FunctionInfo& FunctionOf(ExprOp op) {
    for (const FunctionInfo& f : kFunctions)
        if (f.op == op) return f;
    return kFunctions[0];
}

ExprCompiler::ExprCompiler(const std::string& text, CompiledExpr& expr, int memoWidth)
    : expr_(expr), memoWidth_(memoWidth) {
    length_ = static_cast<int>(text.size() < kScanLength ? text.size() : kScanLength);
    cut_ = text.size() > static_cast<std::size_t>(kScanLength);
    std::memcpy(buffer_, text.data(), static_cast<std::size_t>(length_));
    buffer_[length_] = '\0';
}

int ExprCompiler::NextNonBlank(int at) const {
    while (at < length_ && IsBlank(static_cast<unsigned char>(buffer_[at]))) ++at;
    return at;
}

int ExprCompiler::Lex(int* value) {
    *value = 0;
    position_ = NextNonBlank(position_);
    // Text beyond the scan buffer is never read: reaching its end with more
    // text behind it is a syntax error rather than a silently shorter
    // expression.
    if (position_ >= length_) return cut_ ? kInvalid : TOK_YYEOF;
    const unsigned char c = static_cast<unsigned char>(buffer_[position_]);
    if (c == '"' || c == '\'') return ScanLiteral(static_cast<char>(c), value);
    if (IsDigit(c)) return ScanNumber(value);
    if (IsLetter(c) || c == '_' || c == '.') return ScanIdentifier(value);
    ++position_;
    const unsigned char next = position_ < length_ ? static_cast<unsigned char>(buffer_[position_]) : 0;
    switch (c) {
        case '+': case '-': case '/': case '$': case '(': case ')': case ',':
            return c;
        case '^':
            return TOK_POW;
        case '*':
            if (next == '*') { ++position_; return TOK_POW; }
            return '*';
        case '=':
            if (next == '=') { ++position_; return TOK_EQEQ; }
            return '=';
        case '<':
            if (next == '=') { ++position_; return TOK_LE; }
            if (next == '>') { ++position_; return TOK_NE; }
            return '<';
        case '>':
            if (next == '=') { ++position_; return TOK_GE; }
            return '>';
        case '#':
            return TOK_NE;
        default:
            return kInvalid;
    }
}

int ExprCompiler::ScanLiteral(char quote, int* value) {
    ++position_;
    std::string text;
    // All literals share one 512-byte buffer: at most 511 bytes of text,
    // counting one NUL per literal; characters beyond are dropped.
    while (position_ < length_ && buffer_[position_] != quote) {
        if (literalUsed_ + 2 <= kLiteralBuffer - 1) {
            text.push_back(buffer_[position_]);
            ++literalUsed_;
        }
        ++position_;
    }
    if (position_ >= length_) return kInvalid;   // unterminated
    ++position_;
    if (literalUsed_ < kLiteralBuffer - 1) ++literalUsed_;
    poolSize_ += static_cast<uint32_t>(text.size()) + 1;
    lastWidth_ = 0;
    decimals_ = 2;
    expr_.literals.push_back(std::move(text));
    *value = static_cast<int>(expr_.literals.size() - 1);
    return TOK_STRING;
}

int ExprCompiler::ScanNumber(int* value) {
    const int start = position_;
    bool point = false;
    bool exponent = false;
    while (position_ < length_) {
        const unsigned char c = static_cast<unsigned char>(buffer_[position_]);
        if (IsDigit(c)) {
        } else if (c == '.' && !point) {
            point = true;
        } else if ((c == 'E' || c == 'e') && !exponent) {
            exponent = true;
        } else {
            break;
        }
        ++position_;
    }
    char text[kScanLength + 1];
    const int n = position_ - start;
    for (int i = 0; i < n; ++i) text[i] = Upper(static_cast<unsigned char>(buffer_[start + i]));
    double number = 0;
    const auto [end, error] = std::from_chars(text, text + n, number);
    // A number text that does not convert as a whole ("1E", "1E5.5") is not
    // a number. The exponent has no sign, so out of range means too large.
    if (end != text + n) return kInvalid;
    if (error == std::errc::result_out_of_range) number = HUGE_VAL;
    else if (error != std::errc()) return kInvalid;
    lastWidth_ = 0;
    decimals_ = 2;
    numbers_.push_back(number);
    *value = static_cast<int>(numbers_.size() - 1);
    return TOK_NUMBER;
}

bool ExprCompiler::ResolveField(const std::string& name, FieldReference* field) const {
    EngineState& engine = Engine();
    const WorkArea* area = nullptr;
    int areaNumber = 0;
    std::string fieldName = name;
    const std::size_t arrow = name.find("->");
    if (arrow != std::string::npos) {
        std::string alias = name.substr(0, arrow);
        if (alias.size() > 10) alias.resize(10);
        fieldName = name.substr(arrow + 2);
        for (int n = 1; n <= kAreaSlots && area == nullptr; ++n) {
            const WorkArea* candidate = engine.areas[static_cast<std::size_t>(n)].get();
            if (candidate != nullptr && candidate->alias.substr(0, 10) == alias) {
                area = candidate;
                areaNumber = n;
            }
        }
    } else {
        area = CurrentArea();
    }
    if (area == nullptr || fieldName.empty()) return false;
    for (std::size_t i = 0; i < area->fields.size(); ++i) {
        if (area->fields[i].name != fieldName) continue;
        field->number = static_cast<int32_t>(i + 1);
        field->area = areaNumber;
        const char type = area->fields[i].type;
        field->type = type == 'F' ? 'N' : (type == 'N' || type == 'D' || type == 'L' || type == 'M') ? type : 'C';
        return true;
    }
    return false;
}

int ExprCompiler::ScanIdentifier(int* value) {
    std::string name;
    bool arrow = false;
    while (position_ < length_) {
        const unsigned char c = static_cast<unsigned char>(buffer_[position_]);
        if (IsIdentifierChar(c)) {
            name.push_back(Upper(c));
            ++position_;
        } else if (c == '-' && !arrow && !name.empty() && position_ + 1 < length_ &&
                   buffer_[position_ + 1] == '>') {
            name += "->";
            position_ += 2;
            arrow = true;
        } else {
            break;
        }
    }

    // A field, unless a "(" follows: then the name can only be a function.
    const int next = NextNonBlank(position_);
    const bool call = next < length_ && buffer_[next] == '(';
    FieldReference field;
    if (!call && ResolveField(name, &field)) {
        const WorkArea* area = field.area != 0 ? Engine().areas[static_cast<std::size_t>(field.area)].get()
                                               : CurrentArea();
        const FieldDescriptor& descriptor = area->fields[static_cast<std::size_t>(field.number - 1)];
        lastWidth_ = descriptor.length;
        if (field.type == 'N') decimals_ = decimals_ < 0 ? descriptor.decimals : 2;
        if (field.type == 'C') poolSize_ += descriptor.length + 1u;
        fields_.push_back(field);
        *value = static_cast<int>(fields_.size() - 1);
        return TOK_FIELD;
    }

    // Keywords: the logical constants and operators, then the functions.
    int token = kInvalid;
    if (name == ".T.") token = TOK_TRUE;
    else if (name == ".F.") token = TOK_FALSE;
    else if (name == ".NOT.") token = TOK_NOT;
    else if (name == ".AND.") token = TOK_AND;
    else if (name == ".OR.") token = TOK_OR;
    else if (const FunctionInfo* f = FindFunction(name)) {
        switch (f->form) {
            case CallForm::None: token = TOK_FUNC0; break;
            case CallForm::One: token = TOK_FUNC1; break;
            case CallForm::Two: token = TOK_FUNC2; break;
            case CallForm::Three: token = TOK_FUNC3; break;
            case CallForm::Four: token = TOK_FUNC4; break;
            case CallForm::Str: token = TOK_FUNCSTR; break;
        }
        *value = static_cast<int>(f->op);
        poolSize_ += f->poolWidth;
    }
    if (token == kInvalid) return kInvalid;
    lastWidth_ = 0;
    decimals_ = 2;
    return token;
}

}  // namespace xb::expr
