#include "app/main_loop.h"

#include <gtest/gtest.h>

#include <vector>

#include "brush/stamp.h"
#include "brush/tip_shape.h"
#include "pen_feed.h"
#include "records/settings.h"
#include "reset_all.h"
#include "screen/cursor.h"
#include "screen/frame_buffer.h"
#include "stamp_record.h"
#include "tablet/pen.h"

namespace {

// What the screen showed at each poll of ESC: the loop polls it before every pass.
struct Seen {
    size_t stamps;
    uint8_t cursor_drawn;
    uint8_t cursor_style;
    uint8_t title_pixel; // panel offset (1, 1): black while the panel is on
};
std::vector<Seen> seen;
void watch() {
    seen.push_back({stamps.size(), settings.cursor_drawn, cursor_style,
                    get_pixel(int16_t(settings.panel_x + 1), int16_t(settings.panel_y + 1))});
}

Stamp at_fifth(int32_t x, int32_t y, int32_t amount) {
    return {int16_t(x / 5), int16_t(x % 5), int16_t(y / 5), int16_t(y % 5), int16_t(amount)};
}

struct MainLoopTest : testing::Test {
    void SetUp() override {
        seen.clear();
        start_recording_run(watch);
    }
    void TearDown() override { feed_teardown(); }
    // The stamps after the first n.
    std::vector<Stamp> stamps_from(size_t n) {
        return std::vector<Stamp>(stamps.begin() + long(n), stamps.end());
    }
};

TEST_F(MainLoopTest, AnEmptyRunShowsThePanelAndLeavesNoTrace) {
    for (int y = 0; y < screen_h; ++y)
        for (int x = 0; x < screen_w; ++x) put_pixel(int16_t(x), int16_t(y), uint8_t(x ^ y));
    std::vector<uint8_t> before = copy_page(0);
    settings.panel_x = 100;
    settings.panel_y = 40;
    run_main_loop();
    EXPECT_EQ(copy_page(0), before);
    EXPECT_EQ(settings.cursor_drawn, 0);
    // The relative chain starts at the tablet units of the panel's corner.
    EXPECT_EQ(rel_x, 500 * 3 + 320);
    EXPECT_EQ(rel_y, 200 * 3 + 840);
    EXPECT_EQ(rel_prev_x, -1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title_pixel, 0);  // the panel was shown
    EXPECT_EQ(seen[0].cursor_drawn, 2); // with the panel cursor at its corner
}

TEST_F(MainLoopTest, SegmentsAreSpacedStampsThatNeverFallOnThePreviousSample) {
    struct Case {
        uint8_t tool, brush_size, soft_edge, speed_step;
        int16_t pressure; // 255 through the ceiling cut
        int16_t length;
        std::vector<int> ks;
    };
    const std::vector<Case> cases = {
        {0, 2, 0, 0, 100, 10, {1, 3, 5, 7, 9}}, // S = 2
        {0, 2, 0, 3, 100, 10, {1, 6}},          // /SPEED: S = 5
        {3, 7, 0, 0, 255, 20, {1, 8, 15}},      // tool 3 at full pressure: S = 7
        {3, 7, 0, 0, 50, 10, {1, 3, 5, 7, 9}},  // 350 / 255 = 1, raised to 2
        {0, 2, 1, 0, 100, 10, {1, 3, 5, 7, 9}}, // soft edge: -3, raised to 2
        {0, 7, 0, 0, 100, 20, {1, 8, 15}},      // S = 7
        {0, 7, 1, 3, 100, 12, {1, 6, 11}},      // 7 - 5 + 3 = 5
        {0, 5, 1, 3, 100, 10, {1, 6}},          // 3, raised to 5
        {0, 2, 0, 0, 100, 3, {1, 3}},           // ends on the sample: L - 1 = S
        {0, 2, 0, 0, 100, 2, {}},               // L <= S: one stamp on the sample
        {4, 1, 0, 0, 100, 5, {1, 3, 5}},        // size 1 still spaces by 2
    };
    for (const Case& c : cases) {
        SetUp();
        settings.tool = c.tool;
        settings.brush_size = c.brush_size;
        settings.soft_edge = c.soft_edge;
        settings.speed_step = c.speed_step;
        int16_t raw = c.pressure;
        if (c.pressure == 255) {
            settings.pressure_ceiling = 9;
            raw = 246;
        }
        feed_pen(1000, 1500, 0, 0);
        feed_pen(1000, 1500, raw, 1); // pressed in place: one stamp
        feed_pen(int16_t(1000 + c.length), 1500, raw, 1);
        run_main_loop();
        SCOPED_TRACE(testing::Message() << "tool " << int(c.tool) << " size " << int(c.brush_size)
                                        << " length " << c.length);
        ASSERT_GE(stamps.size(), 1u);
        EXPECT_EQ(stamps[0], at_fifth(1000, 1500, -c.pressure));
        std::vector<Stamp> want;
        for (int k : c.ks) want.push_back(at_fifth(1000 + k, 1500, -c.pressure));
        if (c.ks.empty()) want.push_back(at_fifth(1000 + c.length, 1500, -c.pressure));
        EXPECT_EQ(stamps_from(1), want);
    }
}

TEST_F(MainLoopTest, PressureRunsAlongTheSegmentAndFallsToZeroAtTheLift) {
    settings.pen_tone = -1; // the light pen raises levels: positive amounts
    feed_pen(2000, 1000, 0, 0);
    feed_pen(2000, 1000, 100, 1);
    feed_pen(2006, 1004, 200, 1); // L = 10
    feed_pen(2026, 1004, 0, 0);   // lifted 20 fifth-pixels on
    run_main_loop();
    std::vector<Stamp> want = {at_fifth(2000, 1000, 100)};
    for (int k = 1; k <= 9; k += 2)
        want.push_back(at_fifth(((10 - k) * 2000 + k * 2006) / 10,
                                ((10 - k) * 1000 + k * 1004) / 10,
                                ((10 - k) * 100 + k * 200) / 10));
    for (int k = 1; k <= 19; k += 2) want.push_back(at_fifth(2006 + k, 1004, (20 - k) * 200 / 20));
    EXPECT_EQ(stamps, want);
}

TEST_F(MainLoopTest, AJumpAcrossTheScreenIsCappedAt639AndStillSpreadsOverIt) {
    feed_pen(100, 100, 0, 0);
    feed_pen(100, 100, 80, 1);
    feed_pen(3100, 1900, 80, 1); // true length 4800
    run_main_loop();
    ASSERT_EQ(stamps.size(), 1u + 320u);
    for (size_t i = 1; i < stamps.size(); ++i) {
        int32_t k = int32_t(2 * i - 1);
        EXPECT_EQ(stamps[i], at_fifth(((639 - k) * 100 + k * 3100) / 639,
                                      ((639 - k) * 100 + k * 1900) / 639, -80))
            << k;
    }
    EXPECT_EQ(stamps.back(), at_fifth(3100, 1900, -80));
}

TEST_F(MainLoopTest, UnchangedReportsAndHoveringPaintNothing) {
    feed_pen(1000, 1000, 0, 0);
    feed_pen(1000, 1000, 0, 0);
    feed_pen(1200, 1000, 0, 0);
    feed_away();
    feed_pen(1300, 1300, 0, 0);
    run_main_loop();
    EXPECT_TRUE(stamps.empty());
    // Over the picture with the panel on, the next cursor is the painting one.
    EXPECT_EQ(seen.back().cursor_style, 2);
}

TEST_F(MainLoopTest, SpeedLeavesTheCursorOffUntilAPassThatDoesNotPaint) {
    for (uint8_t speed : {0, 3}) {
        SetUp();
        settings.speed_step = speed;
        feed_pen(1000, 1000, 0, 0);
        feed_pen(1000, 1000, 90, 1);
        feed_pen(1010, 1000, 90, 1);
        feed_pen(1010, 1000, 0, 0);
        feed_pen(1020, 1000, 0, 0);
        run_main_loop();
        // The polls before the 2nd, 3rd, 4th and 5th reports are read, and the last.
        ASSERT_EQ(seen.size(), 6u);
        EXPECT_EQ(seen[2].cursor_drawn, speed ? 0 : 1) << int(speed);
        EXPECT_EQ(seen[3].cursor_drawn, speed ? 0 : 1);
        EXPECT_EQ(seen[4].cursor_drawn, speed ? 0 : 1); // the lift paints too
        EXPECT_EQ(seen[5].cursor_drawn, 1);             // hovering draws it again
    }
}

TEST_F(MainLoopTest, HoverOverThePanelPicksTheIndicatorFace) {
    const int16_t x0 = settings.panel_x, y0 = settings.panel_y;
    struct Case {
        int e, d;
        uint8_t style;
    };
    const Case cases[] = {{1, 6, 3}, {13, 19, 3}, {0, 10, 1},  {14, 10, 1},
                          {5, 5, 1}, {5, 20, 1},  {40, 40, 1}, {72, 59, 1}};
    for (const Case& c : cases) {
        SetUp();
        feed_pixel(int16_t(x0 + c.e), int16_t(y0 + c.d), 0, 0);
        run_main_loop();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].cursor_style, c.style) << c.e << "," << c.d;
        EXPECT_EQ(seen[1].cursor_drawn, 2);
    }
}

TEST_F(MainLoopTest, ATapGoesToThePanelAndASideSwitchTapToTheSideSwitch) {
    const int16_t x0 = settings.panel_x, y0 = settings.panel_y;
    // The pen over tool slot 2.
    auto on_slot = [&](int16_t pressure, uint8_t buttons) {
        feed_pixel(int16_t(x0 + 35), int16_t(y0 + 25), pressure, buttons);
    };
    // A tip press on tool slot 2 chooses the tool.
    on_slot(0, 0);
    on_slot(100, 1);
    on_slot(0, 0);
    on_slot(0, 0);
    run_main_loop();
    EXPECT_EQ(settings.tool, 2);
    EXPECT_TRUE(stamps.empty());

    // With the side switch also down it puts the panel away instead.
    SetUp();
    std::vector<uint8_t> paper = copy_page(0);
    on_slot(0, 0);
    on_slot(100, 3);
    on_slot(0, 0);
    run_main_loop();
    EXPECT_EQ(settings.tool, 0);
    EXPECT_TRUE(stamps.empty());
    EXPECT_EQ(seen.back().title_pixel, 255);
    EXPECT_EQ(copy_page(0), paper);
}

TEST_F(MainLoopTest, AStrokeNearThePanelHidesItUntilThePenIsUp) {
    const int16_t x0 = settings.panel_x, y0 = settings.panel_y;
    for (int y = 0; y < screen_h; ++y)
        for (int x = 0; x < screen_w; ++x) put_pixel(int16_t(x), int16_t(y), 100);
    std::vector<uint8_t> picture = copy_page(0);
    // Size 2, no scatter: the margin is 1 pixel.
    feed_pixel(int16_t(x0 - 20), int16_t(y0 + 30), 0, 0);
    feed_pixel(int16_t(x0 - 20), int16_t(y0 + 30), 60, 1);
    feed_pixel(int16_t(x0 - 2), int16_t(y0 + 30), 60, 1);  // outside the margin
    feed_pixel(int16_t(x0 - 1), int16_t(y0 + 30), 60, 1);  // inside: hidden
    feed_pixel(int16_t(x0 + 10), int16_t(y0 + 30), 60, 1); // on, painting over it
    feed_pixel(int16_t(x0 + 10), int16_t(y0 + 30), 0, 0);  // lifted: still hidden
    feed_pixel(int16_t(x0 + 12), int16_t(y0 + 30), 0, 0);  // up and was up: back
    run_main_loop();
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(seen[3].title_pixel, 0);
    EXPECT_EQ(seen[4].title_pixel, 100);
    EXPECT_EQ(seen[6].title_pixel, 100);
    EXPECT_EQ(seen[7].title_pixel, 0);
    // The stroke went on over the panel's place.
    EXPECT_EQ(stamps.back().x, x0 + 10);
    EXPECT_EQ(copy_page(0), picture);
}

TEST_F(MainLoopTest, EscWhileThePanelIsHiddenRestoresNothingOverThePicture) {
    const int16_t x0 = settings.panel_x, y0 = settings.panel_y;
    for (int y = 0; y < screen_h; ++y)
        for (int x = 0; x < screen_w; ++x) put_pixel(int16_t(x), int16_t(y), uint8_t(3 * x + y));
    std::vector<uint8_t> picture = copy_page(0);
    feed_pixel(int16_t(x0 + 30), int16_t(y0 - 1), 0, 0);
    feed_pixel(int16_t(x0 + 30), int16_t(y0 - 1), 60, 1);
    feed_pixel(int16_t(x0 + 30), int16_t(y0 + 20), 60, 1);
    run_main_loop(); // ESC with the pen still down
    EXPECT_EQ(seen.back().title_pixel, picture[size_t(y0 + 1) * 640 + size_t(x0 + 1)]);
    EXPECT_EQ(copy_page(0), picture);
    EXPECT_EQ(settings.cursor_drawn, 0);
}

TEST_F(MainLoopTest, ASideSwitchOverThePictureBringsThePanelToThePen) {
    feed_pixel(400, 300, 0, 0);
    feed_pixel(400, 300, 0, 2); // put away: the panel is shown, so it goes
    feed_pixel(400, 300, 0, 0);
    feed_pixel(401, 300, 0, 0);
    feed_pixel(450, 100, 0, 2); // brought back centred on the pen
    feed_pixel(450, 100, 0, 0);
    run_main_loop();
    EXPECT_EQ(settings.panel_x, 450 - 36);
    EXPECT_EQ(settings.panel_y, 100 - 29);
    EXPECT_EQ(seen.back().title_pixel, 0);
}

} // namespace

namespace {

TEST_F(MainLoopTest, APressThatSlidesOntoThePanelPaintsInsteadOfTapping) {
    const int16_t x0 = settings.panel_x, y0 = settings.panel_y;
    feed_pixel(int16_t(x0 - 20), int16_t(y0 + 25), 0, 0);
    feed_pixel(int16_t(x0 - 20), int16_t(y0 + 25), 60, 1);
    feed_pixel(int16_t(x0 + 35), int16_t(y0 + 25), 60, 1); // onto tool slot 2
    run_main_loop();
    EXPECT_EQ(settings.tool, 0);
    EXPECT_EQ(stamps.back(), at_fifth((x0 + 35) * 5 + 2, (y0 + 25) * 5 + 2, -60));
    EXPECT_EQ(seen.back().title_pixel, 255); // hidden by the clearance
}

} // namespace

namespace {

// A stroke with the brush's own stamp, across the panel's place and back off
// it: the picture afterwards holds the stamps and nothing of cursor or panel.
TEST_F(MainLoopTest, ARealStrokeLeavesOnlyItsStamps) {
    auto lay_picture = [] {
        for (int y = 0; y < screen_h; ++y)
            for (int x = 0; x < screen_w; ++x)
                put_pixel(int16_t(x), int16_t(y), uint8_t(120 + (x * 3 + y * 5) % 100));
    };
    auto feed_stroke = [] {
        feed_pixel(200, 200, 0, 0);
        feed_pixel(200, 200, 120, 1);
        for (int16_t x = 210; x <= 330; x += 10) feed_pixel(x, 200, 200, 1);
        feed_pixel(330, 205, 0, 0);
        feed_pixel(400, 300, 0, 0);
    };
    settings.brush_size = 3;
    select_tip_shape(1);
    build_brush_masks();
    feed_stroke();
    run_main_loop();
    std::vector<Stamp> recorded = stamps;
    ASSERT_GT(recorded.size(), 50u);

    SetUp();
    main_loop_stamp = stamp;
    settings.brush_size = 3;
    select_tip_shape(1);
    build_brush_masks();
    lay_picture();
    feed_stroke();
    run_main_loop();
    std::vector<uint8_t> painted = copy_page(0);

    SetUp();
    settings.brush_size = 3;
    select_tip_shape(1);
    build_brush_masks();
    lay_picture();
    std::vector<uint8_t> untouched = copy_page(0);
    for (const Stamp& s : recorded) stamp(s.x, s.fx, s.y, s.fy, s.amount);
    EXPECT_EQ(painted, copy_page(0));
    EXPECT_NE(painted, untouched);
}

} // namespace
