/*
 * Paints single pixels by each tool's rule and checks both results: the level on the screen and
 * the brush window's cell, which is passed by reference and may be changed. The rules take tool,
 * strength, pattern, pen and canvas from the global settings, and page 1 serves as a stencil or a
 * source. A test therefore sets the settings, the spare page, the screen and the cell before each
 * call, and the fixture resets them all between tests. The blur's weights are checked apart,
 * against the plain division.
 */
#include <gtest/gtest.h>

#include <utility>

#include "brush/dither.h"
#include "brush/pixel_rules.h"
#include "brush/random15.h"
#include "brush/tip_shape.h"
#include "records/settings.h"
#include "records/tools.h"
#include "reset_all.h"
#include "screen/frame_buffer.h"

namespace {

constexpr int16_t px = 100, py = 80;

class PixelRules : public ::testing::Test {
  protected:
    void SetUp() override { reset_all_state(); }

    // Writes page 1 in memory and leaves the selected access page alone, so that the checks on
    // access_page see only what the rules did.
    static void set_spare(int16_t x, int16_t y, uint8_t level) {
        frame_buffer.pages[1][y * 640 + x] = level;
    }
    static void set_neighbours(int16_t x, int16_t y, uint8_t level) {
        put_pixel(x, int16_t(y - 1), level);
        put_pixel(int16_t(x - 1), y, level);
        put_pixel(int16_t(x + 1), y, level);
        put_pixel(x, int16_t(y + 1), level);
    }
};

// The window cell and the screen pixel have levels of their own here, because a rule may read one
// and write the other; giving them different values shows which one it used.
struct Case {
    uint8_t tool;
    uint8_t strength;
    uint8_t source_mode;
    uint8_t spare; // page 1 under the pixel
    uint8_t cell;
    uint8_t screen;
    int16_t amount;
    uint8_t want_screen;
    uint8_t want_cell;
};

TEST_F(PixelRules, PaintAndRelativeRules) {
    // Painting with a negative amount aims at 255 plus the amount: -200 gives 55, which 180 is
    // taken down to while 40, already darker, stays. A positive amount is itself the target. As a
    // stencil, page 1 weighs a darkening amount by 255 minus its level and a lightening one by the
    // level, so spare 255 stops the first and spare 0 the second.
    const Case cases[] = {
        // paint: toward the target, never past it
        {0, 255, 0, 0, 180, 180, -200, 55, 55},
        {0, 255, 0, 0, 40, 40, -200, 40, 40},
        {3, 255, 0, 0, 50, 50, 100, 100, 100},
        {0, 255, 0, 0, 150, 150, 100, 150, 150},
        {0, 128, 0, 0, 200, 200, -200, 155, 155}, // -200 x 128 / 255 = -100
        {0, 0, 0, 0, 200, 200, -255, 200, 200},
        // the target comes from the window cell; the screen is only written
        {0, 255, 0, 0, 255, 30, -100, 155, 155},
        // page 1 as a stencil
        {0, 255, 1, 255, 200, 200, -200, 200, 200},
        {0, 255, 1, 0, 200, 200, -200, 55, 55},
        {0, 255, 2, 128, 200, 200, -200, 156, 156}, // -200 x 127 / 255 = -99
        {0, 255, 1, 0, 10, 10, 200, 10, 10},
        {0, 255, 1, 255, 10, 10, 200, 200, 200},
        // relative: the window's level plus the amount, the cell kept
        {1, 255, 0, 0, 200, 180, -50, 150, 200},
        {1, 255, 0, 0, 200, 150, -50, 150, 200},
        {1, 255, 0, 0, 200, 140, -50, 140, 200},
        {5, 255, 0, 0, 230, 240, 50, 255, 230},
        {1, 255, 0, 0, 230, 255, 50, 255, 230},
        {1, 255, 0, 0, 20, 100, -50, 0, 20},
        {1, 0, 0, 0, 200, 200, -50, 200, 200},
        // a stencil that stops the amount still lets the window's level through
        {1, 255, 1, 255, 200, 220, -50, 200, 200},
        {1, 255, 1, 0, 200, 220, -50, 150, 200},
    };
    for (const Case& c : cases) {
        settings.tool = c.tool;
        settings.strength = c.strength;
        settings.source_mode = c.source_mode;
        set_spare(px, py, c.spare);
        put_pixel(px, py, c.screen);
        uint8_t cell = c.cell;
        paint_pixel(px, py, cell, c.amount);
        EXPECT_EQ(get_pixel(px, py), c.want_screen)
            << "tool " << int(c.tool) << " amount " << c.amount << " cell " << int(c.cell);
        EXPECT_EQ(cell, c.want_cell) << "tool " << int(c.tool) << " amount " << c.amount;
        EXPECT_EQ(frame_buffer.access_page, 0);
    }
}

TEST_F(PixelRules, RelativeRuleDoesNotBuildUpWithinAPass) {
    settings.tool = tool_relative;
    uint8_t cell = 200;
    put_pixel(px, py, 180);
    paint_pixel(px, py, cell, -50);
    paint_pixel(px, py, cell, -50);
    // Each call starts from the cell, still 200: the second -50 aims at 150 again, and -30 aims at
    // 170, which is lighter than the 150 already there and so changes nothing.
    paint_pixel(px, py, cell, -30);
    EXPECT_EQ(get_pixel(px, py), 150);
    // The next pass starts from the picture as it is now.
    cell = get_pixel(px, py);
    paint_pixel(px, py, cell, -50);
    EXPECT_EQ(get_pixel(px, py), 100);
}

TEST_F(PixelRules, FillRule) {
    struct Fill {
        int8_t pattern;
        int16_t pen_level;
        int8_t pen_tone;
        int16_t amount;
        uint8_t want;
    };
    // Pattern 0 fills above a fixed 40 whatever the sign of the amount. A pen level of -1 leaves
    // the choice to the tone, 0 for tone 1 and 255 for tone -1; a level of 0 or more is used with
    // either tone.
    const Fill cases[] = {
        {0, -1, 1, 40, 128},  {0, -1, 1, 41, 0},     {0, -1, 1, -41, 0},  {0, -1, -1, 41, 255},
        {0, 100, 1, 41, 100}, {0, 100, -1, 41, 100}, {0, 300, 1, 41, 44}, // low byte of 300
    };
    settings.tool = tool_fill;
    for (const Fill& c : cases) {
        settings.pattern = c.pattern;
        settings.pen_level = c.pen_level;
        settings.pen_tone = c.pen_tone;
        put_pixel(px, py, 128);
        uint8_t cell = 128;
        paint_pixel(px, py, cell, c.amount);
        EXPECT_EQ(get_pixel(px, py), c.want) << "level " << c.pen_level << " amount " << c.amount;
        EXPECT_EQ(cell, c.want);
    }
}

TEST_F(PixelRules, FillFromTheSparePage) {
    settings.tool = tool_sized_fill;
    settings.pattern = 0;
    settings.source_mode = 1;
    set_spare(px, py, 77);
    uint8_t cell = 128;
    paint_pixel(px, py, cell, 100);
    EXPECT_EQ(get_pixel(px, py), 77);
    EXPECT_EQ(cell, 77);
    EXPECT_EQ(frame_buffer.access_page, 0);
    // Below the threshold nothing is copied.
    put_pixel(px, py, 128);
    cell = 128;
    // With pattern 0 the threshold of 40 also guards the copy from page 1, so 30 leaves the pixel
    // as it was.
    paint_pixel(px, py, cell, 30);
    EXPECT_EQ(get_pixel(px, py), 128);
}

TEST_F(PixelRules, NegativePatternSkipsTheTestAndTheLevel) {
    settings.tool = tool_fill;
    // A negative pattern writes no pen level even at amount 255. With page 1 as the source it
    // copies at amount 1, which the fixed threshold would have refused.
    settings.pattern = -4;
    uint8_t cell = 128;
    put_pixel(px, py, 128);
    paint_pixel(px, py, cell, 255);
    EXPECT_EQ(get_pixel(px, py), 128);
    settings.source_mode = 1;
    set_spare(px, py, 9);
    paint_pixel(px, py, cell, 1);
    EXPECT_EQ(get_pixel(px, py), 9);
}

TEST_F(PixelRules, RandomThresholdDrawsOncePerPixel) {
    settings.tool = tool_fill;
    settings.pattern = 1;
    seed_random15(1234);
    int16_t draws[200];
    for (int16_t& d : draws) d = random15();
    // The same seed replays the recorded draws, so pixel k must use draw k; one draw more or less
    // in paint_pixel would shift all the pixels after it.
    seed_random15(1234);
    for (int k = 0; k < 200; ++k) {
        int16_t x = int16_t(k % 100), y = int16_t(k / 100);
        uint8_t cell = 128;
        paint_pixel(x, y, cell, 120);
        // Draws of 0 to 32767 scale to thresholds of 0 to 240, and a pixel fills when its
        // threshold is not above the amount. At 120 a draw of 16451 still fills and 16452, which
        // scales to 121, does not.
        bool pass = (int32_t(draws[k]) * 241) / 32768 <= 120;
        EXPECT_EQ(get_pixel(x, y), pass ? 0 : 255) << k;
    }
}

TEST_F(PixelRules, OrderedDitherThresholds) {
    settings.tool = tool_fill;
    struct Dither {
        int8_t pattern;
        int16_t amount;
        int filled;
    };
    // Pattern 4 has thresholds 7, 22, 37 and so on up to 232, and the amount must exceed them: 100
    // passes the seven up to 97, 7 passes none and 233 passes all sixteen. Its inverse, pattern 5,
    // first fills at 24 and then every 15, so 100 fills six. Pattern 2 fills four pixels at a
    // time, the last four at 211.
    const Dither cases[] = {{4, 100, 7},  {5, 100, 6}, {10, 60, 4},   {4, 233, 16}, {4, 7, 0},
                            {5, 249, 16}, {5, 23, 0},  {17, 248, 15}, {2, 211, 16}, {2, 210, 12}};
    for (const Dither& c : cases) {
        reset_frame_buffer();
        settings.pattern = c.pattern;
        load_dither_matrix(c.pattern);
        int filled = 0;
        for (int16_t y = 0; y < 4; ++y) {
            for (int16_t x = 0; x < 4; ++x) {
                uint8_t cell = 255;
                paint_pixel(int16_t(40 + x), int16_t(20 + y), cell, c.amount);
                filled += get_pixel(int16_t(40 + x), int16_t(20 + y)) == 0;
            }
        }
        EXPECT_EQ(filled, c.filled) << "pattern " << int(c.pattern) << " amount " << c.amount;
    }
    // Horizontal lines: only the first row of each band passes at 60.
    reset_frame_buffer();
    // The first row's pixels start to fill at 8, 23, 38 and 53, the next row to fill only at 128,
    // so 60 lies between them; eight rows take in two bands.
    settings.pattern = 10;
    load_dither_matrix(10);
    for (int16_t y = 0; y < 8; ++y) {
        for (int16_t x = 0; x < 8; ++x) {
            uint8_t cell = 255;
            paint_pixel(x, y, cell, 60);
            EXPECT_EQ(get_pixel(x, y), y % 4 == 0 ? 0 : 255) << x << "," << y;
        }
    }
}

TEST_F(PixelRules, BlurRule) {
    settings.tool = tool_blur;
    struct Blur {
        uint8_t cell, neighbours;
        int16_t amount;
        uint8_t want;
    };
    // The result is (mean * a + own * (319 - a)) / 319, with a the amount without its sign and own
    // the level in the cell. Mean 255 over cell 0 at full amount gives 65025 / 319 = 203. In the
    // last case the blurred level equals the cell's 100, so nothing is written and the screen
    // keeps its 77.
    const Blur cases[] = {{0, 255, 255, 203},
                          {0, 255, 64, 51},
                          {0, 255, -255, 203},
                          {255, 0, 255, 51},
                          {100, 100, 255, 77}};
    for (const Blur& c : cases) {
        set_neighbours(px, py, c.neighbours);
        put_pixel(px, py, 77);
        uint8_t cell = c.cell;
        paint_pixel(px, py, cell, c.amount);
        EXPECT_EQ(get_pixel(px, py), c.want) << int(c.cell) << " " << c.amount;
        EXPECT_EQ(cell, c.cell); // the rule leaves the window alone
    }
}

// The whole stamps blur through weights made once per amount instead of a
// division per pixel: for every mean, level and amount the same level.
TEST(BlurWeights, GiveTheBlurredLevelForEveryMeanLevelAndAmount) {
    // More than 16 million combinations are tried, so the values are compared plainly and only a
    // mismatch reaches the test framework, which ends the test there.
    for (uint32_t a = 0; a <= 255; ++a) {
        uint32_t toward = blur_toward(a), keep = blur_keep(a);
        for (uint32_t mean = 0; mean <= 255; ++mean)
            for (uint32_t own = 0; own <= 255; ++own)
                if (blur_by_weights(mean, own, toward, keep) != (mean * a + own * (319 - a)) / 319)
                    FAIL() << "amount " << a << ", mean " << mean << ", level " << own;
    }
}

TEST_F(PixelRules, BlurSeesBlackOffTheScreen) {
    settings.tool = tool_blur;
    // Past the right edge the address wraps to the next row's first pixel, and
    // below the last row lies the hidden tail: neither counts.
    set_neighbours(639, 200, 200);
    // Laid after the neighbours so that 255 is what a wrapped address would find. It must count as
    // black: three neighbours of 200 and one of 0 average 150, where the wrapped pixel would make
    // it 213.
    put_pixel(0, 201, 255);
    uint8_t cell = 200;
    paint_pixel(639, 200, cell, 255);
    EXPECT_EQ(get_pixel(639, 200), (150 * 255 + 200 * 64) / 319);
    set_neighbours(300, 399, 200);
    // The address just below (300, 399), past the last visible row.
    frame_buffer.pages[0][picture_bytes + 300] = 255;
    cell = 200;
    paint_pixel(300, 399, cell, 255);
    EXPECT_EQ(get_pixel(300, 399), (150 * 255 + 200 * 64) / 319);
}

TEST_F(PixelRules, CanvasAndScreenBoundTheRules) {
    settings.canvas_x0 = 10;
    settings.canvas_y0 = 10;
    settings.canvas_x1 = 20;
    settings.canvas_y1 = 20;
    for (uint8_t tool = 0; tool <= 6; ++tool) {
        settings.tool = tool;
        settings.pattern = 0;
        // One pixel outside each side; the canvas edges themselves belong to it, so (10, 20)
        // further down is painted.
        for (auto [x, y] : {std::pair<int16_t, int16_t>{9, 15}, {21, 15}, {15, 9}, {15, 21}}) {
            uint8_t cell = 128;
            put_pixel(x, y, 128);
            paint_pixel(x, y, cell, -255);
            EXPECT_EQ(get_pixel(x, y), 128) << "tool " << int(tool);
            EXPECT_EQ(cell, 128);
        }
        // Blur needs neighbours that differ from the pixel to have any effect; the other tools
        // change it through the amount alone.
        set_neighbours(10, 20, 0);
        uint8_t cell = 255;
        put_pixel(10, 20, 255);
        paint_pixel(10, 20, cell, -255);
        EXPECT_NE(get_pixel(10, 20), 255) << "tool " << int(tool);
    }
    // A canvas reaching past the screen still never writes the hidden tail.
    settings.tool = tool_paint;
    settings.canvas_y1 = 409;
    settings.canvas_x1 = 700;
    uint8_t cell = 255;
    // By address alone, (5, 400) would fall 5 bytes into the hidden tail and (640, 30) on the
    // first pixel of row 31, which are the two places checked.
    paint_pixel(5, 400, cell, -255);
    paint_pixel(640, 30, cell, -255);
    EXPECT_EQ(frame_buffer.pages[0][picture_bytes + 5], 0);
    EXPECT_EQ(get_pixel(0, 31), 255);
}

TEST_F(PixelRules, AmountsPastFullAreHeldAtFull) {
    settings.tool = tool_paint;
    uint8_t cell = 255;
    // Unheld, 255 - 400 would be -145, which a byte would store as 111 and not as black.
    paint_pixel(px, py, cell, -400);
    EXPECT_EQ(get_pixel(px, py), 0);
    cell = 0;
    paint_pixel(px, py, cell, 32767);
    EXPECT_EQ(get_pixel(px, py), 255);
}

TEST_F(PixelRules, SpareReadAlwaysReturnsToPageZero) {
    set_spare(3, 4, 66);
    // Page 0 is selected after the read even if page 1 was selected before it, so a caller working
    // on page 1 has to select it again.
    for (uint8_t page : {0, 1}) {
        select_access_page(page);
        EXPECT_EQ(read_spare_pixel(3, 4), 66);
        EXPECT_EQ(frame_buffer.access_page, 0);
        EXPECT_EQ(frame_buffer.access, frame_buffer.pages[0]);
    }
}

TEST_F(PixelRules, ShapeKernelSoftEdgeNeverPaintsTheOppositeWay) {
    select_tip_shape(1);
    settings.tool = tool_sized_paint;
    settings.brush_size = 1;
    for (int8_t tone : {1, -1}) {
        settings.pen_tone = tone;
        for (uint8_t soft : {0, 1}) {
            settings.soft_edge = soft;
            put_pixel(px, py, 128);
            uint8_t cell = 128;
            // Next to the centre the disc stands at 15, the depth of size 1: the
            // soft edge lets nothing through there, however deep the pen presses.
            shape_pixel(px, py, 2, 2, 1, 0, cell, 60);
            // Without the soft edge the two tones give mirrored levels, 15 and 255 - 15 = 240;
            // with it the pixel keeps its 128 for both.
            uint8_t want = soft ? 128 : tone == 1 ? 15 : 240;
            EXPECT_EQ(get_pixel(px, py), want) << "tone " << int(tone) << " soft " << int(soft);
        }
    }
}

} // namespace
