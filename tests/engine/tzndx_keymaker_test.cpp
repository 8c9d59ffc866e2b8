// Indexes of the KeyMaker form: keys from a caller's function, with the
// SOUNDEX and DESCENDING options, through building, walking, Find, Reindex
// and the upkeep on Append.
#include <gtest/gtest.h>

#include <algorithm>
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

constexpr int kTitleWidth = 20;

// Titles with their four-character sound codes worked out by hand from the
// sound-code rule (H and W separate equal codes; the first character is kept
// whatever it is).
struct Disc {
    const char* title;
    const char* sound;
};
const std::vector<Disc> kDiscs = {
    {"Smith", "S530"},   {"Robert", "R163"},       {"Ashcraft", "A226"}, {"Smyth", "S530"},
    {"Rupert", "R163"},  {"Ascraft", "A261"},      {"Schmidt", "S530"},  {"Lee", "L000"},
    {"Tymczak", "T522"}, {"2001 Odyssey", "2320"}, {"Robert", "R163"},
};

std::string Padded(const std::string& title) {
    std::string t = title;
    t.resize(kTitleWidth, ' ');
    return t;
}

std::string Complement(std::string s) {
    for (char& c : s) c = static_cast<char>(~static_cast<unsigned char>(c));
    return s;
}

struct KeyMakerCase {
    const char* name;
    const char* options;   // words after the file name
    bool soundex;
    bool descending;
    // Find text -> record found (0: not found, the table at end of file).
    std::vector<std::pair<std::string, int>> finds;
};

const KeyMakerCase kCases[] = {
    {"Plain", "", false, false, {{"Sm", 1}, {"Robert", 2}, {"Zed", 0}, {"2001", 10}}},
    {"Soundex",
     " SOUNDEX",
     true,
     false,
     {{"Smithe", 1}, {"Ashcroft", 3}, {"Ascroft", 6}, {"robbert", 2}, {"2001 Odyssey", 10}, {"Xavier", 0}}},
    {"Descending", " DESCENDING", false, true, {{"Sm", 4}, {"Robert", 2}, {"Zed", 0}, {"Lee", 8}}},
    {"SoundexDescending", " SOUNDEX DESCENDING", true, true, {{"Schmitt", 1}, {"Tymczak", 9}, {"Xavier", 0}}},
};

class KeyMakerTest : public xbtest::EngineTest, public ::testing::WithParamInterface<KeyMakerCase> {
protected:
    void SetUp() override {
        xbtest::EngineTest::SetUp();
        xb::InstallExpressionEngine();
        xb::InstallIndexEngine();
    }
    // The key text of the current record: the stored title, read straight
    // from the record buffer as a caller's key function would.
    xb::KeyMakerFunction TitleKey() {
        return [this](void* dataSet, int order) {
            seen_.emplace_back(dataSet, order);
            const xb::WorkArea* a = xb::CurrentArea();
            return std::string(reinterpret_cast<const char*>(a->rawRecord) + 1, kTitleWidth);
        };
    }
    std::string KeyOf(const std::string& title) const {
        const KeyMakerCase& c = GetParam();
        std::string key = Padded(title);
        if (c.soundex) {
            key.clear();
            for (const Disc& d : all_)
                if (d.title == title) key = d.sound;
        }
        return c.descending ? Complement(key) : key;
    }
    // Record numbers in the order the index must give: by key, equal keys
    // in the order of `ties`.
    std::vector<int> Expected(const std::vector<int>& ties) const {
        std::vector<int> order = ties;
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return KeyOf(all_[a - 1].title) < KeyOf(all_[b - 1].title);
        });
        return order;
    }
    std::vector<int> Walk() {
        std::vector<int> out;
        xb::GoTop();
        while (!xb::dEOF() && out.size() < 1000) {
            out.push_back(xb::RecNo());
            xb::SKIP(1);
        }
        return out;
    }
    void ExpectSoundFile(const std::string& path) {
        xb::FlushIndexes();
        ndxcheck::Report r = ndxcheck::Check(path);
        ASSERT_TRUE(r.ok()) << r.problem;
        // Every entry holds the key of its record.
        for (const auto& [key, recno] : r.entries) {
            ASSERT_GE(recno, 1u);
            ASSERT_LE(recno, all_.size());
            EXPECT_EQ(key, KeyOf(all_[recno - 1].title)) << "record " << recno;
        }
    }

    std::vector<Disc> all_ = kDiscs;
    std::vector<std::pair<void*, int>> seen_;
};

TEST_P(KeyMakerTest, BuildWalkFindReindexAndAppend) {
    const KeyMakerCase& c = GetParam();
    std::string table = dir_.File("discs.dbf");
    xb::CreateDbf(table, {FieldDef("TITLE", 'C', kTitleWidth), FieldDef("GENRE", 'C', 10)});
    xb::USE(table + " EXCLUSIVE");
    for (const Disc& d : kDiscs) {
        xb::ClearRecord();
        xb::SetFieldText(1, d.title);
        xb::Append();
    }
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();

    int dataSet = 0;
    std::string name = std::string("keyed") + c.options;
    xb::MakeIndex(name, TitleKey(), &dataSet, 1);
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    std::string path = dir_.File("keyed.NDX");
    xb::IndexDescription info;
    ASSERT_TRUE(xb::IndexInfo(path, &info));
    EXPECT_EQ(info.keyLength, c.soundex ? 4 : kTitleWidth);
    EXPECT_EQ(info.keyType, 'C');
    if (c.soundex) {
        ndxcheck::Report built = ndxcheck::Check(path);
        // The keys are the sound codes of the SOUNDEX() function.
        for (const auto& [key, recno] : built.entries) {
            if (recno >= 1 && recno <= all_.size()) {
                EXPECT_EQ(key, KeyOf(all_[recno - 1].title)) << all_[recno - 1].title;
            }
        }
    }
    ExpectSoundFile(path);

    xb::Set_Index_ToCB(name, TitleKey(), &dataSet);
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    for (const auto& [ds, order] : seen_) {
        EXPECT_EQ(ds, &dataSet);
        EXPECT_EQ(order, 1);
    }
    std::vector<int> recordOrder;
    for (size_t i = 1; i <= kDiscs.size(); ++i) recordOrder.push_back(static_cast<int>(i));
    EXPECT_EQ(Walk(), Expected(recordOrder));

    for (const auto& [text, record] : c.finds) {
        SCOPED_TRACE("Find " + text);
        bool found = xb::Find(text);
        EXPECT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
        EXPECT_EQ(found, record != 0);
        EXPECT_EQ(xb::RecNo(), record != 0 ? record : xb::RecCount() + 1);
    }

    // Rebuilt from its own file with the options it was opened with.
    xb::Reindex();
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    EXPECT_EQ(Walk(), Expected(recordOrder));
    ExpectSoundFile(path);

    // A new record keys through the function too, in front of equal keys.
    all_.push_back({"Smythe", "S530"});
    xb::ClearRecord();
    xb::SetFieldText(1, "Smythe");
    xb::Append();
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    std::vector<int> ties = {static_cast<int>(all_.size())};
    ties.insert(ties.end(), recordOrder.begin(), recordOrder.end());
    EXPECT_EQ(Walk(), Expected(ties));
    ExpectSoundFile(path);
}

INSTANTIATE_TEST_SUITE_P(Options, KeyMakerTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<KeyMakerCase>& i) { return std::string(i.param.name); });

class KeyMakerFormTest : public xbtest::EngineTest {
protected:
    void SetUp() override {
        xbtest::EngineTest::SetUp();
        xb::InstallExpressionEngine();
        xb::InstallIndexEngine();
    }
};

// The two options shape only keys of the KeyMaker form; an expression index
// named with them keys by its expression, and each form refuses the other.
TEST_F(KeyMakerFormTest, OptionsActOnlyOnKeyMakerIndexes) {
    std::string table = dir_.File("discs.dbf");
    xb::CreateDbf(table, {FieldDef("TITLE", 'C', kTitleWidth)});
    xb::USE(table + " EXCLUSIVE");
    for (const char* t : {"Smyth", "Ashcraft", "Smith"}) {
        xb::ClearRecord();
        xb::SetFieldText(1, t);
        xb::Append();
    }
    xb::MakeIndex("byexpr SOUNDEX DESCENDING", "UPPER(TITLE)");
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    ndxcheck::Report r = ndxcheck::Check(dir_.File("byexpr.NDX"));
    ASSERT_TRUE(r.ok()) << r.problem;
    ASSERT_EQ(r.entries.size(), 3u);
    EXPECT_EQ(r.entries[0].first, Padded("ASHCRAFT"));
    EXPECT_EQ(r.entries[1].first, Padded("SMITH"));
    EXPECT_EQ(r.entries[2].first, Padded("SMYTH"));

    auto key = [](void*, int) { return std::string(reinterpret_cast<const char*>(xb::CurrentArea()->rawRecord) + 1, kTitleWidth); };
    xb::Set_Index_ToCB("byexpr", key, nullptr);
    EXPECT_EQ(xb::ErrorCode(), 223);
    EXPECT_NE(xb::LastMessage().find("Attempted use of Key Maker function with index file created with a dBASE key "
                                     "expression [OpenIndex/Set_Index_ToCB("),
              std::string::npos)
        << xb::LastMessage();

    xb::MakeIndex("bykey", key, nullptr);
    ASSERT_EQ(xb::ErrorCode(), 0) << xb::LastMessage();
    xb::Set_Index_To("bykey");
    EXPECT_EQ(xb::ErrorCode(), 223);
    std::string message = xb::LastMessage();
    EXPECT_EQ(message.rfind("Key maker function required, \"", 0), 0u) << message;
    EXPECT_NE(message.find("bykey.NDX\" was created using KeyMaker function."), std::string::npos) << message;
}

}  // namespace
