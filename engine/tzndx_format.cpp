// NDX file format: header, anchor and node I/O.
//
// The file is a sequence of 512-byte blocks; block n starts at n * 512.
// Block 0 is the header, blocks 1.. are nodes. Integers are little-endian.
//
// Header (block 0); the first 24 bytes are the anchor, reread and rewritten
// on their own, the rest is written once when the index is built:
//   off size  meaning
//     0   4   root node block
//     4   4   next free node block (also the number of blocks in use)
//     8   1   0
//     9   1   key type letter "C", "N" or "D" (0 in files of other engines;
//             an opened index takes the type from its compiled expression)
//    10   2   0
//    12   2   key length, 1..100 (8 for numeric and date keys)
//    14   2   keys per node = 504 / entry length
//    16   2   numeric flag: 0 character keys, 1 numeric and date keys
//    18   2   entry length = key length rounded up to 4, plus 8
//    20   3   0
//    23   1   unique flag
//    24 464   key expression, NUL-terminated (at most 100 characters read)
//   488   4   complement of the record count at build time
//   492   4   record count at build time
//   496  13   table file name without folder, at most 12 characters + NUL
//   509   3   0
//
// Node (block >= 1):
//     0   2   number of keys k
//     2   2   0 on disk (the in-memory changed mark)
//     4   k * entry length   the entries
//     4 + k * entry length   4   in a branch: the rightmost child
// Entry (entry length bytes):
//     0   4   child block (0 in a leaf)
//     4   4   record number (0 in a branch)
//     8   key length   key bytes, then zero padding to the entry length
//
// A node is a leaf when the child of its first entry (bytes 4..7) is 0; a
// branch with k keys has k + 1 children. A branch key is the largest key of
// its subtree. Every leaf stands at the same depth.
//
// Nothing read from a file is trusted: a count above the node's capacity, a
// child outside the file, a cycle or leaves at different depths is error 222
// naming the file.
#include <cstring>

#include "engine_state.h"
#include "tzcommon.h"
#include "tzndx.h"

namespace xb {

namespace {

uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void Put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

uint32_t NdxNode::Get32(int offset) const {
    if (offset < 0 || offset + 4 > kNdxBlockSize) return 0;
    return xb::Get32(bytes.data() + offset);
}

void NdxNode::Put32(int offset, uint32_t value) {
    if (offset < 0 || offset + 4 > kNdxBlockSize) return;
    xb::Put32(bytes.data() + offset, value);
}

uint16_t NdxEntryLength(int keyLength) { return static_cast<uint16_t>(((keyLength + 3) / 4) * 4 + 8); }
uint16_t NdxKeysPerNode(int entryLength) {
    return entryLength > 0 ? static_cast<uint16_t>(504 / entryLength) : 0;
}

void NdxAnchor::EncodeTo(uint8_t* out) const {
    std::memset(out, 0, 24);
    xb::Put32(out, root);
    xb::Put32(out + 4, nextFree);
    out[9] = static_cast<uint8_t>(keyType);
    Put16(out + 12, keyLength);
    Put16(out + 14, keysPerNode);
    Put16(out + 16, numericFlag);
    Put16(out + 18, entryLength);
    out[23] = unique;
}

NdxAnchor NdxAnchor::DecodeFrom(const uint8_t* in) {
    NdxAnchor a;
    a.root = xb::Get32(in);
    a.nextFree = xb::Get32(in + 4);
    a.keyType = static_cast<char>(in[9]);
    a.keyLength = Get16(in + 12);
    a.keysPerNode = Get16(in + 14);
    a.numericFlag = Get16(in + 16);
    a.entryLength = Get16(in + 18);
    a.unique = in[23];
    return a;
}

NdxAnchor NdxAnchor::ForKey(char keyType, int keyLength, bool unique) {
    NdxAnchor a;
    a.keyType = keyType;
    a.keyLength = static_cast<uint16_t>(keyType == 'C' ? keyLength : 8);
    a.entryLength = NdxEntryLength(a.keyLength);
    a.keysPerNode = NdxKeysPerNode(a.entryLength);
    a.numericFlag = keyType == 'C' ? 0 : 1;
    a.unique = unique ? 1 : 0;
    return a;
}

void NdxHeader::EncodeTo(uint8_t* out) const {
    std::memset(out, 0, kNdxBlockSize);
    anchor.EncodeTo(out);
    size_t n = std::min<size_t>(expression.size(), 463);
    std::memcpy(out + 24, expression.data(), n);
    uint32_t count = static_cast<uint32_t>(recordCount < 0 ? 0 : recordCount);
    xb::Put32(out + 488, ~count);
    xb::Put32(out + 492, count);
    size_t t = std::min<size_t>(tableName.size(), 12);
    std::memcpy(out + 496, tableName.data(), t);
}

NdxHeader NdxHeader::DecodeFrom(const uint8_t* in) {
    NdxHeader h;
    h.anchor = NdxAnchor::DecodeFrom(in);
    const char* text = reinterpret_cast<const char*>(in + 24);
    h.expression.assign(text, strnlen(text, kMaxKeyLength));
    uint32_t complement = xb::Get32(in + 488);
    uint32_t count = xb::Get32(in + 492);
    if (complement == ~count && count <= 0x7FFFFFFFu) {
        h.recordCount = static_cast<int32_t>(count);
        const char* name = reinterpret_cast<const char*>(in + 496);
        h.tableName.assign(name, strnlen(name, 12));
    }
    return h;
}

std::string NormaliseKeyExpression(const std::string& text) {
    std::string out;
    char quote = 0;
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (quote) {
            if (ch == quote) {
                out += '"';
                quote = 0;
            } else {
                out += ch;
            }
            continue;
        }
        if (ch == '"' || ch == '\'') {
            quote = ch;
            out += '"';
        } else if (ch == ' ' || ch == '\t') {
            // dropped outside literals
        } else if (c >= 'a' && c <= 'z') {
            out += static_cast<char>(c - 'a' + 'A');
        } else {
            out += ch;
        }
    }
    return out;
}

// ---- NdxTree: file and anchor ----------------------------------------------

bool NdxTree::Corrupt(const std::string& what) {
    ReportError(222, "Index file corrupted: " + name + " (" + what + ") [GetNode]");
    return false;
}

bool NdxTree::Open(const std::string& fileName, int mode) {
    if (name.empty()) name = fileName;
    int rc = file.Open(fileName, mode);
    if (rc != 0) {
        ReportError(rc, "Unable to open index: " + name);
        return false;
    }
    int64_t size = file.Size();
    uint8_t head[24 + 101];
    if (size < 2 * kNdxBlockSize || file.ReadAt(0, head, sizeof head) != static_cast<long>(sizeof head)) {
        file.Close();
        ReportError(222, "Unable to open index: " + name);
        return false;
    }
    anchor = NdxAnchor::DecodeFrom(head);
    const NdxAnchor& a = anchor;
    // The anchor decides every size and offset used later: check it whole.
    bool sane = a.keyLength >= 1 && a.keyLength <= kMaxKeyLength &&
                a.entryLength == NdxEntryLength(a.keyLength) && a.keysPerNode >= 1 &&
                a.keysPerNode <= NdxKeysPerNode(a.entryLength) && a.numericFlag <= 1 &&
                (a.numericFlag == 0 || a.keyLength == 8);
    if (!sane) {
        file.Close();
        ReportError(222, "Unable to open index: " + name);
        return false;
    }
    // The next free node follows the file size: another engine may have
    // left the anchor behind the file.
    int64_t blocks = size / kNdxBlockSize;
    if (blocks > 0x7FFFFFFF) blocks = 0x7FFFFFFF;
    if (static_cast<int64_t>(anchor.nextFree) != blocks) {
        anchor.nextFree = static_cast<uint32_t>(blocks);
        if (mode != kReadOnlyDenyAll && mode != kReadOnlyDenyNone) {
            if (!WriteAnchor()) {
                file.Close();
                return false;
            }
        }
    }
    if (anchor.root < 1 || anchor.root >= anchor.nextFree) {
        file.Close();
        ReportError(222, "Unable to open index: " + name);
        return false;
    }
    lastFileSize_ = size;
    depth_ = 0;
    path.clear();
    pos.clear();
    bof = eof = true;
    return true;
}

bool NdxTree::ReadAnchor() {
    uint8_t head[24];
    if (file.ReadAt(0, head, sizeof head) != static_cast<long>(sizeof head)) {
        ReportError(kDiskReadError, "Error reading index file:  " + name + " [ReadAnchorNodes]");
        return false;
    }
    NdxAnchor a = NdxAnchor::DecodeFrom(head);
    if (a.keyLength != anchor.keyLength || a.entryLength != anchor.entryLength ||
        a.keysPerNode != anchor.keysPerNode || a.numericFlag != anchor.numericFlag || a.root < 1 ||
        a.root >= a.nextFree) {
        return Corrupt("anchor");
    }
    char type = anchor.keyType;
    anchor = a;
    anchor.keyType = type;
    depth_ = 0;
    DropCache();
    return true;
}

bool NdxTree::WriteAnchor() {
    uint8_t head[24];
    anchor.EncodeTo(head);
    // The key type letter on disk stays what the file had; we only own
    // the numbers that move.
    uint8_t old[24];
    if (file.ReadAt(0, old, sizeof old) == static_cast<long>(sizeof old)) head[9] = old[9];
    int rc = file.WriteAt(0, head, sizeof head);
    if (rc == 0 && Engine().writeThrough) rc = file.WriteBack();
    if (rc != 0) {
        ReportError(rc, "Error writing index file:  " + name + " [WriteAnchorNode]");
        return false;
    }
    anchorChanged = false;
    return true;
}

void NdxTree::Close() {
    if (!file.IsOpen()) return;
    if (anchorChanged) WriteAnchor();
    if (file.Close() != 0) ReportError(kDiskWriteError, "Error closing index file:  " + name);
    path.clear();
    pos.clear();
}

int NdxTree::Compare(const uint8_t* a, const uint8_t* b) const {
    if (anchor.numericFlag) {
        double x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        // NaN from a damaged file must still give a consistent answer.
        if (x < y) return -1;
        if (x > y) return 1;
        if (x == y) return 0;
        bool xn = x != x, yn = y != y;
        return xn == yn ? 0 : (xn ? 1 : -1);
    }
    return std::memcmp(a, b, anchor.keyLength);
}

// ---- Nodes ------------------------------------------------------------------

void NdxTree::EnableCache(bool on) {
    cacheOn_ = on;
    DropCache();
}

void NdxTree::DropCache() {
    for (auto& n : cache_) n.block = 0;
    cacheUse_.fill(0);
}

bool NdxTree::ReadNode(uint32_t block, NdxNode& node) {
    if (block == 0) {
        ReportError(254, "Invalid Node Number (0) in DBF Area " + std::to_string(area) + ", Order " +
                             std::to_string(order) + " " + name + " [GetNode]");
        return false;
    }
    if (block >= anchor.nextFree) return Corrupt("node " + std::to_string(block) + " outside the file");
    if (cacheOn_) {
        for (int i = 0; i < kNdxCacheNodes; ++i) {
            if (cache_[i].block == block) {
                cacheUse_[i] = ++cacheClock_;
                node = cache_[i];
                return true;
            }
        }
    }
    long got = file.ReadAt(static_cast<uint64_t>(block) * kNdxBlockSize, node.bytes.data(), kNdxBlockSize);
    if (got != kNdxBlockSize) {
        ReportError(kDiskReadError, "Error reading index file: " + name + " [SeekAndRead]");
        return false;
    }
    node.block = block;
    if (node.Count() > anchor.keysPerNode) {
        return Corrupt("node " + std::to_string(block) + " holds " + std::to_string(node.Count()) + " keys");
    }
    if (cacheOn_) {
        int victim = 0;
        for (int i = 1; i < kNdxCacheNodes; ++i)
            if (cacheUse_[i] < cacheUse_[victim]) victim = i;
        cache_[victim] = node;
        cacheUse_[victim] = ++cacheClock_;
    }
    return true;
}

bool NdxTree::WriteNode(NdxNode& node) {
    node.bytes[2] = node.bytes[3] = 0;   // the changed mark never reaches the disk
    int rc = file.WriteAt(static_cast<uint64_t>(node.block) * kNdxBlockSize, node.bytes.data(), kNdxBlockSize);
    // Writing through, every change reaches the system at once, as the
    // table's records do.
    if (rc == 0 && Engine().writeThrough) rc = file.WriteBack();
    if (rc != 0) {
        ReportError(rc, "Error writing index file: " + name + " [SeekAndWrite]");
        return false;
    }
    if (cacheOn_) {
        for (int i = 0; i < kNdxCacheNodes; ++i)
            if (cache_[i].block == node.block) cache_[i] = node;
    }
    return true;
}

uint32_t NdxTree::AllocateNode() {
    uint32_t block = anchor.nextFree++;
    anchorChanged = true;
    return block;
}

}  // namespace xb
