// The index cursor through the table commands: walks over equal keys after
// earlier walks and searches, BOF and EOF at the edges of indexed tables,
// walks over damaged indexes, the messages of failing order and sync
// commands, and the unique flag through rebuilds.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "dbf4.h"
#include "engine_fixture.h"
#include "engine_state.h"
#include "ndx_check.h"
#include "riradaze.h"
#include "tzndx.h"
#include "xbase.h"

namespace {

using xbtest::FieldDef;

class IndexCursorTest : public xbtest::EngineTest {
protected:
    void SetUp() override {
        xbtest::EngineTest::SetUp();
        xb::InstallExpressionEngine();
        xb::InstallIndexEngine();
    }
    // Creates and opens a table exclusively with the given rows (field texts).
    void Table(const std::string& name, const std::vector<xb::FieldDescriptor>& fields,
               const std::vector<std::vector<std::string>>& rows) {
        xb::CreateDbf(dir_.File(name), fields);
        xb::USE(dir_.File(name) + " EXCLUSIVE");
        ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
        for (const auto& row : rows) Add(row);
    }
    void Add(const std::vector<std::string>& row) {
        xb::ClearRecord();
        for (size_t i = 0; i < row.size(); ++i) xb::SetFieldText(static_cast<int>(i + 1), row[i]);
        xb::Append();
        ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    }
    void Ok() { ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage(); }
    // Entries of an index file as (trimmed key, record number).
    std::vector<std::pair<std::string, uint32_t>> Entries(const std::string& file) {
        xb::FlushIndexes();
        ndxcheck::Report r = ndxcheck::Check(dir_.File(file));
        EXPECT_TRUE(r.ok()) << file << ": " << r.problem;
        std::vector<std::pair<std::string, uint32_t>> out;
        for (const auto& e : r.entries) out.emplace_back(xb::TrimRight(e.first), e.second);
        return out;
    }
    using Entry = std::pair<std::string, uint32_t>;
};

// ---- Equal keys after walks and searches that reached the end --------------------

// A key shared by several records, edited in an index that was opened but
// never walked (its cursor starts at the end).
TEST_F(IndexCursorTest, EditingASharedKeyInASecondOrder) {
    Table("dup.dbf", {FieldDef("NAME", 'C', 5), FieldDef("G", 'C', 3)}, {{"a", "x"}, {"b", "x"}, {"c", "y"}});
    xb::Index_On("NAME", "dupn");
    Ok();
    xb::Index_On("G", "dupg");
    Ok();
    xb::Set_Index_To("dupn dupg");
    Ok();
    xb::GO(2);
    xb::SetFieldText(2, "z");
    xb::Replace();
    Ok();
    xb::Set_Order_To(2);
    Ok();
    EXPECT_TRUE(xb::Find("z"));
    EXPECT_EQ(xb::RecNo(), 2);
    EXPECT_EQ(Entries("dupg.NDX"), (std::vector<Entry>{{"x", 1}, {"y", 3}, {"z", 2}}));
    EXPECT_EQ(Entries("dupn.NDX"), (std::vector<Entry>{{"a", 1}, {"b", 2}, {"c", 3}}));
}

// GO to a record whose key it shares with a newer record, after a walk that
// ended at EOF: the newer entry stands first, the cursor walks on to it.
TEST_F(IndexCursorTest, GoToAnOlderEqualKeyAfterAWalkToTheEnd) {
    Table("dup2.dbf", {FieldDef("G", 'C', 3)}, {});
    xb::Index_On("G", "dup2g");
    Ok();
    Add({"x"});
    Add({"x"});
    Add({"y"});
    std::vector<int32_t> walked;
    for (xb::GoTop(); !xb::dEOF() && walked.size() < 10; xb::SKIP(1)) walked.push_back(xb::RecNo());
    EXPECT_EQ(walked, (std::vector<int32_t>{2, 1, 3}));
    xb::GO(1);
    Ok();
    EXPECT_EQ(xb::RecNo(), 1);
    EXPECT_FALSE(xb::dEOF());
    xb::SKIP(1);
    Ok();
    EXPECT_EQ(xb::RecNo(), 3);
    EXPECT_FALSE(xb::dEOF());
}

// A failed search leaves the cursor at the end; the next search whose first
// match is hidden walks on to the visible one.
TEST_F(IndexCursorTest, FindAfterAFailedFindSkipsAHiddenFirstMatch) {
    Table("f.dbf", {FieldDef("G", 'C', 3)}, {{"a"}, {"a"}, {"b"}});
    xb::Index_On("G", "fg");
    Ok();
    xb::GO(1);
    xb::DeleteRec();
    xb::SetIgnoreDel(true);
    EXPECT_FALSE(xb::Find("zz"));
    EXPECT_TRUE(xb::dEOF());
    EXPECT_TRUE(xb::Find("a"));
    EXPECT_EQ(xb::RecNo(), 2);
    EXPECT_FALSE(xb::dEOF());
}

// ---- BOF and EOF at the edges ----------------------------------------------------------

struct EdgeCase {
    const char* name;
    std::vector<std::vector<std::string>> rows;
    std::function<void()> act;
    bool bof, eof;
    int32_t recno;   // -1: not checked
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class IndexEdgeTest : public IndexCursorTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(IndexEdgeTest, FlagsAgreeWithNaturalOrder) {
    const EdgeCase& c = GetParam();
    Table("e.dbf", {FieldDef("N", 'N', 5)}, c.rows);
    xb::Index_On("N", "en");
    Ok();
    xb::SetErrorCode(0);
    c.act();
    EXPECT_EQ(xb::dBOF(), c.bof);
    EXPECT_EQ(xb::dEOF(), c.eof);
    if (c.recno >= 0) {
        EXPECT_EQ(xb::RecNo(), c.recno);
    }
}

const EdgeCase kEdges[] = {
    {"EmptyAfterIndexOn", {}, [] {}, true, true, -1},
    {"EmptyAfterSetIndexTo", {}, [] { xb::Set_Index_To("en"); }, true, true, -1},
    {"EmptyAfterGoTop", {}, [] { xb::GoTop(); }, true, true, -1},
    {"EmptyAfterGoToNothing", {}, [] { xb::GO(1); }, true, true, -1},
    {"PackedToEmpty", {{"1"}, {"2"}},
     [] {
         xb::GO(1);
         xb::DeleteRec();
         xb::GO(2);
         xb::DeleteRec();
         xb::Pack();
     },
     true, true, -1},
    {"ZappedToEmpty", {{"1"}, {"2"}}, [] { xb::Zap(); }, true, true, -1},
    {"GoTopWithEveryRecordHidden", {{"1"}, {"2"}},
     [] {
         xb::GO(1);
         xb::DeleteRec();
         xb::GO(2);
         xb::DeleteRec();
         xb::SetIgnoreDel(true);
         xb::GoTop();
     },
     true, true, 3},
    {"GoBeyondTheOnlyRecord", {{"5"}}, [] { xb::GO(99); }, false, true, 2},
    {"GoToZero", {{"5"}, {"6"}}, [] { xb::GO(0); }, false, true, 3},
};

INSTANTIATE_TEST_SUITE_P(Edges, IndexEdgeTest, ::testing::ValuesIn(kEdges),
                         [](const auto& info) { return std::string(info.param.name); });

// After a failed GO the area stands past the last key: a step back finds it.
TEST_F(IndexCursorTest, StepBackAfterAFailedGo) {
    Table("b.dbf", {FieldDef("N", 'N', 5)}, {{"7"}, {"3"}});
    xb::Index_On("N", "bn");
    Ok();
    xb::GO(99);
    EXPECT_EQ(xb::ErrorCode(), 212);
    xb::SKIP(-1);
    Ok();
    EXPECT_EQ(xb::RecNo(), 1);   // the largest key
    EXPECT_FALSE(xb::dEOF());
}

// ---- Damaged indexes end every walk ---------------------------------------------------

// The index of a two-record table opened over a one-record table: its
// second entry names a record the table does not have.
struct DamagedWalk {
    const char* name;
    bool hideFirst;                 // record 1 deleted and hidden
    bool forward;
};

void PrintTo(const DamagedWalk& c, std::ostream* os) { *os << c.name; }

class DamagedWalkTest : public IndexCursorTest, public ::testing::WithParamInterface<DamagedWalk> {};

TEST_P(DamagedWalkTest, EndsWithError222) {
    const DamagedWalk& c = GetParam();
    Table("cat.dbf", {FieldDef("TITLE", 'C', 20)}, {{""}, {""}});
    xb::Index_On("\"k\"", "i1");
    Ok();
    Table("u.dbf", {FieldDef("TITLE", 'C', 6)}, {{""}});
    if (c.hideFirst) {
        xb::GO(1);
        xb::DeleteRec();
        xb::SetIgnoreDel(true);
    }
    xb::Set_Index_To("i1");
    Ok();
    std::vector<int> codes;
    std::string message;
    auto note = [&] {
        if (xb::ErrorCode() != 0) {
            codes.push_back(xb::ErrorCode());
            message = xb::LastMessage();
            xb::SetErrorCode(0);
        }
    };
    int steps = 0;
    if (c.forward) {
        xb::GoTop();
        note();
        while (!xb::dEOF() && ++steps < 50) {
            xb::SKIP(1);
            note();
        }
    } else {
        xb::GoBottom();
        note();
        while (!xb::dBOF() && ++steps < 50) {
            xb::SKIP(-1);
            note();
        }
    }
    EXPECT_LT(steps, 50) << "the walk stood still";
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), 222);
    EXPECT_NE(message.find(dir_.File("i1.NDX")), std::string::npos) << message;
}

const DamagedWalk kDamagedWalks[] = {
    {"ForwardFromTheTop", false, true},
    {"GoTopOverAHiddenRecord", true, true},
    {"BackwardFromTheBottom", false, false},
};

INSTANTIATE_TEST_SUITE_P(Walks, DamagedWalkTest, ::testing::ValuesIn(kDamagedWalks),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Messages -------------------------------------------------------------------------

TEST_F(IndexCursorTest, FailingSetOrderToKeepsItsMessage) {
    Table("o.dbf", {FieldDef("N", 'N', 5)}, {{"1"}});
    std::string table = xb::CurrentArea()->fileName;
    struct Case {
        bool indexOpen;
        int order;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {false, 1, 221, "Index not open. (DBF=" + table + ") [Set_Order_To(1)]"},
        {true, 5, 221, "Index not open.. (DBF=" + table + ") [Set_Order_To(5)]"},
        {true, 17, 220, "Invalid Index Order Specified: SET_ORDER_TO. [Set_Order_To(17)] (DBF=" + table + ")"},
    };
    for (const Case& c : cases) {
        if (c.indexOpen) xb::Index_On("N", "on");
        xb::SetErrorCode(0);
        xb::Set_Order_To(c.order);
        EXPECT_EQ(xb::ErrorCode(), c.code) << c.order;
        EXPECT_EQ(xb::LastMessage(), c.message) << c.order;
    }
}

// A record whose key is not in the index: the message shows the key as text.
TEST_F(IndexCursorTest, NotInIndexMessagesShowTheKey) {
    struct Case {
        xb::FieldDescriptor field;
        const char* expression;
        const char* before;
        const char* after;
        const char* keyText;
    };
    const Case cases[] = {
        {FieldDef("N", 'N', 5), "N", "7", "42", "   42"},
        {FieldDef("P", 'N', 7, 2), "P", "1.5", "12.25", "  12.25"},
        {FieldDef("D", 'D', 8), "D", "01/05/17", "03/04/21", "03/04/21"},
        {FieldDef("C", 'C', 4), "C", "ab", "zz", "zz  "},
    };
    int round = 0;
    for (const Case& c : cases) {
        std::string table = "k" + std::to_string(++round) + ".dbf";
        Table(table, {c.field}, {{c.before}});
        xb::MakeIndex("k", c.expression);
        Ok();
        xb::GO(1);
        xb::SetFieldText(1, c.after);
        xb::Replace();   // no index open: the file keeps the old key
        Ok();
        xb::Set_Index_To("k");
        EXPECT_EQ(xb::ErrorCode(), 212);
        std::string message = xb::LastMessage();
        EXPECT_NE(message.find("Key: \"" + std::string(c.keyText) + "\" not in index: "), std::string::npos)
            << message;
        EXPECT_NE(message.find("[SyncIndex-1] Record: 1"), std::string::npos) << message;
        xb::CloseAll();
    }
}

// ---- The unique flag of the file through every rebuild ------------------------------

TEST_F(IndexCursorTest, RebuildsKeepTheFilesUniqueFlag) {
    struct Case {
        const char* name;
        std::function<void()> rebuild;
        std::vector<Entry> entries;
    };
    const Case cases[] = {
        {"Reindex", [] { xb::Reindex(); }, {{"A", 1}, {"B", 3}}},
        {"Pack",
         [] {
             xb::GO(1);
             xb::DeleteRec();
             xb::Pack();
         },
         {{"A", 1}, {"B", 2}}},
        {"Zap",
         [this] {
             xb::Zap();
             Add({"C"});
             Add({"C"});
         },
         {{"C", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xb::CloseAll();
        Table(std::string("u") + c.name + ".dbf", {FieldDef("T", 'C', 4)}, {{"A"}, {"A"}, {"B"}, {"A"}});
        xb::MakeIndex("uniq UNIQUE", "T");
        Ok();
        xb::Set_Index_To("uniq");   // opened without the word
        Ok();
        c.rebuild();
        Ok();
        ndxcheck::Report r = ndxcheck::Check(dir_.File("uniq.NDX"));
        EXPECT_TRUE(r.unique);
        EXPECT_EQ(Entries("uniq.NDX"), c.entries);
    }
}

}  // namespace
