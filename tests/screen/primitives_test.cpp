/*
 * Draws lines, frames, boxes, discs and saved blocks on the in-memory pages and compares the
 * result with pixel sets or levels worked out by hand. The usual path is to take a snapshot, draw,
 * and ask changed_since for the difference, so a stray pixel fails a case just as a missing one
 * does. The fixture resets the shared state before each test, and the line and disc loops reset it
 * again per case so that earlier shapes cannot mix in.
 */
#include "screen/primitives.h"

#include <gtest/gtest.h>

#include "page_probe.h"
#include "records/settings.h"
#include "reset_all.h"

namespace {

struct PrimitivesTest : testing::Test {
    void SetUp() override { reset_all_state(); }
};

struct LineCase {
    int x0, y0, x1, y1;
    PixelSet pixels;
};

// The weighted-mean rule, not Bresenham: the shallow and steep cases put their
// step at a different place than an error-term line would.
TEST_F(PrimitivesTest, LinePointsFollowTheWeightedMeanRule) {
    // Pixels are compared as a set, so listing order is free: the last line runs from y = 9 up to
    // 5 but is written the other way round. Both ends belong to the line, and equal ends give one
    // pixel.
    const LineCase cases[] = {
        {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 1}}},
        {3, 0, 0, 0, {{3, 0}, {2, 0}, {1, 0}, {0, 0}}},
        {5, 5, 5, 5, {{5, 5}}},
        {100,
         100,
         105,
         102,
         {{100, 100}, {101, 100}, {102, 101}, {103, 101}, {104, 101}, {105, 102}}},
        {100, 100, 101, 104, {{100, 100}, {100, 101}, {100, 102}, {100, 103}, {101, 104}}},
        {20, 9, 20, 5, {{20, 5}, {20, 6}, {20, 7}, {20, 8}, {20, 9}}},
    };
    for (const LineCase& c : cases) {
        reset_all_state();
        auto before = snapshot();
        draw_line(int16_t(c.x0), int16_t(c.y0), int16_t(c.x1), int16_t(c.y1), 0);
        EXPECT_EQ(changed_since(before), c.pixels)
            << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1;
    }
}

TEST_F(PrimitivesTest, LineDrawsOnTheAccessPageOnly) {
    auto before0 = snapshot(0);
    // The access page must be chosen before drawing and put back afterwards; the probes name their
    // page themselves.
    select_access_page(1);
    draw_line(0, 0, 3, 0, 9);
    select_access_page(0);
    EXPECT_TRUE(changed_since(before0, 0).empty());
    EXPECT_EQ(level_at(3, 0, 1), 9);
}

TEST_F(PrimitivesTest, FrameOfTwoByTwoColoursExactlyItsFourPixels) {
    auto before = snapshot();
    draw_frame(10, 20, 11, 21, 0, -1);
    EXPECT_EQ(changed_since(before), (PixelSet{{10, 20}, {11, 20}, {10, 21}, {11, 21}}));
}

TEST_F(PrimitivesTest, FrameFillGoesUnderTheOutline) {
    // A patterned ground shows that the inside is really painted with 0, not merely left as it
    // was.
    fill_pattern(0);
    auto before = snapshot();
    draw_frame(10, 10, 14, 13, 50, 0);
    PixelSet outline = cells({"#####", "#...#", "#...#", "#####"}, 10, 10);
    PixelSet inside = cells({".....", ".###.", ".###.", "....."}, 10, 10);
    for (auto [x, y] : outline) EXPECT_EQ(level_at(x, y), 50) << x << "," << y;
    for (auto [x, y] : inside) EXPECT_EQ(level_at(x, y), 0) << x << "," << y;
    PixelSet all = outline;
    all.insert(inside.begin(), inside.end());
    EXPECT_EQ(changed_since(before), all);

    before = snapshot();
    // A fill of -1 means no fill, so the pattern inside the outline stays.
    draw_frame(30, 30, 34, 33, 50, -1);
    EXPECT_EQ(changed_since(before), cells({"#####", "#...#", "#...#", "#####"}, 30, 30));
}

TEST_F(PrimitivesTest, FillBoxCoversItsRangeAndEmptyRangesDrawNothing) {
    auto before = snapshot();
    // Both corners are inclusive, so a range is empty once its end is below its start: here x runs
    // 5 to 4, then y runs 5 to 4.
    fill_box(5, 5, 4, 9, 0);
    fill_box(5, 5, 9, 4, 0);
    EXPECT_TRUE(changed_since(before).empty());
    fill_box(7, 3, 7, 3, 0);
    fill_box(20, 20, 22, 21, 0);
    PixelSet expected = {{7, 3}};
    PixelSet box = cells({"###", "###"}, 20, 20);
    expected.insert(box.begin(), box.end());
    EXPECT_EQ(changed_since(before), expected);
}

TEST_F(PrimitivesTest, DiscsOfTheRadiiInUse) {
    struct DiscCase {
        int r;
        PixelSet pixels;
    };
    // Half-widths are whole parts of a root: for r = 3, one row off centre gives root 8, so 2, and
    // three rows off gives 0. Radius 0 draws nothing, not even the centre.
    const DiscCase cases[] = {
        {1, cells({".#.", "###", ".#."}, 49, 49)},
        {2, cells({"..#..", ".###.", "#####", ".###.", "..#.."}, 48, 48)},
        {3, cells({"...#...", ".#####.", ".#####.", "#######", ".#####.", ".#####.", "...#..."}, 47,
                  47)},
        {0, {}},
        {-2, {}},
    };
    for (const DiscCase& c : cases) {
        reset_all_state();
        auto before = snapshot();
        fill_disc(50, 50, int16_t(c.r), 0);
        PixelSet got = changed_since(before);
        EXPECT_EQ(got, c.pixels) << "r = " << c.r;
    }
}

TEST_F(PrimitivesTest, ClampTestsRightAndBottomFirst) {
    struct ClampCase {
        int16_t cx0, cy0, cx1, cy1;
        int16_t x, y, w, h;
        int16_t want_x, want_y;
    };
    // The far edge is position plus size: 600 + 72 passes 639, so x becomes 639 - 72 = 567.
    const ClampCase cases[] = {
        {0, 0, 639, 399, 600, -5, 72, 30, 567, 0},
        {0, 0, 639, 399, 10, 20, 72, 30, 10, 20},
        {0, 0, 639, 399, -9, 390, 72, 30, 0, 369},
        {0, 0, 639, 399, 5, 5, 700, 500, -61, -101}, // too big: flush right and bottom
        {100, 50, 300, 200, 50, 40, 20, 20, 100, 50},
        {100, 50, 300, 200, 290, 190, 20, 20, 280, 180},
    };
    for (const ClampCase& c : cases) {
        settings.canvas_x0 = c.cx0;
        settings.canvas_y0 = c.cy0;
        settings.canvas_x1 = c.cx1;
        settings.canvas_y1 = c.cy1;
        int16_t x = c.x, y = c.y;
        clamp_to_canvas(x, y, c.w, c.h);
        EXPECT_EQ(x, c.want_x) << c.x << "," << c.y;
        EXPECT_EQ(y, c.want_y) << c.x << "," << c.y;
    }
}

TEST_F(PrimitivesTest, BlockIsRowsOfLevelsWithoutGaps) {
    fill_pattern(0);
    uint8_t block[5 * 3];
    save_block(637, 10, 641, 12, block); // runs past column 639 into the next rows
    // Expected bytes are read straight from the page by offset: column 641 of row 10 is byte 7041,
    // which is column 1 of row 11.
    for (int y = 10; y <= 12; ++y)
        for (int x = 637; x <= 641; ++x)
            EXPECT_EQ(block[(y - 10) * 5 + (x - 637)], frame_buffer.pages[0][y * 640 + x]);

    auto before = snapshot();
    fill_box(637, 10, 641, 12, 3);
    draw_line(637, 10, 641, 12, 200);
    restore_block(637, 10, 641, 12, block);
    EXPECT_TRUE(changed_since(before).empty());
}

TEST_F(PrimitivesTest, BlockRestoresOnTheAccessPage) {
    uint8_t block[4] = {1, 2, 3, 4};
    select_access_page(1);
    // The block is two by two, row by row, so its last byte, 4, lands at (1, 1).
    restore_block(0, 0, 1, 1, block);
    select_access_page(0);
    EXPECT_EQ(level_at(1, 1, 1), 4);
    EXPECT_EQ(level_at(1, 1, 0), 255);
}

} // namespace
