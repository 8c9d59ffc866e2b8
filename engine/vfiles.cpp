// Virtual files: opening, the requests the record layer hands over, and the
// commands of the unit (AddStru, modes, key maker, sort, PopRec, SnipRec).
#include "vfiles.h"

#include <cstring>

#include "bytefile.h"
#include "dbf4.h"
#include "vfiles_internal.h"
#include "xbase.h"

namespace xb {

using vfile::List;
using vfile::Node;

namespace {

// SortVFile makes this slot current, builds the sorted list in a temporary area opened there, and
// closes that area once the list has been handed over.
constexpr int kSortArea = kAreaSlots;   // reserved area 35 holds the list being sorted

// Removes every occurrence of keyword, found in the upper-case form, from
// both forms of the command; true when there was one.
bool TakeKeyword(std::string& upper, std::string& original, const std::string& keyword) {
    bool found = false;
    std::size_t at;
    // Both strings are cut at the same index, so they stay aligned and a later keyword found in
    // the upper-case form removes the same characters from the original. A repeated keyword is
    // removed each time it occurs.
    while ((at = upper.find(keyword)) != std::string::npos) {
        upper.erase(at, keyword.size());
        original.erase(at, keyword.size());
        found = true;
    }
    return found;
}

std::string FirstWord(const std::string& text) {
    // An empty or all-blank text gives an empty word.
    std::string word = TrimLeft(text);
    std::size_t blank = word.find(' ');
    if (blank != std::string::npos) word.resize(blank);
    return word;
}

std::string WithoutExtension(const std::string& word) {
    // The dot counts only after the last separator, so "DATA\LIST.DBF" gives "DATA\LIST" while
    // "OLD.DIR\LIST" is returned whole.
    std::size_t folder = word.find_last_of("/\\:");
    std::size_t dot = word.rfind('.');
    if (dot != std::string::npos && (folder == std::string::npos || dot > folder)) return word.substr(0, dot);
    return word;
}

// Puts blank values in the work record, as a move to the phantom position does.
void BlankBuffer(WorkArea& area) {
    // Only the current area's buffer is cleared, through ClearRecord; for any other area the
    // buffer keeps the bytes it had.
    if (&area == CurrentArea()) ClearRecord();
}

void OpenVirtualFile(const std::string& commandText, uint8_t* buffer, uint32_t size) {
    EngineState& e = Engine();
    const std::string command = TrimControl(commandText);
    // Nothing is opened on either error, so the area keeps what it held.
    if (buffer == nullptr) {
        ReportError(220, "NIL buffer pointer [USE(" + command + ",Nil,<size>)]");
        return;
    }
    // A record's length is 16-bit.
    if (size > 0xFFFF) {
        ReportError(220, "Buffer size " + std::to_string(size) + " exceeds 65535 [USE(" + command + ",<@Buffer>,<size>)]");
        return;
    }
    // The keywords are removed here so that neither the alias nor the file name keeps them; only
    // the upper-case copy is searched.
    std::string original = command;
    std::string upper = UpperCase(command);
    TakeKeyword(upper, original, " LINKED LIST");
    TakeKeyword(upper, original, " VIRTUAL FILE");

    std::string alias;
    std::size_t aliasAt = upper.find(" ALIAS ");
    // Seven is the length of " ALIAS "; the name is taken from the upper-case copy.
    if (aliasAt != std::string::npos) alias = FirstWord(upper.substr(aliasAt + 7));
    // Without an ALIAS clause the first word serves. In "*1* VIRTUAL FILE ASCENDING", " VIRTUAL
    // FILE" is gone by now, so the alias is "*1*".
    if (alias.empty()) alias = WithoutExtension(FirstWord(upper));
    if (alias.size() > 64) alias.resize(64);
    // Only user areas are searched. The current one is skipped because the assignment at the end
    // replaces whatever it holds.
    for (int n = 1; n <= kUserAreas; ++n) {
        const auto& other = e.areas[static_cast<std::size_t>(n)];
        if (other && n != e.currentArea && other->alias == alias) {
            ReportError(220, "Alias name \"" + alias + "\" already in use." + " [USE]");
            return;
        }
    }

    int storage = 1;
    static const struct {
        const char* keyword;
        int value;
    } kStorage[] = {{" TO EMS", 2}, {" TO EXT", 3}, {" TO XMS", 3}, {" TO HEAP", 1}, {" TO BIGGEST", 5}};
    // Each entry is taken out of the text. When several are present, the one latest in the table
    // wins, so " TO EMS TO HEAP" gives 1.
    for (const auto& s : kStorage)
        if (TakeKeyword(upper, original, s.keyword)) storage = s.value;
    int mode = kVFileFifo;
    static const struct {
        const char* keyword;
        int value;
    } kModes[] = {{" FIFO", kVFileFifo},
                  {" LIFO", kVFileLifo},
                  {" INSERTION", kVFileInsertion},
                  {" ASCENDING", kVFileAscending},
                  {" DESCENDING", kVFileDescending}};
    // The same rule as for storage applies: " LIFO DESCENDING" ends in descending mode, and with
    // no keyword the list is FIFO.
    for (const auto& m : kModes)
        if (TakeKeyword(upper, original, m.keyword)) mode = m.value;

    // The caller's buffer serves as both raw and work record through its pointer; the area reads
    // and writes it in place while it is open.
    auto area = std::make_unique<WorkArea>();
    area->fileName = TrimControl(original);
    area->alias = alias;
    area->virtualFile = true;
    area->exclusive = true;
    area->openMode = kReadWriteDenyAll;
    area->oem = !e.ansiTables;
    area->state = TableState::Open;
    // A size of 0 marks variable-length records, whose length StoreBuffer reads from the buffer's
    // first two bytes.
    area->recordLength = static_cast<uint16_t>(size);
    area->rawRecord = buffer;
    area->workRecord = buffer;
    area->workRecordSize = size;
    // There is one offset, that of the deleted flag: the area has no fields until AddStru lays
    // them out.
    area->workOffsets.assign(1, 0);
    area->swapBuffer.assign(size, 0);
    area->recordCount = 0;
    area->recordNumber = 0;
    area->bof = area->eof = true;
    auto list = std::make_unique<List>();
    list->mode = mode;
    list->storage = storage;
    // The key maker will run with this slot current, the one the new area is stored in.
    list->keyArea = e.currentArea;
    area->virtualList = std::move(list);
    e.areas[static_cast<std::size_t>(e.currentArea)] = std::move(area);
}

class Manager final : public VirtualFileManager {
public:
    void Open(const std::string& command, uint8_t* buffer, uint32_t size) override {
        OpenVirtualFile(command, buffer, size);
    }

    void Close(WorkArea& area) override {
        // The nodes are freed also while the program shuts down: nothing of a
        // closed list outlives its area.
        area.virtualList.reset();
        area.recordCount = 0;
        area.recordNumber = 0;
        area.bof = area.eof = true;
    }

    void MarkDeleted(WorkArea& area, bool deleted) override {
        List& list = vfile::ListOf(area);
        const int32_t p = area.recordNumber;
        // Positions outside 1..count are ignored without a report, unlike GoPosition and PutAt,
        // which report 212 through CheckPosition.
        if (p < 1 || p > area.recordCount) return;
        Node* node = vfile::NodeAt(area, list, p);
        vfile::SetDataDeleted(area, node->data, deleted);
        // The stored bytes changed, so the key is made again when next needed.
        node->keyValid = false;
        // The buffer holds the same record.
        if (area.recordLength != 0)
            area.rawRecord[0] = deleted ? 1 : 0;
        else if (node->data.size() > 2)
            area.rawRecord[2] = deleted ? 1 : 0;
    }

    void GoPosition(WorkArea& area, int32_t position) override {
        List& list = vfile::ListOf(area);
        if (!vfile::CheckPosition(area, position)) return;
        // NodeAt leaves the anchor at this node, so a following move to a nearby position walks
        // only a few links.
        vfile::LoadBuffer(area, *vfile::NodeAt(area, list, position));
        area.recordNumber = position;
        area.bof = area.eof = false;
    }

    void Pack(WorkArea& area) override {
        List& list = vfile::ListOf(area);
        Node* node = list.first;
        // The next link is read before the node is freed; Unlink also drops the anchor when it
        // pointed at a deleted node.
        while (node != nullptr) {
            Node* next = node->next;
            if (vfile::DataDeleted(area, node->data)) {
                vfile::Unlink(list, node);
                delete node;
                --area.recordCount;
            }
            node = next;
        }
        // This branch is also reached when every record was deleted.
        if (area.recordCount <= 0 || list.first == nullptr) {
            area.recordCount = 0;
            area.recordNumber = 0;
            list.anchor = nullptr;
            list.anchorPosition = 0;
            area.bof = area.eof = true;
            BlankBuffer(area);
        } else {
            // Like a packed disk table: on the first record, read.
            list.anchor = list.first;
            list.anchorPosition = 1;
            area.recordNumber = 1;
            area.bof = area.eof = false;
            vfile::LoadBuffer(area, *list.first);
        }
    }

    // PushBuffer reports its own failures, so its result is not needed here.
    void Push(WorkArea& area) override { vfile::PushBuffer(area, vfile::ListOf(area)); }

    void PutAt(WorkArea& area, int32_t position) override {
        List& list = vfile::ListOf(area);
        if (!vfile::CheckPosition(area, position)) return;
        if (list.mode != kVFileAscending && list.mode != kVFileDescending) {
            // A variable-length record of another length simply takes new
            // bytes: the node keeps its place.
            Node* node = vfile::NodeAt(area, list, position);
            vfile::StoreBuffer(area, *node);
            area.recordNumber = position;
            return;
        }
        // This is checked before anything is unlinked, so a missing key maker leaves the list
        // untouched.
        if (list.keyMaker == nullptr) {
            vfile::ReportNoKeyMaker(area);
            return;
        }
        // Take the record out and add it again by the sorting rule, so that
        // a changed key moves it. On failure it goes back as it was.
        Node* node = vfile::NodeAt(area, list, position);
        // The previous neighbour and the old bytes are kept so the guard below can put the node
        // back exactly where it was.
        Node* before = node->prev;
        std::vector<uint8_t> oldData = node->data;
        vfile::Unlink(list, node);
        // StoreBuffer also invalidates the key, so the place is found by the key of the new bytes.
        vfile::StoreBuffer(area, *node);
        Node* after = nullptr;
        int32_t place = 1;
        bool placed = false;
        {
            struct PutBack {
                WorkArea& area;
                List& list;
                Node* node;
                Node* before;
                std::vector<uint8_t>& oldData;
                bool& placed;
                // This runs when the block ends, also on unwinding. It reloads the buffer in every
                // case because FindSortedPlace leaves some other record's bytes in it.
                ~PutBack() {
                    if (!placed) {
                        node->data = oldData;
                        node->keyValid = false;
                        vfile::LinkAfter(list, before, node);
                    }
                    vfile::LoadBuffer(area, *node);
                }
            } guard{area, list, node, before, oldData, placed};
            // The node is out of the list, so one record fewer is searched. With keys A, C, E and
            // the first record changed to D, C and E remain; D sorts before E but not before C, so
            // it lands after C at position 2.
            if (vfile::FindSortedPlace(area, list, *node, area.recordCount - 1, &after, &place)) {
                vfile::LinkAfter(list, after, node);
                placed = true;
            }
        }
        if (!placed) {
            list.anchor = nullptr;   // positions unchanged, but start afresh
            return;
        }
        list.anchor = node;
        list.anchorPosition = place;
        area.recordNumber = place;
    }

    void Empty(WorkArea& area) override {
        // FreeAll also clears first, last and the anchor, so the emptied list can take new records
        // at once.
        vfile::ListOf(area).FreeAll();
        area.recordCount = 0;
        area.recordNumber = 0;
        area.bof = area.eof = true;
        BlankBuffer(area);
    }
};

// Work-record widths of a field list (engine layout: byte 0 the deleted flag).
void LayOutFields(WorkArea& area, std::vector<FieldDescriptor> fields) {
    // Entry 0 stays 0 for the deleted flag; the offset of field i goes in entry i + 1.
    area.workOffsets.assign(fields.size() + 1, 0);
    uint32_t at = 1;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        fields[i].offset = static_cast<uint16_t>(at);
        area.workOffsets[i + 1] = static_cast<uint16_t>(at);
        // WorkRecordSize of a one-field list counts the flag byte too, so one is taken off to get
        // the field's own width.
        at += WorkRecordSize({fields[i]}) - 1;
    }
    area.fields = std::move(fields);
    // AddStru allows at most 255 fields, so the count fits in a byte.
    area.fieldCount = static_cast<uint8_t>(area.fields.size());
}

}  // namespace

void InstallVirtualFileManager() {
    EngineState& e = Engine();
    // A manager of this type that is already in place is kept, so repeated calls leave the same
    // instance installed.
    if (!e.virtualFiles || dynamic_cast<Manager*>(e.virtualFiles.get()) == nullptr)
        e.virtualFiles = std::make_shared<Manager>();
}

void AddStru(const FieldDescriptor* given, int count) {
    SetErrorCode(0);
    WorkArea* area = vfile::CheckVirtual("AddStru");
    if (area == nullptr) return;
    const std::string where = " in VFile field list. Alias= " + area->alias + " [AddStru]";
    if (count > 255) {
        ReportError(211, "Too many fields (" + std::to_string(count) + ")" + where);
        return;
    }
    std::vector<FieldDescriptor> fields;
    // A negative count or a null array gives an empty list, which passes every check and removes
    // the present fields.
    for (int i = 0; i < count && given != nullptr; ++i) {
        FieldDescriptor f = given[i];
        // Only ASCII letters are upper-cased. After the cut to 10 characters, trailing blanks are
        // trimmed again.
        std::string name = TrimRight(f.name);
        for (char& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (name.size() > 10) name = TrimRight(name.substr(0, 10));
        f.name = name;
        if (f.type >= 'a' && f.type <= 'z') f.type = static_cast<char>(f.type - 'a' + 'A');
        switch (f.type) {
            case 'C':
            case 'F':
            case 'N':
                // Every error returns before the layout, so the area keeps its previous field
                // list.
                if (f.length == 0) {
                    ReportError(211, "Invalid length, field name: \"" + name + "\"" + where);
                    return;
                }
                break;
            case 'D': f.length = 8; break;
            case 'L': f.length = 1; break;
            case 'M':
                f.type = 'N';
                f.length = 10;
                f.decimals = 0;
                break;
            default:
                ReportError(211, "Invalid type \"" + std::string(1, f.type) + "\"" + where);
                return;
        }
        fields.push_back(f);
    }
    // The fields are read and written in the caller's buffer: their layout
    // must fit in it.
    const uint32_t needed = WorkRecordSize(fields);
    // An empty field list is never checked against the buffer.
    if (!fields.empty() && needed > area->recordLength) {
        ReportError(266, "Database record/buffer size mismatch: " + area->alias + " [AddStru]" + "\n\r" +
                             "Record Size=" + std::to_string(needed) +
                             ", Buffer Size=" + std::to_string(area->recordLength));
        return;
    }
    LayOutFields(*area, std::move(fields));
}

void Set_VFileMode_To(int mode) {
    SetErrorCode(0);
    WorkArea* area = vfile::CheckVirtual("Set_VFileMode_To");
    if (area == nullptr) return;
    // Modes 0 to 4, FIFO to DESCENDING, are accepted.
    if (mode < kVFileFifo || mode > kVFileDescending) {
        ReportError(220, "Invalid virtual file mode " + std::to_string(mode) + " for " + area->alias +
                             " [(Set_VFileMode_To) VFiles]");
        return;
    }
    List& list = vfile::ListOf(*area);
    const bool sorted = mode == kVFileAscending || mode == kVFileDescending;
    // A list of 0 or 1 records is in order under any key, and setting the sort mode the list
    // already has changes nothing. Leaving a sort mode always succeeds and keeps the present
    // order.
    if (area->recordCount >= 2 && sorted && mode != list.mode) {
        ReportError(1100, "Cannot set a sort mode on a virtual file containing records. (" + area->alias +
                              ") [(Set_VFileMode_To) VFiles]");
        return;
    }
    list.mode = mode;
}

int Get_VFileMode() {
    SetErrorCode(0);
    WorkArea* area = vfile::CheckVirtual("Get_VFileMode");
    // CheckVirtual has reported the error, and FIFO is returned.
    if (area == nullptr) return kVFileFifo;
    return vfile::ListOf(*area).mode;
}

void Set_VFileKey_To(VFileKeyMaker keyMaker, void* callerData) {
    SetErrorCode(0);
    WorkArea* area = vfile::CheckVirtual("Set_VFileKey_To");
    if (area == nullptr) return;
    List& list = vfile::ListOf(*area);
    list.keyMaker = keyMaker;
    list.keyData = callerData;
    // The key area becomes the area that is current now.
    list.keyArea = Engine().currentArea;
    // The cached keys came from the previous key maker, so each is made again on demand.
    for (Node* node = list.first; node != nullptr; node = node->next) node->keyValid = false;
}

void SortVFile(int mode) {
    SetErrorCode(0);
    EngineState& e = Engine();
    WorkArea* area = vfile::CheckVirtual("SortVFile");
    if (area == nullptr) return;
    List& source = vfile::ListOf(*area);
    if (source.keyMaker == nullptr) {
        ReportError(1100, area->alias + " has no KeyMaker.  Records cannot be sorted. [SortVFile]");
        return;
    }
    if (mode != kVFileAscending && mode != kVFileDescending) {
        ReportError(220, "Sort mode not ASCENDING or DESCENDING for " + area->alias + " [(SortVFile) VFiles]");
        return;
    }
    // Every key first: a key maker that fails leaves the list as it was.
    for (Node* node = source.first; node != nullptr; node = node->next) {
        if (!vfile::EnsureKey(*area, source, *node)) {
            // The buffer served the key maker: give it back its record.
            const int32_t p = area->recordNumber;
            if (p >= 1 && p <= area->recordCount)
                vfile::LoadBuffer(*area, *vfile::NodeAt(*area, source, p));
            return;
        }
    }

    // The sorted list is built in the reserved area and then taken over.
    const int original = e.currentArea;
    // The temporary list shares the source's buffer and record length, so keys and LoadBuffer work
    // on the same bytes.
    e.currentArea = kSortArea;
    USE("**__**__** LINKED LIST  TO HEAP", area->rawRecord, area->recordLength);
    WorkArea* sorting = CurrentArea();
    // The original area is made current again before returning, so a failed open leaves the source
    // list in its old order.
    if (ErrorCode() != 0 || sorting == nullptr) {
        e.currentArea = original;
        return;
    }
    List& target = vfile::ListOf(*sorting);
    target.mode = mode;
    // The nodes keep their cached keys, and the target gets the same key maker for records added
    // later.
    target.keyMaker = source.keyMaker;
    target.keyData = source.keyData;
    target.keyArea = source.keyArea;
    // Ordered beforehand, every record goes to the end of the new list by the
    // sorting rule at once, and the move costs no more than the sort.
    vfile::StableSortNodes(source, mode);
    // Each record comes off the front of the sorted source, so FindSortedPlace ends at its first
    // comparison: the node does not sort before the last one and goes to the end, also when keys
    // are equal.
    while (Node* node = source.first) {
        vfile::Unlink(source, node);
        --area->recordCount;
        Node* after = nullptr;
        int32_t position = 1;
        // All keys are made: the place is found without the key maker.
        if (!vfile::FindSortedPlace(*sorting, target, *node, sorting->recordCount, &after, &position)) {
            after = target.last;
            position = sorting->recordCount + 1;
        }
        vfile::LinkAfter(target, after, node);
        target.anchor = node;
        target.anchorPosition = position;
        ++sorting->recordCount;
        sorting->recordNumber = position;
        sorting->eof = false;
    }
    // The swap gives the source area the sorted list, with its mode and key maker, and gives the
    // temporary area the emptied source list.
    std::swap(area->virtualList, sorting->virtualList);
    area->recordCount = sorting->recordCount;
    area->recordNumber = sorting->recordNumber;
    area->bof = sorting->bof;
    area->eof = sorting->eof;
    // The count is set to match the empty list the temporary area now holds before CloseArea
    // closes it.
    sorting->recordCount = 0;
    CloseArea();
    e.currentArea = original;
    GoTop();
}

void PopRec() {
    SetErrorCode(0);
    WorkArea* area = vfile::CheckVirtual("PopRec");
    if (area == nullptr) return;
    List& list = vfile::ListOf(*area);
    if (area->recordCount <= 0) {
        ReportError(1100, "Virtual file empty - no more records to POP from " + area->alias + " [(PopRec) VFiles]");
        return;
    }
    if (list.mode == kVFileInsertion) {
        ReportError(1100, "Cannot POP a record in INSERTION mode from " + area->alias + " [(PopRec) VFiles]");
        return;
    }
    Node* node = vfile::NodeAt(*area, list, 1);
    // The record is read before it is freed. RemoveAt leaves the buffer alone, so the buffer ends
    // up holding the popped record while the next one becomes position 1.
    vfile::LoadBuffer(*area, *node);
    vfile::RemoveAt(*area, list, node, 1);
}

void SnipRec() {
    SetErrorCode(0);
    WorkArea* area = vfile::CheckVirtual("SnipRec");
    if (area == nullptr) return;
    List& list = vfile::ListOf(*area);
    const int32_t p = area->recordNumber;
    if (!vfile::CheckPosition(*area, p)) return;
    // RemoveAt sets the new position: p while a following record exists, p - 1 otherwise. Snipping
    // record 3 of 3 therefore leaves record 2 current.
    vfile::RemoveAt(*area, list, vfile::NodeAt(*area, list, p), p);
    // The buffer shows the record that is now current, so that a following
    // Replace cannot write the removed one over it.
    if (area->recordCount > 0) {
        vfile::LoadBuffer(*area, *vfile::NodeAt(*area, list, area->recordNumber));
        area->bof = area->eof = false;
    } else {
        BlankBuffer(*area);
    }
}

}  // namespace xb
