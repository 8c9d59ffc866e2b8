/*
 * Hands out working blocks taken straight from anonymous private mappings and takes them back. A
 * request of 1 MB or more is rounded up to whole 2 MB pages and mapped with one spare page, so the
 * block can start on a 2 MB boundary and be advised for large pages. While reusers is above zero,
 * Release parks such blocks in the kept slots instead of unmapping them, and the constructor takes
 * the smallest parked one that fits before mapping anew. DropKept unmaps every parked block when
 * the last WorkMemoryReuse goes.
 */
#include "work_memory.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace xb {

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

// Large mappings kept while a WorkMemoryReuse lives.
struct Kept {
    void* mapping = nullptr;
    std::size_t mapped = 0;
    uint8_t* data = nullptr;
    std::size_t size = 0;
};
constexpr std::size_t kKeptMappings = 4;
Kept kept[kKeptMappings];
int reusers = 0;

void DropKept() {
    for (Kept& k : kept) {
        if (k.mapping != nullptr) munmap(k.mapping, k.mapped);
        k = Kept{};
    }
}

}  // namespace

void AdviseLargePages(const void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    // The start is rounded up and the end down to 2 MB, so only whole pages inside the block are
    // advised: data at 4 KB with 5 MB advises just the page from 2 MB to 4 MB.
    const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + kLargePage - 1) & ~(uintptr_t{kLargePage} - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(uintptr_t{kLargePage} - 1);
    if (data != nullptr && to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

WorkMemoryReuse::WorkMemoryReuse() { ++reusers; }

WorkMemoryReuse::~WorkMemoryReuse() {
    if (--reusers == 0) DropKept();
}

WorkMemory::WorkMemory(std::size_t bytes) {
    if (bytes == 0) return;
    const bool large = bytes >= kLargePage / 2;
    // Whole large pages, and room to start on one.
    size_ = large ? (bytes + kLargePage - 1) & ~(kLargePage - 1) : bytes;
    if (large) {
        // The smallest kept mapping that holds it.
        Kept* best = nullptr;
        for (Kept& k : kept)
            if (k.mapping != nullptr && k.size >= size_ && (best == nullptr || k.size < best->size)) best = &k;
        if (best != nullptr) {
            mapping_ = best->mapping;
            mapped_ = best->mapped;
            data_ = best->data;
            // size_ takes the kept block's size, which can exceed the rounded request.
            size_ = best->size;
            *best = Kept{};
            return;
        }
    }
    // Example: 3 MB gives size_ 4 MB and mapped_ 6 MB; the start rounded up lies less than 2 MB
    // past the mapping's, so the 4 MB still fit inside it.
    mapped_ = size_ + (large ? kLargePage : 0);
    void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    mapping_ = p;
    uintptr_t at = reinterpret_cast<uintptr_t>(p);
    if (large) {
        at = (at + kLargePage - 1) & ~(uintptr_t{kLargePage} - 1);
#ifdef MADV_HUGEPAGE
        madvise(reinterpret_cast<void*>(at), size_, MADV_HUGEPAGE);
#endif
    }
    data_ = reinterpret_cast<uint8_t*>(at);
}

WorkMemory::~WorkMemory() { Release(); }

WorkMemory::WorkMemory(WorkMemory&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mapped_(std::exchange(other.mapped_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

WorkMemory& WorkMemory::operator=(WorkMemory&& other) noexcept {
    if (this != &other) {
        Release();
        mapping_ = std::exchange(other.mapping_, nullptr);
        mapped_ = std::exchange(other.mapped_, 0);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void WorkMemory::Release() {
    if (mapping_ != nullptr && reusers > 0 && size_ >= kLargePage) {
        // Kept in a free place, else in place of the smallest kept one if
        // that is smaller; what it takes the place of goes.
        Kept* place = nullptr;
        // The choice stops moving once it reaches a free slot; while all slots are full it settles
        // on the smallest.
        for (Kept& k : kept)
            if (place == nullptr || (place->mapping != nullptr && (k.mapping == nullptr || k.size < place->size)))
                place = &k;
        // When it takes the slot, mine ends up holding the evicted block or nothing, and the
        // munmap below unmaps that instead; when every kept block is at least as large, this block
        // itself is unmapped.
        if (place->mapping == nullptr || place->size < size_) {
            Kept mine{mapping_, mapped_, data_, size_};
            std::swap(*place, mine);
            mapping_ = mine.mapping;
            mapped_ = mine.mapped;
        }
    }
    if (mapping_ != nullptr) munmap(mapping_, mapped_);
    mapping_ = nullptr;
    mapped_ = 0;
    data_ = nullptr;
    size_ = 0;
}

}  // namespace xb
