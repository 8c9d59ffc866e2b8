// Test doubles for the report models: a measurer with fixed-width glyphs and
// rows kept in memory.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "report.h"

namespace reporttest {

// Every character is a fifth of the font's points wide (in mm); a line is
// 0.4 mm per point high (12 points: 4.8 mm, 8 points: 3.2 mm).
class FixedMeasurer : public report::TextMeasurer {
public:
    double TextWidth(const std::string& text, const report::Font& font) const override {
        return static_cast<double>(text.size()) * font.points * 0.2;
    }
    double LineHeight(const report::Font& font) const override { return font.points * 0.4; }
};

// Rows of named fields; the cursor starts on the first row.
class MemoryRows : public report::RowSource {
public:
    std::vector<std::map<std::string, std::string>> rows;
    size_t position = 0;
    bool active = true;
    int firstCalls = 0;

    bool Active() const override { return active; }
    void First() override {
        ++firstCalls;
        position = 0;
    }
    void Next() override {
        if (position < rows.size()) ++position;
    }
    bool Eof() const override { return position >= rows.size(); }
    std::string FieldText(const std::string& field) const override {
        const auto& row = rows.at(position);
        auto found = row.find(field);
        if (found == row.end()) throw std::runtime_error("Field '" + field + "' not found");
        return found->second;
    }
};

}  // namespace reporttest
