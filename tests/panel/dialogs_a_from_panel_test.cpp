// The pattern, brush and scatter pop-ups opened from the panel in a whole run
// of the main loop: the picture comes back as it was under them, and the next
// stroke paints as the choice says.
#include <gtest/gtest.h>

#include <vector>

#include "app/main_loop.h"
#include "brush/dither.h"
#include "brush/tip_shape.h"
#include "pen_feed.h"
#include "records/settings.h"
#include "reset_all.h"
#include "screen/frame_buffer.h"

namespace {

// White paper where the strokes go, a picture of varying levels elsewhere.
constexpr int16_t band_top = 240, band_bottom = 360;

void paint_picture() {
    for (int16_t y = 0; y < screen_h; ++y)
        for (int16_t x = 0; x < screen_w; ++x)
            put_pixel(x, y,
                      y >= band_top && y <= band_bottom ? 255 : uint8_t(x * 7 + y * 13 + x * y));
}

struct FromPanelTest : testing::Test {
    std::vector<uint8_t> before;
    void SetUp() override {
        reset_all_state();
        select_tip_shape(settings.tip_shape);
        build_brush_masks();
        load_dither_matrix(settings.pattern);
        paint_picture();
        before = copy_page(0);
    }
    // The panel's corner is (283, 170): a tap at panel offset (e, d), then the
    // pen lifted for every wait that follows it.
    static void tap_panel(TestPenFeed& feed, int16_t e, int16_t d) {
        const int16_t x = int16_t(283 + e), y = int16_t(170 + d);
        feed.tip(x, y, 100).up(x, y).up(x, y).up(x, y);
    }
    static void stroke(TestPenFeed& feed, int16_t pressure) {
        feed.up(100, 300);
        for (int16_t x = 100; x <= 200; x = int16_t(x + 2)) feed.tip(x, 300, pressure);
        feed.up(200, 300).up(200, 300);
    }
    // Outside the band the picture is as it was: the pop-ups, the panel and
    // the cursor left no trace.
    void expect_picture_outside_band() {
        const std::vector<uint8_t> now = copy_page(0);
        int differences = 0;
        for (int16_t y = 0; y < screen_h; ++y) {
            if (y >= band_top && y <= band_bottom) continue;
            for (int16_t x = 0; x < screen_w; ++x) {
                const uint32_t i = pixel_offset(x, y);
                if (now[i] != before[i] && ++differences <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(now[i])
                                  << ", was " << int(before[i]);
            }
        }
    }
};

TEST_F(FromPanelTest, PatternChosenFromThePanelScreensTheFill) {
    TestPenFeed feed;
    feed.up(100, 100);
    tap_panel(feed, 35, 25); // tool 2, the dithered fill
    // The pattern glyph; the pop-up's corner is then (242, 211).
    feed.tip(288, 222, 100).up(288, 222);
    feed.tip(298, 216, 100).up(298, 216); // pattern 10, horizontal lines
    feed.tip(100, 100, 100).up(100, 100).up(100, 100).up(100, 100);
    stroke(feed, 60);
    run_main_loop();
    EXPECT_EQ(settings.pattern, 10);
    EXPECT_EQ(settings.tool, 2);
    expect_picture_outside_band();
    // Amounts up to 60 pass only the first row of the horizontal-line screen:
    // row 300 fills, also where the starting pattern's screen would not.
    int filled_odd_columns = 0;
    for (int16_t x = 110; x <= 190; ++x) {
        filled_odd_columns += x % 2 == 1 && get_pixel(x, 300) == 0;
        for (int16_t y : {298, 299, 301, 302}) EXPECT_EQ(get_pixel(x, y), 255) << x << ", " << y;
    }
    EXPECT_GT(filled_odd_columns, 20);
}

TEST_F(FromPanelTest, BrushChosenFromThePanelPaintsLargerWithItsShape) {
    TestPenFeed feed;
    feed.up(100, 100);
    // The box of the active pen; the pop-up's corner is then (262, 150).
    feed.tip(303, 180, 100).up(303, 180);
    feed.tip(327, 155, 100).up(327, 155); // size 7, hard edge
    feed.tip(267, 185, 100).up(267, 185); // shape 0, the square
    feed.side(327, 155).up(327, 155).up(327, 155).up(327, 155);
    stroke(feed, 200);
    run_main_loop();
    EXPECT_EQ(settings.brush_size, 7);
    EXPECT_EQ(settings.soft_edge, 0);
    EXPECT_EQ(settings.tip_shape, 0);
    EXPECT_EQ(settings.dark_brush_size, 7);
    EXPECT_EQ(settings.dark_tip_shape, 0);
    expect_picture_outside_band();
    for (int16_t x = 110; x <= 190; x = int16_t(x + 10)) {
        EXPECT_LT(get_pixel(x, 303), 255) << "a size-7 square reaches three rows down, " << x;
        EXPECT_LT(get_pixel(x, 297), 255) << x;
        EXPECT_EQ(get_pixel(x, 305), 255) << x;
    }
}

TEST_F(FromPanelTest, ScatterChosenFromThePanelThrowsTheStamps) {
    TestPenFeed feed;
    feed.up(100, 100);
    // The scatter box; the pop-up's corner is then (282, 151).
    feed.tip(333, 180, 100).up(333, 180);
    feed.tip(342, 155, 100).up(342, 155);                    // scatter 100
    feed.tip(300, 180, 200).tip(310, 185, 200).up(310, 185); // scratch on the pad
    feed.side(342, 155).up(342, 155).up(342, 155).up(342, 155);
    stroke(feed, 200);
    run_main_loop();
    EXPECT_EQ(settings.scatter, 100);
    expect_picture_outside_band();
    int far = 0;
    for (int16_t y = band_top; y <= band_bottom; ++y)
        for (int16_t x = 0; x < screen_w; ++x) {
            if (get_pixel(x, y) == 255) continue;
            const int d = y > 300 ? y - 300 : 300 - y;
            EXPECT_LE(d, 52) << x << ", " << y;
            far += d > 10;
        }
    EXPECT_GT(far, 20) << "stamps thrown well off the stroke";
}

} // namespace
