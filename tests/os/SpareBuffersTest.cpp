// Blocks kept between pictures: a block serves the next request of about its size, what is kept
// stays within a picture and its reduced copies, and a request that nothing kept can serve frees
// the kept blocks too small for it before it takes fresh memory.
#include "fmx/os/LargeBuffer.h"
#include "fmx/os/SpareBuffers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr std::size_t MiB = 1u << 20;

} // namespace

TEST(SpareBuffersTest, AGivenBlockServesTheNextRequestOfAboutItsSize)
{
    TSpareBuffers spares;
    const TSpareBuffers::TBlock first = spares.Take(20 * MiB);
    ASSERT_NE(first.data, nullptr);
    EXPECT_GE(first.capacity, 20 * MiB);
    EXPECT_EQ(first.capacity % HugePageSize, 0u);
    std::memset(first.data, 0x5A, first.capacity);
    spares.Give(first);
    EXPECT_EQ(spares.KeptBlocks(), 1u);

    // Less than half of it: not worth the block, which stays for a picture of its size.
    const TSpareBuffers::TBlock small = spares.Take(8 * MiB);
    EXPECT_NE(small.data, first.data);
    EXPECT_EQ(spares.KeptBlocks(), 1u);
    spares.Give(small);

    // A picture a little smaller takes it, whole.
    const TSpareBuffers::TBlock again = spares.Take(18 * MiB);
    EXPECT_EQ(again.data, first.data);
    EXPECT_EQ(again.capacity, first.capacity);
    EXPECT_EQ(static_cast<unsigned char>(again.data[0]), 0x5A) << "the pages came back as they were";
    spares.Give(again);
}

TEST(SpareBuffersTest, APreparedBlockServesTheFirstPictureOfAnySize)
{
    TSpareBuffers spares;
    spares.Prepare(64 * MiB);
    spares.WaitPrepared();
    ASSERT_EQ(spares.KeptBytes(), 64 * MiB);
    // Prepared only while no kept block holds half of the size.
    spares.Prepare(64 * MiB);
    spares.WaitPrepared();
    EXPECT_EQ(spares.KeptBlocks(), 1u);
    // Far smaller than the block: served all the same, and the rest goes back to the system.
    const TSpareBuffers::TBlock b = spares.Take(5 * MiB);
    ASSERT_NE(b.data, nullptr);
    EXPECT_EQ(b.capacity, 6 * MiB);
    EXPECT_EQ(spares.KeptBytes(), 0u);
    b.data[b.capacity - 1] = 1;
    spares.Give(b);
    // After a small picture a block for a larger one is made ready again.
    spares.Prepare(64 * MiB);
    spares.WaitPrepared();
    EXPECT_EQ(spares.KeptBytes(), 70 * MiB);
}

TEST(SpareBuffersTest, WhatIsKeptStaysWithinAPictureAndItsReducedCopies)
{
    const struct {
        const char* name;
        std::vector<std::size_t> given;   // MiB, in order
        std::size_t keptMiB;
    } cases[] = {
        {"one picture", {96}, 96},
        {"a picture and its halves", {96, 24, 6}, 126},
        {"two pictures: the larger stays", {96, 100}, 100},
        {"too many copies: the smallest go", {96, 24, 24}, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TSpareBuffers spares;
        std::vector<TSpareBuffers::TBlock> blocks;
        for (std::size_t m : c.given) blocks.push_back(spares.Take(m * MiB));
        for (const auto& b : blocks) ASSERT_NE(b.data, nullptr);
        for (const auto& b : blocks) spares.Give(b);
        EXPECT_EQ(spares.KeptBytes(), c.keptMiB * MiB);
    }
}

TEST(SpareBuffersTest, ARequestNothingKeptServesFreesTheSmallerBlocksFirst)
{
    TSpareBuffers spares;
    const TSpareBuffers::TBlock a = spares.Take(24 * MiB), b = spares.Take(6 * MiB);
    spares.Give(a);
    spares.Give(b);
    ASSERT_EQ(spares.KeptBytes(), 30 * MiB);
    // A bigger picture: kept blocks would only add to the two pictures it may take.
    const TSpareBuffers::TBlock big = spares.Take(96 * MiB);
    ASSERT_NE(big.data, nullptr);
    EXPECT_EQ(spares.KeptBytes(), 0u);
    spares.Give(big);
    spares.Clear();
    EXPECT_EQ(spares.KeptBlocks(), 0u);
}
