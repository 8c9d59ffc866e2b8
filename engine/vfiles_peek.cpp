// Peek and poke: one field of any record of a virtual file, read or written
// without moving the cursor.
#include <vector>

#include "dbf4.h"
#include "vfiles.h"
#include "vfiles_internal.h"

namespace xb {

namespace {

// The field number checked against the list's fields; reports 220.
bool CheckFieldNumber(const WorkArea& area, int field, const char* command) {
    if (field >= 1 && field <= static_cast<int>(area.fields.size()) &&
        static_cast<std::size_t>(field) < area.workOffsets.size())
        return true;
    ReportError(220, "Invalid field number. [" + std::string(command) + "(" + std::to_string(field) + ")]");
    return false;
}

// Runs work with record recno's bytes in the buffer and puts the buffer
// back afterwards.
template <typename Work>
void WithRecordInBuffer(WorkArea& area, vfile::Node& node, Work&& work) {
    const std::size_t size = area.recordLength;
    std::vector<uint8_t> saved(area.rawRecord, area.rawRecord + size);
    vfile::LoadBuffer(area, node);
    work();
    std::copy(saved.begin(), saved.end(), area.rawRecord);
}

}  // namespace

std::string PeekVFile(int field, int32_t recno, bool editing) {
    SetErrorCode(0);
    WorkArea* area = vfile::CheckVirtual("PeekVFile");
    if (area == nullptr || area->recordLength == 0 || !CheckFieldNumber(*area, field, "PeekVFile")) return std::string();
    if (!vfile::CheckPosition(*area, recno)) return std::string();
    if (editing && recno == area->recordNumber) return FieldText(field);
    vfile::List& list = vfile::ListOf(*area);
    std::string text;
    WithRecordInBuffer(*area, *vfile::NodeAt(*area, list, recno), [&] { text = FieldText(field); });
    return text;
}

void PokeVFile(const std::string& text, int field, int32_t recno, bool editing) {
    SetErrorCode(0);
    WorkArea* area = vfile::CheckVirtual("PokeVFile");
    if (area == nullptr || area->recordLength == 0 || !CheckFieldNumber(*area, field, "PokeVFile")) return;
    if (!vfile::CheckPosition(*area, recno)) return;
    vfile::List& list = vfile::ListOf(*area);
    vfile::Node& node = *vfile::NodeAt(*area, list, recno);
    WithRecordInBuffer(*area, node, [&] {
        SetFieldText(field, text);
        if (ErrorCode() == 0) vfile::StoreBuffer(*area, node);
    });
    if (ErrorCode() != 0 || recno != area->recordNumber) return;
    if (editing)
        SetFieldText(field, text);
    else
        vfile::LoadBuffer(*area, node);
}

}  // namespace xb
