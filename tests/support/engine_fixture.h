// Shared pieces of the engine tests: a fresh engine per test with trapping
// off, a temporary folder, and small table builders.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbf4.h"

namespace xbtest {

// A folder under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::string FixturePath(const std::string& relative);   // below tests/fixtures

// Every test starts from a fresh engine: US dates without century, trapping
// off, exception mode off.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    TempDir dir_;
};

xb::FieldDescriptor FieldDef(const std::string& name, char type, int length, int decimals = 0);

}  // namespace xbtest
