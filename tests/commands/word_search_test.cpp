// Finding discs by words: the folding of words, the matching and ranking
// of the index, its filters and upkeep, and the catalogue keeping it
// current through its commands. Texts are ANSI (Windows-1252) bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue.h"
#include "catalogue_fixture.h"
#include "handheld_import.h"
#include "word_search.h"

namespace {

using shelfmate::DiscText;
using shelfmate::WordFilter;
using shelfmate::WordIndex;
using shelfmate::WordMatches;
using Strings = std::vector<std::string>;
using Records = std::vector<int32_t>;

TEST(WordFolding, WordsOfATextAsTheyAreCompared) {
    const struct {
        const char* text;
        Strings words;
    } cases[] = {
        {"The Godfather", {"the", "godfather"}},
        {"Am\xE9lie", {"amelie"}},                                    // accents folded
        {"STRA\xDF" "E \x8C" "uvre \xC6on", {"strasse", "oeuvre", "aeon"}},  // ligatures
        {"Sci-Fi", {"sci", "fi", "scifi"}},                           // joined parts count as one word too
        {"A Bug's Life", {"a", "bug", "s", "life", "bugs"}},
        {"E.T. (1982)", {"e", "t", "1982", "et"}},
        {"Tom & Jerry -- Best of", {"tom", "jerry", "best", "of"}},   // other punctuation only separates
        {"  \t!?  ", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(shelfmate::TextWords(c.text), c.words) << c.text;
}

TEST(WordFolding, TypedWordsAndTitleSortKeys) {
    const struct {
        const char* typed;
        Strings words;
    } typed[] = {
        {"The Godfather", {"godfather"}},     // a leading article is not required
        {"the", {"the"}},                     // ... unless it is all there is
        {"Der Himmel", {"himmel"}},
        {"god godfather", {"godfather"}},     // "god" is found wherever "godfather" is
        {"wind GONE wind", {"gone", "wind"}},
        {"bug's", {"bug", "s"}},
        {"-- !!", {}},
    };
    for (const auto& c : typed) EXPECT_EQ(shelfmate::QueryWords(c.typed), c.words) << c.typed;

    const struct {
        const char* title;
        const char* key;
    } keys[] = {
        {"The Godfather", "godfather"},
        {"A", "a"},
        {"Der Himmel \xFC" "ber Berlin", "himmel uber berlin"},
        {"E.T. the Extra-Terrestrial", "e t the extra terrestrial"},
        {"Theater of Blood", "theater of blood"},
    };
    for (const auto& c : keys) EXPECT_EQ(shelfmate::TitleSortKey(c.title), c.key) << c.title;
}

struct Disc {
    const char* title;
    const char* genre;
    const char* location;
    bool deleted = false;
};

// Record n + 1 is discs[n].
const std::vector<Disc> kDiscs = {
    {"The Godfather", "Crime", "A01"},                                          // 1
    {"Gone with the Wind", "Drama", "A02"},                                     // 2
    {"Am\xE9lie", "Com\xE9" "die", "B10"},                                      // 3
    {"Blade Runner", "Sci-Fi", "B12"},                                          // 4
    {"A Bug's Life", "Family", "B19"},                                          // 5
    {"E.T. the Extra-Terrestrial", "Sci-Fi", "B2"},                             // 6
    {"Die Stra\xDF" "e", "Drama", "C01"},                                       // 7
    {"Der Himmel \xFC" "ber Berlin", "Drama", "C05"},                           // 8
    {"Drama Queen", "Comedy", "c06"},                                           // 9
    {"Alien", "Sci-Fi", "C11", true},                                           // 10
    {"The Remarkable Voyages of the Ambersons: Magnifice", "Drama", "D01"},     // 11: 50 bytes, cut
    {"The Remarkable Voyage of the Ambersons Magnifice", "Drama", "D02"},       // 12: 48 bytes, whole
};

WordIndex MakeIndex(const std::vector<Disc>& discs) {
    WordIndex index;
    index.Clear(discs.size());
    for (std::size_t i = 0; i < discs.size(); ++i) {
        DiscText text;
        text.title = discs[i].title;
        text.genre = discs[i].genre;
        text.location = discs[i].location;
        text.deleted = discs[i].deleted;
        index.Add(static_cast<int32_t>(i + 1), text);
    }
    index.Finish();
    return index;
}

Records RecordsOf(const WordIndex& index, const WordMatches& matches) {
    Records records;
    for (uint32_t place : matches.discs) records.push_back(index.Disc(place).record);
    return records;
}

Records Find(const WordIndex& index, const char* text, const WordFilter& filter = {}) {
    return RecordsOf(index, index.Search(text, filter));
}

TEST(WordIndex, MatchesEveryTypedWordAtTheStartOfAWord) {
    const WordIndex index = MakeIndex(kDiscs);
    // In rank order: title matches, then genre and location matches, each by
    // title without its leading article.
    const struct {
        const char* typed;
        Records records;
    } cases[] = {
        {"god", {1}},                       // a word inside the title
        {"the godfather", {1}},
        {"wind gone", {2}},                 // several words, any order
        {"one", {}},                        // not inside a word
        {"AMELIE", {3}},                    // case and accents
        {"am\xC9lie", {3}},
        {"comedie", {3}},                   // a genre word
        {"sci fi", {10, 4, 6}},             // genre Sci-Fi, the disc marked for deletion included
        {"scifi", {10, 4, 6}},
        {"bugs life", {5}},                 // across an apostrophe
        {"bug's", {5}},
        {"et", {6}},                        // E.T.
        {"terrestrial", {6}},
        {"strasse", {7}},
        {"himmel uber", {8}},
        {"der himmel", {8}},
        {"b1", {3, 4, 5}},                  // locations B10 to B19
        {"c0", {9, 8, 7}},                  // either case of the box letter
        {"b", {4, 5, 8, 3, 6}},             // titles first (Blade, Bug's, Berlin), then B locations
        {"drama", {9, 2, 8, 12, 11, 7}},    // the title Drama Queen first
        {"drama c", {9, 8, 7}},             // with a location or a genre word: none by title alone
        {"magnificent", {11}},              // the title cut at its 50 bytes may have held it
        {"magnifice", {12, 11}},
        {"magnify", {}},
        {"alien", {10}},                    // marked for deletion
        {"zzz", {}},
        {"god zzz", {}},                    // every word must be found
    };
    for (const auto& c : cases) EXPECT_EQ(Find(index, c.typed), c.records) << c.typed;
    // No text, or none that makes a word: every disc, by title.
    const Records all = {10, 3, 4, 5, 9, 6, 1, 2, 8, 12, 11, 7};
    EXPECT_EQ(Find(index, ""), all);
    EXPECT_EQ(Find(index, " -- "), all);
    EXPECT_EQ(index.Search("drama").titleMatches, 1u);
    EXPECT_EQ(index.Search("").titleMatches, all.size());
}

TEST(WordIndex, FiltersCombineWithTheWords) {
    const WordIndex index = MakeIndex(kDiscs);
    const struct {
        const char* typed;
        WordFilter filter;
        Records records;
    } cases[] = {
        {"", {"sci-fi", 0, false}, {10, 4, 6}},         // genre without regard to case
        {"", {"Com\xC9" "die", 0, false}, {}},          // ... but only ASCII letters are compared so
        {"", {"", 'b', false}, {3, 4, 5, 6}},           // box by the location's first letter
        {"", {"", 'C', false}, {10, 9, 8, 7}},
        {"", {"", 0, true}, {10}},                      // marked for deletion only
        {"drama", {"Drama", 0, false}, {2, 8, 12, 11, 7}},
        {"drama", {"", 'c', false}, {9, 8, 7}},
        {"sci", {"Sci-Fi", 'B', false}, {4, 6}},
        {"", {"Western", 0, false}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Find(index, c.typed, c.filter), c.records)
            << c.typed << " genre " << c.filter.genre << " box " << c.filter.box;
}

TEST(WordIndex, FollowsSavesAndDeletionMarks) {
    WordIndex index = MakeIndex(kDiscs);
    const uint64_t before = index.Generation();
    const WordMatches old = index.Search("gone");

    DiscText changed;
    changed.title = "Zorro";
    changed.genre = "Western";
    changed.location = "E01";
    index.Put(2, changed);
    EXPECT_NE(index.Generation(), before);
    EXPECT_NE(old.generation, index.Generation());
    EXPECT_EQ(Find(index, "gone"), Records{});
    EXPECT_EQ(Find(index, "zorro western e01"), Records{2});
    EXPECT_EQ(Find(index, "", {"western", 0, false}), Records{2});

    DiscText added;
    added.title = "Casablanca";
    added.genre = "Drama";
    added.location = "A03";
    index.Put(13, added);
    EXPECT_EQ(index.Size(), kDiscs.size() + 1);
    EXPECT_EQ(Find(index, "a0"), (Records{13, 1}));   // Casablanca before Godfather

    index.SetDeleted(4, true);
    index.SetDeleted(10, false);
    EXPECT_EQ(Find(index, "", {"", 0, true}), Records{4});
    const WordMatches all = index.Search("");
    ASSERT_EQ(all.discs.size(), kDiscs.size() + 1);
    EXPECT_EQ(index.Disc(all.discs.front()).title, "Alien");
    EXPECT_FALSE(index.Disc(all.discs.front()).deleted);
    EXPECT_EQ(index.Disc(all.discs.back()).title, "Zorro");
    EXPECT_EQ(index.Disc(all.discs.back()).genre, "Western");
    EXPECT_EQ(index.Disc(all.discs.back()).location, "E01");
    EXPECT_EQ(index.Disc(1000000).record, 0);   // past the end: nothing
}

TEST(WordIndex, ManyTypedWords) {
    // More typed words than one pass holds at a time.
    std::string title, typed;
    for (int i = 0; i < 70; ++i) title += "w" + std::to_string(100 + i) + " ";
    WordIndex index;
    DiscText text;
    text.title = title;
    text.titleWidth = 0;
    index.Add(1, text);
    text.title = "w100";
    index.Add(2, text);
    index.Finish();
    EXPECT_EQ(Find(index, title.c_str()), Records{1});
    EXPECT_EQ(Find(index, (title + "w999").c_str()), Records{});
    EXPECT_EQ(Find(index, "w10"), (Records{2, 1}));   // the shorter title first
}

// A text may hold any byte, the index's own markers among them: only
// letters and digits make words.
TEST(WordIndex, AnyBytesInATextAreRead) {
    std::string title;
    for (int b = 1; b < 256; ++b) title += static_cast<char>(b);
    WordIndex index;
    DiscText text;
    text.title = title;
    text.genre = "\x01\x02\x03";
    text.location = std::string_view("A\0B", 3);
    index.Add(1, text);
    index.Finish();
    EXPECT_EQ(Find(index, "0123"), Records{1});
    EXPECT_EQ(Find(index, "abcdefghijklmnopqrstuvwxyz"), Records{1});
    EXPECT_EQ(Find(index, "a b"), Records{1});
    EXPECT_EQ(Find(index, "\x01"), Records{1});   // no word typed
    EXPECT_EQ(Find(index, "a0"), Records{});
    EXPECT_EQ(Find(index, title.c_str()), Records{1});
}

// ---- The catalogue keeps its index current ----------------------------------------

using shelfmate_test::CatalogueTest;

class CatalogueWordsTest : public CatalogueTest {
protected:
    Records Find(const std::string& text, const WordFilter& filter = {}) {
        return RecordsOf(catalogue_->Words(), catalogue_->FindWords(text, filter));
    }
};

TEST_F(CatalogueWordsTest, LoadSaveDeleteAndEraseKeepTheIndexCurrent) {
    shelfmate::Catalogue& c = Load({{"The Godfather", "Crime", "A01"},
                                    {"Gone with the Wind", "Drama", "A02"},
                                    {"Heat", "Crime", "A03", true}});
    EXPECT_EQ(Find("crime"), (Records{1, 3}));
    EXPECT_EQ(c.Words().Size(), 3u);

    // Searching reads neither the table nor moves it, also with a change pending.
    tz::TTzDbf& t = c.Table();
    t.Go(2);
    t.Edit();
    c.Title().SetAsString("Gone with the Wind (1939)");
    EXPECT_EQ(Find("1939"), Records{});
    EXPECT_EQ(t.RecNo(), 2);
    EXPECT_EQ(t.State(), dataset::DataSetState::Edit);
    c.Save();
    EXPECT_EQ(Find("1939"), Records{2});

    // New Disk and Save; Mark for Deletion.
    c.NewDisk();
    c.Title().SetAsString("Casablanca");
    c.Genre().SetAsString("Drama");
    c.Save();
    EXPECT_EQ(Find("casa"), Records{4});
    t.Go(1);
    c.MarkForDeletion();
    EXPECT_EQ(Find("", {"", 0, true}), (Records{1, 3}));

    // Erase Deletes renumbers what is left.
    c.EraseDeletes();
    EXPECT_EQ(Find(""), (Records{2, 1}));   // Casablanca, Gone with the Wind
    EXPECT_EQ(Find("crime"), Records{});
}

TEST_F(CatalogueWordsTest, AChangeTheIndexMissedMakesItAgain) {
    shelfmate::Catalogue& c = Load({{"Jaws", "Thriller", "A01"}});
    // An append that bypasses the catalogue's commands.
    tz::TTzDbf& t = c.Table();
    t.Cancel();
    t.Edit();
    c.Title().SetAsString("Up");
    c.Genre().SetAsString("Family");
    c.Location().SetAsString("A02");
    t.AppendRec();
    EXPECT_EQ(Find("up"), Records{2});
    EXPECT_EQ(Find("jaws"), Records{1});
}

TEST_F(CatalogueWordsTest, TheImportLoadsTheIndexAgain) {
    shelfmate::Catalogue& c = Load({{"Jaws", "Thriller", "A01"}});
    shelfmate::HandheldImport import(c);
    import.lines = {"#FLDCNT:30", "0,0,0,\"Alien\",0,\"Sci-Fi\",0,0,0,0,0,0,0,0,0,B01"};
    ASSERT_EQ(import.Run(), 1);
    EXPECT_EQ(Find("jaws"), Records{});
    EXPECT_EQ(Find("alien sci"), Records{1});
}

}  // namespace
