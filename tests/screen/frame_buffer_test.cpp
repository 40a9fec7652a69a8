#include "screen/frame_buffer.h"

#include <gtest/gtest.h>

#include "reset_all.h"

namespace {

struct FrameBufferTest : testing::Test {
    void SetUp() override { reset_all_state(); }
};

TEST_F(FrameBufferTest, LinearAddressingWrapsIntoNextRowAndDropsPastThePage) {
    put_pixel(640, 10, 7);
    EXPECT_EQ(get_pixel(0, 11), 7);
    put_pixel(641, 399, 9); // hidden tail
    EXPECT_EQ(frame_buffer.pages[0][399 * 640 + 641], 9);
    put_pixel(0, 410, 1); // offset 262400: past the page, dropped
    put_pixel(-1, -1, 1);
    EXPECT_EQ(frame_buffer.pages[1][0], 255);
}

TEST_F(FrameBufferTest, AccessPageSelectsWhichPageIsRead) {
    select_access_page(1);
    put_pixel(3, 4, 17);
    EXPECT_EQ(get_pixel(3, 4), 17);
    select_access_page(0);
    EXPECT_EQ(get_pixel(3, 4), 255);
}

TEST_F(FrameBufferTest, PaletteArgumentsComeBlueRedGreen) {
    set_palette_entry(7, 10, 20, 30);
    EXPECT_EQ(frame_buffer.palette[7][2], 10);
    EXPECT_EQ(frame_buffer.palette[7][0], 20);
    EXPECT_EQ(frame_buffer.palette[7][1], 30);
}

TEST_F(FrameBufferTest, FadeEndsOnTheGrayRamp) {
    fade_in_palette();
    const int cases[][2] = {{0, 0}, {1, 0}, {128, 127}, {254, 253}, {255, 254}};
    for (auto [n, gray] : cases)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(frame_buffer.palette[n][c], gray) << n;
}

} // namespace
