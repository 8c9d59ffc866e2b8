// Shared pieces of the component tests: a fresh engine per test, the
// advisory messages and progress windows recorded, and the catalogue table.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "tzmsg.h"
#include "utzfds.h"
#include "utzmds.h"
#include "xbase.h"

namespace xbtest {

struct WindowLog {
    std::vector<std::string> messages;    // every message shown
    std::vector<std::string> progress;    // captions of progress windows shown
};

inline WindowLog& Windows() {
    static WindowLog log;
    return log;
}

class RecordingMsg : public xb::TTzMsg {
protected:
    void Display() override { Windows().messages.push_back(FMessage); }
};

class RecordingProgress : public xb::TTzProgress100 {
public:
    explicit RecordingProgress(const std::string& caption) : xb::TTzProgress100(caption) {}

protected:
    void Display() override {
        if (!shown_) Windows().progress.push_back(Caption());
        shown_ = true;
    }

private:
    bool shown_ = false;
};

class ComponentTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Windows() = WindowLog();
        xb::SetTzMsgFactory([] { return std::make_unique<RecordingMsg>(); });
        xb::SetTzProgressFactory(
            [](const std::string& caption) { return std::make_unique<RecordingProgress>(caption); });
    }
    void TearDown() override {
        xb::SetTzMsgFactory(nullptr);
        xb::SetTzProgressFactory(nullptr);
        EngineTest::TearDown();
    }

    // The catalogue table as the program sets it up (not yet open).
    std::unique_ptr<tz::TTzDbf> Catalogue(const std::string& name = "reelbook.dbf",
                                          const std::string& component = "reelbook") {
        auto table = std::make_unique<tz::TTzDbf>();
        table->Name = component;
        table->SetDbfFileName(dir_.File(name));
        table->DbfFields = {"title, C, 50, 0", "genre, C, 30, 0", "location, C, 12, 0"};
        table->TableLanguage = tz::tlOem;
        table->SetExclusive(true);
        return table;
    }

    // Adds a disc through the framework (Append, three fields, Post).
    static void AddDisc(tz::TTzDbf& table, const std::string& title, const std::string& genre = "Drama",
                        const std::string& location = "A01") {
        table.Append();
        table.FieldByName("TITLE").SetAsString(title);
        table.FieldByName("GENRE").SetAsString(genre);
        table.FieldByName("LOCATION").SetAsString(location);
        table.Post();
    }

    // The first field (TITLE) of every record as the file on disk holds it,
    // in record order ("*" marks a deleted one), read from the bytes: the
    // component keeps the table open exclusively.
    std::string FileTitles(const std::string& name = "reelbook.dbf", int width = 50) {
        std::vector<uint8_t> bytes = ReadBytes(dir_.File(name));
        if (bytes.size() < 32) return "no file";
        const uint32_t count = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | uint32_t(bytes[7]) << 24;
        const std::size_t header = bytes[8] | bytes[9] << 8;
        const std::size_t length = bytes[10] | bytes[11] << 8;
        std::string out;
        for (uint32_t n = 0; n < count; ++n) {
            const std::size_t at = header + n * length;
            if (at + length > bytes.size()) return out + "|short";
            std::string title(reinterpret_cast<const char*>(bytes.data() + at + 1), static_cast<std::size_t>(width));
            out += (n > 0 ? "," : "") + xb::TrimRight(title) + (bytes[at] == '*' ? "*" : "");
        }
        return out;
    }

    // The TITLE of the rows as the view walks them from First.
    static std::string ViewTitles(tz::TTzCDataSet& table) {
        std::string out;
        table.First();
        while (!table.Eof()) {
            out += (out.empty() ? "" : ",") + table.FieldByName("TITLE").AsString();
            table.Next();
        }
        return out;
    }
};

}  // namespace xbtest
