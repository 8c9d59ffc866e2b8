// The evaluator: runs the postfix instruction list on the current record.
//
// Field values come from the area's record buffer in one of two forms:
//
//   DBF text form (tables on disk; the raw record, byte 0 the deletion mark)
//     C  L bytes of text, kept with their trailing blanks
//     N F  text of a number, blanks around it; blank reads as 0
//     D  8 digits YYYYMMDD; blank or invalid reads as the blank date 0
//     L  one letter; T t Y y are true
//     M  10 characters: the memo block number
//
//   binary form (in-memory tables: the buffer is the work record)
//     C  a length byte, then L bytes
//     D  a length byte, then up to 10 characters of date text
//     N F  8-byte double when the field has decimals, else 32-bit integer
//     L  one byte, not 0 is true
//     M  32-bit memo block number
//
// A field reads blank when the area has no records, when the read-blank-at-
// end-of-file rule is set and the area is at end of file, and - since the
// area current at evaluation time need not be the one compiled against -
// when the field number, its type or its place does not fit the area's
// record.
#include <cmath>
#include <cstring>
#include <string_view>

#include "engine_state.h"
#include "riradaze_internal.h"
#include "tzcommon.h"
#include "xbase.h"

namespace xb {

namespace {

using namespace expr;

// Case tables built once from UpperChar and LowerChar; plainAscii allows ChangeCase's eight-byte
// path, which is only right when bytes below 128 change exactly as plain ASCII letters do.
struct CaseTables {
    unsigned char upper[256];
    unsigned char lower[256];
    bool plainAscii;   // below 128 only a-z and A-Z change, by 32
};

// Every byte below 128 is checked against the plain rule, e.g. 'q' (0x71) must map to 'Q' (0x51)
// and '[' to itself; a single difference turns the fast path off, and since kCase is built once it
// stays off for the process.
CaseTables MakeCaseTables() {
    CaseTables t{};
    t.plainAscii = true;
    for (int c = 0; c < 256; ++c) {
        t.upper[c] = UpperChar(static_cast<unsigned char>(c));
        t.lower[c] = LowerChar(static_cast<unsigned char>(c));
        if (c < 128) {
            const int up = c >= 'a' && c <= 'z' ? c - 32 : c;
            const int low = c >= 'A' && c <= 'Z' ? c + 32 : c;
            if (t.upper[c] != up || t.lower[c] != low) t.plainAscii = false;
        }
    }
    return t;
}

// Changes the case of text in place: eight ASCII bytes at a time, any other
// byte through the table. `from` is 'a' for upper case, 'A' for lower case.
void ChangeCase(unsigned char* p, uint32_t n, const unsigned char* table, bool plainAscii, unsigned char from) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    uint32_t i = 0;
    if (plainAscii) {
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            // A word with any byte of 128 or more goes through the table byte by byte; the sums
            // below assume every byte is under 128, so none of them can carry into the next byte.
            if (w & kHigh) {
                for (uint32_t k = i; k < i + 8; ++k) p[k] = table[p[k]];
                continue;
            }
            // High bit of each byte: at or above `from`, and above from + 25.
            const uint64_t atLeast = (w + (0x80 - from) * kOnes) & kHigh;
            // With from = 'a' (0x61) each byte gets 0x1F added for atLeast and 0x05 for above: 'a'
            // becomes 0x80 and 'z' (0x7A) becomes 0x99 in the first sum but only 0x7F in the
            // second, so both flip, while '{' (0x7B) reaches 0x80 in both and stays.
            const uint64_t above = (w + (0x80 - from - 26) * kOnes) & kHigh;
            // Bit 7 set in atLeast and clear in above marks a letter; shifting right by 2 turns
            // 0x80 into 0x20, the distance between the cases.
            const uint64_t flip = (atLeast & ~above) >> 2;   // 0x20 in each letter
            // No borrow or carry crosses bytes: lowercase letters are at least 0x61 before 0x20 is
            // taken off, and uppercase letters at most 0x5A before it is added.
            w = from == 'a' ? w - flip : w + flip;
            std::memcpy(p + i, &w, 8);
        }
    }
    // The tail of fewer than eight bytes, and every byte when plainAscii is off, goes through the
    // table.
    for (; i < n; ++i) p[i] = table[p[i]];
}

// A double as a whole number, truncated toward zero and kept in range.
long long Whole(double x) {
    // NaN gives 0 and values beyond about ±9.2e18 are clamped, so the cast to long long never gets
    // a value out of its range; 3.9 gives 3 and -3.9 gives -3.
    if (std::isnan(x)) return 0;
    if (x >= 9.2e18) return 9200000000000000000LL;
    if (x <= -9.2e18) return -9200000000000000000LL;
    return static_cast<long long>(x);
}

// Clamps a count argument to 0..limit: LEFT(s, -2) keeps 0 bytes and SPACE(1000) gives kMaxText
// blanks.
int Count(double x, int limit) {
    const long long n = Whole(x);
    if (n < 0) return 0;
    return n > limit ? limit : static_cast<int>(n);
}

// NaN, negatives and values of 1e8 or more give 0, the blank date, so the date helpers only get
// non-negative day numbers below 1e8.
long DayNumber(double x) {
    if (!(x >= 0 && x < 1e8)) return 0;
    return static_cast<long>(x);
}

// The type a field's value has in an expression.
char ValueType(char fieldType) {
    // F reads as N, and any field type not listed reads as text.
    switch (fieldType) {
        case 'N': case 'F': return 'N';
        case 'D': case 'L': case 'M': return fieldType;
        default: return 'C';
    }
}

// Offset of field n (1-based) in the binary form and its size there.
bool BinaryPlace(const WorkArea& area, int n, uint32_t* offset, uint32_t* size) {
    auto sizeOf = [](const FieldDescriptor& f) -> uint32_t {
        switch (f.type) {
            case 'C': return f.length + 1u;
            case 'D': return 11;
            case 'N': case 'F': return f.decimals > 0 ? 8 : 4;
            case 'L': return 1;
            case 'M': return 4;
            default: return f.length;
        }
    };
    const FieldDescriptor& f = area.fields[static_cast<std::size_t>(n - 1)];
    // The area's workOffsets are used only when they hold one entry per field plus one, indexed by
    // field number; otherwise the sizes of the earlier fields are summed from offset 1, e.g. a
    // C(10) field followed by an N field with decimals puts the second at 1 + 11 = 12.
    if (area.workOffsets.size() == area.fields.size() + 1) {
        *offset = area.workOffsets[static_cast<std::size_t>(n)];
    } else {
        uint32_t at = 1;
        for (int i = 0; i < n - 1; ++i) at += sizeOf(area.fields[static_cast<std::size_t>(i)]);
        *offset = at;
    }
    *size = sizeOf(f);
    // Always succeeds; the caller still checks that offset + size stays inside recordLength.
    return true;
}

class Machine {
public:
    // Borrows the expression's pool and work stack; the depth is what the compiler measured, so a
    // push past it reports 217 instead of writing past the vector.
    explicit Machine(CompiledExpr& e)
        : e_(e), pool_(e.pool.get()), size_(e.poolSize), stack_(e.work.data()), depth_(e.work.size()) {}

    bool Run();

private:
    // ---- stack and pool ----
    bool Push(char type) {
        // top_ starts at -1, so with depth 3 the pushes fill cells 0, 1 and 2 and a fourth one
        // fails.
        if (top_ + 1 >= depth_) return StackOverflow();
        WorkCell& c = stack_[++top_];
        c.type = type;
        return true;
    }
    bool PushNumber(char type, double value) {
        if (!Push(type)) return false;
        stack_[top_].value.number = value;
        return true;
    }
    bool PushLogical(bool value) {
        if (!Push('L')) return false;
        stack_[top_].value.integer = value ? 1 : 0;
        return true;
    }
    // Takes n bytes and a NUL at the pool cursor.
    char* Allocate(uint32_t n) {
        // Checks room for n bytes plus the NUL but leaves the cursor where it is; the bytes are
        // taken only when CommitText moves the cursor. With size 10 and cursor 6, n = 3 fits (6 +
        // 3 + 1 = 10) and n = 4 does not.
        if (pool_ == nullptr || cursor_ + n + 1 > size_) {
            PoolOverflow();
            return nullptr;
        }
        char* p = pool_ + cursor_;
        return p;
    }
    // Makes the n bytes at the pool cursor the top text.
    bool CommitText(char type, uint32_t n) {
        // Must follow Allocate with the same n: the NUL goes at cursor_ + n, the byte Allocate
        // checked, and the cursor moves past it.
        if (!Push(type)) return false;
        WorkCell& c = stack_[top_];
        c.offset = static_cast<uint16_t>(cursor_);
        c.length = static_cast<uint16_t>(n);
        pool_[cursor_ + n] = '\0';
        cursor_ += n + 1;
        return true;
    }
    bool PushText(const char* text, uint32_t n) {
        // Literal texts longer than kMaxText are cut to it before taking pool space.
        if (n > kMaxText) n = kMaxText;
        char* p = Allocate(n);
        if (p == nullptr) return false;
        std::memmove(p, text, n);
        return CommitText('C', n);
    }
    bool PushBlanks(uint32_t n) {
        char* p = Allocate(n);
        if (p == nullptr) return false;
        std::memset(p, ' ', n);
        return CommitText('C', n);
    }
    WorkCell Pop() {
        WorkCell c = stack_[top_--];
        // Popping a text gives its bytes back by moving the cursor to the text's start, which
        // keeps the pool a stack as long as texts are popped in the reverse order of their pushes.
        if (c.type == 'C' || c.type == 'M') cursor_ = c.offset;
        return c;
    }
    // The double is read without checking the cell's type; the compiler's type checks decide which
    // cells hold numbers.
    double PopNumber() { return stack_[top_--].value.number; }
    WorkCell& Top() { return stack_[top_]; }
    char* TextOf(const WorkCell& c) { return pool_ + c.offset; }
    // Gives the top text a new length (its start stays).
    void Resize(WorkCell& c, uint32_t n) {
        // Only for the top text: moving the cursor to just after the new NUL frees the bytes the
        // text gave up, e.g. RTRIM of "AB  " at offset 4 leaves length 2, the NUL at 6 and the
        // cursor at 7.
        c.length = static_cast<uint16_t>(n);
        pool_[c.offset + n] = '\0';
        cursor_ = c.offset + n + 1u;
    }
    // Both overflow reports set failed_, which Run checks after every instruction, so no later
    // step runs on a half-built stack.
    bool PoolOverflow() {
        failed_ = true;
        ReportError(354, "Working pool overflow [PARSER/Allocate]");
        return false;
    }
    bool StackOverflow() {
        failed_ = true;
        ReportError(217, " [PARSER/WStackCheck]");
        return false;
    }

    // ---- operations ----
    bool ReadField(const ExprInstruction& ip);
    bool ReadMemo(WorkArea* area, int32_t block);
    bool Binary(const ExprInstruction& ip);
    bool Function(const ExprInstruction& ip);
    bool PushDateText(long day, int which);

    CompiledExpr& e_;
    char* pool_;
    uint32_t size_;
    // The first free pool byte; every text on the stack lies below it.
    uint32_t cursor_ = 0;
    WorkCell* stack_;
    int top_ = -1;
    int depth_;
    bool failed_ = false;
};

bool Machine::ReadField(const ExprInstruction& ip) {
    EngineState& engine = Engine();
    // An alias binds the field to a fixed area; otherwise it is read from whatever area is current
    // at evaluation time.
    WorkArea* area = ip.area != 0 ? engine.areas[static_cast<std::size_t>(ip.area)].get() : CurrentArea();
    const int n = ip.value.integer;
    const char type = ip.type;
    // The field length seen at compile time; a C value always takes exactly this many bytes,
    // padded with blanks or cut, so the pool size the compiler counted stays enough.
    const uint32_t width = ip.length;     // what the pool holds for a C field

    const uint8_t* record = nullptr;
    const FieldDescriptor* f = nullptr;
    // Any failed check leaves record null, and the field then reads as the blank value of its
    // compiled type at the end.
    if (area != nullptr && area->recordCount > 0 && !(area->readBlankAtEof && area->eof) &&
        area->rawRecord != nullptr && n >= 1 && n <= static_cast<int>(area->fields.size())) {
        f = &area->fields[static_cast<std::size_t>(n - 1)];
        // The field must still be of the kind compiled: another area made
        // current may have a different field under that number.
        if (ValueType(f->type) == type) record = area->rawRecord;
    }

    // Areas of a virtual file keep the binary form; the place check makes a field lying past the
    // record buffer read blank.
    if (record != nullptr && area->virtualFile) {
        // Binary form. The field must be of the kind compiled and lie inside
        // the buffer.
        uint32_t offset = 0;
        uint32_t size = 0;
        if (area->recordLength == 0 || !BinaryPlace(*area, n, &offset, &size) ||
            offset + size > area->recordLength)
            record = nullptr;
        else
            record += offset;
        if (record != nullptr) {
            switch (type) {
                case 'C': {
                    // The stored length byte is held to the field's declared length and to the
                    // compiled width: a length byte of 12 in a C(10) field copies 10 bytes, and
                    // the rest of the width is blanks.
                    uint32_t k = record[0];
                    if (k > f->length) k = f->length;
                    if (k > width) k = width;
                    char* p = Allocate(width);
                    if (p == nullptr) return false;
                    std::memcpy(p, record + 1, k);
                    std::memset(p + k, ' ', width - k);
                    return CommitText('C', width);
                }
                case 'N': {
                    // Whole-number N fields are 4-byte integers and are widened to double.
                    if (f->decimals > 0) {
                        double v;
                        std::memcpy(&v, record, 8);
                        return PushNumber('N', v);
                    }
                    int32_t v;
                    std::memcpy(&v, record, 4);
                    return PushNumber('N', v);
                }
                case 'D': {
                    // At most 10 characters of date text go to DateToJulian.
                    const uint32_t k = record[0] <= 10 ? record[0] : 10;
                    const long day = DateToJulian(std::string(reinterpret_cast<const char*>(record + 1), k));
                    return PushNumber('D', static_cast<double>(day));
                }
                case 'L':
                    return PushLogical(record[0] != 0);
                case 'M': {
                    int32_t block;
                    std::memcpy(&block, record, 4);
                    return ReadMemo(area, block);
                }
                default:
                    break;
            }
        }
    } else if (record != nullptr) {
        // DBF text form.
        uint32_t length = f->length;
        // A field whose offset plus length passes the record length reads blank.
        if (f->offset + length > area->recordLength) record = nullptr;
        else record += f->offset;
        if (record != nullptr) {
            switch (type) {
                case 'C': {
                    // A field longer than the compiled width is cut and a shorter one padded;
                    // trailing blanks of the stored text are kept.
                    const uint32_t k = length < width ? length : width;
                    char* p = Allocate(width);
                    if (p == nullptr) return false;
                    std::memcpy(p, record, k);
                    std::memset(p + k, ' ', width - k);
                    return CommitText('C', width);
                }
                case 'N':
                    return PushNumber('N', ReadNumber(reinterpret_cast<const char*>(record), static_cast<int>(length)));
                case 'D': {
                    double day = 0;
                    // Only 8 digits with a valid month and day give a day number; month 13, day 31
                    // in month 4, or any blank or non-digit byte leaves the blank date 0.
                    if (length >= 8) {
                        int digits[8];
                        bool ok = true;
                        for (int i = 0; i < 8 && ok; ++i) {
                            ok = record[i] >= '0' && record[i] <= '9';
                            digits[i] = record[i] - '0';
                        }
                        if (ok) {
                            const int y = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
                            const int m = digits[4] * 10 + digits[5];
                            const int d = digits[6] * 10 + digits[7];
                            // Years divisible by 4 are leap, except centuries not divisible by
                            // 400: year 1900 has a 28-day February, year 2000 a 29-day one.
                            const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
                            static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
                            if (y >= 1 && m >= 1 && m <= 12 && d >= 1 && d <= (m == 2 && leap ? 29 : kDays[m - 1]))
                                day = static_cast<double>(JulianFromYmd(y, m, d));
                        }
                    }
                    return PushNumber('D', day);
                }
                case 'L':
                    // Only T, t, Y or y read true; any other letter, a blank included, reads
                    // false.
                    return PushLogical(length > 0 && (record[0] == 'T' || record[0] == 't' || record[0] == 'Y' ||
                                                      record[0] == 'y'));
                case 'M':
                    // The memo field holds the block number as text; it is parsed and truncated to
                    // a whole number.
                    return ReadMemo(area, static_cast<int32_t>(
                                               Whole(ReadNumber(reinterpret_cast<const char*>(record),
                                                                static_cast<int>(length)))));
                default:
                    break;
            }
        }
    }

    // Blank value of the compiled type.
    switch (type) {
        case 'C': return PushBlanks(width);
        case 'N': return PushNumber('N', 0);
        case 'D': return PushNumber('D', 0);
        case 'L': return PushLogical(false);
        // A blank memo still goes through ReadMemo with block 0, which pushes an empty M text
        // without calling the reader.
        case 'M': return ReadMemo(area, 0);
        default:
            // Reached only with a compiled type outside C, N, D, L and M.
            failed_ = true;
            ReportError(356, "Unknown data type (none of \"C\",\"N\",\"F\",\"L\",\"D\"or\"M\") [PARSER/PushWD]");
            return false;
    }
}

// Where AppendMemoLine writes: the pool, the memo text's start, the bytes written so far and the
// most it may write.
struct MemoSink {
    char* pool;
    uint32_t start;
    uint32_t used;
    uint32_t room;
};

// Called by the memo reader once per line; lines are joined with nothing between them, a line that
// would pass the room is cut, and every line after that adds nothing.
void AppendMemoLine(void* sink, const char* text, std::size_t length) {
    MemoSink& s = *static_cast<MemoSink*>(sink);
    // A NUL ends the text.
    const void* nul = std::memchr(text, '\0', length);
    if (nul != nullptr) length = static_cast<std::size_t>(static_cast<const char*>(nul) - text);
    const std::size_t free = s.room - s.used;
    if (length > free) length = free;
    std::memcpy(s.pool + s.start + s.used, text, length);
    s.used += static_cast<uint32_t>(length);
}

bool Machine::ReadMemo(WorkArea* area, int32_t block) {
    // The memo's lines are joined without line breaks up to the end of the
    // pool, at most 255 characters.
    if (pool_ == nullptr || cursor_ + 1 > size_) {
        // With no pool, or no byte left for the NUL, the memo reads as an empty M value without
        // touching the pool.
        if (!Push('M')) return false;
        stack_[top_].offset = 0;
        stack_[top_].length = 0;
        return true;
    }
    // The room keeps one byte back for CommitText's NUL: size 300 and cursor 20 give 279, which is
    // then cut to kMaxText.
    MemoSink sink{pool_, cursor_, 0, size_ - cursor_ - 1};
    if (sink.room > kMaxText) sink.room = kMaxText;
    auto reader = Engine().expression.ReadMemo;
    // Without a reader, with a block of 0 or less, or without an area, the memo is the empty text.
    if (reader != nullptr && block > 0 && area != nullptr) reader(*area, block, AppendMemoLine, &sink);
    return CommitText('M', sink.used);
}

bool Machine::Binary(const ExprInstruction& ip) {
    // The top operand's type chooses the branch; the compiler has made both operands the same type
    // except for D with N, and those both land in the number branch as doubles.
    const char type = stack_[top_].type;
    if (type == 'C') {
        // Popping the right text and then the left one puts the cursor at the left text's start,
        // so the result is built in place over both.
        const WorkCell r = Pop();
        const WorkCell l = Pop();
        const char* lt = TextOf(l);
        const char* rt = TextOf(r);
        const std::string_view ls(lt, l.length);
        const std::string_view rs(rt, r.length);
        switch (ip.op) {
            case ExprOp::Add: {
                // The right text already follows the left one in the pool.
                uint32_t n = l.length + r.length;
                if (n > kMaxText) n = kMaxText;
                // Example: "AB" at offset 0 (NUL at 2) and "CD" at 3: the right text moves down
                // over the NUL to offset 2 and "ABCD" is committed from 0. Past kMaxText the right
                // text is cut.
                std::memmove(pool_ + l.offset + l.length, rt, n - l.length);
                cursor_ = l.offset;
                return CommitText('C', n);
            }
            case ExprOp::Subtract: {
                // The left text's trailing blanks move to the end.
                uint32_t kept = l.length;
                while (kept > 0 && lt[kept - 1] == ' ') --kept;
                // "AB  " - "CD" gives "ABCD  ": the left text without its trailing blanks, then
                // the right text, then as many blanks as were dropped, so the length is the sum,
                // cut to kMaxText.
                uint32_t n = l.length + r.length;
                if (n > kMaxText) n = kMaxText;
                char* p = pool_ + l.offset;
                // When the sum is cut, the padding blanks go first and then the end of the right
                // text.
                const uint32_t right = kept + r.length > n ? n - kept : r.length;
                std::memmove(p + kept, rt, right);
                if (n > kept + right) std::memset(p + kept + right, ' ', n - kept - right);
                cursor_ = l.offset;
                return CommitText('C', n);
            }
            case ExprOp::Equal:
                // = on texts is true when the right text starts the left one: "ABC" = "AB" is
                // true, "AB" = "ABC" false, and an empty right text gives false.
                return PushLogical(!rs.empty() && ls.substr(0, rs.size()) == rs);
            case ExprOp::ExactEqual:
                // == needs the same length and bytes; trailing blanks count.
                return PushLogical(ls == rs);
            case ExprOp::NotEqual:
                return PushLogical(ls != rs);
            case ExprOp::Contains:
                // $ is true when the left text occurs in the right one; an empty left text gives
                // false.
                return PushLogical(!ls.empty() && rs.find(ls) != std::string_view::npos);
            // string_view compares bytes as unsigned characters, and of two texts sharing a start
            // the shorter is less.
            case ExprOp::Less: return PushLogical(ls < rs);
            case ExprOp::Greater: return PushLogical(ls > rs);
            case ExprOp::LessEqual: return PushLogical(ls <= rs);
            case ExprOp::GreaterEqual: return PushLogical(ls >= rs);
            default: break;
        }
    } else if (type == 'L') {
        // Logicals own no pool bytes, so they are taken straight off the stack and the cursor
        // stays.
        const bool r = stack_[top_--].value.integer != 0;
        const bool l = stack_[top_--].value.integer != 0;
        switch (ip.op) {
            case ExprOp::And: return PushLogical(l && r);
            case ExprOp::Or: return PushLogical(l || r);
            case ExprOp::Equal: return PushLogical(l == r);
            case ExprOp::NotEqual: return PushLogical(l != r);
            default: break;
        }
    } else {
        const double r = PopNumber();
        const double l = PopNumber();
        switch (ip.op) {
            // ip.type carries the compiled result type, so D + N gives D and D - D gives N, while
            // the value is the plain sum or difference of the day numbers.
            case ExprOp::Add: return PushNumber(ip.type, l + r);
            case ExprOp::Subtract: return PushNumber(ip.type, l - r);
            case ExprOp::Multiply: return PushNumber('N', l * r);
            case ExprOp::Divide:
                // Division by zero reports 358 and goes on with 1E250; SEvaluate sees the code and
                // shows asterisks.
                if (r == 0) {
                    ReportError(358, "Error during evaluation: Divide by 0 [Evaluate/Engine]");
                    return PushNumber('N', 1E250);
                }
                return PushNumber('N', l / r);
            case ExprOp::Power: {
                // e^(R ln L) for a positive base; otherwise what the power
                // gives when it is a number, else 0.
                double v = std::pow(l, r);
                // For a base of 0 or less a non-finite power becomes 0: 0 ^ -1 is infinite and
                // (-8) ^ 0.5 is NaN, so both push 0, while (-2) ^ 3 keeps -8.
                if (l <= 0 && !std::isfinite(v)) v = 0;
                return PushNumber('N', v);
            }
            case ExprOp::Equal: return PushLogical(l == r);
            case ExprOp::NotEqual: return PushLogical(l != r);
            case ExprOp::Less: return PushLogical(l < r);
            case ExprOp::Greater: return PushLogical(l > r);
            case ExprOp::LessEqual: return PushLogical(l <= r);
            case ExprOp::GreaterEqual: return PushLogical(l >= r);
            default: break;
        }
    }
    failed_ = true;
    ReportError(356, "Unknown data type (none of \"C\",\"N\",\"F\",\"L\",\"D\"or\"M\") [PARSER/PopWD]");
    return false;
}

// which: 0 DTOC, 1 CDOW, 2 CMONTH.
bool Machine::PushDateText(long day, int which) {
    // The text comes from JulianToDate in the current date format; CDOW and CMONTH are then
    // derived from that text.
    std::string date = JulianToDate(day);
    if (which == 1) date = CDow(date);
    else if (which == 2) date = CMonth(date);
    return PushText(date.data(), static_cast<uint32_t>(date.size()));
}

bool Machine::Function(const ExprInstruction& ip) {
    // Built once, on the first function call, so later changes to the helpers' case rules are not
    // seen.
    static const CaseTables kCase = MakeCaseTables();
    switch (ip.op) {
        // ---- texts changed in place ----
        case ExprOp::Upper:
        case ExprOp::Lower: {
            // UPPER and LOWER keep the length, so the top text changes in place and the cursor
            // stays.
            WorkCell& c = Top();
            const bool upper = ip.op == ExprOp::Upper;
            ChangeCase(reinterpret_cast<unsigned char*>(TextOf(c)), c.length, upper ? kCase.upper : kCase.lower,
                       kCase.plainAscii, upper ? 'a' : 'A');
            return true;
        }
        case ExprOp::Rtrim:
        case ExprOp::Trim: {
            WorkCell& c = Top();
            const char* p = TextOf(c);
            // RTRIM and TRIM both drop only trailing blanks.
            uint32_t n = c.length;
            while (n > 0 && p[n - 1] == ' ') --n;
            Resize(c, n);
            return true;
        }
        case ExprOp::Ltrim: {
            WorkCell& c = Top();
            char* p = TextOf(c);
            uint32_t skip = 0;
            while (skip < c.length && p[skip] == ' ') ++skip;
            // The text moves down to its own start, so the offset on the stack stays valid: "  AB"
            // becomes "AB".
            std::memmove(p, p + skip, c.length - skip);
            Resize(c, c.length - skip);
            return true;
        }
        case ExprOp::Left:
        case ExprOp::Right: {
            // The count is popped first, so the text becomes the top; n is kept within 0..kMaxText
            // and then within the text's length.
            const int n = Count(PopNumber(), kMaxText);
            WorkCell& c = Top();
            char* p = TextOf(c);
            const uint32_t keep = static_cast<uint32_t>(n) < c.length ? static_cast<uint32_t>(n) : c.length;
            // RIGHT moves the last `keep` bytes to the start: RIGHT("ABCDE", 2) gives "DE".
            if (ip.op == ExprOp::Right) std::memmove(p, p + c.length - keep, keep);
            Resize(c, keep);
            return true;
        }
        case ExprOp::Substr: {
            const long long count = Whole(PopNumber());
            long long start = Whole(PopNumber());
            WorkCell& c = Top();
            char* p = TextOf(c);
            // A start below 1 counts as 1, and a start past the end or a count of 0 or less gives
            // the empty text; SUBSTR("ABCDE", 2, 10) keeps 4 bytes, "BCDE".
            if (start < 1) start = 1;
            uint32_t keep = 0;
            if (start <= c.length && count > 0) {
                const long long available = c.length - start + 1;
                keep = static_cast<uint32_t>(count < available ? count : available);
                std::memmove(p, p + start - 1, keep);
            }
            Resize(c, keep);
            return true;
        }
        case ExprOp::Replicate: {
            // times is clamped to 0..kMaxText + 1 and the total length to kMaxText; an empty text
            // or 0 times gives the empty text.
            const int times = Count(PopNumber(), kMaxText + 1);
            WorkCell& c = Top();
            char* p = TextOf(c);
            if (times == 0 || c.length == 0) {
                Resize(c, 0);
                return true;
            }
            uint64_t total = static_cast<uint64_t>(c.length) * static_cast<uint64_t>(times);
            if (total > kMaxText) total = kMaxText;
            // The repeated text grows past the cursor, so the room is checked from the text's own
            // offset.
            if (c.offset + total + 1 > size_) return PoolOverflow();
            // Each byte is copied from c.length bytes earlier, which is already written, so
            // REPLICATE("AB", 3) grows "AB" to "ABAB" and then "ABABAB".
            for (uint32_t i = c.length; i < total; ++i) p[i] = p[i - c.length];
            Resize(c, static_cast<uint32_t>(total));
            return true;
        }
        case ExprOp::Stuff: {
            const WorkCell insert = Pop();
            const long long remove = Whole(PopNumber());
            long long start = Whole(PopNumber());
            WorkCell& c = Top();
            char* p = TextOf(c);
            if (start < 1) start = 1;
            // start is kept in 1..length + 1 and the removal in 0..what follows start:
            // STUFF("ABCDE", 2, 3, "xy") keeps "A", inserts "xy", skips "BCD" and keeps "E",
            // giving "AxyE".
            if (start > c.length + 1) start = c.length + 1;
            const long long available = c.length - start + 1;
            const long long removed = remove < 0 ? 0 : (remove > available ? available : remove);
            // The result is built in a local buffer because the inserted text lies in the pool
            // just after the text being changed; head, insertion and tail together fit in two
            // texts of kMaxText.
            char text[2 * kMaxText + 2];
            uint32_t n = 0;
            std::memcpy(text, p, static_cast<std::size_t>(start - 1));
            n += static_cast<uint32_t>(start - 1);
            std::memcpy(text + n, pool_ + insert.offset, insert.length);
            n += insert.length;
            const uint32_t tail = static_cast<uint32_t>(available - removed);
            std::memcpy(text + n, p + start - 1 + removed, tail);
            n += tail;
            // The result is cut to kMaxText before it goes back over the first text, and Resize
            // then frees the popped insertion's bytes.
            if (n > kMaxText) n = kMaxText;
            std::memcpy(p, text, n);
            Resize(c, n);
            return true;
        }
        case ExprOp::Iif: {
            const WorkCell no = Pop();
            const WorkCell yes = Pop();
            // The condition was pushed before both branches, so it lies under them.
            const bool condition = stack_[top_--].value.integer != 0;
            const WorkCell& chosen = condition ? yes : no;
            // The chosen text moves down to where the first branch's text starts, freeing the
            // other one; when that branch is chosen it moves onto itself.
            cursor_ = yes.offset;
            std::memmove(pool_ + cursor_, pool_ + chosen.offset, chosen.length);
            return CommitText('C', chosen.length);
        }

        // ---- texts to numbers ----
        case ExprOp::Len: {
            const WorkCell c = Pop();
            return PushNumber('N', c.length);
        }
        case ExprOp::Asc: {
            const WorkCell c = Pop();
            // ASC of an empty text is 0; otherwise it is the first byte's value, 0..255.
            return PushNumber('N', c.length > 0 ? static_cast<unsigned char>(pool_[c.offset]) : 0);
        }
        case ExprOp::At: {
            const WorkCell in = Pop();
            const WorkCell what = Pop();
            const std::string_view haystack(pool_ + in.offset, in.length);
            const std::string_view needle(pool_ + what.offset, what.length);
            // AT gives the 1-based place of the first text in the second, 0 when it is absent or
            // empty: AT("C", "ABCD") is 3.
            const std::size_t at = needle.empty() ? std::string_view::npos : haystack.find(needle);
            return PushNumber('N', at == std::string_view::npos ? 0.0 : static_cast<double>(at + 1));
        }
        case ExprOp::Val: {
            const WorkCell c = Pop();
            return PushNumber('N', ReadNumber(pool_ + c.offset, c.length));
        }
        case ExprOp::Ctod: {
            const WorkCell c = Pop();
            // CTOD reads at most 10 characters.
            const uint32_t n = c.length < 10 ? c.length : 10;
            return PushNumber('D', static_cast<double>(DateToJulian(std::string(pool_ + c.offset, n))));
        }

        // ---- numbers to texts ----
        case ExprOp::Str: {
            double decimals = 0;
            double width = 10;
            // Arguments are popped in reverse: decimals only with three arguments, width with two
            // or three, so STR(x) is STR(x, 10, 0).
            if (ip.argumentCount == 3) decimals = PopNumber();
            if (ip.argumentCount >= 2) width = PopNumber();
            const double x = PopNumber();
            const int w = Count(width, kMaxText);
            const int d = Count(decimals, kMaxText);
            char* p = Allocate(static_cast<uint32_t>(w));
            if (p == nullptr) return false;
            // A negative count from FormatFixed means the number did not fit, and the field is
            // filled with asterisks; either way exactly w bytes are committed.
            const int n = FormatFixed(x, w, d, p, w);
            if (n < 0) std::memset(p, '*', static_cast<std::size_t>(w));
            return CommitText('C', static_cast<uint32_t>(w));
        }
        case ExprOp::Space:
            return PushBlanks(static_cast<uint32_t>(Count(PopNumber(), kMaxText)));
        case ExprOp::Chr: {
            const double x = PopNumber();
            // Codes wrap around 256, negatives upward: CHR(-1) gives byte 255 and CHR(256) byte 0,
            // which yields the empty text so no NUL enters a text.
            long long code = Whole(x) % 256;
            if (code < 0) code += 256;
            const char c = static_cast<char>(code);
            return PushText(&c, code == 0 ? 0 : 1);
        }
        case ExprOp::Soundex: {
            const WorkCell c = Pop();
            char code[4];
            // The 4-character code is pushed as a text.
            xb::Soundex(pool_ + c.offset, c.length, code);
            return PushText(code, 4);
        }

        // ---- dates ----
        case ExprOp::Date:
            return PushNumber('D', static_cast<double>(TodayJulian()));
        case ExprOp::Dtoc:
            return PushDateText(DayNumber(PopNumber()), 0);
        case ExprOp::Cdow:
            return PushDateText(DayNumber(PopNumber()), 1);
        case ExprOp::Cmonth:
            return PushDateText(DayNumber(PopNumber()), 2);
        case ExprOp::Dtos: {
            int y = 0, m = 0, d = 0;
            char text[9];
            // DTOS gives 8 digits, year, month and day, or 8 blanks when YmdFromJulian cannot turn
            // the day number into a date.
            if (YmdFromJulian(PopNumber(), &y, &m, &d))
                std::snprintf(text, sizeof text, "%04d%02d%02d", y, m, d);
            else
                std::memset(text, ' ', 8);
            return PushText(text, 8);
        }
        case ExprOp::Day:
        case ExprOp::Month:
        case ExprOp::Year: {
            int y = 0, m = 0, d = 0;
            YmdFromJulian(PopNumber(), &y, &m, &d);
            return PushNumber('N', ip.op == ExprOp::Day ? d : ip.op == ExprOp::Month ? m : y);
        }
        case ExprOp::Dow: {
            int y = 0, m = 0, d = 0;
            const double day = PopNumber();
            if (!YmdFromJulian(day, &y, &m, &d)) return PushNumber('N', 0);
            // DOW counts 1 to 7 as (day + 1) % 7 + 1, so day numbers 6, 7 and 8 give 1, 2 and 3; a
            // value YmdFromJulian rejects gives 0.
            return PushNumber('N', static_cast<double>((static_cast<long>(day) + 1) % 7 + 1));
        }

        // ---- numbers ----
        case ExprOp::Abs:
            return PushNumber('N', std::fabs(PopNumber()));
        case ExprOp::Int:
            // INT truncates toward zero: -2.7 gives -2.
            return PushNumber('N', std::trunc(PopNumber()));
        case ExprOp::Max:
        case ExprOp::Min: {
            const double r = PopNumber();
            const double l = PopNumber();
            // On a tie the left value wins; ip.type makes MAX and MIN of two dates a date.
            const bool left = ip.op == ExprOp::Max ? l >= r : l <= r;
            return PushNumber(ip.type, left ? l : r);
        }
        case ExprOp::Mod: {
            const long long r = Whole(PopNumber());
            const long long l = Whole(PopNumber());
            // A zero divisor leaves the dividend.
            if (r == 0) return PushNumber('N', static_cast<double>(l));
            // Any whole number divided by -1 leaves no remainder, so 0 is pushed directly;
            // otherwise the remainder takes the dividend's sign, as C++ % does: MOD(-7, 3) gives
            // -1.
            if (r == -1) return PushNumber('N', 0);
            return PushNumber('N', static_cast<double>(l % r));
        }
        case ExprOp::Round: {
            const double places = PopNumber();
            const double x = PopNumber();
            // Cut, not rounded: the fraction is scaled up place by place,
            // truncated and scaled down again. Past 20 places nothing of a
            // double is left to cut.
            const double integral = std::trunc(x);
            const long long n = Whole(places);
            // ROUND(3.456, 2) scales the fraction 0.456 to 45.6, cuts it to 45 and scales back to
            // 0.45, giving 3.45 within double precision; zero or negative places give the whole
            // part, so ROUND(2.9, 0) is 2.
            if (n <= 0 || !std::isfinite(x)) return PushNumber('N', integral);
            if (n > 20) return PushNumber('N', x);
            double fraction = x - integral;
            for (long long i = 0; i < n; ++i) fraction *= 10;
            fraction = std::trunc(fraction);
            for (long long i = 0; i < n; ++i) fraction /= 10;
            return PushNumber('N', integral + fraction);
        }

        // ---- the record ----
        case ExprOp::Recno: {
            const WorkArea* area = CurrentArea();
            // RECNO reads the current area, not an area bound by an alias.
            return PushNumber('N', area != nullptr ? area->recordNumber : 0);
        }
        case ExprOp::Deleted: {
            const WorkArea* area = CurrentArea();
            bool deleted = false;
            if (area != nullptr && area->rawRecord != nullptr && area->recordCount > 0) {
                if (area->virtualFile) deleted = area->rawRecord[area->recordLength == 0 ? 2 : 0] != 0;
                else deleted = area->rawRecord[0] == '*';
            }
            return PushLogical(deleted);
        }
        default:
            break;
    }
    failed_ = true;
    ReportError(356, "Unknown data type (none of \"C\",\"N\",\"F\",\"L\",\"D\"or\"M\") [PARSER/PopWD]");
    return false;
}

bool Machine::Run() {
    // Runs the cells in order until End; every push and operation is checked, and the first
    // failure stops the run.
    for (const ExprInstruction* ip = e_.program.data();; ++ip) {
        bool ok = true;
        switch (ip->op) {
            case ExprOp::End:
                // A finished run counts only when exactly one value is left, the result, in
                // work[0].
                return top_ == 0;
            case ExprOp::PushText:
                ok = PushText(ip->value.text, ip->length);
                break;
            case ExprOp::PushNumber:
                ok = PushNumber('N', ip->value.number);
                break;
            case ExprOp::PushLogical:
                ok = PushLogical(ip->value.integer != 0);
                break;
            case ExprOp::ReadField:
                ok = ReadField(*ip);
                break;
            case ExprOp::Negate:
                // Unary minus and .NOT. change the top cell in place; unary plus leaves it as it
                // is.
                Top().value.number = -Top().value.number;
                break;
            case ExprOp::Plus:
                break;
            case ExprOp::Not:
                Top().value.integer = Top().value.integer != 0 ? 0 : 1;
                break;
            case ExprOp::Add: case ExprOp::Subtract: case ExprOp::Multiply: case ExprOp::Divide:
            case ExprOp::Power: case ExprOp::And: case ExprOp::Or: case ExprOp::Equal:
            case ExprOp::ExactEqual: case ExprOp::NotEqual: case ExprOp::Less: case ExprOp::Greater:
            case ExprOp::LessEqual: case ExprOp::GreaterEqual: case ExprOp::Contains:
                ok = Binary(*ip);
                break;
            default:
                ok = Function(*ip);
                break;
        }
        if (!ok || failed_) return false;
    }
}

}  // namespace

const void* Evaluate(CompiledExpr* e) {
    if (e == nullptr) return nullptr;
    static const char kEmpty[1] = {'\0'};
    // The Machine starts its own cursor at 0, so every evaluation reuses the pool from its start
    // and overwrites the previous result.
    e->poolCursor = 0;
    Machine machine(*e);
    // An empty program or work stack counts as a failed run.
    const bool ok = !e->program.empty() && !e->work.empty() && machine.Run();
    WorkCell& bottom = e->work[0];
    // A failed run leaves the blank value of the expression's type in work[0]: the empty text, 0,
    // the blank date or false.
    if (!ok) {
        // An evaluation that could not finish gives the blank value.
        bottom.type = e->type;
        bottom.offset = 0;
        bottom.length = 0;
        bottom.value.number = 0;
        if (e->type == 'L') bottom.value.integer = 0;
        if (e->pool) e->pool[0] = '\0';
    }
    switch (e->type) {
        case 'C':
        case 'M':
            // A text result begins at the pool start, where the one remaining text lies; without a
            // pool the result is a static empty text.
            e->result = e->pool ? static_cast<const void*>(e->pool.get()) : kEmpty;
            e->resultLength = e->pool ? bottom.length : 0;
            break;
        case 'L':
            // Results point into work[0], so each stays valid only until the next evaluation
            // writes that cell again.
            e->result = &bottom.value.integer;
            break;
        default:
            e->result = &bottom.value.number;
            break;
    }
    return e->result;
}

std::string SEvaluate(CompiledExpr* e) {
    if (e == nullptr) {
        ReportError(357, "Possibly AssignExpr has not been called [SEvaluate]");
        return std::string();
    }
    // A division error left over from an earlier evaluation does not make
    // this result asterisks.
    if (ErrorCode() == 358) SetErrorCode(0);
    const void* result = Evaluate(e);
    switch (e->type) {
        case 'C':
        case 'M': {
            std::size_t n = e->resultLength;
            // Text is cut to kMaxText.
            if (n > kMaxText) n = kMaxText;
            return std::string(static_cast<const char*>(result), n);
        }
        case 'D':
            // Dates go through DayNumber, so out-of-range values show as the blank date.
            return JulianToDate(DayNumber(*static_cast<const double*>(result)));
        case 'L':
            return *static_cast<const int32_t*>(result) != 0 ? ".T." : ".F.";
        case 'N': {
            const int width = e->width;
            // A 358 raised by this evaluation, a division by zero, shows the number as `width`
            // asterisks, as does a number that FormatFixed cannot fit in the width.
            if (ErrorCode() == 358) return std::string(static_cast<std::size_t>(width), '*');
            char text[kMaxText + 1];
            const int n = FormatFixed(*static_cast<const double*>(result), width, e->decimals, text, kMaxText);
            if (n < 0) return std::string(static_cast<std::size_t>(width), '*');
            return std::string(text, static_cast<std::size_t>(n));
        }
        default:
            return std::string();
    }
}

}  // namespace xb
