// Working memory of large jobs: every byte asked for can be written, and
// while a reuse scope lives a block given back serves the next request it
// can hold.
#include <gtest/gtest.h>

#include <cstring>

#include "work_memory.h"

namespace {

TEST(WorkMemory, EveryByteAskedForCanBeWritten) {
    for (std::size_t bytes : {std::size_t{1}, std::size_t{4096}, std::size_t{1} << 20, (std::size_t{3} << 20) + 7}) {
        xb::WorkMemory memory(bytes);
        ASSERT_NE(memory.Data(), nullptr) << bytes;
        ASSERT_GE(memory.Size(), bytes);
        std::memset(memory.Data(), 0x5A, memory.Size());
        EXPECT_EQ(memory.Data()[memory.Size() - 1], 0x5A);
    }
    EXPECT_EQ(xb::WorkMemory(0).Data(), nullptr);
}

TEST(WorkMemory, AReuseScopeHandsOutBlocksGivenBackThatHoldTheRequest) {
    xb::WorkMemoryReuse reuse;
    uint8_t* given = nullptr;
    {
        xb::WorkMemory block(std::size_t{4} << 20);
        given = block.Data();
        std::memset(given, 1, block.Size());
    }
    {
        xb::WorkMemory larger(std::size_t{5} << 20);   // does not fit the block kept
        EXPECT_NE(larger.Data(), given);
        xb::WorkMemory smaller(std::size_t{3} << 20);
        EXPECT_EQ(smaller.Data(), given);
        EXPECT_GE(smaller.Size(), std::size_t{3} << 20);
    }
    {
        // Both came back: the request takes the one that holds it best.
        xb::WorkMemory again(std::size_t{3} << 20);
        EXPECT_EQ(again.Data(), given);
    }
}

}  // namespace
