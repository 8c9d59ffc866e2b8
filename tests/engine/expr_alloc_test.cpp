// Evaluation allocates nothing once an expression is compiled: this program
// replaces the global operator new and counts every allocation made while
// expressions are evaluated over and over.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "riradaze.h"
#include "riradaze_test_util.h"

namespace {
// Relaxed atomics suffice because these are only a switch and a count.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

// Counts only while the switch is on. Zero-size requests take one byte so malloc always has a size
// to allocate. A null from malloc becomes bad_alloc, as plain operator new requires.
void* Take(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
}  // namespace

void* operator new(std::size_t size) { return Take(size); }
void* operator new[](std::size_t size) { return Take(size); }
// The nothrow forms share the counting path and turn the thrown bad_alloc into nullptr.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Take(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Take(size);
    } catch (...) {
        return nullptr;
    }
}
// Memory comes from malloc, so every delete form, sized ones included, frees it and ignores the
// size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace xb;
using namespace xbtest;

namespace {

TEST(ExprAllocation, EvaluationAllocatesNothing) {
    // The counter sees allocations at all.
    counting = true;
    // A 100-character string is expected to allocate; the ASSERT below confirms the replaced
    // operator new is really in use, and printing probe keeps it alive until then.
    std::string probe(100, 'x');
    counting = false;
    ASSERT_GT(allocations.load(), 0) << probe;

    FreshEngine();
    WorkArea& area = MakeArea(1,
                              {F("TITLE", 'C', 50), F("GENRE", 'C', 30), F("LOCATION", 'C', 12),
                               F("PRICE", 'N', 8, 2), F("QTY", 'N', 5), F("BOUGHT", 'D', 8), F("SEEN", 'L', 1)},
                              "DISCS");
    const std::vector<std::string> texts = {
        "UPPER(TITLE)",
        "UPPER(LOCATION)",
        "TITLE + GENRE",
        "TRIM(TITLE) + ' - ' + LOWER(GENRE)",
        "LTRIM(RIGHT(TITLE, 10)) + LEFT(GENRE, 3)",
        "'ABC  ' - 'DE' + SUBSTR(TITLE, 2, 5)",
        "PRICE * 2 + QTY / 3 - 2 ^ 3",
        "STR(PRICE, 10, 2) + STR(QTY)",
        "ROUND(PRICE * 1.175, 2) + INT(PRICE) + ABS(-QTY) + MOD(QTY, 2) + MAX(PRICE, QTY)",
        "SUBSTR(TITLE, 2, 5) = 'tar' .AND. 'Fi' $ GENRE .OR. .NOT. SEEN",
        "TITLE == GENRE .OR. TITLE < GENRE .OR. TITLE <> GENRE",
        "DTOS(BOUGHT) + DTOS(BOUGHT + 30)",
        "YEAR(BOUGHT) + MONTH(BOUGHT) + DAY(BOUGHT) + DOW(BOUGHT) + (BOUGHT - BOUGHT)",
        "IIF(SEEN, 'yes', 'no') + IIF(QTY > 1, TITLE, GENRE)",
        "SOUNDEX(TITLE) + CHR(65) + SPACE(3) + REPLICATE('ab', 10)",
        "STUFF(TITLE, 2, 3, 'xy') + LTRIM(GENRE)",
        "VAL(STR(QTY)) + LEN(TRIM(TITLE)) + AT('a', TITLE) + ASC(GENRE)",
        "RECNO() + 1",
        "DELETED() .OR. SEEN",
        "DTOC(BOUGHT) + CDOW(BOUGHT) + CMONTH(BOUGHT)",
        "CTOD('01/05/17') - BOUGHT",
    };
    // Compiling happens with counting off; only evaluation is measured.
    std::vector<CompiledExpr*> compiled;
    for (const std::string& text : texts) {
        CompiledExpr* e = AssignExpr(text);
        ASSERT_NE(e, nullptr) << text << ": " << LastMessage();
        compiled.push_back(e);
    }
    // The values include an empty title, a blank date of eight spaces and the leap day 20000229.
    const char* titles[] = {"Star Wars", "The Return of the King", "alien", ""};
    const char* dates[] = {"20170105", "19991231", "        ", "20000229"};

    long total = 0;
    // Each round changes every field with different moduli, so both IIF branches, both SEEN values
    // and all four dates are evaluated. Put runs with counting off.
    for (int round = 0; round < 2000; ++round) {
        Put(area, "TITLE", titles[round % 4]);
        Put(area, "GENRE", round % 3 ? "Science Fiction" : "Drama");
        Put(area, "LOCATION", "b" + std::to_string(round % 80));
        Put(area, "PRICE", std::to_string(round % 97) + ".25");
        Put(area, "QTY", std::to_string(round % 7));
        Put(area, "BOUGHT", dates[round % 4]);
        Put(area, "SEEN", round % 2 ? "T" : "F");
        // The counter is reset and switched on only around the Evaluate calls of this round.
        allocations = 0;
        counting = true;
        for (CompiledExpr* e : compiled) Evaluate(e);
        counting = false;
        total += allocations;
    }
    // Across 2000 rounds of 21 expressions, that is 42000 evaluations, not one allocation may
    // happen.
    EXPECT_EQ(total, 0);
    // The compiled expressions and work areas are released so the engine is left empty.
    for (CompiledExpr* e : compiled) FreeExpr(e);
    DropAreas();
}

}  // namespace
