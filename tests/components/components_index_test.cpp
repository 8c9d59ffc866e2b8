// The index list opened with the table: the four build policies, the
// semaphore-file rule, the veto and progress window, and AddIndex.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <ctime>

#include "component_fixture.h"
#include "dbf4.h"

namespace {

using tz::TTzDbf;
using xbtest::ComponentTest;
using xbtest::Windows;

// Each test starts from a closed catalogue of three discs with no index file. The record order is
// Charlie A02, Alpha A03, Bravo A01.
class IndexListTest : public ComponentTest {
protected:
    void SetUp() override {
        ComponentTest::SetUp();
        auto table = Catalogue();
        table->Open();
        AddDisc(*table, "Charlie", "Drama", "A02");
        AddDisc(*table, "Alpha", "Drama", "A03");
        AddDisc(*table, "Bravo", "Drama", "A01");
    }

    // The catalogue with both indexes in its list, location listed first
    // but title as order 1.
    std::unique_ptr<TTzDbf> Listed(tz::TCreateIndexType policy) {
        auto table = Catalogue();
        table->CreateIndex = policy;
        // Each entry reads order, file, expression. Files are built in list order, but the number
        // decides the order, so title is order 1.
        table->IndexList = {"2,videolocation.ndx,UPPER(LOCATION)", "1,VideoTitle.ndx,UPPER(TITLE)"};
        // The callback gets the file name as listed. Setting canMake to false vetoes building that
        // index.
        table->OnBeforeMakeIndex = [this](tz::TTzFileDataSet&, const std::string& file, bool& canMake) {
            before.push_back(file);
            canMake = file != veto;
        };
        table->OnAfterMakeIndex = [this](tz::TTzFileDataSet&, const std::string& file) { built.push_back(file); };
        return table;
    }

    // Clears the logs, opens with the policy and checks the title order; the table closes when it
    // leaves scope.
    void Reopen(tz::TCreateIndexType policy, const std::string& titles = "Alpha,Bravo,Charlie") {
        before.clear();
        built.clear();
        Windows() = xbtest::WindowLog();
        auto table = Listed(policy);
        table->Open();
        ASSERT_TRUE(table->Active());
        EXPECT_EQ(ViewTitles(*table), titles);
    }

    std::vector<std::string> before, built;
    std::string veto;
};

TEST_F(IndexListTest, NotFoundBuildsMissingIndexesOnceWithAProgressWindow) {
    auto table = Listed(tz::ciNotFound);
    table->Open();
    ASSERT_TRUE(table->Active());
    EXPECT_EQ(built, (std::vector<std::string>{"videolocation.ndx", "VideoTitle.ndx"}));
    EXPECT_EQ(Windows().progress,
              (std::vector<std::string>{"Indexing videolocation.ndx...", "Indexing VideoTitle.ndx..."}));
    EXPECT_EQ(table->CurrentOrder(), 1);
    EXPECT_EQ(table->Ndx(1), dir_.File("VideoTitle.ndx"));
    EXPECT_EQ(table->Ndx(2), dir_.File("videolocation.ndx"));
    EXPECT_EQ(ViewTitles(*table), "Alpha,Bravo,Charlie");
    table->SetOrderTo(2);
    // By location the order is Bravo A01, Charlie A02, Alpha A03.
    EXPECT_EQ(ViewTitles(*table), "Bravo,Charlie,Alpha");
    // Both indexes follow a new disc.
    AddDisc(*table, "Delta", "Drama", "A00");
    // A00 sorts before A01, so Delta comes first.
    EXPECT_EQ(ViewTitles(*table), "Delta,Bravo,Charlie,Alpha");
    table.reset();

    Reopen(tz::ciNotFound, "Alpha,Bravo,Charlie,Delta");
    EXPECT_TRUE(built.empty());
    EXPECT_TRUE(Windows().progress.empty());
}

// Always rebuilds both on every open. VerifyHeader rebuilds only when an index header's record
// count differs from the table's.
TEST_F(IndexListTest, AlwaysRebuildsEveryOpenAndVerifyHeaderOnlyStaleOnes) {
    Reopen(tz::ciAlways);
    EXPECT_EQ(built.size(), 2u);
    Reopen(tz::ciAlways);
    EXPECT_EQ(built.size(), 2u);
    Reopen(tz::ciVerifyHeader);
    EXPECT_TRUE(built.empty());
    {
        // A disc added while the indexes were not open: their headers count
        // one record fewer than the table.
        auto table = Catalogue();
        table->Open();
        AddDisc(*table, "Echo", "Drama", "A09");
    }
    before.clear();
    built.clear();
    auto table = Listed(tz::ciVerifyHeader);
    table->Open();
    EXPECT_EQ(built.size(), 2u);
    EXPECT_EQ(ViewTitles(*table), "Alpha,Bravo,Charlie,Echo");
}

// With Never and no index files, Open throws with code 2. Once NotFound has built them, Never
// opens them without building.
TEST_F(IndexListTest, NeverOpensOnlyWhatExists) {
    auto table = Listed(tz::ciNever);
    EXPECT_THROW(table->Open(), tz::ETzDataSetError);
    EXPECT_FALSE(table->Active());
    EXPECT_EQ(xb::ErrorCode(), 2);
    EXPECT_TRUE(built.empty());
    Reopen(tz::ciNotFound);
    Reopen(tz::ciNever);
    EXPECT_TRUE(built.empty());
}

// A semaphore named after the table with extension .@S@ and dated today blocks even the Always
// rebuild, and the file is kept.
TEST_F(IndexListTest, ASemaphoreFileOfTodayStopsTheRebuild) {
    Reopen(tz::ciNotFound);
    const std::string semaphore = dir_.File("reelbook.@S@");
    xbtest::WriteBytes(semaphore, {0, 0, 0, 0});
    Reopen(tz::ciAlways);
    EXPECT_TRUE(built.empty());
    EXPECT_TRUE(xb::FileExists(semaphore));
    // One left from an earlier day is erased and the policy applies.
    struct utimbuf old {};
    // Three days back makes the file date an earlier day whatever the current hour.
    old.actime = old.modtime = std::time(nullptr) - 3 * 24 * 3600;
    ASSERT_EQ(utime(semaphore.c_str(), &old), 0);
    Reopen(tz::ciAlways);
    EXPECT_EQ(built.size(), 2u);
    EXPECT_FALSE(xb::FileExists(semaphore));
}

// The veto hook still runs for both files. The vetoed file is neither written nor opened, and
// ShowProgress false suppresses the window for the other one.
TEST_F(IndexListTest, AVetoedIndexIsNeitherBuiltNorOpened) {
    veto = "videolocation.ndx";
    auto table = Listed(tz::ciNotFound);
    table->ShowProgress = false;
    table->Open();
    ASSERT_TRUE(table->Active());
    EXPECT_EQ(before, (std::vector<std::string>{"videolocation.ndx", "VideoTitle.ndx"}));
    EXPECT_EQ(built, std::vector<std::string>{"VideoTitle.ndx"});
    EXPECT_TRUE(Windows().progress.empty());
    EXPECT_FALSE(xb::FileExists(dir_.File("videolocation.ndx")));
    EXPECT_EQ(table->CurrentOrder(), 1);
    EXPECT_EQ(ViewTitles(*table), "Alpha,Bravo,Charlie");
}

// AddIndex returns the new order number and makes it current. On failure it returns 0 and sets the
// code and message.
TEST_F(IndexListTest, AddIndexChecksItsArguments) {
    auto table = Catalogue();
    table->Open();
    EXPECT_EQ(table->AddIndex("UPPER(TITLE)", "VideoTitle.ndx"), 1);
    EXPECT_EQ(xb::ErrorCode(), 0);
    EXPECT_EQ(table->CurrentOrder(), 1);
    EXPECT_EQ(ViewTitles(*table), "Alpha,Bravo,Charlie");

    EXPECT_EQ(table->AddIndex("UPPER(TITLE", "bad.ndx"), 0);
    EXPECT_NE(xb::ErrorCode(), 0);
    EXPECT_EQ(xb::LastMessage(), "\"UPPER(TITLE\"\r\nis not a valid key expression");
    EXPECT_EQ(table->AddIndex("TITLE", dir_.File("missing/folder/x.ndx")), 0);
    EXPECT_EQ(xb::ErrorCode(), 220);
    EXPECT_EQ(xb::LastMessage(), "\"" + dir_.File("missing/folder/x.ndx") +
                                     "\"\r\nis not a valid file name, or cannot write to disk [AddIndex]");
    // The list is filled to 16 entries without opening anything, and that alone makes AddIndex
    // refuse.
    table->IndexList.assign(16, "1,x.ndx,TITLE");
    EXPECT_EQ(table->AddIndex("TITLE", "y.ndx"), 0);
    EXPECT_EQ(xb::ErrorCode(), 1103);
    EXPECT_EQ(xb::LastMessage(), "Cannot add more than 16 indexes to the list.");
}

}  // namespace
