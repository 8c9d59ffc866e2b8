// The place of the cursor in key order as a fraction, and going to a
// fraction by one descent: against the true rank on trees of several levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dbf4.h"
#include "engine_fixture.h"
#include "engine_state.h"
#include "ndx_check.h"
#include "riradaze.h"
#include "tzcommon.h"
#include "tzndx.h"
#include "xbase.h"

namespace {

using xbtest::FieldDef;

std::string Key(int i, int length) {
    char text[16];
    std::snprintf(text, sizeof text, "K%07d", i);
    std::string k = text;
    k.resize(static_cast<size_t>(length), ' ');
    return k;
}

class FractionTreeTest : public xbtest::EngineTest {};

// Built trees that are full on every level (k keys per node, k (k + 1)^j
// entries): the estimate from the path stays within a leaf's share of the
// true rank. (On trees whose right edge is lighter than the rest, the
// estimate drifts by that edge's missing share.)
TEST_F(FractionTreeTest, PathFractionAndSeekFollowTheRank) {
    struct Case {
        int keyLength;
        int entries;
        double tolerance;   // in leaves' shares
    };
    for (Case c : {Case{50, 72, 1}, Case{50, 648, 1}, Case{50, 5832, 1}, Case{12, 650, 1}, Case{12, 16900, 1}}) {
        SCOPED_TRACE(std::to_string(c.keyLength) + "/" + std::to_string(c.entries));
        std::string path = dir_.File("f.ndx");
        xb::NdxBuildPlan plan;
        plan.path = path;
        plan.anchor = xb::NdxAnchor::ForKey('C', c.keyLength, false);
        plan.expression = "K";
        plan.recordCount = c.entries;
        plan.tableName = "f.dbf";
        ASSERT_TRUE(xb::BuildNdxFile(plan, [&](const std::function<bool(const uint8_t*, uint32_t)>& add) {
            for (int i = 1; i <= c.entries; ++i) {
                std::string k = Key(i, c.keyLength);
                if (!add(reinterpret_cast<const uint8_t*>(k.data()), static_cast<uint32_t>(i))) return false;
            }
            return true;
        }));
        ndxcheck::Report shape = ndxcheck::Check(path);
        ASSERT_TRUE(shape.ok()) << shape.problem;
        ASSERT_GE(shape.depth, 2);
        const double n1 = c.entries - 1;
        const int k = plan.anchor.keysPerNode;
        const double slack = c.tolerance * k / c.entries + 1e-9;

        xb::NdxTree tree;
        ASSERT_TRUE(tree.Open(path, xb::kReadWriteDenyAll));
        ASSERT_TRUE(tree.First());
        double worst = 0;
        for (int rank = 0; !tree.eof; ++rank) {
            double f = tree.PathFraction();
            worst = std::max(worst, std::fabs(f - rank / n1));
            if (rank == 0 || rank == c.entries - 1) {
                EXPECT_NEAR(f, rank == 0 ? 0.0 : 1.0, 1e-12);
            }
            ASSERT_TRUE(tree.Next());
        }
        EXPECT_LE(worst, slack);
        for (int step = 0; step <= 100; ++step) {
            double f = step / 100.0;
            ASSERT_TRUE(tree.SeekFraction(f));
            ASSERT_TRUE(tree.OnEntry());
            double rank = tree.CurrentRecord() - 1.0;   // records were fed in key order
            EXPECT_LE(std::fabs(rank / n1 - f), slack) << f;
            EXPECT_NEAR(tree.PathFraction(), f, slack) << f;
        }
        tree.Close();
    }
}

class FractionTableTest : public xbtest::EngineTest {
protected:
    void SetUp() override {
        xbtest::EngineTest::SetUp();
        xb::InstallExpressionEngine();
        xb::InstallIndexEngine();
    }
};

// Through the work area: records appended out of key order, every third one
// deleted and hidden.
TEST_F(FractionTableTest, PositionAndGoInTheControllingOrder) {
    constexpr int kRows = 648;   // three full levels of 8 keys per node
    xb::CreateDbf(dir_.File("t.dbf"), {FieldDef("TITLE", 'C', 50)});
    xb::USE(dir_.File("t.dbf") + " EXCLUSIVE");
    for (int i = 0; i < kRows; ++i) {
        xb::ClearRecord();
        xb::SetFieldText(1, Key((i * 7919) % kRows, 50));
        xb::Append();
    }
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    xb::Index_On("TITLE", "t");
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    const double leaf = 8.0 / kRows + 1e-9;

    // The rank of every record in the walk.
    xb::GoTop();
    EXPECT_EQ(xb::IndexPositionFraction(), 0.0);
    std::vector<int32_t> order;
    for (; !xb::dEOF(); xb::SKIP(1)) {
        double f = xb::IndexPositionFraction();
        EXPECT_NEAR(f, order.size() / (kRows - 1.0), leaf) << xb::RecNo();
        order.push_back(xb::RecNo());
    }
    ASSERT_EQ(order.size(), static_cast<size_t>(kRows));
    EXPECT_EQ(xb::IndexPositionFraction(), 1.0);   // end of file
    xb::GoBottom();
    EXPECT_NEAR(xb::IndexPositionFraction(), 1.0, 1e-12);
    // After a GO the cursor is found by key first.
    xb::GO(order[kRows / 2]);
    EXPECT_NEAR(xb::IndexPositionFraction(), 0.5, leaf);

    auto rankOf = [&](int32_t recno) {
        return static_cast<double>(std::find(order.begin(), order.end(), recno) - order.begin());
    };
    for (double f : {0.0, 0.1, 0.25, 0.5, 0.77, 0.999, 1.0}) {
        xb::IndexGoFraction(f);
        ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
        EXPECT_NEAR(rankOf(xb::RecNo()) / (kRows - 1.0), f, leaf) << f;
        EXPECT_FALSE(xb::dEOF());
        double before = rankOf(xb::RecNo());
        xb::SKIP(1);   // the cursor walks on from there
        if (before < kRows - 1) {
            EXPECT_EQ(rankOf(xb::RecNo()), before + 1) << f;
        }
    }

    // Hidden records give way to the next visible one.
    for (int32_t i = 0; i < kRows; i += 3) {
        xb::GO(order[static_cast<size_t>(i)]);
        xb::DeleteRec();
    }
    xb::SetIgnoreDel(true);
    for (double f : {0.0, 0.3, 0.6, 1.0}) {
        xb::IndexGoFraction(f);
        ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
        EXPECT_FALSE(xb::Deleted()) << f;
        EXPECT_NEAR(rankOf(xb::RecNo()) / (kRows - 1.0), f, leaf + 1.0 / kRows) << f;
    }

    // Natural order goes by record number.
    xb::Set_Order_To(0);
    xb::SetIgnoreDel(false);
    xb::IndexGoFraction(0.5);
    EXPECT_EQ(xb::RecNo(), 1 + static_cast<int32_t>(0.5 * (kRows - 1) + 0.5));
    EXPECT_NEAR(xb::IndexPositionFraction(), 0.5, 1.0 / kRows);
}

}  // namespace
