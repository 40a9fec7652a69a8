// The main loop's routes at their edges: the clearance margin on every side of
// the panel, the brush window the run starts with, the indicator's one-pass lag,
// the waits after a tap, and pressures below zero.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/main_loop.h"
#include "brush/dither.h"
#include "brush/stamp.h"
#include "brush/tip_shape.h"
#include "pen_feed.h"
#include "records/settings.h"
#include "records/tools.h"
#include "reset_all.h"
#include "screen/cursor.h"
#include "screen/frame_buffer.h"
#include "screen/primitives.h"
#include "stamp_record.h"
#include "tablet/pen.h"

namespace {

// The screen before each pass (the loop polls ESC before every pass).
struct Seen {
    uint8_t cursor_drawn;
    uint8_t cursor_style;
    uint8_t title_pixel; // panel offset (1, 1): black while the panel is on
};
std::vector<Seen> seen;
void watch() {
    seen.push_back({settings.cursor_drawn, cursor_style,
                    get_pixel(int16_t(settings.panel_x + 1), int16_t(settings.panel_y + 1))});
}

struct MainLoopPathsTest : testing::Test {
    void SetUp() override {
        seen.clear();
        start_recording_run(watch);
    }
    void TearDown() override { feed_teardown(); }
};

// m = (brush_size + 1) div 2 + scatter div 2 pixels around the panel's
// rectangle (283, 170)-(355, 229), the division truncating toward zero.
TEST_F(MainLoopPathsTest, TheClearanceMarginHoldsOnEverySide) {
    struct Case {
        uint8_t size;
        int8_t scatter;
        int m;
    };
    const Case cases[] = {{2, 0, 1}, {3, 0, 2},  {7, 5, 6}, {4, -3, 1},
                          {1, 1, 1}, {5, -1, 3}, {6, 3, 4}, {7, 0, 4}};
    for (const Case& c : cases) {
        for (int side = 0; side < 4; ++side) {
            SetUp();
            settings.brush_size = c.size;
            settings.scatter = c.scatter;
            int ox, oy, ix, iy; // just outside the margin, and on its edge
            switch (side) {
            case 0:
                ox = 283 - c.m - 1, oy = 200, ix = 283 - c.m, iy = 200;
                break;
            case 1:
                ox = 355 + c.m + 1, oy = 200, ix = 355 + c.m, iy = 200;
                break;
            case 2:
                ox = 319, oy = 170 - c.m - 1, ix = 319, iy = 170 - c.m;
                break;
            default:
                ox = 319, oy = 229 + c.m + 1, ix = 319, iy = 229 + c.m;
                break;
            }
            feed_pixel(int16_t(ox), int16_t(oy), 0, 0);
            feed_pixel(int16_t(ox), int16_t(oy), 100, 1);
            feed_pixel(int16_t(ix), int16_t(iy), 100, 1);
            run_main_loop();
            SCOPED_TRACE(testing::Message() << "size " << int(c.size) << " scatter "
                                            << int(c.scatter) << " side " << side);
            ASSERT_EQ(seen.size(), 4u);
            EXPECT_EQ(seen[2].title_pixel, 0);   // pressed outside: still shown
            EXPECT_EQ(seen[3].title_pixel, 255); // on the margin: hidden
            EXPECT_FALSE(stamps.empty());
        }
    }
}

// The run builds the brush window over the panel it has just shown, before the
// cursor. A first stroke that starts within the window's reach keeps the cells
// it does not read afresh: the fill tool, finding its own level (the panel's
// white left edge) in the cells of column 283, writes nothing there.
TEST_F(MainLoopPathsTest, TheFirstStrokeFindsTheWindowBuiltOverThePanel) {
    main_loop_stamp = stamp;
    Settings& s = settings;
    s.tool = tool_fill;
    s.pen_tone = -1; // fills with 255
    s.pattern = 0;   // passes every amount above 40
    s.brush_size = 3;
    select_tip_shape(s.tip_shape);
    build_brush_masks();
    load_dither_matrix(s.pattern);
    fill_box(0, 0, 639, 399, 100);
    // Pressed 2 pixels left of the corner: inside the margin (2), and two
    // window shifts from the centre (283, 170), so column 283 stays as built.
    feed_pixel(281, 170, 0, 0);
    feed_pixel(281, 170, 246, 1);
    feed_pixel(290, 170, 246, 1);
    feed_pixel(290, 170, 0, 0);
    feed_pixel(400, 300, 0, 0);
    run_main_loop();
    EXPECT_EQ(get_pixel(283, 170), 100);
    EXPECT_EQ(get_pixel(283, 171), 100);
    EXPECT_EQ(get_pixel(282, 170), 255); // read from the picture at the start
    EXPECT_EQ(get_pixel(283, 169), 255);
    EXPECT_EQ(get_pixel(284, 170), 255); // read afresh as the brush came back
    EXPECT_EQ(get_pixel(285, 170), 255);
}

// Leaving the panel, the cursor drawn in that pass still has the panel's shape;
// the next one is the painting cursor.
TEST_F(MainLoopPathsTest, ThePaintingCursorComesOnePassAfterThePenLeavesThePanel) {
    feed_pixel(283 + 40, 170 + 40, 0, 0);
    feed_pixel(100, 100, 0, 0);
    feed_pixel(110, 100, 0, 0);
    run_main_loop();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].cursor_style, 1);
    EXPECT_EQ(seen[2].cursor_drawn, 2);
    EXPECT_EQ(seen[2].cursor_style, 2);
    EXPECT_EQ(seen[3].cursor_drawn, 1);
}

// After any tap the loop waits for the lift, so a tip held down and slid onto
// another button taps nothing.
TEST_F(MainLoopPathsTest, AHeldTipSlidingOnAfterATapIsWaitedOut) {
    const int16_t x0 = settings.panel_x, y0 = settings.panel_y;
    feed_pixel(int16_t(x0 + 14), int16_t(y0 + 10), 0, 0);
    feed_pixel(int16_t(x0 + 14), int16_t(y0 + 10), 100, 1); // a gap: nothing
    feed_pixel(int16_t(x0 + 35), int16_t(y0 + 25), 100, 1); // slid onto tool 2
    feed_pixel(int16_t(x0 + 35), int16_t(y0 + 25), 0, 0);
    run_main_loop();
    EXPECT_EQ(settings.tool, 0);
    EXPECT_TRUE(stamps.empty());
}

// The tap's pass clears the sample's buttons, so the next press on the panel,
// right after the lift, is a tap again and not a stroke.
TEST_F(MainLoopPathsTest, ATapRightAfterATapIsATap) {
    const int16_t x0 = settings.panel_x, y0 = settings.panel_y;
    feed_pixel(int16_t(x0 + 20), int16_t(y0 + 25), 0, 0);
    feed_pixel(int16_t(x0 + 20), int16_t(y0 + 25), 100, 1); // tool 1
    feed_pixel(int16_t(x0 + 20), int16_t(y0 + 25), 0, 0);   // the tap's own wait
    feed_pixel(int16_t(x0 + 20), int16_t(y0 + 25), 0, 0);   // the loop's wait
    feed_pixel(int16_t(x0 + 35), int16_t(y0 + 25), 100, 1); // tool 2
    feed_pixel(int16_t(x0 + 35), int16_t(y0 + 25), 0, 0);
    feed_pixel(int16_t(x0 + 35), int16_t(y0 + 25), 0, 0);
    run_main_loop();
    EXPECT_EQ(settings.tool, 2);
    EXPECT_TRUE(stamps.empty());
}

// Cuts whose divisor is negative give negative pressures: such a sample is a
// pen that is up, so it neither paints nor ends a stroke with a stamp.
TEST_F(MainLoopPathsTest, ANegativePressureIsThePenUp) {
    settings.pressure_floor = 200;  // typed 100
    settings.pressure_ceiling = 42; // typed 21: divisor 120 - 100 - 21 = -1
    feed_pen(1000, 1000, 0, 0);
    feed_pen(1000, 1000, 246, 1); // at or above 213: 255
    feed_pen(1010, 1000, 202, 1); // (202 - 200) x 120 / -1 = -240
    feed_pen(1020, 1000, 0, 0);
    run_main_loop();
    const std::vector<Stamp> want = {{200, 0, 200, 0, -255}};
    EXPECT_EQ(stamps, want);
}

} // namespace

namespace {

// Only tool 3 spaces its stamps by the pressure; the other kernel tools use the
// brush size like the rest.
TEST_F(MainLoopPathsTest, OnlyToolThreeSpacesByThePressure) {
    struct Case {
        uint8_t tool;
        std::vector<int> ks;
    };
    const Case cases[] = {{3, {1, 3, 5, 7, 9, 11, 13}}, {5, {1, 8}}, {6, {1, 8}}};
    for (const Case& c : cases) {
        SetUp();
        settings.tool = c.tool;
        settings.brush_size = 7;
        feed_pen(1000, 1500, 0, 0);
        feed_pen(1000, 1500, 50, 1);
        feed_pen(1014, 1500, 50, 1);
        run_main_loop();
        ASSERT_EQ(stamps.size(), c.ks.size() + 1) << int(c.tool);
        for (size_t i = 0; i < c.ks.size(); ++i)
            EXPECT_EQ(stamps[i + 1].x * 5 + stamps[i + 1].fx, 1000 + c.ks[i]) << int(c.tool);
    }
}

// The pressure between two samples is truncated, not rounded.
TEST_F(MainLoopPathsTest, InterpolatedPressuresAreTruncated) {
    feed_pen(1000, 1500, 0, 0);
    feed_pen(1000, 1500, 100, 1);
    feed_pen(1009, 1500, 110, 1); // pi = (900 + 10 k) div 9
    run_main_loop();
    const int16_t want[] = {-101, -103, -105, -107, -110};
    ASSERT_EQ(stamps.size(), 6u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(stamps[i + 1].amount, want[i]) << i;
        EXPECT_EQ(stamps[i + 1].x * 5 + stamps[i + 1].fx, 1001 + 2 * int(i));
    }
}

// Every stamp of a segment lies where the truncated quotients put it: for
// segments of many lengths up to the cap, reaching the far corner of the
// screen at the highest pressure, where the sums are largest, and with the
// pressure rising or falling along them (the tablet's pressures are even).
TEST_F(MainLoopPathsTest, StampsLieWhereTheTruncatedQuotientsPutThem) {
    struct Segment {
        int16_t x0, y0, p0, x1, y1, p1;
    } segments[] = {
        {3197, 1997, 246, 2558, 1997, 8},   // length 639 from the far corner
        {3197, 1997, 246, 3197, 1359, 244}, // 638, straight up
        {2600, 1400, 246, 3197, 1997, 246}, // past the cap
        {3100, 1900, 8, 3197, 1997, 246},   // 194, the pressure rising
        {3196, 1996, 246, 3193, 1993, 10},  // 6
        {10, 10, 246, 3197, 1997, 246},     // from the other corner
        {1001, 1300, 100, 1638, 1300, 102}, // 637
        {2000, 100, 246, 2000, 713, 8},     // 613, clear of the panel
    };
    for (const Segment& g : segments) {
        SetUp();
        feed_pen(g.x0, g.y0, 0, 0);
        feed_pen(g.x0, g.y0, g.p0, 1);
        feed_pen(g.x1, g.y1, g.p1, 1);
        run_main_loop();
        const int32_t length =
            std::min<int32_t>(std::abs(g.x1 - g.x0) + std::abs(g.y1 - g.y0), 639);
        std::vector<Stamp> want = {{int16_t(g.x0 / 5), int16_t(g.x0 % 5), int16_t(g.y0 / 5),
                                    int16_t(g.y0 % 5), int16_t(-g.p0)}};
        for (int32_t k = 1; k <= length; k += 2) {
            const int32_t xi = ((length - k) * g.x0 + k * g.x1) / length;
            const int32_t yi = ((length - k) * g.y0 + k * g.y1) / length;
            const int32_t pi = ((length - k) * g.p0 + k * g.p1) / length;
            want.push_back(
                {int16_t(xi / 5), int16_t(xi % 5), int16_t(yi / 5), int16_t(yi % 5), int16_t(-pi)});
        }
        EXPECT_EQ(stamps, want) << g.x0 << "," << g.y0 << " to " << g.x1 << "," << g.y1;
    }
}

// A segment that starts from a pressure below zero (cuts past 120 leave the
// pen up there) forms sums below zero: those quotients truncate toward zero
// too, wherever along the segment the sums change sign.
TEST_F(MainLoopPathsTest, SumsBelowZeroAlongASegmentTruncateTowardZero) {
    const int16_t x1s[] = {1010, 1003, 1300};
    for (int16_t x1 : x1s) {
        SetUp();
        settings.pressure_floor = 200;  // typed 100
        settings.pressure_ceiling = 42; // typed 21: divisor 120 - 100 - 21 = -1
        feed_pen(1000, 1000, 0, 0);
        feed_pen(1000, 1000, 202, 1); // (202 - 200) x 120 / -1 = -240: the pen up
        feed_pen(x1, 1000, 246, 1);   // 255
        run_main_loop();
        const int32_t length = x1 - 1000;
        std::vector<Stamp> want;
        for (int32_t k = 1; k <= length; k += 2) {
            const int32_t xi = ((length - k) * 1000 + k * x1) / length;
            const int32_t pi = ((length - k) * -240 + k * 255) / length;
            want.push_back({int16_t(xi / 5), int16_t(xi % 5), 200, 0, int16_t(-pi)});
        }
        EXPECT_EQ(stamps, want) << x1;
    }
}

// The cap is the canvas's right edge, not a fixed 639.
TEST_F(MainLoopPathsTest, TheSegmentCapFollowsTheCanvasRightEdge) {
    settings.canvas_x1 = 400;
    feed_pen(100, 100, 0, 0);
    feed_pen(100, 100, 80, 1);
    feed_pen(1900, 1900, 80, 1); // true length 3600, capped at 400
    run_main_loop();
    ASSERT_EQ(stamps.size(), 1u + 200u);
    EXPECT_EQ(stamps[1].x * 5 + stamps[1].fx, (399 * 100 + 1900) / 400);
    EXPECT_EQ(stamps.back().x * 5 + stamps.back().fx, (1 * 100 + 399 * 1900) / 400);
}

// Relative mode: the run seeds the chain, so the first report leaves the pen at
// the panel's corner whatever the chain held before.
TEST_F(MainLoopPathsTest, InRelativeModeThePenStartsAtThePanelsCorner) {
    settings.relative_mode = 1;
    rel_prev_x = 5000;
    rel_prev_y = 5000;
    rel_last_x = 5000;
    rel_last_y = 5000;
    feed_pen(2000, 1000, 0, 0);
    run_main_loop();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(cursor_x, settings.panel_x);
    EXPECT_EQ(cursor_y, settings.panel_y);
    EXPECT_EQ(seen[1].cursor_style, 1); // hovering over the panel's corner
}

// The side switch counts by its bit: with the tip switch also set but no
// pressure, the pen is up and the switch puts the panel away.
TEST_F(MainLoopPathsTest, TheSideSwitchBitWithTheTipAndNoPressureGoesToTheSwitch) {
    feed_pixel(400, 300, 0, 0);
    feed_pixel(400, 300, 0, 3);
    feed_pixel(400, 300, 0, 0);
    run_main_loop();
    EXPECT_EQ(seen.back().title_pixel, 255);
    EXPECT_TRUE(stamps.empty());
}

} // namespace
