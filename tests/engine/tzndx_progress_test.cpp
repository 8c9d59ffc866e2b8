// The progress callback of an index build: S calls in all, numbered 1..S,
// the first ones while the table is read (every interval-th record), the
// rest while entries leave the sort and at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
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

struct ProgressCase {
    int records;
    int steps;
    int distinct;   // distinct titles (UNIQUE builds emit this many entries)
    bool unique;
};

// The interval is (records / steps) * 2, at least 2.
int Interval(int records, int steps) { return std::max(2, (records / steps) * 2); }

class ProgressTest : public xbtest::EngineTest, public ::testing::WithParamInterface<ProgressCase> {
protected:
    void SetUp() override {
        xbtest::EngineTest::SetUp();
        xb::InstallExpressionEngine();
        xb::InstallIndexEngine();
    }
};

TEST_P(ProgressTest, CallsDuringMakeIndex) {
    const ProgressCase& c = GetParam();
    std::string table = dir_.File("discs.dbf");
    xb::CreateDbf(table, {FieldDef("TITLE", 'C', 12)});
    xb::USE(table + " EXCLUSIVE");
    for (int i = 0; i < c.records; ++i) {
        xb::ClearRecord();
        // Spread over the key range so that the sort has work to do.
        xb::SetFieldText(1, "T" + std::to_string((i * 7919) % c.distinct + 1000));
        xb::Append();
    }
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    if (c.records > 0) xb::GO(c.records / 2 + 1);
    int32_t before = xb::RecNo();

    std::vector<int> steps;
    std::vector<int32_t> records;
    xb::SetIndexProgress(
        [&](int step) {
            steps.push_back(step);
            records.push_back(xb::RecNo());
        },
        c.steps);
    xb::MakeIndex(std::string("titles") + (c.unique ? " UNIQUE" : ""), "TITLE");
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();

    // steps calls in all, numbered in order.
    ASSERT_EQ(static_cast<int>(steps.size()), c.steps);
    for (int i = 0; i < c.steps; ++i) EXPECT_EQ(steps[i], i + 1);
    // While reading: one call on every interval-th record, with that record
    // current.
    int interval = Interval(c.records, c.steps);
    int reading = std::min(c.steps, c.records / interval);
    for (int i = 0; i < reading; ++i) EXPECT_EQ(records[i], (i + 1) * interval) << "call " << i + 1;

    EXPECT_EQ(xb::RecNo(), before);
    ndxcheck::Report r = ndxcheck::Check(dir_.File("titles.NDX"));
    ASSERT_TRUE(r.ok()) << r.problem;
    EXPECT_EQ(static_cast<int>(r.entries.size()), c.unique ? std::min(c.records, c.distinct) : c.records);

    // Without a callback nothing is called.
    xb::SetIndexProgress(nullptr, 0);
    steps.clear();
    xb::MakeIndex("again", "TITLE");
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    EXPECT_TRUE(steps.empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, ProgressTest,
                         ::testing::Values(ProgressCase{300, 100, 300, false},   // interval 6: 50 + 50
                                           ProgressCase{250, 40, 250, false},    // interval 12: 20 + 20
                                           ProgressCase{250, 100, 250, false},   // interval 4: 62 + 38
                                           ProgressCase{10, 8, 10, false},       // interval 2: 5 + 3
                                           ProgressCase{5, 20, 5, false},        // 2 + 2, then 16 at the end
                                           ProgressCase{0, 5, 1, false},         // all 5 at the end
                                           ProgressCase{300, 100, 3, true}));    // 3 entries leave the sort

// The same count when the sort spills into runs on a temporary file.
TEST(ProgressRuns, CallsWhenTheSortMergesRuns) {
    xbtest::TempDir dir;
    xb::NdxBuildPlan plan;
    plan.path = dir.File("runs.ndx");
    plan.anchor = xb::NdxAnchor::ForKey('C', 6, false);
    plan.expression = "TITLE";
    plan.recordCount = 500;
    plan.slotsPerRun = 16;
    std::vector<int> steps;
    plan.progress = [&](int step) { steps.push_back(step); };
    plan.progressSteps = 30;
    int runs = 0;
    bool ok = xb::BuildNdxFile(
        plan,
        [](const std::function<bool(const uint8_t*, uint32_t)>& add) {
            for (uint32_t n = 1; n <= 500; ++n) {
                std::string key = std::to_string(100000 + (n * 7919) % 500);
                if (!add(reinterpret_cast<const uint8_t*>(key.data()), n)) return false;
            }
            return true;
        },
        &runs);
    ASSERT_TRUE(ok);
    EXPECT_GT(runs, 1);
    ASSERT_EQ(steps.size(), 30u);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(steps[i], i + 1);
    ndxcheck::Report r = ndxcheck::Check(plan.path);
    ASSERT_TRUE(r.ok()) << r.problem;
    EXPECT_EQ(r.entries.size(), 500u);
}

}  // namespace
