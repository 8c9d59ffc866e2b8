/*
 * Helpers shared by the engine tests: a unique temporary folder made with mkdtemp and removed
 * recursively at the end, whole-file byte reads and writes, paths below the fixture folder, an
 * engine set to known defaults before each test, and a builder for field descriptors.
 */
#include "engine_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine_init.h"
#include "engine_state.h"
#include "xbase.h"

namespace xbtest {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "xbtestXXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    char* made = mkdtemp(buffer.data());
    // If mkdtemp fails, the path falls back to "/tmp", and the destructor skips removal in that
    // case so the system folder is left alone.
    path_ = made ? made : "/tmp";
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (path_ != "/tmp") std::filesystem::remove_all(path_, ignored);
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string FixturePath(const std::string& relative) { return std::string(XB_FIXTURES_DIR) + "/" + relative; }

void EngineTest::SetUp() {
    // InitEngine runs once per process. Each test then starts from ResetEngine followed by the
    // same date, century and trapping settings.
    static bool started = false;
    if (!started) {
        xb::InitEngine();
        started = true;
    }
    xb::ResetEngine();
    xb::SetDateFormat(0);
    xb::SetCentury(false);
    xb::SetErrorTrap(false);
    xb::SetErrorExceptions(false);
}

void EngineTest::TearDown() {
    xb::ResetEngine();
}

xb::FieldDescriptor FieldDef(const std::string& name, char type, int length, int decimals) {
    xb::FieldDescriptor f;
    f.name = name;
    f.type = type;
    // Length and decimals are narrowed to uint8_t, so values above 255 wrap.
    f.length = static_cast<uint8_t>(length);
    f.decimals = static_cast<uint8_t>(decimals);
    return f;
}

}  // namespace xbtest
