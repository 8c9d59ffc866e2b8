// Opens arbitrary bytes as an index over a small table, then walks it both
// ways, searches it and appends through it. Any input must end in an engine
// error or success: never a crash, a hang or a read out of bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dbf4.h"
#include "engine_state.h"
#include "riradaze.h"
#include "tzcommon.h"
#include "tzndx.h"
#include "xbase.h"

namespace {

// Built once, on the first input: a per-process temporary folder, the expression and index
// engines, and a 12-record table whose bytes are kept so that each input starts from the same
// table. Titles repeat "M" and mix cases. NUM is (i * 37) % 11 - 3.5, so record 1 holds -3.5 and
// record 2 holds 0.5. The middle part of WHEN cycles from 01 to 09 with i % 9.
struct Setup {
    std::string dir;
    std::vector<char> table;
    Setup() {
        dir = (std::filesystem::temp_directory_path() / ("ndx_fuzz_" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(dir);
        xb::InstallExpressionEngine();
        xb::InstallIndexEngine();
        xb::SetErrorTrap(false);
        auto field = [](const char* name, char type, int length, int decimals) {
            xb::FieldDescriptor f;
            f.name = name;
            f.type = type;
            f.length = static_cast<uint8_t>(length);
            f.decimals = static_cast<uint8_t>(decimals);
            return f;
        };
        std::string path = dir + "/t.dbf";
        xb::CreateDbf(path, {field("TITLE", 'C', 10, 0), field("NUM", 'N', 8, 2), field("WHEN", 'D', 8, 0)});
        xb::USE(path + " EXCLUSIVE");
        const char* titles[] = {"M", "A", "Z", "M", "B", "Q", "a", "K", "M", "C", "X", "Y"};
        int i = 0;
        for (const char* t : titles) {
            xb::ClearRecord();
            xb::SetFieldText(1, t);
            xb::SetFieldNumber(2, (i * 37) % 11 - 3.5);
            xb::SetFieldText(3, "01/0" + std::to_string(1 + i % 9) + "/99");
            xb::Append();
            ++i;
        }
        // The table is closed before its file is read into memory.
        xb::CloseAll();
        std::ifstream in(path, std::ios::binary);
        table.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    {
        // Restores the pristine table, since the previous input appended and replaced through it,
        // and writes the input as the index. The block closes both streams before USE opens the
        // files.
        std::ofstream t(setup.dir + "/t.dbf", std::ios::binary | std::ios::trunc);
        t.write(setup.table.data(), static_cast<std::streamsize>(setup.table.size()));
        std::ofstream f(setup.dir + "/f.ndx", std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    xb::ResetEngine();
    xb::SetErrorTrap(false);
    xb::USE(setup.dir + "/t.dbf EXCLUSIVE");
    xb::Set_Index_To(setup.dir + "/f.ndx");
    // Both walks are capped at 200 steps, so a cyclic or damaged index ends without a hang. The
    // searches, the append and the replace then go through the same index, and the order is
    // switched off and back on.
    if (xb::ErrorCode() == 0 && xb::ControllingIndex() != nullptr) {
        int steps = 0;
        xb::GoTop();
        while (!xb::dEOF() && xb::ErrorCode() == 0 && ++steps < 200) xb::SKIP(1);
        steps = 0;
        xb::GoBottom();
        while (!xb::dBOF() && xb::ErrorCode() == 0 && ++steps < 200) xb::SKIP(-1);
        xb::Find("M");
        xb::FindNear("B");
        xb::FindExact("1.5");
        xb::GO(3);
        xb::ClearRecord();
        xb::SetFieldText(1, "N");
        xb::Append();
        xb::GO(2);
        xb::SetFieldText(1, "ZZ");
        xb::Replace();
        xb::Set_Order_To(0);
        xb::Set_Order_To(1);
    }
    xb::CloseAll();
    return 0;
}
