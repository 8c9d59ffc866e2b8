// A write that fails (a full disk, a file size limit, an I/O error) while
// the table component saves: the failure reaches the caller, the table keeps
// counting only the records that are in the file, and nothing on the way
// out (Cancel, Close, the end of a bulk scope) makes it worse or ends the
// program.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "component_fixture.h"
#include "fault_injection.h"
#include "engine_guards.h"
#include "tzcommon.h"

namespace {

using faultsim::Action;
using faultsim::FaultInjector;
using faultsim::Plan;

class WriteFailureTest : public xbtest::ComponentTest {
protected:
    void SetUp() override {
        ComponentTest::SetUp();
        ASSERT_EQ(mkdir(dir_.File("keep").c_str(), 0700), 0);
        xb::SetErrorTrap(true);
        xb::SetErrorExceptions(true);
    }
    void TearDown() override {
        xb::SetErrorExceptions(false);
        xb::SetErrorTrap(false);
        ComponentTest::TearDown();
    }
    // Every write from now on fails as a full file-size limit makes it.
    static Plan DiskFull(int error) {
        Plan plan;
        plan.action = Action::Fail;
        plan.kinds = faultsim::kWrite;
        plan.n = 1;
        plan.error = error;
        plan.persistent = true;
        return plan;
    }
    std::unique_ptr<tz::TTzDbf> TableOf(int discs) {
        auto table = Catalogue();
        table->Open();
        for (int i = 1; i <= discs; ++i) AddDisc(*table, "Disc " + std::to_string(i));
        return table;
    }
    // The table opened again: its count, titles and the warnings of the open.
    std::string Reopened() {
        auto table = Catalogue();
        table->Open();
        std::string out = std::to_string(table->RecCount()) + ":" + ViewTitles(*table);
        for (const std::string& warning : xb::TakeOpenWarnings()) out += " [" + warning + "]";
        return out;
    }
};

// The write of the new record fails; the header's own write, later, may
// succeed (a file size limit refuses only what lies beyond it) or fail too.
TEST_F(WriteFailureTest, AFailedSaveLeavesTheCountAtTheRecordsInTheFile) {
    struct Case {
        int error;
        bool persistent;
    };
    for (const Case& c : {Case{EFBIG, false}, Case{ENOSPC, true}, Case{EIO, false}, Case{EIO, true}}) {
        SCOPED_TRACE(std::string(strerrorname_np(c.error)) + (c.persistent ? " persistent" : ""));
        std::remove(dir_.File("reelbook.dbf").c_str());
        auto table = TableOf(2);
        {
            Plan plan = DiskFull(c.error);
            plan.persistent = c.persistent;
            FaultInjector full(plan, dir_.File("keep"));
            EXPECT_THROW(AddDisc(*table, "Lost"), xb::EVezerError);
            EXPECT_EQ(xb::ErrorCode(), 101);
            table->Cancel();
            EXPECT_EQ(table->RecCount(), 2);
            EXPECT_EQ(ViewTitles(*table), "Disc 1,Disc 2");
            // A close that cannot write reports it, and still lets go of
            // the table.
            if (c.persistent) {
                EXPECT_THROW(table->Close(), xb::EVezerError);
            } else {
                table->Close();
            }
        }
        EXPECT_EQ(FileTitles(), "Disc 1,Disc 2");
        EXPECT_EQ(Reopened(), "2:Disc 1,Disc 2");
    }
}

TEST_F(WriteFailureTest, AFailedFlushAtTheEndOfABulkScopeIsReportedByEndNotByTheDestructor) {
    auto table = TableOf(1);
    // End() reports the failure as every command does.
    {
        tz::TTzBulk bulk(*table);
        AddDisc(*table, "Pending");
        FaultInjector full(DiskFull(EFBIG), dir_.File("keep"));
        EXPECT_THROW(bulk.End(), xb::EVezerError);
    }
    EXPECT_EQ(table->RecCount(), 1);
    EXPECT_EQ(ViewTitles(*table), "Disc 1");
    // A scope left by an exception ends quietly (a throwing destructor
    // would end the program here).
    bool caught = false;
    try {
        tz::TTzBulk bulk(*table);
        AddDisc(*table, "Pending");
        FaultInjector full(DiskFull(EFBIG), dir_.File("keep"));
        throw std::runtime_error("stopped");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "stopped");
        caught = true;
    }
    EXPECT_TRUE(caught);
    EXPECT_EQ(table->BulkDepth(), 0);
    table->Close();
    EXPECT_EQ(Reopened(), "2:Disc 1,Pending");
}

}  // namespace
