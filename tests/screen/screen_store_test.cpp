/*
 * Stores page 0 in blocks from the DOS memory pool, spoils the page and checks what recall brings
 * back, along with the allocated flag and the return code, 0 for success and 1 for failure. Some
 * tests shrink the pool to force a failure or to catch a second allocation, so teardown resets the
 * store first and then the pool its blocks came from.
 */
#include "screen/screen_store.h"

#include <gtest/gtest.h>

#include "page_probe.h"
#include "platform/dos_memory.h"
#include "records/settings.h"
#include "reset_all.h"
#include "screen/primitives.h"

namespace {

// A paragraph is 16 bytes, so this is 32000 bytes, an eighth of a 640 by 400 page.
constexpr uint16_t block_paragraphs = 2000;

struct ScreenStoreTest : testing::Test {
    void SetUp() override { reset_all_state(); }
    void TearDown() override {
        reset_screen_store();
        reset_dos_memory();
    }
};

TEST_F(ScreenStoreTest, RecallBringsBackTheStoredPicture) {
    fill_pattern(0);
    auto stored = snapshot();
    ASSERT_EQ(store_screen(), 0);
    EXPECT_EQ(settings.store_allocated, 1);
    fill_box(0, 0, 639, 399, 9);
    frame_buffer.pages[0][picture_bytes + 5] = 1; // the tail is no part of the store
    recall_screen();
    auto changed = changed_since(stored);
    // Bytes past the picture are reported as (offset, -1).
    EXPECT_EQ(changed, (PixelSet{{int(picture_bytes) + 5, -1}}));
    EXPECT_EQ(frame_buffer.access_page, 0);
}

TEST_F(ScreenStoreTest, StoreTakesPageZeroAgainEachTime) {
    fill_pattern(0);
    ASSERT_EQ(store_screen(), 0);
    fill_pattern(0, 77);
    auto second = snapshot();
    // Had the first picture been kept, the recall below would bring back the wrong pattern.
    ASSERT_EQ(store_screen(), 0);
    fill_box(100, 100, 200, 200, 0);
    recall_screen();
    EXPECT_TRUE(changed_since(second).empty());
}

TEST_F(ScreenStoreTest, RecallBeforeAnyStoreChangesNothing) {
    auto before = snapshot();
    recall_screen();
    EXPECT_TRUE(changed_since(before).empty());
}

TEST_F(ScreenStoreTest, ReleaseClearsTheFlag) {
    ASSERT_EQ(store_screen(), 0);
    release_screen_store();
    EXPECT_EQ(settings.store_allocated, 0);
    ASSERT_EQ(store_screen(), 0); // and a later store obtains the blocks afresh
    EXPECT_EQ(settings.store_allocated, 1);
}

TEST_F(ScreenStoreTest, FailedFifthBlockReportsAndGivesTheOthersBack) {
    // Holds four blocks and half of a fifth.
    reset_dos_memory(4 * 32000 + 16000);
    EXPECT_EQ(store_screen(), 1);
    EXPECT_EQ(settings.store_allocated, 0);
    // The four blocks obtained before the failure are back in the pool.
    void* blocks[4];
    for (void*& block : blocks) {
        // These requests fit only if the failed store returned its blocks.
        block = dos_block_request(block_paragraphs);
        EXPECT_NE(block, nullptr);
    }
    for (void* block : blocks)
        if (block) dos_block_release(block);
}

TEST_F(ScreenStoreTest, StoringAgainRequestsNoMoreMemory) {
    reset_dos_memory(8 * 32000 + 16000); // room for the store once, not twice
    ASSERT_EQ(store_screen(), 0);
    EXPECT_EQ(store_screen(), 0);
    EXPECT_EQ(settings.store_allocated, 1);
}

} // namespace
