/*
 * Checks brush_window, the square of cells that copies the screen around the centre window_x,
 * window_y, when it is rebuilt, shifted by one pixel or moved several at once. The tests paint a
 * picture whose levels depend on position, fill the window, then often repaint with another salt,
 * so that a cell's value tells whether it was carried along or read anew. Window, settings and
 * screen are global, and brush_size must be set before a rebuild because it decides how many cells
 * are read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "brush/window.h"
#include "records/settings.h"
#include "reset_all.h"
#include "screen/frame_buffer.h"

namespace {

// Levels wrap at 256: pixel (100, 100) works out at 2000 and holds 208, or 52 with salt 100.
// Direct neighbours differ by 7 or 13, so a cell read one pixel off shows up.
uint8_t level_at(int x, int y, int salt) {
    return uint8_t(x * 7 + y * 13 + salt);
}

void paint_picture(int salt) {
    for (int16_t y = 0; y < screen_h; ++y)
        for (int16_t x = 0; x < screen_w; ++x) put_pixel(x, y, level_at(x, y, salt));
}

class Window : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_all_state();
        paint_picture(0);
    }
    // Marks the cells outside the brush radius as well, so a test can tell which ones were left
    // alone.
    static void fill_cells(uint8_t v) {
        for (uint8_t& c : brush_window) c = v;
    }
};

TEST_F(Window, RebuildReadsEveryCellWithinTheRadius) {
    settings.brush_size = 3;
    fill_cells(1);
    rebuild_window(100, 100);
    EXPECT_EQ(window_x, 100);
    EXPECT_EQ(window_y, 100);
    for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
            bool inside = dx >= -2 && dx <= 2 && dy >= -2 && dy <= 2;
            uint8_t expected = inside ? level_at(100 + dx, 100 + dy, 0) : 1;
            EXPECT_EQ(window_cell(int16_t(dx), int16_t(dy)), expected) << dx << "," << dy;
        }
    }
}

TEST_F(Window, ShiftRightKeepsCellsOnTheirPixels) {
    settings.brush_size = 3;
    rebuild_window(100, 100);
    window_cell(-1, 0) = 42;
    // The centre moves to 101, so the cell over pixel 99 goes from offset -1 to -2, and pixel 103
    // enters at offset 2.
    shift_window_right();
    EXPECT_EQ(window_x, 101);
    EXPECT_EQ(window_cell(-2, 0), 42);
    EXPECT_EQ(window_cell(2, 0), get_pixel(103, 100));
}

struct ShiftCase {
    const char* name;
    void (*shift)();
    int mx, my; // how the centre moves
};

const ShiftCase shifts[] = {
    {"left", shift_window_left, -1, 0},
    {"right", shift_window_right, 1, 0},
    {"up", shift_window_up, 0, -1},
    {"down", shift_window_down, 0, 1},
};

// After the picture changes under it, a shift shows the old levels where cells
// stayed inside and the new ones only in the entering row or column.
TEST_F(Window, EachShiftReadsOnlyTheEnteringLine) {
    for (uint8_t size : {1, 4, 7}) {
        for (const ShiftCase& s : shifts) {
            settings.brush_size = size;
            int r = size <= 2 ? 1 : size <= 4 ? 2 : 3;
            paint_picture(0);
            fill_cells(222);
            rebuild_window(200, 150);
            paint_picture(100);
            s.shift();
            EXPECT_EQ(window_x, 200 + s.mx);
            EXPECT_EQ(window_y, 150 + s.my);
            for (int dy = -3; dy <= 3; ++dy) {
                for (int dx = -3; dx <= 3; ++dx) {
                    uint8_t got = window_cell(int16_t(dx), int16_t(dy));
                    if (dx < -r || dx > r || dy < -r || dy > r) {
                        EXPECT_EQ(got, 222) << s.name << " size " << int(size);
                        continue;
                    }
                    int px = 200 + s.mx + dx, py = 150 + s.my + dy;
                    // The entering line lies at the radius on the side moved to. Testing s.mx and
                    // s.my first keeps a zero move from matching the middle line, where dx or dy
                    // is 0.
                    bool entering = (s.mx && dx == s.mx * r) || (s.my && dy == s.my * r);
                    EXPECT_EQ(got, level_at(px, py, entering ? 100 : 0))
                        << s.name << " size " << int(size) << " cell " << dx << "," << dy;
                }
            }
        }
    }
}

// A stamp's whole move at once must leave the window as its single shifts
// would: columns first, then rows, cells changed since the rebuild carried
// along, and the screen's edges read as the single shifts read them.
TEST_F(Window, AMoveAtOnceMatchesItsSingleShifts) {
    struct Move {
        int16_t x, y;
        int32_t kx, ky;
    };
    // A move by 3 replaces all three columns at size 1 but leaves four of seven at size 7. The
    // last two moves carry the centre off the screen, to (-1, -1) and (640, 399).
    const Move moves[] = {{200, 150, -2, 1}, {200, 150, 3, -3}, {200, 150, 1, 0},
                          {200, 150, 0, -1}, {2, 1, -3, -2},    {637, 397, 3, 2}};
    for (uint8_t size : {1, 3, 5, 7}) {
        for (const Move& m : moves) {
            settings.brush_size = size;
            auto start = [&] {
                paint_picture(0);
                fill_cells(7);
                rebuild_window(m.x, m.y);
                // The changed cells no longer match the picture, so a move that read kept cells
                // again instead of carrying them would be caught.
                for (int i = 0; i < window_side * window_side; i += 3) brush_window[i] ^= 0x5A;
                paint_picture(50);
            };
            start();
            for (int32_t k = m.kx; k < 0; ++k) shift_window_left();
            for (int32_t k = m.kx; k > 0; --k) shift_window_right();
            for (int32_t k = m.ky; k < 0; ++k) shift_window_up();
            for (int32_t k = m.ky; k > 0; --k) shift_window_down();
            uint8_t expected[window_side * window_side];
            // Copied out because the second start rebuilds the window.
            std::copy(std::begin(brush_window), std::end(brush_window), expected);
            start();
            shift_window_by(m.kx, m.ky);
            EXPECT_EQ(window_x, m.x + m.kx);
            EXPECT_EQ(window_y, m.y + m.ky);
            for (int i = 0; i < window_side * window_side; ++i)
                EXPECT_EQ(brush_window[i], expected[i])
                    << "size " << int(size) << " from " << m.x << "," << m.y << " by " << m.kx
                    << "," << m.ky << " cell " << i;
        }
    }
}

TEST_F(Window, ShiftsCarryAPaintedCellAlong) {
    settings.brush_size = 7;
    rebuild_window(300, 300);
    window_cell(1, 1) = 5;
    // Both shifts keep the cell within radius 3, so its 5 must be carried; the picture was painted
    // with 132 at pixel (301, 301).
    shift_window_left();
    shift_window_up();
    EXPECT_EQ(window_cell(2, 2), 5);
    shift_window_right();
    shift_window_down();
    EXPECT_EQ(window_cell(1, 1), 5);
}

TEST_F(Window, RebuildAtSizeZeroMovesTheCentreOnly) {
    // Size 0 has no cells to read, so the marks must survive.
    settings.brush_size = 0;
    fill_cells(9);
    rebuild_window(50, 60);
    EXPECT_EQ(window_x, 50);
    EXPECT_EQ(window_y, 60);
    for (uint8_t c : brush_window) EXPECT_EQ(c, 9);
}

TEST_F(Window, GrowingTheBrushWithoutARebuildKeepsTheOuterCells) {
    settings.brush_size = 1;
    fill_cells(77);
    rebuild_window(100, 100);
    // At size 1 a shift touches three by three cells, so the outer ones keep 77. Raising the size
    // reads nothing by itself; the next shift uses the new radius and brings in the column at
    // pixel 105.
    shift_window_right();
    settings.brush_size = 7;
    EXPECT_EQ(window_cell(3, 3), 77);
    EXPECT_EQ(window_cell(-2, 0), 77);
    EXPECT_EQ(window_cell(1, 0), get_pixel(102, 100));
    shift_window_right();
    EXPECT_EQ(window_cell(3, 0), get_pixel(105, 100));
    EXPECT_EQ(window_cell(2, 3), 77); // moved in from the stale column
}

TEST_F(Window, PixelsOffTheScreenReadAsBlack) {
    settings.brush_size = 7;
    // The hidden tail below the picture and the wrap past the right edge hold
    // levels that must not leak into the window.
    frame_buffer.pages[0][picture_bytes + 5] = 99;
    put_pixel(0, 398, 99);
    // From the last pixel, radius 3 reaches past both the right and the bottom edge.
    rebuild_window(639, 399);
    EXPECT_EQ(window_cell(0, 0), level_at(639, 399, 0));
    EXPECT_EQ(window_cell(1, -1), 0); // x = 640 would be pixel (0, 399)
    EXPECT_EQ(window_cell(0, 1), 0);  // row 400 is the hidden tail
    rebuild_window(0, 0);
    EXPECT_EQ(window_cell(-1, 0), 0);
    EXPECT_EQ(window_cell(0, -1), 0);
    // The centre moves above the screen to row -1, so the entering line is row -4.
    shift_window_up();
    EXPECT_EQ(window_cell(0, -3), 0);
}

} // namespace
