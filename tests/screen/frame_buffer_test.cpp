/*
 * Exercises pixel addressing, page selection and the palette by calling the drawing functions and
 * then looking into the shared frame_buffer. State is reset before each test, which is why an
 * untouched pixel is expected to read 255. The fade is observed from inside through a host hook as
 * well as by its final palette.
 */
#include "screen/frame_buffer.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/host_hooks.h"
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
    // The last step has s = 254, not 255, so entry 128 ends at floor(128 * 254 / 255) = 127 and
    // entry 255 at 254.
    const int cases[][2] = {{0, 0}, {1, 0}, {128, 127}, {254, 253}, {255, 254}};
    for (auto [n, gray] : cases)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(frame_buffer.palette[n][c], gray) << n;
}

// The ramp climbs in 128 steps of 2 up to 254: each step sets entry n to
// floor(n * s / 255), the first step shows all black.
TEST_F(FrameBufferTest, FadeClimbsInStepsOfTwo) {
    // Static so that the hook below can reach it without a capture; cleared because it outlives a
    // repeated run.
    static std::vector<std::array<uint8_t, 4>> steps; // entries 1, 127, 128, 255
    steps.clear();
    host_hooks.fade_step = [] {
        steps.push_back({frame_buffer.palette[1][0], frame_buffer.palette[127][1],
                         frame_buffer.palette[128][2], frame_buffer.palette[255][0]});
    };
    fade_in_palette();
    // Unhooked so that later fades no longer append to steps.
    host_hooks.fade_step = nullptr;
    ASSERT_EQ(steps.size(), 128u);
    EXPECT_EQ(steps[0], (std::array<uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(steps[1], (std::array<uint8_t, 4>{0, 0, 1, 2}));      // s = 2
    EXPECT_EQ(steps[64], (std::array<uint8_t, 4>{0, 63, 64, 128})); // s = 128
    EXPECT_EQ(steps[127], (std::array<uint8_t, 4>{0, 126, 127, 254}));
}

} // namespace
