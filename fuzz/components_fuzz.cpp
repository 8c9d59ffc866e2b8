// Arbitrary field lists, one entry a line, through the field-list parser
// and the components' open: nothing may crash, and a table the component
// creates must open again with a valid structure.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dbf4.h"
#include "engine_init.h"
#include "utzfds.h"
#include "utzmds.h"
#include "xbase.h"

namespace {

// Created once per process under /tmp and named by the process id, so parallel fuzzing processes
// do not share files.
std::string ScratchFolder() {
    static std::string path = [] {
        std::string p = "/tmp/components_fuzz_" + std::to_string(getpid());
        mkdir(p.c_str(), 0700);
        return p;
    }();
    return path;
}

// Splits on newlines only, so a '\r' stays in its line. Empty lines in the middle are kept, a
// trailing unterminated line is kept only when non-empty, and at most 300 lines are collected.
std::vector<std::string> Lines(const uint8_t* data, size_t size) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < size && lines.size() < 300; ++i) {
        if (data[i] == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(static_cast<char>(data[i]));
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// A table file the component wrote must open with a sound structure.
void CheckWrittenTable(const std::string& file) {
    // No file means the component refused the definitions, which is allowed. An existing file must
    // open exclusively in area 1 with at least one field, each of a known type with a positive
    // length and, for N and F, decimals below the length.
    if (!xb::FileExists(file)) return;
    xb::Select(1);
    xb::USE(file + " EXCLUSIVE");
    if (xb::ErrorCode() != 0) {
        std::fprintf(stderr, "created table does not open: %s\n", xb::LastMessage().c_str());
        std::abort();
    }
    const int count = xb::FieldCount();
    if (count < 1) std::abort();
    for (int n = 1; n <= count; ++n) {
        const char type = xb::FieldType(n);
        const int length = xb::FieldLen(n);
        if (std::string("CDFLMN").find(type) == std::string::npos || length < 1) std::abort();
        if ((type == 'N' || type == 'F') && xb::FieldDec(n) >= length && xb::FieldDec(n) > 0) std::abort();
    }
    // Closes area 1 before the caller unlinks the file.
    xb::USE("");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    xb::InitEngine();
    xb::SetErrorTrap(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The trap is switched off again after each reset. Every definition line then goes through
    // parsing, correction and descriptor conversion with the results discarded: only a crash
    // counts at this stage.
    xb::ResetEngine();
    xb::SetErrorTrap(false);
    const std::vector<std::string> fields = Lines(data, size);
    for (const std::string& entry : fields) {
        tz::TFieldDefinition def;
        if (tz::ParseFieldDef(entry, def)) {
            std::string message;
            tz::CorrectFieldDef("fuzz", def, &message);
            (void)tz::ToDescriptor(def);
        }
    }
    const std::string file = ScratchFolder() + "/t.dbf";
    // Removing any earlier table means CheckWrittenTable judges only the file this input produced.
    unlink(file.c_str());
    {
        // Destroyed at the end of this block, before the check. An exception from Open, or from
        // writing "1" into every field, counts as a refusal and is swallowed.
        tz::TTzDbf table;
        table.Name = "fuzz";
        table.SetDbfFileName(file);
        table.DbfFields = fields;
        table.SetExclusive(true);
        try {
            table.Open();
            if (table.Active()) {
                table.Append();
                for (size_t i = 0; i < table.Fields().Count(); ++i) table.Fields()[i].SetAsString("1");
                table.Post();
                table.First();
            }
        } catch (const std::exception&) {
        }
    }
    CheckWrittenTable(file);
    {
        tz::TTzVFile list;
        list.Name = "vfuzz";
        list.DbfFields = fields;
        list.SetDbfFileName(ScratchFolder() + "/v.dbf");
        // With SaveToDisk set, any v.dbf left behind is checked like the table; both files are
        // then removed.
        list.SaveToDisk = true;
        try {
            list.Open();
            if (list.Active()) list.AppendBlank();
        } catch (const std::exception&) {
        }
    }
    CheckWrittenTable(ScratchFolder() + "/v.dbf");
    unlink((ScratchFolder() + "/v.dbf").c_str());
    unlink(file.c_str());
    return 0;
}
