#include "work_memory.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace xb {

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

}  // namespace

WorkMemory::WorkMemory(std::size_t bytes) {
    const bool large = bytes >= kLargePage / 2;
    // Whole large pages, and room to start on one.
    size_ = large ? (bytes + kLargePage - 1) & ~(kLargePage - 1) : bytes;
    mapped_ = size_ + (large ? kLargePage : 0);
    void* p = mmap(nullptr, mapped_ == 0 ? 1 : mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    mapping_ = p;
    if (mapped_ == 0) mapped_ = 1;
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
    if (mapping_ != nullptr) munmap(mapping_, mapped_);
    mapping_ = nullptr;
    mapped_ = 0;
    data_ = nullptr;
    size_ = 0;
}

}  // namespace xb
