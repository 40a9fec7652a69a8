/*
 * Checks the accounting of one fixed pool that serves both byte-sized program requests and blocks
 * counted in 16-byte paragraphs. Each test resets the pool, draws on it from one or both sides and
 * compares the total in use.
 */
#include <gtest/gtest.h>

#include "platform/dos_memory.h"
#include "reset_all.h"

namespace {

TEST(DosMemory, HeapAndBlocksShareOnePoolCountedExactly) {
    reset_all_state();
    reset_dos_memory(1000);
    void* a = program_memory_request(999);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(dos_memory_in_use(), 999u);
    // One byte is left of 1000: two do not fit, and the refusal must take nothing, since the
    // request for one still succeeds.
    EXPECT_EQ(program_memory_request(2), nullptr);
    EXPECT_NE(program_memory_request(1), nullptr);
    EXPECT_EQ(program_memory_request(1), nullptr);
    EXPECT_EQ(dos_block_request(1), nullptr);
    EXPECT_EQ(dos_memory_in_use(), 1000u);
}

TEST(DosMemory, BlocksCostWholeParagraphsAndComeBack) {
    reset_all_state();
    // Eight blocks of 2000 paragraphs take 32000 bytes each, 256000 together, which leaves 15
    // bytes over.
    reset_dos_memory(32000 * 8 + 15);
    void* blocks[8];
    for (void*& b : blocks) {
        b = dos_block_request(2000);
        ASSERT_NE(b, nullptr);
    }
    EXPECT_EQ(dos_memory_in_use(), 256000u);
    EXPECT_EQ(dos_block_request(1), nullptr); // 16 bytes do not fit in 15
    EXPECT_NE(program_memory_request(15), nullptr);
    dos_block_release(blocks[3]);
    EXPECT_EQ(dos_memory_in_use(), 256000u - 32000 + 15);
    dos_block_release(blocks[3]); // a second release changes nothing
    EXPECT_EQ(dos_memory_in_use(), 256000u - 32000 + 15);
    EXPECT_NE(dos_block_request(2000), nullptr);
}

TEST(DosMemory, TheWholeStartUpFitsTheDefaultPool) {
    reset_all_state();
    EXPECT_NE(program_memory_request(16400), nullptr);
    EXPECT_NE(program_memory_request(162), nullptr);
    EXPECT_NE(program_memory_request(48), nullptr);
    EXPECT_NE(program_memory_request(4380), nullptr);
    EXPECT_NE(program_memory_request(6400), nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_NE(dos_block_request(2000), nullptr);
    // The heap requests add up to 27390 bytes and the eight blocks to 256000.
    EXPECT_EQ(dos_memory_in_use(), 283390u);
    uint8_t* cleared = static_cast<uint8_t*>(program_memory_request(100));
    ASSERT_NE(cleared, nullptr);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(cleared[i], 0);
}

} // namespace
