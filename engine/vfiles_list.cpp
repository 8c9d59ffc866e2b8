// The linked list of a virtual file: walking, adding in the five ordering
// modes, removing, and the sort keys.
#include <charconv>
#include <cstring>

#include "dbf4.h"
#include "vfiles_internal.h"

namespace xb::vfile {

namespace {

// Runs a step when the scope ends, also when a trapped error unwinds it.
template <typename F>
class ScopeExit {
public:
    explicit ScopeExit(F f) : f_(std::move(f)) {}
    ~ScopeExit() { f_(); }
    // Copies are deleted so the step runs exactly once, when its single owner is destroyed.
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F f_;
};

// The low byte comes first: bytes 0x05, 0x01 give 261.
uint16_t Length16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A key is also a number when all of it, blanks around it aside, reads as a
// floating-point number: sign, digits with the engine's decimal separator,
// exponent. Thousands separators, hexadecimal and words like "inf" do not.
bool ReadsAsNumber(const std::string& text, double* value) {
    const char separator = Engine().settings.decimalSeparator;
    // Surrounding blanks are skipped by moving both ends inward; a blank inside the number makes
    // it fail.
    std::size_t i = 0, end = text.size();
    while (i < end && text[i] == ' ') ++i;
    while (end > i && text[end - 1] == ' ') --end;
    std::string plain;
    // A plus sign is dropped and a minus kept, since from_chars accepts only the minus.
    if (i < end && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') plain += '-';
        ++i;
    }
    std::size_t digits = 0;
    plain += '0';   // so that ".5" reads too
    while (i < end && IsDigit(text[i])) {
        plain += text[i++];
        ++digits;
    }
    // The engine's separator becomes '.', the form from_chars reads. With a comma separator, "
    // -1,5 " becomes "-01.5", that is -1.5.
    if (i < end && text[i] == separator) {
        ++i;
        std::string fraction;
        while (i < end && IsDigit(text[i])) fraction += text[i++];
        if (!fraction.empty()) plain += "." + fraction;
        // "5," still counts, with an empty fraction, but a lone separator has no digit and fails.
        digits += fraction.size();
    }
    if (digits == 0) return false;
    if (i < end && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        plain += 'e';
        if (i < end && (text[i] == '+' || text[i] == '-')) plain += text[i++];
        std::size_t exponent = 0;
        while (i < end && IsDigit(text[i])) {
            plain += text[i++];
            ++exponent;
        }
        // An exponent mark needs digits after it, so "1e" and "1e+" are not numbers.
        if (exponent == 0) return false;
    }
    if (i != end) return false;
    double parsed = 0;
    auto result = std::from_chars(plain.data(), plain.data() + plain.size(), parsed);
    // A value beyond double range, such as "1e999", makes from_chars report an error, and the key
    // is then compared as text.
    if (result.ec != std::errc() || result.ptr != plain.data() + plain.size()) return false;
    *value = parsed;
    return true;
}

int CompareKeys(const Node& a, const Node& b) {
    // Only a pair of numeric keys compares by value: "9" sorts before "10", but against "9x" the
    // text "10" sorts first.
    if (a.keyIsNumber && b.keyIsNumber) return a.keyNumber < b.keyNumber ? -1 : (a.keyNumber > b.keyNumber ? 1 : 0);
    int c = a.key.compare(b.key);   // byte order; a prefix sorts first
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool SortsBefore(int mode, const Node& node, const Node& other) {
    int c = CompareKeys(node, other);
    // Equal keys never sort before each other in either direction. This keeps equal records in
    // arrival order, both in the merge sort and in FindSortedPlace.
    return mode == kVFileDescending ? c > 0 : c < 0;
}

}  // namespace

void List::FreeAll() {
    // Iteratively: a long list must not recurse.
    Node* node = first;
    while (node != nullptr) {
        Node* next = node->next;
        delete node;
        node = next;
    }
    // The pointers are cleared so the list can be filled again, as Empty does.
    first = last = anchor = nullptr;
    anchorPosition = 0;
}

List& ListOf(WorkArea& area) {
    // Anything else in the extension slot, or nothing at all, is replaced by a new empty list.
    if (auto* list = dynamic_cast<List*>(area.virtualList.get())) return *list;
    auto made = std::make_unique<List>();
    List& list = *made;
    area.virtualList = std::move(made);
    return list;
}

bool CheckPosition(const WorkArea& area, int32_t p) {
    // With count 0, every position fails.
    if (p >= 1 && p <= area.recordCount) return true;
    ReportError(212, "Attempted to position to record number " + std::to_string(p) + "  Database record count is " +
                         std::to_string(area.recordCount) + area.alias + " [VFiles]");
    return false;
}

Node* NodeAt(WorkArea& area, List& list, int32_t p) {
    const int32_t count = area.recordCount;
    // An anchor outside 1..count counts as absent, and the walk starts from an end.
    const bool anchored = list.anchor != nullptr && list.anchorPosition >= 1 && list.anchorPosition <= count;
    const int32_t fromFirst = p - 1;
    const int32_t fromLast = count - p;
    const int32_t fromAnchor = anchored ? (p > list.anchorPosition ? p - list.anchorPosition : list.anchorPosition - p)
                                        : INT32_MAX;
    Node* node;
    int32_t at;
    // The walk starts from the nearest of first, last and anchor. Ties go to the anchor, and a tie
    // between the ends goes to the last. With 10 records, the anchor at 6 and p = 4, the distances
    // are 3, 6 and 2, so the walk goes two links back from the anchor.
    if (fromFirst < fromAnchor && fromFirst < fromLast) {
        node = list.first;
        at = 1;
    } else if (fromLast <= fromFirst && fromLast < fromAnchor) {
        node = list.last;
        at = count;
    } else {
        node = list.anchor;
        at = list.anchorPosition;
    }
    // The walks stop at the list's ends, so the list must not be empty when this is called.
    while (at < p && node->next != nullptr) {
        node = node->next;
        ++at;
    }
    while (at > p && node->prev != nullptr) {
        node = node->prev;
        --at;
    }
    list.anchor = node;
    list.anchorPosition = at;
    return node;
}

std::unique_ptr<Node> MakeNode(const WorkArea& area) {
    auto node = std::make_unique<Node>();
    StoreBuffer(area, *node);
    return node;
}

void StoreBuffer(const WorkArea& area, Node& node) {
    const uint8_t* buffer = area.rawRecord;
    // Fixed records copy recordLength bytes; variable ones copy the prefix's length plus its two
    // bytes, so a prefix of 261 copies 263.
    std::size_t size = area.recordLength != 0 ? area.recordLength : std::size_t{Length16(buffer)} + 2;
    node.data.assign(buffer, buffer + size);
    node.keyValid = false;
}

void LoadBuffer(const WorkArea& area, const Node& node) {
    // The node's whole size is copied into the buffer, which must hold at least that many bytes.
    if (!node.data.empty()) std::memcpy(area.rawRecord, node.data.data(), node.data.size());
}

bool DataDeleted(const WorkArea& area, const std::vector<uint8_t>& data) {
    std::size_t at = area.recordLength == 0 ? 2 : 0;
    // Data too short to reach the flag reads as not deleted, and SetDataDeleted then leaves it
    // unchanged.
    return data.size() > at && data[at] != 0;
}

void SetDataDeleted(const WorkArea& area, std::vector<uint8_t>& data, bool deleted) {
    std::size_t at = area.recordLength == 0 ? 2 : 0;
    if (data.size() > at) data[at] = deleted ? 1 : 0;
}

bool EnsureKey(WorkArea& area, List& list, Node& node) {
    if (node.keyValid) return true;
    // This returns false without a report; the callers in these files check for a key maker before
    // keys are needed.
    if (list.keyMaker == nullptr) return false;
    LoadBuffer(area, node);
    std::string text;
    {
        // The key maker reads fields of its own area; put back whatever
        // area it leaves current.
        EngineState& e = Engine();
        const int saved = e.currentArea;
        ScopeExit restore([&e, saved] { e.currentArea = saved; });
        // The key area is made current only when it is in range and holds an area; otherwise the
        // key maker runs in whatever area is current.
        if (list.keyArea >= 1 && list.keyArea <= kAreaSlots && e.areas[static_cast<std::size_t>(list.keyArea)])
            e.currentArea = list.keyArea;
        // The code is cleared first, so only an error raised by the key maker makes this fail.
        SetErrorCode(0);
        text = list.keyMaker(list.keyData);
    }
    if (ErrorCode() != 0) return false;
    if (text.size() > kMaxKeyLength) text.resize(kMaxKeyLength);
    node.key = std::move(text);
    // The number test sees the cut key, so a key longer than 100 bytes is judged on its first 100.
    node.keyIsNumber = ReadsAsNumber(node.key, &node.keyNumber);
    node.keyValid = true;
    return true;
}

bool FindSortedPlace(WorkArea& area, List& list, Node& node, int32_t count, Node** after, int32_t* position) {
    // An empty list, or the count 0 that PutAt passes for a list of one record, puts the node at
    // the front.
    if (count <= 0 || list.first == nullptr) {
        *after = nullptr;
        *position = 1;
        return true;
    }
    // The end is tested first, so adding records in key order costs one comparison each, which
    // SortVFile's move depends on.
    if (!EnsureKey(area, list, node) || !EnsureKey(area, list, *list.last)) return false;
    if (!SortsBefore(list.mode, node, *list.last)) {
        *after = list.last;
        *position = count + 1;
        return true;
    }
    if (!EnsureKey(area, list, *list.first)) return false;
    if (SortsBefore(list.mode, node, *list.first)) {
        *after = nullptr;
        *position = 1;
        return true;
    }
    // The node does not sort before `low` and sorts before `high`: halve
    // the range between them. Walking forward from `low` each time costs
    // about one pass over the range in all.
    int32_t low = 1, high = count;
    Node* lowNode = list.first;
    // Take keys 1, 3, 5, 7 ascending and a new 3. Middle 2 (key 3) does not follow it, so low = 2;
    // middle 3 (key 5) does, so high = 3. The node goes after position 2, at position 3, behind
    // the equal key.
    while (high - low > 1) {
        const int32_t middle = low + (high - low) / 2;
        Node* probe = lowNode;
        // The walk starts from lowNode, which stands at position low.
        for (int32_t i = low; i < middle && probe->next != nullptr; ++i) probe = probe->next;
        if (!EnsureKey(area, list, *probe)) return false;
        if (SortsBefore(list.mode, node, *probe)) {
            high = middle;
        } else {
            low = middle;
            lowNode = probe;
        }
    }
    *after = lowNode;
    *position = low + 1;
    return true;
}

void StableSortNodes(List& list, int mode) {
    // Bottom-up merge sort over the next links, then the prev links and the
    // last node are set again. A merge only ever takes the head of one of
    // two runs, so even keys that do not order consistently (numbers
    // against texts) cannot make it leave the list.
    Node* head = list.first;
    std::size_t count = 0;
    for (Node* n = head; n != nullptr; n = n->next) ++count;
    // Widths run 1, 2, 4 and so on. Five records take three passes, the last merging runs of 4 and
    // 1.
    for (std::size_t width = 1; width < count; width *= 2) {
        Node* merged = nullptr;
        Node** tail = &merged;
        Node* rest = head;
        while (rest != nullptr) {
            Node* left = rest;
            Node* right = left;
            // right ends at the second run's head and after at the next pair's head; near the end
            // the second run can be short or empty.
            for (std::size_t i = 0; i < width && right != nullptr; ++i) right = right->next;
            Node* after = right;
            for (std::size_t i = 0; i < width && after != nullptr; ++i) after = after->next;
            std::size_t leftCount = 0, rightCount = 0;
            // Runs are merged by count, not by end pointer, because the left run's last link still
            // points into the right run.
            for (Node* n = left; n != right && leftCount < width; n = n->next) ++leftCount;
            for (Node* n = right; n != after && rightCount < width; n = n->next) ++rightCount;
            while (leftCount > 0 || rightCount > 0) {
                Node* take;
                // The right run's head goes first only when it sorts
                // strictly before the left one's: equal keys keep their order.
                if (rightCount > 0 && (leftCount == 0 || SortsBefore(mode, *right, *left))) {
                    take = right;
                    right = right->next;
                    --rightCount;
                } else {
                    take = left;
                    left = left->next;
                    --leftCount;
                }
                *tail = take;
                tail = &take->next;
            }
            rest = after;
        }
        *tail = nullptr;
        head = merged;
    }
    // Only next links were rewritten, so prev and last are rebuilt in one walk.
    Node* prev = nullptr;
    for (Node* n = head; n != nullptr; n = n->next) {
        n->prev = prev;
        prev = n;
    }
    list.first = head;
    list.last = prev;
    // Positions have changed, so the anchor is dropped.
    list.anchor = nullptr;
    list.anchorPosition = 0;
}

void ReportNoKeyMaker(const WorkArea& area) {
    ReportError(1100, area.alias + " is a \"Sorted\" virtual file with no keymaker function. [Append/InsertRec/PushRec]");
}

bool PushBuffer(WorkArea& area, List& list) {
    // A negative count is treated as 0.
    const int32_t count = area.recordCount > 0 ? area.recordCount : 0;
    // The node is made before the mode is looked at and stays owned until it is linked, so every
    // failure below frees it and leaves the list unchanged.
    std::unique_ptr<Node> owned = MakeNode(area);
    Node* node = owned.get();
    Node* after = list.last;
    int32_t position = count + 1;
    // An empty list takes the record at position 1 in every mode, without consulting a key maker.
    if (count == 0) {
        after = nullptr;
        position = 1;
    } else {
        switch (list.mode) {
            case kVFileLifo:
                after = nullptr;
                position = 1;
                break;
            case kVFileInsertion: {
                // Before the current record; at the front from the first
                // one, at the end from the position past the last.
                const int32_t current = area.recordNumber;
                if (current <= 1) {
                    after = nullptr;
                    position = 1;
                } else if (current <= count) {
                    after = NodeAt(area, list, current)->prev;
                    position = current;
                }
                break;
            }
            case kVFileAscending:
            case kVFileDescending: {
                if (list.keyMaker == nullptr) {
                    ReportNoKeyMaker(area);
                    return false;
                }
                // FindSortedPlace fills the buffer with other records' bytes, so the new record's
                // bytes are put back when this case ends, whether it succeeded or not.
                ScopeExit restore([&area, node] { LoadBuffer(area, *node); });
                if (!FindSortedPlace(area, list, *node, count, &after, &position)) return false;
                break;
            }
            default:   // FIFO
                break;
        }
    }
    LinkAfter(list, after, owned.release());
    list.anchor = node;
    list.anchorPosition = position;
    // The new record becomes current; BOF is left as it was.
    area.recordCount = count + 1;
    area.recordNumber = position;
    area.eof = false;
    return true;
}

void RemoveAt(WorkArea& area, List& list, Node* node, int32_t p) {
    // The neighbours are read first because Unlink clears the node's links.
    Node* next = node->next;
    Node* prev = node->prev;
    Unlink(list, node);
    delete node;
    // With three records and the third removed, the count becomes 2 and position 2, the previous
    // node, is current.
    area.recordCount = area.recordCount > 1 ? area.recordCount - 1 : 0;
    if (area.recordCount == 0) {
        list.anchor = nullptr;
        list.anchorPosition = 0;
        area.recordNumber = 0;
        area.bof = area.eof = true;
    } else if (next != nullptr) {
        list.anchor = next;
        list.anchorPosition = p;
        area.recordNumber = p;
    } else {
        list.anchor = prev;
        list.anchorPosition = p - 1;
        area.recordNumber = p - 1;
    }
}

void LinkAfter(List& list, Node* after, Node* node) {
    node->prev = after;
    // after must be in the list; with nullptr the node takes the front and the old first node
    // follows it.
    node->next = after != nullptr ? after->next : list.first;
    if (node->next != nullptr)
        node->next->prev = node;
    else
        list.last = node;
    if (after != nullptr)
        after->next = node;
    else
        list.first = node;
}

void Unlink(List& list, Node* node) {
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else
        list.first = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    else
        list.last = node->prev;
    // The node's links are cleared so it can be linked again, as PutAt and SortVFile do.
    node->prev = node->next = nullptr;
    if (list.anchor == node) {
        list.anchor = nullptr;
        list.anchorPosition = 0;
    }
}

WorkArea* CheckVirtual(const std::string& command) {
    // A null from CheckTable is passed on without a further report here.
    WorkArea* area = CheckTable(command);
    if (area == nullptr) return nullptr;
    if (!area->virtualFile) {
        ReportError(1100, area->alias + " is not a virtual file." + " [" + command + "]");
        return nullptr;
    }
    return area;
}

}  // namespace xb::vfile
