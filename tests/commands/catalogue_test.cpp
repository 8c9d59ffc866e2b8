// The catalogue's commands on real tables in a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "catalogue.h"
#include "catalogue_backup.h"
#include "catalogue_fixture.h"
#include "fault_points.h"

namespace {

using shelfmate::Catalogue;
using shelfmate::SearchType;

using shelfmate_test::CatalogueTest;
using shelfmate_test::Disc;

TEST_F(CatalogueTest, FirstStartInAnEmptyFolderCreatesTheTableAndBothIndexes) {
    Catalogue& c = Load();
    EXPECT_TRUE(std::filesystem::exists("reelbook.dbf"));
    EXPECT_TRUE(std::filesystem::exists("VideoTitle.ndx"));
    EXPECT_TRUE(std::filesystem::exists("videolocation.ndx"));
    EXPECT_TRUE(c.Table().Bof() && c.Table().Eof());
    EXPECT_EQ(c.Table().RecCount(), 0);
    EXPECT_TRUE(c.Genres().empty());
    EXPECT_TRUE(c.Boxes().empty());
    EXPECT_EQ(c.Table().CurrentOrder(), 1);
    EXPECT_EQ(c.LastUpdateCaption().rfind("Last update: ", 0), 0u);
    EXPECT_LE(c.LastUpdateCaption().size(), 23u);
}

TEST_F(CatalogueTest, BoxAndGenreListsComeFromOneWalkInTitleOrder) {
    Catalogue& c = Load({{"Delta", "Drama", "A01"}, {"Bravo", "drama", "B12"}, {"Alpha", "Comedy", "b07"},
                         {"Charlie", "", "C1"}, {"Echo", "", ""}});
    EXPECT_EQ(c.Boxes(), (std::vector<std::string>{"A", "b"}));
    // "drama" (Bravo) is met before "Drama" (Delta) in title order.
    EXPECT_EQ(c.Genres(), (std::vector<std::string>{"Comedy", "drama"}));
    EXPECT_EQ(CurrentTitle(), "Alpha");
}

TEST_F(CatalogueTest, BoxAndGenreListsOfCataloguesWithOneSpellingEach) {
    const struct {
        std::vector<Disc> discs;
        std::vector<std::string> boxes, genres;
    } cases[] = {
        // Records marked for deletion count; only three-character locations give a box.
        {{{"Zulu", "Western", "D01", true}, {"Yankee", "Drama", "A1"}, {"X-ray", "  ", "ABCD"}, {"Whiskey", "Drama", "c20"}},
         {"c", "D"},
         {"Drama", "Western"}},
        // Blanks inside a genre are kept; trailing ones are not part of it.
        {{{"One", "Film Noir  ", "B01"}, {"Two", "Film Noir", "A02"}, {"Three", "Anime", "B03"}},
         {"A", "B"},
         {"Anime", "Film Noir"}},
        // Only one spelling differs by case: the walk in title order decides.
        {{{"Beta", "Action", "X01"}, {"Alpha", "Action", "x02"}}, {"x"}, {"Action"}},
    };
    for (const auto& c : cases) {
        Catalogue& catalogue = Load(c.discs);
        EXPECT_EQ(catalogue.Boxes(), c.boxes);
        EXPECT_EQ(catalogue.Genres(), c.genres);
        catalogue_.reset();
        for (const char* file : {"reelbook.dbf", "VideoTitle.ndx", "videolocation.ndx"}) std::filesystem::remove(file);
    }
}

TEST_F(CatalogueTest, NextLocationFollowsTheHighestLocation) {
    const struct {
        std::vector<Disc> discs;
        const char* proposal;
    } cases[] = {
        {{}, "A01"},
        {{{"One", "", "A80"}, {"Two", "", "B03"}}, "B04"},
        {{{"One", "", "A80"}}, "B01"},
        {{{"One", "", "A05"}, {"Two", "", "B-005"}}, ""},
        {{{"One", "", ""}}, "A01"},
    };
    for (const auto& k : cases) {
        catalogue_.reset();
        std::filesystem::remove("reelbook.dbf");
        Catalogue& c = Load(k.discs);
        EXPECT_EQ(c.NextLocation(), k.proposal);
        EXPECT_EQ(c.Table().CurrentOrder(), 1);
    }
}

TEST_F(CatalogueTest, NewDiskKeepsTheTitleOrderAndCancelLeavesNoRecord) {
    Catalogue& c = Load({{"Alpha", "", "A01"}, {"Bravo", "", "A02"}, {"Charlie", "", "A03"}});
    c.Table().Next();
    ASSERT_EQ(CurrentTitle(), "Bravo");
    EXPECT_EQ(c.NewDisk(), "A04");
    EXPECT_EQ(c.Table().State(), dataset::DataSetState::Insert);
    EXPECT_EQ(c.Location().AsString(), "A04");
    EXPECT_EQ(c.Table().CurrentOrder(), 1);
    c.CancelChanges();
    EXPECT_EQ(c.Table().RecCount(), 3);
    // The proposal itself puts order and position back.
    c.Table().First();
    c.Table().Next();
    EXPECT_EQ(c.NextLocation(), "A04");
    EXPECT_EQ(CurrentTitle(), "Bravo");
    EXPECT_EQ(c.Table().CurrentOrder(), 1);
}

TEST_F(CatalogueTest, SavedDiscShowsInTitleOrderAndNewGenresAreAddedOnce) {
    Catalogue& c = Load({{"Alpha", "Drama", "A01"}});
    int changes = 0;
    c.OnGenresChanged = [&] { ++changes; };
    for (const char* genre : {"Western", "western"}) {
        c.NewDisk();
        c.Title().SetAsString(std::string("Zulu ") + genre);
        c.Genre().SetAsString(genre);
        c.Save();
    }
    EXPECT_EQ(c.Genres(), (std::vector<std::string>{"Drama", "Western"}));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(CurrentTitle(), "Zulu western");
    EXPECT_EQ(c.Table().RecNo(), 3);
    EXPECT_EQ(c.Location().AsString(), "A03");
}

TEST_F(CatalogueTest, MarkForDeletionKeepsTheRecordUntilEraseDeletes) {
    Catalogue& c = Load({{"Alpha", "", "A01"}, {"Bravo", "", "A02"}});
    c.MarkForDeletion();
    EXPECT_TRUE(c.Table().ActiveDeleted());
    EXPECT_EQ(c.Table().RecCount(), 2);
    EXPECT_EQ(c.Table().State(), dataset::DataSetState::Browse);
    EXPECT_TRUE(c.EraseDeletes());
    EXPECT_EQ(c.Table().RecCount(), 1);
    EXPECT_TRUE(c.EraseDeletes());   // nothing left to erase
    EXPECT_EQ(c.Table().RecCount(), 1);
    // While a disc is being added, confirming only drops the new disc.
    c.NewDisk();
    c.MarkForDeletion();
    EXPECT_EQ(c.Table().RecCount(), 1);
    EXPECT_FALSE(c.Table().ActiveDeleted());
}

TEST_F(CatalogueTest, RecallTakesTheMarkOffAndMarkedCountCountsWhatAnEraseRemoves) {
    Catalogue& c = Load({{"Alpha", "", "A01", true}, {"Bravo", "", "A02", true}, {"Charlie", "", "A03"}});
    EXPECT_EQ(c.MarkedCount(), 2);
    ASSERT_TRUE(c.Table().ActiveDeleted());
    c.Recall();
    EXPECT_FALSE(c.Table().ActiveDeleted());
    EXPECT_EQ(c.MarkedCount(), 1);
    // A change typed into a marked disc is kept.
    c.Table().Next();
    ASSERT_EQ(CurrentTitle(), "Bravo");
    c.Table().Edit();
    c.Title().SetAsString("Bravo II");
    c.Recall();
    EXPECT_EQ(c.Table().State(), dataset::DataSetState::Browse);
    EXPECT_EQ(CurrentTitle(), "Bravo II");
    EXPECT_EQ(c.MarkedCount(), 0);
    // Recalling a disc that is not marked, or one being added, changes nothing.
    c.Recall();
    c.NewDisk();
    c.Recall();
    EXPECT_EQ(c.Table().State(), dataset::DataSetState::Insert);
    c.CancelChanges();
    EXPECT_TRUE(c.EraseDeletes());
    EXPECT_EQ(c.Table().RecCount(), 3);
}

TEST_F(CatalogueTest, ASavedDiscInANewBoxAddsItsLetter) {
    Catalogue& c = Load({{"Alpha", "", "A01"}});
    int posted = 0;
    c.OnPosted = [&] { ++posted; };
    const struct {
        const char* location;
        std::vector<std::string> boxes;
    } saves[] = {{"C07", {"A", "C"}}, {"c08", {"A", "C"}}, {"B1", {"A", "C"}}, {"b01", {"A", "b", "C"}}, {"", {"A", "b", "C"}}};
    for (const auto& save : saves) {
        c.NewDisk();
        c.Title().SetAsString("Zulu");
        c.Location().SetAsString(save.location);
        c.Save();
        EXPECT_EQ(c.Boxes(), save.boxes) << save.location;
    }
    EXPECT_EQ(posted, 5);
}

std::string FileBytes(const std::string& path) {
    const std::vector<uint8_t> bytes = xbtest::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Erase Deletes keeps the catalogue as it was in the backup, the erased
// discs with it; with nothing to erase an older backup stays.
TEST_F(CatalogueTest, EraseDeletesKeepsTheErasedDiscsInTheBackup) {
    Catalogue& c = Load({{"Alpha", "", "A01"}, {"Bravo", "", "A02", true}});
    const std::string before = FileBytes(shelfmate::kCatalogueFile);
    EXPECT_TRUE(c.EraseDeletes());
    EXPECT_EQ(c.Table().RecCount(), 1);
    EXPECT_EQ(FileBytes(shelfmate::kCatalogueBackupFile), before);
    // What killed runs left, under our naming and the earlier one, goes.
    for (const char* stale : {".reelbook.bak.Ab12Cd", "reelbook.bak.tmp"}) std::ofstream(stale) << "stale";
    EXPECT_TRUE(c.EraseDeletes());
    EXPECT_EQ(FileBytes(shelfmate::kCatalogueBackupFile), before);
    EXPECT_FALSE(std::filesystem::exists(".reelbook.bak.Ab12Cd"));
    EXPECT_FALSE(std::filesystem::exists("reelbook.bak.tmp"));
}

// The backup is whole on the disk before the pack changes a byte: with a
// failure or a stop at any file change, the catalogue is untouched or the
// backup holds it as it was.
TEST_F(CatalogueTest, EraseDeletesBacksUpBeforeItChangesTheCatalogue) {
    shelfmate_test::MemoryFolder memory;
    ASSERT_EQ(chdir(memory.Path().c_str()), 0);
    const std::vector<Disc> discs = {{"Alpha", "", "A01", true}, {"Bravo", "", "A02"}, {"Charlie", "", "A03", true}};
    Load({{"Older", "", "Z01"}});
    catalogue_.reset();
    const std::string older = FileBytes(shelfmate::kCatalogueFile);
    std::string table;
    auto restore = [&] {
        catalogue_.reset();
        for (const auto& entry : std::filesystem::directory_iterator(".")) std::filesystem::remove(entry.path());
        std::ofstream(shelfmate::kCatalogueBackupFile, std::ios::binary) << older;
        Load(discs);
        table = FileBytes(shelfmate::kCatalogueFile);
    };
    auto check = [&](const std::string& point, bool) {
        catalogue_.reset();
        const std::string backup = FileBytes(shelfmate::kCatalogueBackupFile);
        EXPECT_TRUE(backup == older || backup == table) << point;
        if (FileBytes(shelfmate::kCatalogueFile) != table) {
            EXPECT_EQ(backup, table) << point << ": the catalogue changed before its backup was whole";
        }
    };
    int points = 0;
    for (const shelfmate_test::FailureMode& mode : {shelfmate_test::FailureMode{EIO, false},
                                                     shelfmate_test::FailureMode{ENOSPC, true}})
        points += shelfmate_test::EachFailurePoint(mode, restore, [&] { catalogue_->EraseDeletes(); }, check);
    // The stopped process opens the catalogue itself: a table opened before
    // the fork stays locked by this process when the pack reopens it.
    points += shelfmate_test::EachStopPoint(
        [&] {
            restore();
            catalogue_.reset();
        },
        [&] { Load().EraseDeletes(); }, check);
    std::cout << points << " points\n";
    ASSERT_EQ(chdir("/"), 0);
}

TEST_F(CatalogueTest, SearchLandsOnTheNearestKeyInTheChosenOrder) {
    Catalogue& c = Load({{"Aliens", "", "B02"}, {"Casablanca", "", "A01"}, {"Jaws", "", "B01"},
                         {"Zorro", "", "C01"}, {"\xC9mile", "", "A02"}, {"\xDC" "ber", "", "C02"},
                         {"\xDD" "es", "", "C03"}});
    // Keys are compared as stored, in the OEM page: E-acute (0x90) sorts
    // before U-umlaut (0x9A) and Y-acute (0xED); u-umlaut is 0x81.
    const struct {
        SearchType type;
        const char* text;
        const char* title;
    } cases[] = {
        {SearchType::Title, "alien", "Aliens"},
        {SearchType::Title, "jaws", "Jaws"},
        {SearchType::Title, "zzz", "\xC9mile"},
        {SearchType::Title, "\xA0", "\xDD" "es"},   // past every key: the last record
        {SearchType::Title, "", "Aliens"},
        {SearchType::Location, "b", "Jaws"},
        {SearchType::Location, "a02", "\xC9mile"},
    };
    for (const auto& k : cases) {
        c.SetSearchType(k.type);
        c.Search(k.text);
        EXPECT_EQ(CurrentTitle(), k.title) << k.text;
    }
    // Accented small letters are not made capitals: u-umlaut lands before
    // E-acute, not on U-umlaut.
    c.SetSearchType(SearchType::Title);
    c.Search("\xFC");
    EXPECT_EQ(CurrentTitle(), "\xC9mile");
    // Switching the search type keeps the disc.
    c.Search("jaws");
    c.SetSearchType(SearchType::Location);
    EXPECT_EQ(CurrentTitle(), "Jaws");
    EXPECT_EQ(c.CurrentSearchType(), SearchType::Location);
}

TEST_F(CatalogueTest, PlaceInTheOrderForTheGridsScrollBar) {
    std::vector<std::string> titles;
    std::vector<Disc> discs;
    for (int i = 0; i < 400; ++i) titles.push_back("Title " + std::to_string(1000 + (i * 7919) % 400));
    for (const std::string& t : titles) discs.push_back({t.c_str(), "", "A01"});
    Catalogue& c = Load(discs);
    tz::TTzDbf& t = c.Table();
    EXPECT_DOUBLE_EQ(t.PositionFraction(), 0.0);
    t.Last();
    EXPECT_DOUBLE_EQ(t.PositionFraction(), 1.0);
    for (double f : {0.25, 0.5, 0.75}) {
        t.GoToFraction(f);
        // "Title 1000" .. "Title 1399" in title order: the rank is the number.
        // The place is estimated from the index path alone, which drifts a
        // little where the tree's right edge is lighter.
        const int rank = std::stoi(CurrentTitle().substr(6)) - 1000;
        EXPECT_NEAR(rank / 399.0, f, 0.08) << f;
        EXPECT_NEAR(t.PositionFraction(), f, 0.01) << f;
        EXPECT_EQ(t.State(), dataset::DataSetState::Browse);
    }
    c.SetSearchType(SearchType::Location);
    t.SetOrderTo(0);
    t.GoToFraction(0.5);
    EXPECT_NEAR(t.RecNo(), 200, 2);
}

TEST(EditorButtons, EnablingRule) {
    using S = dataset::DataSetState;
    using B = shelfmate::EditorButtons;
    const struct {
        S state;
        bool filled;
        B expected;   // save, new, delete, cancel
    } cases[] = {
        {S::Inactive, true, {false, false, false, false}},
        {S::Browse, true, {false, true, true, false}},
        {S::Edit, true, {true, true, true, true}},
        {S::Edit, false, {false, true, true, true}},
        {S::Insert, true, {true, false, true, true}},
        {S::Insert, false, {false, false, true, true}},
    };
    for (const auto& k : cases) EXPECT_EQ(shelfmate::ButtonStates(k.state, true, k.filled), k.expected);
    EXPECT_EQ(shelfmate::ButtonStates(S::Edit, false, true), B{});
}

}  // namespace
