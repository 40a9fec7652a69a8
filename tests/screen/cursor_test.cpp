/*
 * Shows the pen cursor, confirm cursor, frame markers, hourglass and check mark on the page and
 * compares the resulting pixels with expected shapes and levels. The tests start from reset state
 * and mostly follow one path: lay known levels, take a snapshot, show a mark, look at what
 * changed, hide it and expect no difference. The shown mark, its style, its anchor and the canvas
 * bounds are shared globals, so the style and canvas must be set before the show call, and the
 * hide call must come before new levels are laid.
 */
#include "screen/cursor.h"

#include <gtest/gtest.h>

#include <set>

#include "page_probe.h"
#include "records/settings.h"
#include "reset_all.h"
#include "screen/overlays.h"
#include "screen/primitives.h"

namespace {

struct CursorTest : testing::Test {
    // Runs once per test, not per table row, so tests that loop over cases reset again inside the
    // loop.
    void SetUp() override { reset_all_state(); }
};

// Sets the five pen-cursor pixels around an anchor to the given levels.
void lay_under_pen(int x, int y, const uint8_t (&levels)[5]) {
    // The order matters: the first three offsets are the whole of style 2's shape, so levels[3]
    // and levels[4] land on pixels which only the five-pixel shape covers.
    const int at[5][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 2}};
    for (int i = 0; i < 5; ++i) put_pixel(int16_t(x + at[i][0]), int16_t(y + at[i][1]), levels[i]);
}

TEST_F(CursorTest, PenCursorContrastsWithTheMeanItCovers) {
    struct Case {
        uint8_t style;
        uint8_t under[5];
        uint8_t want;
    };
    // A truncated mean of 128 or more gives black, 127 or less gives white. In the style 2 rows
    // the last two levels would turn the answer round if they counted: 384 / 5 = 76 would give
    // white instead of black, and 893 / 5 = 178 black instead of white.
    const Case cases[] = {
        {0, {255, 255, 255, 255, 255}, 0},   {0, {0, 0, 0, 0, 0}, 255},
        {0, {128, 128, 128, 128, 128}, 0},   {0, {128, 128, 128, 128, 129}, 0}, // 641 / 5 = 128
        {0, {127, 127, 127, 127, 131}, 255},                                    // 639 / 5 = 127
        {2, {128, 128, 128, 0, 0}, 0},       // only the three it covers count
        {2, {127, 127, 129, 255, 255}, 255}, // 383 / 3 = 127
    };
    for (const Case& c : cases) {
        reset_all_state();
        cursor_style = c.style;
        lay_under_pen(50, 60, c.under);
        auto before = snapshot();
        show_cursor(50, 60);
        PixelSet shape =
            c.style == 2 ? cells({"##", "#."}, 50, 60) : cells({"##.", "##.", "..#"}, 50, 60);
        // Only an upper bound, since a covered pixel that already had the cursor's level does not
        // count as changed; the loop below checks the levels themselves.
        EXPECT_EQ(changed_since(before).size() <= shape.size(), true);
        for (auto [x, y] : shape) EXPECT_EQ(level_at(x, y), c.want) << int(c.style);
        // The field tells which shape is on the page: 1 for three pixels, 2 for five, 0 for none.
        EXPECT_EQ(settings.cursor_drawn, c.style == 2 ? 1 : 2);
        hide_cursor();
        EXPECT_TRUE(changed_since(before).empty());
        EXPECT_EQ(settings.cursor_drawn, 0);
    }
}

TEST_F(CursorTest, PenCursorShapes) {
    cursor_style = 2;
    auto before = snapshot();
    show_cursor(10, 10);
    EXPECT_EQ(changed_since(before), cells({"##", "#."}, 10, 10));
    hide_cursor();
    cursor_style = 1;
    show_cursor(10, 10);
    // Style 1 adds (11, 11) and (12, 12) to the three pixels of style 2.
    EXPECT_EQ(changed_since(before), cells({"##.", "##.", "..#"}, 10, 10));
}

TEST_F(CursorTest, AnchorIsHeldInsideTheCanvas) {
    struct Case {
        int16_t cx0, cy0, cx1, cy1, x, y, want_x, want_y;
    };
    // Both canvas bounds are inclusive and each axis is held by itself: in the last row x rises
    // from 20 to the left edge 100 while y falls from 250 to the bottom edge 200.
    const Case cases[] = {
        {0, 0, 639, 399, 700, -3, 639, 0},
        {0, 0, 639, 399, -5, 500, 0, 399},
        {0, 0, 639, 399, 320, 200, 320, 200},
        {100, 50, 300, 200, 20, 250, 100, 200},
    };
    for (const Case& c : cases) {
        reset_all_state();
        settings.canvas_x0 = c.cx0;
        settings.canvas_y0 = c.cy0;
        settings.canvas_x1 = c.cx1;
        settings.canvas_y1 = c.cy1;
        show_cursor(c.x, c.y);
        EXPECT_EQ(cursor_x, c.want_x);
        EXPECT_EQ(cursor_y, c.want_y);
    }
}

// Past column 639 the shape runs on into the next rows, and past row 399 into the
// hidden tail; hiding puts all of it back.
TEST_F(CursorTest, FivePixelShapeWrapsAndLeavesNoTrace) {
    fill_pattern(0);
    auto before = snapshot();
    show_cursor(639, 10);
    EXPECT_EQ(changed_since(before).size() <= 5, true);
    // A page row is 640 levels long, so a column past 639 carries into the next row. The shape's
    // last pixel, (641, 12), is offset 12 * 640 + 641 = 8321, which is (1, 13).
    PixelSet touched = {{639, 10}, {0, 11}, {639, 11}, {0, 12}, {1, 13}};
    for (auto [x, y] : touched) EXPECT_EQ(level_at(x, y), get_pixel(639, 10)) << x << "," << y;
    // everything else as before
    for (auto [x, y] : changed_since(before)) EXPECT_TRUE(touched.count({x, y})) << x << "," << y;
    hide_cursor();
    EXPECT_TRUE(changed_since(before).empty());

    show_cursor(639, 399);
    PixelSet changed = changed_since(before);
    int on_display = 0;
    for (auto [x, y] : changed)
        if (y >= 0) {
            ++on_display;
            EXPECT_EQ(Pixel(x, y), Pixel(639, 399));
        }
    // The anchor is the only one of the five pixels on the display, and it is missing from the
    // changes if it already had the cursor's level.
    EXPECT_EQ(on_display, changed.count({639, 399}) ? 1 : 0);
    // The other four pixels by offset, read straight from the page: (640, 399) is 399 * 640 + 640
    // = 256000, and (641, 401) is 257281.
    for (uint32_t o : {256000u, 256639u, 256640u, 257281u})
        EXPECT_EQ(frame_buffer.pages[0][o], frame_buffer.pages[0][399 * 640 + 639]) << o;
    hide_cursor();
    EXPECT_TRUE(changed_since(before).empty());
}

// Wherever a canvas puts the anchor, on the screen or off it (a left edge past
// 0 wraps its column as the addressing does), each pixel lies where its own
// coordinates address it, and taking the cursor off leaves nothing behind.
TEST_F(CursorTest, EachShapePixelLiesWhereItsCoordinatesAddressIt) {
    const int8_t at[5][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 2}};
    struct Case {
        int16_t x, y;
    } cases[] = {{-1, 5}, {-2, -1}, {0, 0}, {638, 398}, {639, 399}, {640, 10}, {700, 400}};
    for (uint8_t style : {cursor_painting, cursor_over_panel})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << int(style) << " at " << c.x << "," << c.y);
            reset_all_state();
            // The canvas is widened to take in all the anchors in the table; with a narrower one
            // show_cursor would move them to its edge and the offsets worked out below would not
            // match.
            settings.canvas_x0 = settings.canvas_y0 = -2;
            settings.canvas_x1 = 700;
            settings.canvas_y1 = 400;
            cursor_style = style;
            fill_pattern(0);
            auto before = snapshot();
            show_cursor(c.x, c.y);
            std::set<uint32_t> want;
            for (int i = 0; i < (style == cursor_painting ? 3 : 5); ++i) {
                uint32_t o = pixel_offset(int16_t(c.x + at[i][0]), int16_t(c.y + at[i][1]));
                // A coordinate whose offset falls outside the page is expected to draw nothing, so
                // it is left out of the set.
                if (o < page_bytes) want.insert(o);
            }
            const uint8_t* page = frame_buffer.pages[0];
            // The contrast level is not worked out here: it is read at the lowest expected offset
            // and the other pixels must agree with it. This needs at least one pixel of the shape
            // inside the page.
            uint8_t level = page[*want.begin()];
            EXPECT_TRUE(level == 0 || level == 255);
            // Goes through the whole page, hidden tail included, so a stray write off the display
            // is caught too.
            for (uint32_t o = 0; o < page_bytes; ++o)
                if (want.count(o))
                    EXPECT_EQ(page[o], level) << o;
                else if (page[o] != before[o])
                    ADD_FAILURE() << "changed at " << o;
            hide_cursor();
            EXPECT_TRUE(changed_since(before).empty());
            EXPECT_FALSE(picture_overlaid());
        }
}

TEST_F(CursorTest, ShowingAgainMovesTheCursor) {
    fill_pattern(0);
    auto before = snapshot();
    show_cursor(100, 100);
    // No hide in between: the second call itself has to put back what lay under the first cursor.
    show_cursor(200, 150);
    for (auto [x, y] : changed_since(before))
        EXPECT_TRUE(x >= 200 && x <= 202 && y >= 150 && y <= 152) << x << "," << y;
    // Without this the loop above would also pass if nothing had been drawn at all.
    EXPECT_FALSE(changed_since(before).empty());
    hide_cursor();
    EXPECT_TRUE(changed_since(before).empty());
}

TEST_F(CursorTest, HideRestoresWhatWasDrawnNotWhatTheStyleSaysNow) {
    cursor_style = 2;
    show_cursor(30, 30);
    // Style 2 did not save this pixel, so a hide that went by the new style 1 and put back five
    // pixels would overwrite the 77.
    put_pixel(31, 31, 77); // under the five-pixel shape only
    cursor_style = 1;
    hide_cursor();
    EXPECT_EQ(level_at(31, 31), 77);
    auto before = snapshot();
    hide_cursor(); // nothing drawn: nothing changes
    hide_confirm_cursor();
    EXPECT_TRUE(changed_since(before).empty());
}

const std::vector<std::string> confirm_rows = {
    ".#######.", "#...#.#.#", "#.#.#..##", "#...#.#.#", ".#######.",
};

TEST_F(CursorTest, ConfirmCursorCentresOnThePenInsideTheCanvas) {
    struct Case {
        int16_t x, y, ax, ay;
    };
    // The shape is 9 by 5, so its anchor is the pen less (4, 2), then held so that the whole shape
    // fits. For (638, 398) that gives (634, 396), held to 639 - 8 = 631 and 399 - 4 = 395.
    const Case cases[] = {{638, 398, 631, 395}, {1, 1, 0, 0}, {100, 50, 96, 48}};
    for (const Case& c : cases) {
        reset_all_state();
        fill_pattern(0);
        auto before = snapshot();
        show_confirm_cursor(c.x, c.y);
        EXPECT_EQ(cursor_x, c.ax);
        EXPECT_EQ(cursor_y, c.ay);
        PixelSet shape = cells(confirm_rows, c.ax, c.ay);
        for (auto p : changed_since(before)) EXPECT_TRUE(shape.count(p));
        // The shape's top left corner is empty, so its first drawn pixel is one column to the
        // right.
        uint8_t c0 = level_at(c.ax + 1, c.ay);
        for (auto [x, y] : shape) EXPECT_EQ(level_at(x, y), c0);
        EXPECT_EQ(settings.cursor_drawn, 1);
        hide_confirm_cursor();
        EXPECT_TRUE(changed_since(before).empty());
        EXPECT_EQ(settings.cursor_drawn, 0);
    }
}

TEST_F(CursorTest, ConfirmCursorContrastIsTheMeanOfAllItsPixels) {
    auto lay = [](uint8_t base, int extra) {
        for (auto [x, y] : cells(confirm_rows, 96, 48)) put_pixel(int16_t(x), int16_t(y), base);
        // Raising one pixel moves the sum by single units, which sets the mean just below or
        // exactly on the threshold.
        put_pixel(96 + 8, 48 + 2, uint8_t(base + extra)); // the last wedge pixel
    };
    lay(128, 0);
    auto before = snapshot();
    show_confirm_cursor(100, 50);
    EXPECT_EQ(changed_since(before), cells(confirm_rows, 96, 48));
    EXPECT_EQ(level_at(97, 48), 0);
    // The cursor has to go before new levels are laid, or a later hide would put the old ones back
    // over them.
    hide_confirm_cursor();
    lay(127, 26); // sum 27 * 127 + 26: mean still 127
    show_confirm_cursor(100, 50);
    EXPECT_EQ(level_at(97, 48), 255);
    hide_confirm_cursor();
    // 27 * 127 + 27 = 3456, and 3456 / 27 is exactly 128, so one unit more than before turns the
    // cursor black.
    lay(127, 27); // mean 128
    show_confirm_cursor(100, 50);
    EXPECT_EQ(level_at(97, 48), 0);
}

TEST_F(CursorTest, FrameMarkersAreSixteenPixelsPutBackOnHide) {
    fill_pattern(0);
    fill_box(100, 100, 104, 104, 200); // every mark turns black, so every mark shows
    auto before = snapshot();
    show_frame_markers(100, 100, 104, 104);
    EXPECT_EQ(marker_x0, 100);
    EXPECT_EQ(marker_y0, 100);
    EXPECT_EQ(marker_x1, 104);
    EXPECT_EQ(marker_y1, 104);
    // Three pixels at each corner and one in the middle of each side make 16, which on a 5 by 5
    // rectangle is its whole border.
    EXPECT_EQ(changed_since(before),
              cells({"#####", "#...#", "#...#", "#...#", "#####"}, 100, 100));
    hide_frame_markers();
    EXPECT_TRUE(changed_since(before).empty());
    EXPECT_EQ(settings.cursor_drawn, 0);

    show_frame_markers(637, 395, 642, 399); // past the right edge and into the tail
    hide_frame_markers();
    EXPECT_TRUE(changed_since(before).empty());
}

TEST_F(CursorTest, FrameMarkerLevels) {
    // Corners: dark top-left, light elsewhere. Mid-sides: their own level.
    fill_box(100, 100, 110, 110, 200);
    // Darkens all three pixels of the top left mark, so its mean is 10 and it turns white. The
    // patch's fourth pixel, (101, 101), belongs to no mark.
    fill_box(100, 100, 101, 101, 10);
    put_pixel(105, 100, 128); // top mid-side
    put_pixel(105, 110, 127); // bottom mid-side
    show_frame_markers(100, 100, 110, 110);
    PixelSet top_left = {{100, 100}, {101, 100}, {100, 101}};
    for (auto [x, y] : top_left) EXPECT_EQ(level_at(x, y), 255);
    PixelSet others = {{100, 109}, {100, 110}, {101, 110}, {109, 110}, {110, 110},
                       {110, 109}, {110, 101}, {110, 100}, {109, 100}};
    for (auto [x, y] : others) EXPECT_EQ(level_at(x, y), 0) << x << "," << y;
    EXPECT_EQ(level_at(105, 100), 0);
    EXPECT_EQ(level_at(105, 110), 255);
    EXPECT_EQ(level_at(100, 105), 0);
    EXPECT_EQ(level_at(110, 105), 0);
    EXPECT_EQ(level_at(101, 101), 10); // inside untouched
    hide_frame_markers();
    EXPECT_EQ(level_at(105, 100), 128);
    EXPECT_EQ(level_at(105, 110), 127);
    EXPECT_EQ(level_at(100, 100), 10);
}

TEST_F(CursorTest, HourglassPixels) {
    // The ground level 50 differs from the three levels drawn, so a cell left alone cannot pass
    // for a drawn one.
    fill_box(300, 200, 305, 207, 50);
    draw_hourglass(300, 200);
    const char* rows[] = {"WWWWWW", "WBBBBW", ".Wgg..", "..W...",
                          ".W.W..", "W.BBW.", "WggggW", "WWWWWW"};
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 6; ++c) {
            int want = rows[r][c] == 'W'   ? 255
                       : rows[r][c] == 'B' ? 0
                       : rows[r][c] == 'g' ? 99
                                           : 50;
            EXPECT_EQ(level_at(300 + c, 200 + r), want) << c << "," << r;
        }
}

TEST_F(CursorTest, CheckMarkIsBlackOnlyAboveMidGray) {
    const std::vector<std::string> shape = {"...#", "#.#.", "###.", "##.."};
    struct Case {
        uint8_t under, around, want;
    };
    // The four cells around the shape do not count.
    const Case cases[] = {{128, 255, 255}, {129, 0, 0}, {255, 0, 0}, {0, 255, 255}};
    for (const Case& c : cases) {
        reset_all_state();
        fill_box(40, 40, 43, 43, c.around);
        // Laid after the box, so that only the shape's own cells hold the level under test.
        for (auto [x, y] : cells(shape, 40, 40)) put_pixel(int16_t(x), int16_t(y), c.under);
        auto before = snapshot();
        draw_check_mark(40, 40);
        for (auto [x, y] : cells(shape, 40, 40)) EXPECT_EQ(level_at(x, y), c.want) << int(c.under);
        for (auto p : changed_since(before)) EXPECT_TRUE(cells(shape, 40, 40).count(p));
        EXPECT_EQ(level_at(41, 40), c.around);
    }
}

// On a rectangle too small for 16 distinct pixels the marks overlap: each
// corner reads what the ones before it drew, and the hide puts the levels back
// in save order, so a doubly saved pixel ends with its later save.
TEST_F(CursorTest, FrameMarkersOnATightRectangleOverlapInOrder) {
    fill_box(10, 10, 12, 12, 200);
    put_pixel(11, 11, 50);
    auto before = snapshot();
    show_frame_markers(10, 10, 12, 12);
    // Top-left over 200s is black; the two bottom corners see one black pixel
    // and two 200s (mean 133), black; top-right sees two blacks (mean 66),
    // white. The mid-sides then invert what the corners left.
    const int shown[3][3] = {{0, 0, 255}, {255, 50, 0}, {0, 255, 0}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(level_at(10 + x, 10 + y), shown[y][x]) << x << "," << y;
    hide_frame_markers();
    // The middle of the top side, (11, 10), is saved three times: 200 for the top left corner, 0
    // for the top right and 255 for the mid-side mark. The last one put back wins, so it ends at
    // 255.
    const int left[3][3] = {{200, 255, 200}, {0, 50, 255}, {200, 0, 200}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(level_at(10 + x, 10 + y), left[y][x]) << x << "," << y;
    // The four corner pixels were saved once each and come back as 200; only the four mid-sides
    // stay changed.
    EXPECT_EQ(changed_since(before).size(), 4u);
}

} // namespace
