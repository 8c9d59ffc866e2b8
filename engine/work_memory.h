// Working memory of a large one-off job (an index build's sort, a scan's
// blocks), taken straight from the system.
//
// Every fresh 4 KB page costs a fault when it is first written, and on
// some systems (virtual machines above all) those faults cost more than
// the work done in the memory. Blocks of 1 MB and more are therefore
// mapped on whole large pages of 2 MB, and the system is asked to back
// them with large pages where it can: a handful of faults instead of
// hundreds. The memory goes back to the system when the object goes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xb {

class WorkMemory {
public:
    WorkMemory() = default;
    // At least `bytes` bytes, not cleared; throws std::bad_alloc when the
    // system has none.
    explicit WorkMemory(std::size_t bytes);
    ~WorkMemory();
    WorkMemory(WorkMemory&& other) noexcept;
    WorkMemory& operator=(WorkMemory&& other) noexcept;
    WorkMemory(const WorkMemory&) = delete;
    WorkMemory& operator=(const WorkMemory&) = delete;

    uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; }

private:
    void Release();
    void* mapping_ = nullptr;
    std::size_t mapped_ = 0;
    uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Asks the system to back the whole 2 MB pages inside [data, data + bytes)
// with large pages when they are first written: for a large block taken
// from the heap (a long list reserved before it is filled) that is to be
// written through. Nothing happens to a block too small to hold one, or
// where the system cannot.
void AdviseLargePages(const void* data, std::size_t bytes);

// While one of these lives, large work memory given back is kept for the
// next job instead of going back to the system, so that a run of jobs (the
// index builds of a table's opening) fills fresh pages only once. When the
// last one goes, the memory kept goes back.
class WorkMemoryReuse {
public:
    WorkMemoryReuse();
    ~WorkMemoryReuse();
    WorkMemoryReuse(const WorkMemoryReuse&) = delete;
    WorkMemoryReuse& operator=(const WorkMemoryReuse&) = delete;
};

}  // namespace xb
