#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "brush/dither.h"
#include "brush/masks.h"
#include "brush/random15.h"
#include "brush/stamp.h"
#include "brush/tip_shape.h"
#include "brush/window.h"
#include "records/settings.h"
#include "records/tools.h"
#include "reset_all.h"
#include "screen/frame_buffer.h"

namespace {

constexpr int16_t disc = 1, square = 0;

class Stamp : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_all_state();
        use_tip(disc, 1, 0);
        rebuild_window(settings.panel_x, settings.panel_y);
    }

    static void use_tip(int16_t shape, uint8_t size, uint8_t soft) {
        settings.tip_shape = uint8_t(shape);
        settings.brush_size = size;
        settings.soft_edge = soft;
        select_tip_shape(shape);
        build_brush_masks();
    }

    static void fill_picture(uint8_t level) {
        for (int16_t y = 0; y < screen_h; ++y)
            for (int16_t x = 0; x < screen_w; ++x) put_pixel(x, y, level);
    }

    // The 7 x 7 levels around (x, y), row by row.
    static std::vector<int> around(int16_t x, int16_t y) {
        std::vector<int> out;
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                out.push_back(get_pixel(int16_t(x + dx), int16_t(y + dy)));
        return out;
    }

    static int changed_pixels(uint8_t paper) {
        int n = 0;
        for (int16_t y = 0; y < screen_h; ++y)
            for (int16_t x = 0; x < screen_w; ++x) n += get_pixel(x, y) != paper;
        return n;
    }
};

TEST_F(Stamp, DiscAtAPixelCentreLowersOnlyThatPixel) {
    stamp(100, 2, 100, 2, -200);
    EXPECT_EQ(get_pixel(100, 100), 55);
    EXPECT_EQ(changed_pixels(255), 1);
    EXPECT_EQ(window_cell(0, 0), 55);
}

TEST_F(Stamp, ZeroAmountPaintsNothingUnlessALevelIsChosen) {
    for (uint8_t tool = 0; tool <= 6; ++tool) {
        settings.tool = tool;
        stamp(100, 2, 100, 2, 0);
        EXPECT_EQ(changed_pixels(255), 0) << "tool " << int(tool);
    }
    settings.pen_level = 100;
    for (uint8_t tool : {2, 6}) {
        settings.tool = tool;
        stamp(100, 2, 100, 2, 0);
        EXPECT_EQ(changed_pixels(255), 0) << "tool " << int(tool);
    }
    settings.tool = tool_paint;
    stamp(100, 2, 100, 2, 0);
    EXPECT_EQ(get_pixel(100, 100), 155); // the dark pen paints toward 255 - level
}

TEST_F(Stamp, ChosenLevelWithTheLightPen) {
    fill_picture(0);
    rebuild_window(100, 100);
    settings.pen_level = 100;
    settings.pen_tone = -1;
    stamp(100, 2, 100, 2, 0);
    EXPECT_EQ(get_pixel(100, 100), 100);
}

TEST_F(Stamp, AmountsPastFullPaintAsFull) {
    stamp(100, 2, 100, 2, -300);
    EXPECT_EQ(get_pixel(100, 100), 0);
    stamp(200, 2, 100, 2, -32768);
    EXPECT_EQ(get_pixel(200, 100), 0);
}

// The shape-kernel paint tool on a level-200 picture, disc at size 7, dark pen,
// worked out apart from the engine.
struct KernelCase {
    int16_t pressure;
    int16_t fx, fy;
    uint8_t soft;
    std::vector<int> levels;
};

const KernelCase kernel_cases[] = {
    {60, 2, 2, 0, {200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200,
                   200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 31,  200,
                   200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200,
                   200, 200, 200, 200, 200, 200, 200, 200, 200, 200}},
    {128, 2, 2, 0, {200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200,
                    200, 200, 200, 111, 15,  111, 200, 200, 200, 200, 15,  15,  15,
                    200, 200, 200, 200, 111, 15,  111, 200, 200, 200, 200, 200, 200,
                    200, 200, 200, 200, 200, 200, 200, 200, 200, 200}},
    {255, 2, 2, 0, {200, 159, 47, 15, 47, 159, 200, 159, 15,  15,  15, 15, 15, 159, 47, 15, 15,
                    15,  15,  15, 47, 15, 15,  15,  15,  15,  15,  15, 47, 15, 15,  15, 15, 15,
                    47,  159, 15, 15, 15, 15,  15,  159, 200, 159, 47, 15, 47, 159, 200}},
    {128, 0, 3, 0, {200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200,
                    200, 200, 200, 110, 94,  186, 200, 200, 200, 167, 27,  23,  123,
                    200, 200, 200, 190, 62,  46,  158, 200, 200, 200, 200, 200, 200,
                    200, 200, 200, 200, 200, 200, 200, 200, 200, 200}},
    {128, 2, 2, 1, {200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200,
                    200, 200, 200, 162, 76,  162, 200, 200, 200, 200, 76,  15,  76,
                    200, 200, 200, 200, 162, 76,  162, 200, 200, 200, 200, 200, 200,
                    200, 200, 200, 200, 200, 200, 200, 200, 200, 200}},
    {255, 4, 1, 1, {200, 200, 200, 187, 192, 200, 200, 200, 200, 156, 127, 132, 159,
                    200, 200, 172, 116, 76,  79,  124, 184, 200, 161, 104, 47,  56,
                    111, 173, 200, 183, 127, 95,  100, 136, 197, 200, 200, 177, 153,
                    158, 186, 200, 200, 200, 200, 200, 200, 200, 200}},
};

TEST_F(Stamp, ShapeKernelPressesTheTipAsDeepAsThePressure) {
    settings.tool = tool_sized_paint;
    for (const KernelCase& c : kernel_cases) {
        fill_picture(200);
        use_tip(disc, 7, c.soft);
        rebuild_window(0, 0);
        stamp(320, c.fx, 200, c.fy, int16_t(-c.pressure));
        EXPECT_EQ(around(320, 200), c.levels)
            << "pressure " << c.pressure << " phase " << c.fx << "," << c.fy;
    }
}

TEST_F(Stamp, ShapeKernelStrengthScalesTheFullAmount) {
    settings.tool = tool_sized_paint;
    settings.strength = 128; // 240 x 128 / 255 = 120
    fill_picture(200);
    use_tip(disc, 7, 0);
    rebuild_window(0, 0);
    stamp(320, 2, 200, 2, -255);
    EXPECT_EQ(get_pixel(320, 200), 135);
}

TEST_F(Stamp, BlurWalksTheMaskRowByRow) {
    // Square tip at size 2: coverage 7 around a full centre. Each pixel's
    // neighbours include those the same stamp has already blurred.
    fill_picture(0);
    put_pixel(49, 49, 255);
    put_pixel(51, 50, 120);
    put_pixel(50, 52, 200);
    put_pixel(48, 50, 90);
    use_tip(square, 2, 0);
    settings.tool = tool_blur;
    rebuild_window(0, 0);
    stamp(50, 2, 50, 2, 255);
    std::vector<int> got;
    for (int16_t y = 49; y <= 51; ++y)
        for (int16_t x = 49; x <= 51; ++x) got.push_back(get_pixel(x, y));
    EXPECT_EQ(got, (std::vector<int>{159, 14, 12, 23, 31, 78, 1, 21, 8}));
    // The window keeps the picture as it was before the blur.
    EXPECT_EQ(window_cell(-1, -1), 255);
    EXPECT_EQ(window_cell(0, 0), 0);
}

TEST_F(Stamp, WindowShiftsForShortMovesAndRebuildsForJumps) {
    use_tip(disc, 3, 0); // radius 2
    rebuild_window(100, 100);
    stamp(101, 2, 100, 2, 0);
    EXPECT_EQ(shift_dir_x, 1);
    EXPECT_EQ(shift_dir_y, 0);
    stamp(99, 2, 98, 2, 0);
    EXPECT_EQ(shift_dir_x, -1);
    EXPECT_EQ(shift_dir_y, -1);
    EXPECT_EQ(window_x, 99);
    EXPECT_EQ(window_y, 98);
    // A jump of r + 1 on one axis reads the window afresh: a cell that only a
    // rebuild would refresh shows the new picture.
    put_pixel(100, 98, 7); // under cell (1, 0), which a right shift would carry over
    stamp(102, 2, 98, 2, 0);
    EXPECT_EQ(shift_dir_x, 0);
    EXPECT_EQ(window_x, 102);
    EXPECT_EQ(window_cell(-2, 0), 7);
    // Whereas a shift carries a stale cell along.
    put_pixel(101, 98, 9);
    stamp(103, 2, 98, 2, 0);
    EXPECT_EQ(shift_dir_x, 1);
    EXPECT_EQ(window_cell(-2, 0), 255);
}

TEST_F(Stamp, ClippedStampLeavesEverythingAlone) {
    settings.canvas_x0 = 50;
    settings.canvas_y0 = 50;
    settings.canvas_x1 = 60;
    settings.canvas_y1 = 60;
    rebuild_window(55, 55);
    stamp(49, 2, 55, 2, -255);
    stamp(55, 2, 61, 2, -255);
    EXPECT_EQ(changed_pixels(255), 0);
    EXPECT_EQ(window_x, 55);
    EXPECT_EQ(window_y, 55);
}

TEST_F(Stamp, EdgeStampPaintsInsideAndNeverTheHiddenTail) {
    use_tip(square, 7, 0);
    rebuild_window(0, 0);
    fill_picture(200);
    stamp(320, 2, 399, 2, -255);
    for (int dx = -3; dx <= 3; ++dx) {
        EXPECT_EQ(get_pixel(int16_t(320 + dx), 399), 0);
        EXPECT_EQ(get_pixel(int16_t(320 + dx), 396), 0);
    }
    for (uint32_t k = picture_bytes; k < page_bytes; ++k)
        ASSERT_EQ(frame_buffer.pages[0][k], 0) << "tail byte " << k - picture_bytes;
    // At the right edge the address of x = 640 is the next row's first pixel.
    stamp(639, 2, 200, 2, -255);
    EXPECT_EQ(get_pixel(639, 200), 0);
    for (int16_t y = 197; y <= 204; ++y) EXPECT_EQ(get_pixel(0, y), 200) << y;
}

TEST_F(Stamp, CanvasEdgeClipsCoveredPixels) {
    use_tip(square, 7, 0);
    settings.canvas_x0 = 100;
    settings.canvas_x1 = 200;
    settings.canvas_y0 = 100;
    settings.canvas_y1 = 200;
    for (uint8_t tool = 0; tool <= 6; ++tool) {
        fill_picture(200);
        put_pixel(99, 150, 0); // so blur has something to move toward
        settings.tool = tool;
        settings.pattern = 0;
        rebuild_window(0, 0);
        stamp(100, 2, 150, 2, -255);
        for (int16_t y = 147; y <= 153; ++y)
            for (int16_t x = 97; x <= 99; ++x)
                EXPECT_EQ(get_pixel(x, y), x == 99 && y == 150 ? 0 : 200) << int(tool);
        EXPECT_NE(get_pixel(100, 150), 200) << "tool " << int(tool);
    }
}

// Replays the throw with the same draws, to know where each stamp must land.
std::pair<int32_t, int32_t> predicted_throw(uint32_t seed, int32_t amount) {
    seed_random15(seed);
    int32_t e = settings.scatter;
    if (settings.scatter_flags & 0x02) e = int32_t(random15()) * (settings.scatter + 1) / 32768;
    if (settings.scatter_flags & 0x04) e = e * (amount < 0 ? -amount : amount) / 255;
    int32_t dx, dy;
    do {
        dx = (e + 2) * int32_t(random15()) / 32768 - e / 2;
        dy = (e + 2) * int32_t(random15()) / 32768 - e / 2;
    } while (dx * dx + dy * dy > e * e / 4);
    return {dx, dy};
}

// Stamps `times` times at (320, 200) with no amount: not one is thrown.
void expect_stamps_stay_put(int times) {
    for (int k = 0; k < times; ++k) {
        stamp(320, 2, 200, 2, 0);
        ASSERT_EQ(window_x, 320);
        ASSERT_EQ(window_y, 200);
    }
}

TEST_F(Stamp, ScatterThrowsWithinADisc) {
    struct Scatter {
        int8_t scatter;
        uint8_t flags;
        int16_t amount;
    };
    const Scatter cases[] = {
        {6, 0, 0}, {20, 0x02, -100}, {20, 0x04, -128}, {30, 0x06, -255}, {7, 0, 0}};
    settings.tool = tool_relative; // the window shows where each stamp landed
    for (const Scatter& c : cases) {
        settings.scatter = c.scatter;
        settings.scatter_flags = c.flags;
        std::set<std::pair<int, int>> seen;
        for (uint32_t seed = 1; seed <= 3000; ++seed) {
            auto [dx, dy] = predicted_throw(seed, c.amount);
            seed_random15(seed);
            stamp(320, 2, 200, 2, c.amount);
            ASSERT_EQ(window_x - 320, dx) << int(c.scatter) << " seed " << seed;
            ASSERT_EQ(window_y - 200, dy);
            seen.insert({dx, dy});
        }
        (void)seen;
    }
    // Scatter 6: every offset of the disc of radius 3 turns up, and no other.
    settings.scatter = 6;
    settings.scatter_flags = 0;
    std::set<std::pair<int, int>> seen;
    for (uint32_t seed = 1; seed <= 3000; ++seed) {
        seed_random15(seed);
        stamp(320, 2, 200, 2, 0);
        int dx = window_x - 320, dy = window_y - 200;
        ASSERT_LE(dx * dx + dy * dy, 9);
        seen.insert({dx, dy});
    }
    EXPECT_EQ(seen.size(), 29u);
}

TEST_F(Stamp, ScatterByAmountWithNoAmountDoesNotMove) {
    settings.scatter = 50;
    settings.scatter_flags = 0x04;
    expect_stamps_stay_put(200);
}

TEST_F(Stamp, ScatterByAmountFollowsTheChosenLevel) {
    // With a level chosen the amount is the level's, pressure or not, and so is
    // the jitter that scales with it.
    settings.scatter = 40;
    settings.scatter_flags = 0x04;
    settings.pen_level = 255;
    std::set<std::pair<int, int>> seen;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        auto [dx, dy] = predicted_throw(seed, -255);
        seed_random15(seed);
        stamp(320, 2, 200, 2, 0);
        ASSERT_EQ(window_x - 320, dx) << "seed " << seed;
        ASSERT_EQ(window_y - 200, dy) << "seed " << seed;
        seen.insert({dx, dy});
    }
    EXPECT_GT(seen.size(), 50u);
}

TEST_F(Stamp, NegativeScatterDoesNotThrowNorHang) {
    settings.scatter_flags = 0;
    for (int8_t s : {-2, -1, -100, -128}) {
        settings.scatter = s;
        ASSERT_NO_FATAL_FAILURE(expect_stamps_stay_put(50)) << "scatter " << int(s);
    }
}

TEST_F(Stamp, ScatteredOffTheCanvasPaintsNothing) {
    settings.canvas_x0 = 300;
    settings.canvas_x1 = 340;
    settings.canvas_y0 = 180;
    settings.canvas_y1 = 220;
    settings.scatter = 40;
    int dropped = 0, painted = 0;
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        auto [dx, dy] = predicted_throw(seed, -255);
        bool inside = 300 + dx >= 300 && 180 + dy >= 180;
        reset_frame_buffer();
        rebuild_window(0, 0);
        seed_random15(seed);
        stamp(300, 2, 180, 2, -255);
        int changed = changed_pixels(255);
        if (inside) {
            ++painted;
            EXPECT_EQ(get_pixel(int16_t(300 + dx), int16_t(180 + dy)), 0) << seed;
        } else {
            ++dropped;
            EXPECT_EQ(changed, 0) << seed;
            EXPECT_EQ(window_x, 0);
        }
    }
    EXPECT_GT(dropped, 0);
    EXPECT_GT(painted, 0);
}

TEST_F(Stamp, RelativeToolRemembersWhereTheStrokeWent) {
    settings.tool = tool_relative;
    rebuild_window(100, 100);
    stamp(101, 2, 100, 2, 0);
    EXPECT_EQ(settings.last_dir_x, 1);
    stamp(102, 2, 100, 2, 0);
    EXPECT_EQ(settings.last_dir_x, 1);
    stamp(102, 2, 100, 2, 0); // no move: memory kept
    EXPECT_EQ(settings.last_dir_x, 1);
    put_pixel(100, 100, 33);
    stamp(101, 2, 100, 2, 0); // the stroke turns: read afresh
    EXPECT_EQ(settings.last_dir_x, 0);
    EXPECT_EQ(shift_dir_x, 0);
    EXPECT_EQ(window_cell(-1, 0), 33);
    stamp(100, 2, 100, 2, 0);
    EXPECT_EQ(settings.last_dir_x, -1);
    EXPECT_EQ(settings.last_dir_y, 0);
    stamp(100, 2, 101, 2, 0);
    EXPECT_EQ(settings.last_dir_x, 0);
    EXPECT_EQ(settings.last_dir_y, 1);
    stamp(110, 2, 110, 2, 0); // a rebuild leaves the memory alone
    EXPECT_EQ(settings.last_dir_y, 1);
    stamp(110, 2, 109, 2, 0);
    EXPECT_EQ(settings.last_dir_y, 0);
    // Other tools neither read nor write it.
    settings.tool = tool_paint;
    settings.last_dir_x = 1;
    stamp(109, 2, 109, 2, 0);
    EXPECT_EQ(settings.last_dir_x, 1);
    EXPECT_EQ(shift_dir_x, -1);
}

TEST_F(Stamp, RelativeStrokeShiftsOncePerPass) {
    // Square tip at size 2: full coverage at the centre, 7 of 15 around it.
    // Overlapping stamps of one pass give each pixel its strongest amount only;
    // the stroke back is a new pass and darkens again.
    use_tip(square, 2, 0);
    settings.tool = tool_relative;
    fill_picture(200);
    rebuild_window(95, 100);
    for (int16_t x = 96; x <= 105; ++x) stamp(x, 2, 100, 2, -50);
    EXPECT_EQ(get_pixel(100, 100), 150);
    EXPECT_EQ(get_pixel(100, 99), 177); // -50 x 7 / 15 = -23
    EXPECT_EQ(get_pixel(100, 101), 177);
    for (int16_t x = 104; x >= 96; --x) stamp(x, 2, 100, 2, -50);
    EXPECT_EQ(get_pixel(100, 100), 100);
    EXPECT_EQ(get_pixel(100, 99), 154);
    EXPECT_EQ(get_pixel(105, 100), 127);
    EXPECT_EQ(get_pixel(106, 100), 177);
}

TEST_F(Stamp, ShapeToolsAtSizeZeroPaintNothingButFollow) {
    for (uint8_t tool : {0, 1, 2, 3, 4, 5, 6}) {
        use_tip(disc, 3, 0);
        settings.brush_size = 0;
        settings.tool = tool;
        settings.pattern = 0;
        stamp(200, 2, 200, 2, -255);
        stamp(201, 2, 200, 2, -255);
        EXPECT_EQ(changed_pixels(255), 0) << "tool " << int(tool);
        EXPECT_EQ(window_x, 201);
        EXPECT_EQ(window_y, 200);
    }
}

TEST_F(Stamp, GrowingTheBrushKeepsStaleOuterCells) {
    use_tip(disc, 1, 0);
    rebuild_window(100, 100);
    window_cell(3, 3) = 17;
    use_tip(disc, 7, 0);
    stamp(101, 2, 100, 2, 0);
    EXPECT_EQ(window_cell(2, 3), 17);
    EXPECT_EQ(window_cell(3, 3), get_pixel(104, 103));
}

TEST_F(Stamp, PhaseSelectsTheMaskPlane) {
    // Disc size 1 at phase (0, 0): 2 3 0 / 3 5 0 / 0 0 0 of -255.
    stamp(100, 0, 100, 0, -255);
    EXPECT_EQ(get_pixel(99, 99), 255 - 34);
    EXPECT_EQ(get_pixel(100, 99), 255 - 51);
    EXPECT_EQ(get_pixel(99, 100), 255 - 51);
    EXPECT_EQ(get_pixel(100, 100), 255 - 85);
    EXPECT_EQ(changed_pixels(255), 4);
}

TEST_F(Stamp, MaskWalkTakesThePlaneOfThePhaseRowByRow) {
    // Disc at size 1, pen right of and above the pixel centre, phase (4, 1):
    // the plane reads 0 1 1 / 0 7 4 / 0 0 0, so the tip leans right and up.
    // -200 x 7 / 15 = -93, x 4 / 15 = -53, x 1 / 15 = -13, truncated toward zero.
    stamp(100, 4, 100, 1, -200);
    EXPECT_EQ(get_pixel(100, 99), 242);
    EXPECT_EQ(get_pixel(101, 99), 242);
    EXPECT_EQ(get_pixel(100, 100), 162);
    EXPECT_EQ(get_pixel(101, 100), 202);
    EXPECT_EQ(changed_pixels(255), 4);
}

TEST_F(Stamp, ShapeKernelReadsTheReliefByColumnAndRow) {
    // Wide ellipse (lying along row 4) at size 3: depth (200 x 25) / 255 = 19,
    // so only the cells 15, 0, 15 of row 4 let paint through (4, 15, 4). At
    // phase (0, 3) each pixel blends its cell with the one to the right and
    // the one above: v = 12 c00 + 8 c10 + 3 c01 + 2 c11, amount -(16 v / 25).
    use_tip(2, 3, 0);
    settings.tool = tool_sized_paint;
    stamp(320, 0, 200, 3, -200);
    std::vector<int> got;
    for (int16_t y = 198; y <= 202; ++y)
        for (int16_t x = 318; x <= 322; ++x) got.push_back(get_pixel(x, y));
    EXPECT_EQ(got, (std::vector<int>{255, 255, 255, 255, 255, //
                                     255, 255, 255, 255, 255, //
                                     235, 148, 120, 225, 255, //
                                     250, 229, 222, 248, 255, //
                                     255, 255, 255, 255, 255}));
    EXPECT_EQ(changed_pixels(255), 8);
}

TEST_F(Stamp, PressureSizedRelativeAndFillToolsUseTheShapeKernel) {
    // Disc at size 7 pressed with 60: depth 14 reaches only the centre cell,
    // which gets -(350 x 16 / 25) = -224; the mask walk would cover a disc.
    use_tip(disc, 7, 0);
    settings.pattern = 0;
    for (uint8_t tool : {5, 6}) {
        fill_picture(200);
        settings.tool = tool;
        rebuild_window(0, 0);
        stamp(320, 2, 200, 2, -60);
        EXPECT_EQ(get_pixel(320, 200), 0) << "tool " << int(tool);
        for (int16_t d : {-1, 1}) {
            EXPECT_EQ(get_pixel(int16_t(320 + d), 200), 200) << "tool " << int(tool);
            EXPECT_EQ(get_pixel(320, int16_t(200 + d)), 200) << "tool " << int(tool);
        }
    }
}

TEST_F(Stamp, PressureSizedRelativeToolRemembersItsDirection) {
    settings.tool = tool_sized_relative;
    rebuild_window(100, 100);
    stamp(101, 2, 100, 2, 0);
    EXPECT_EQ(settings.last_dir_x, 1);
    put_pixel(100, 100, 33);
    stamp(100, 2, 100, 2, 0); // the stroke turns: read afresh
    EXPECT_EQ(settings.last_dir_x, 0);
    EXPECT_EQ(window_cell(0, 0), 33);
}

TEST_F(Stamp, RemaindersOutsideAFifthAreDropped) {
    for (int16_t f : {-1, 5, 100}) {
        stamp(100, f, 100, 2, -255);
        stamp(100, 2, 100, f, -255);
    }
    EXPECT_EQ(changed_pixels(255), 0);
}

TEST_F(Stamp, LightPenRaisesLevels) {
    fill_picture(0);
    rebuild_window(0, 0);
    stamp(100, 2, 100, 2, 200);
    EXPECT_EQ(get_pixel(100, 100), 200);
    settings.tool = tool_sized_paint;
    settings.pen_tone = -1;
    use_tip(disc, 7, 0);
    stamp(200, 2, 100, 2, 128);
    EXPECT_EQ(get_pixel(200, 100), 240);
    EXPECT_EQ(get_pixel(201, 101), 144);
}

// The fill tool's stamp at full coverage (a disc of size 1 at a pixel centre):
// the pixel takes the fill level exactly where the amount beats its threshold,
// the fixed 40 or the screen's cell at (x mod 4, y mod 4).
TEST_F(Stamp, FillPassesWhereTheAmountBeatsTheThreshold) {
    struct Case {
        int8_t pattern, pen_tone;
        int16_t x, amount;
        bool fills;
    };
    const Case cases[] = {
        {0, 1, 100, -40, false},  {0, 1, 100, -41, true},  // fixed threshold
        {4, 1, 100, -7, false},   {4, 1, 100, -8, true},   // Bayer cell 7
        {4, 1, 101, -127, false}, {4, 1, 101, -128, true}, // the next column's 127
        {5, 1, 100, -248, false}, {5, 1, 100, -249, true}, // inverted: 255 - 7
        {4, -1, 102, 37, false},  {4, -1, 102, 38, true},  // light pen fills with 255
    };
    for (const Case& c : cases) {
        reset_all_state();
        use_tip(disc, 1, 0);
        settings.tool = tool_fill;
        settings.pattern = c.pattern;
        settings.pen_tone = c.pen_tone;
        load_dither_matrix(c.pattern);
        fill_picture(100);
        rebuild_window(c.x, 100);
        stamp(c.x, 2, 100, 2, c.amount);
        int expected = c.fills ? (c.pen_tone == -1 ? 255 : 0) : 100;
        EXPECT_EQ(get_pixel(c.x, 100), expected)
            << "pattern " << int(c.pattern) << ", amount " << c.amount;
        EXPECT_EQ(window_cell(0, 0), expected) << "pattern " << int(c.pattern);
        EXPECT_EQ(changed_pixels(100), c.fills ? 1 : 0) << "pattern " << int(c.pattern);
    }
}

} // namespace
