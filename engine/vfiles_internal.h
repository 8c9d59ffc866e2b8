// The linked list behind a virtual file, shared by the files of the
// virtual-file unit.
//
// Record node:
//   prev, next   neighbours in list order (null at the ends)
//   data         the record bytes: the buffer size given to USE, or L + 2
//                for a variable-length record (16-bit length L first)
//   key          the key maker's text for data, cut to 100 bytes; valid
//                until data or the key maker changes
//
// Positions are 1-based in list order. The area's record count and record
// number are the list's count and current position; the list also keeps a
// walking anchor (a node and its position) from which moves start when it is
// nearer than either end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine_state.h"
#include "vfiles.h"
#include "workarea.h"

namespace xb::vfile {

constexpr std::size_t kMaxKeyLength = 100;

struct Node {
    Node* prev = nullptr;
    Node* next = nullptr;
    std::vector<uint8_t> data;
    bool keyValid = false;
    bool keyIsNumber = false;
    double keyNumber = 0;
    std::string key;
};

struct List : AreaExtension {
    Node* first = nullptr;
    Node* last = nullptr;
    Node* anchor = nullptr;          // last node worked on
    int32_t anchorPosition = 0;      // its position
    int mode = kVFileFifo;
    int storage = 1;                 // 1 heap, 2 EMS, 3 extended/XMS, 5 biggest
    VFileKeyMaker keyMaker = nullptr;
    void* keyData = nullptr;
    int keyArea = 0;                 // made current while the key maker runs

    List() = default;
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    ~List() override { FreeAll(); }
    void FreeAll();
};

// The area's list, created when missing.
List& ListOf(WorkArea& area);

// Node at position p (1 <= p <= area.recordCount, checked by the caller);
// becomes the anchor.
Node* NodeAt(WorkArea& area, List& list, int32_t p);

// Reports 212 for a position outside 1..count; true when it is inside.
bool CheckPosition(const WorkArea& area, int32_t p);

// Buffer <-> node.
std::unique_ptr<Node> MakeNode(const WorkArea& area);
void StoreBuffer(const WorkArea& area, Node& node);
void LoadBuffer(const WorkArea& area, const Node& node);
// The deleted flag of a record's bytes (variable-length: byte 2 when there).
bool DataDeleted(const WorkArea& area, const std::vector<uint8_t>& data);
void SetDataDeleted(const WorkArea& area, std::vector<uint8_t>& data, bool deleted);

// Computes and caches the node's key (the node's bytes are put in the
// buffer for the key maker); false when the key maker reported an error.
bool EnsureKey(WorkArea& area, List& list, Node& node);

// Adds the buffer as a new record by the list's mode; the new record becomes
// current. False (reported) when a sorted list has no key maker or a key
// could not be made; the list is then unchanged. The buffer keeps the
// record either way.
bool PushBuffer(WorkArea& area, List& list);

// Where node (not in the list) goes in a sorted list of `count` nodes: after
// the run of records with a key equal to its own. *after is the node it
// follows (nullptr: the front), *position its position. Makes the keys it
// compares; false when the key maker reported an error. The buffer then
// holds some record's bytes: the caller puts back what it needs.
bool FindSortedPlace(WorkArea& area, List& list, Node& node, int32_t count, Node** after, int32_t* position);

// Puts the nodes in key order (mode 3 ascending, 4 descending), equal keys
// in their present order. Every key must be made.
void StableSortNodes(List& list, int mode);

// Unlinks and frees the node at position p; the following node becomes
// current (the previous one when it was the last). An emptied list stands
// at position 0 with BOF and EOF set. The buffer is not touched.
void RemoveAt(WorkArea& area, List& list, Node* node, int32_t p);

void LinkAfter(List& list, Node* after, Node* node);   // after == nullptr: at the front
void Unlink(List& list, Node* node);

// "<alias> is not a virtual file." checks for the public commands: the
// area, or nullptr after reporting 215 or 1100.
WorkArea* CheckVirtual(const std::string& command);

void ReportNoKeyMaker(const WorkArea& area);

}  // namespace xb::vfile
