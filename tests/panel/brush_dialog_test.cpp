/*
 * Drives the brush pop-up with scripted pen reports and checks the settings it leaves and the
 * pixels it draws. brush_dialog handles the pen itself until the pop-up closes, so a test queues
 * its whole script first, puts checks between reports with then(), and looks at the outcome after
 * the call. The side switch, a fresh press outside, or ESC once the script is used up closes it.
 * The tests share the global settings, the frame buffer and the loaded tip shape. The pen cursor
 * is drawn into the same page, so most checks hide it before reading pixels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "brush/masks.h"
#include "brush/stamp.h"
#include "brush/tip_shape.h"
#include "panel/dialogs.h"
#include "pen_feed.h"
#include "records/settings.h"
#include "records/tools.h"
#include "reset_all.h"
#include "screen/cursor.h"
#include "screen/frame_buffer.h"
#include "screen/primitives.h"

namespace {

// A tap at (300, 200) puts the pop-up's corner at (259, 170).
constexpr int16_t tap_x = 300, tap_y = 200, x0 = 259, y0 = 170;

// Takes offsets from the pop-up's corner, 0..82 across and 0..60 down. It holds only for a pop-up
// opened by the tap at (300, 200); one pushed back from the canvas edge has another corner.
uint8_t at(int16_t e, int16_t f) {
    return get_pixel(int16_t(x0 + e), int16_t(y0 + f));
}

struct BrushDialogTest : testing::Test {
    void SetUp() override {
        // The reset comes first so that the three choices below stand. Tests that loop over cases
        // call SetUp again, because the pop-up changes these same settings.
        reset_all_state();
        settings.brush_size = 2;
        settings.soft_edge = 0;
        settings.tip_shape = 3;
    }
    // Opens the pop-up, runs the check while it is open, and closes it.
    void while_open(const std::function<void()>& check) {
        TestPenFeed feed;
        // The cells are drawn only once the pen is up, so lifted reports come before the check.
        // The lambda may hold check by reference because it runs inside the brush_dialog call
        // below.
        feed.up(tap_x, tap_y).up(tap_x, tap_y).then([&] {
            hide_cursor();
            check();
        });
        // The side switch closes the pop-up wherever the pen is, and the last report lets it go
        // again.
        feed.side(tap_x, tap_y).up(tap_x, tap_y);
        brush_dialog(tap_x, tap_y);
    }
};

TEST_F(BrushDialogTest, LaysOutTwoHalvesOfCellsWithTheirMarks) {
    for (int8_t tone : {int8_t(1), int8_t(-1)}) {
        reset_all_state();
        SetUp();
        settings.pen_tone = tone;
        // Cells take the paper level of the pen tone, white for 1 and black for -1, and marks take
        // the opposite. The outlines of the halves and the black around the cells are the same for
        // both tones.
        const uint8_t bg = tone == 1 ? 255 : 0, light = settings.ui_light;
        const uint8_t mark = tone == 1 ? 0 : 255;
        paint_test_picture();
        while_open([&] {
            struct Probe {
                int16_t e, f;
                uint8_t level;
            };
            // Cells are 9 x 13 pixels and repeat every 10 across and 14 down, starting at (2, 2)
            // in the upper half and (2, 32) in the lower. A mark starts 3 right of and 8 below its
            // cell's corner: size 2 has its cell at (12, 2) and its mark at (15, 10). Shapes count
            // down each column first, so shape 3 is the lower cell of the second column.
            const Probe probes[] = {
                // the halves: white outlines, black inside
                {0, 0, 255},
                {82, 0, 255},
                {0, 30, 255},
                {82, 30, 255},
                {41, 30, 255},
                {0, 60, 255},
                {82, 60, 255},
                {1, 1, 0},
                {81, 15, 0},
                {5, 15, 0},
                {81, 45, 0},
                {1, 59, 0},
                {11, 31, 0},
                {11, 45, 0},
                // size cells of columns 1 and 7, both rows
                {2, 2, light},
                {10, 14, light},
                {2, 16, light},
                {10, 28, light},
                {62, 2, light},
                {70, 28, light},
                {3, 12, bg},
                {63, 26, bg},
                // the crossed cells and their diagonals
                {72, 2, light},
                {80, 14, light},
                {72, 16, light},
                {80, 28, light},
                {75, 8, light},
                {76, 8, light},
                {74, 8, bg},
                {77, 8, bg},
                {75, 22, light},
                {76, 22, light},
                {73, 22, bg},
                {79, 22, bg},
                // shape cells, first and last column
                {2, 32, light},
                {10, 44, light},
                {2, 46, light},
                {72, 46, light},
                {80, 58, light},
                {3, 57, bg},
                {79, 43, bg},
                // size mark of size 2 with a hard edge at (15, 10), shape 3 at (15, 54)
                {15, 11, mark},
                {18, 10, mark},
                {16, 12, mark},
                {18, 13, bg},
                {15, 55, mark},
                {18, 54, mark},
                {16, 56, mark},
                {18, 57, bg},
                // no mark where another size or shape stands
                {5, 11, bg},
                {15, 25, bg},
                {5, 41, bg},
            };
            for (const Probe& p : probes)
                EXPECT_EQ(at(p.e, p.f), p.level)
                    << "pixel (" << p.e << ", " << p.f << ") with pen_tone " << int(tone);
        });
    }
}

// One cell as the pop-up should show it: outline, inside, one stamp of tool 3
// at full pressure.
std::vector<uint8_t> reference_cell(int16_t e, int16_t f, uint8_t size, uint8_t soft, uint8_t shape,
                                    uint8_t bg) {
    // Only the settings are put back at the end. The shape given stays loaded and the cell stays
    // drawn on the screen, so call this after the pop-up's own pixels have been collected.
    Settings saved = settings;
    settings.tool = tool_sized_paint;
    settings.pen_level = -1;
    settings.source_mode = 0;
    settings.scatter = 0;
    settings.brush_size = size;
    settings.soft_edge = soft;
    select_tip_shape(shape);
    draw_frame(int16_t(x0 + e), int16_t(y0 + f), int16_t(x0 + e + 8), int16_t(y0 + f + 12),
               settings.ui_light, bg);
    // The stamp is centred across the cell but sits 4 rows below its top, which leaves the lower
    // part free for the mark.
    stamp(int16_t(x0 + e + 4), 2, int16_t(y0 + f + 4), 2, 255);
    settings = saved;
    std::vector<uint8_t> cell;
    for (int16_t y = f; y <= f + 12; ++y)
        for (int16_t x = e; x <= e + 8; ++x) cell.push_back(at(x, y));
    return cell;
}

// Reads 9 x 13 = 117 levels row by row, in the same order as reference_cell, so the two vectors
// compare directly. The caller hides the cursor first.
std::vector<uint8_t> cell_now(int16_t e, int16_t f) {
    std::vector<uint8_t> cell;
    for (int16_t y = f; y <= f + 12; ++y)
        for (int16_t x = e; x <= e + 8; ++x) cell.push_back(at(x, y));
    return cell;
}

TEST_F(BrushDialogTest, PreviewsAreStampsOfToolThreeWhateverThePenHolds) {
    // Settings the previews must not use, and must find again afterwards.
    settings.tool = tool_fill;
    settings.pen_level = 100;
    settings.source_mode = 1;
    settings.scatter = 40;
    settings.strength = 255;
    const Settings before = settings;
    // The cells of size 2 and shape 3 are left out: they are the chosen ones and carry a mark that
    // a reference cell lacks.
    std::vector<std::vector<uint8_t>> shown;
    // size cells of columns 1, 4, 6 in both rows; shape cells 0, 5, 12, 13
    const int16_t cells[][2] = {{2, 2},   {2, 16}, {32, 2},  {32, 16}, {52, 2},
                                {52, 16}, {2, 32}, {22, 46}, {62, 32}, {62, 46}};
    while_open([&] {
        for (const auto& c : cells) shown.push_back(cell_now(c[0], c[1]));
    });
    EXPECT_EQ(settings.tool, before.tool);
    EXPECT_EQ(settings.pen_level, before.pen_level);
    EXPECT_EQ(settings.source_mode, before.source_mode);
    EXPECT_EQ(settings.scatter, before.scatter);
    EXPECT_EQ(settings.strength, before.strength);
    EXPECT_EQ(settings.brush_size, before.brush_size);
    EXPECT_EQ(settings.soft_edge, before.soft_edge);
    EXPECT_EQ(settings.tip_shape, before.tip_shape);

    // Size previews use the chosen shape 3. The cells alternate between the upper and the lower
    // row, so i % 2 is 0 for a hard edge and 1 for a soft one.
    const uint8_t want_size[] = {1, 1, 4, 4, 6, 6};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(shown[i], reference_cell(cells[i][0], cells[i][1], want_size[i], i % 2, 3, 255))
            << "size cell " << i;
    // Shape previews use size 7 with a soft edge, although the chosen brush is size 2 with a hard
    // one.
    const uint8_t want_shape[] = {0, 5, 12, 13};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(shown[6 + i],
                  reference_cell(cells[6 + i][0], cells[6 + i][1], 7, 1, want_shape[i], 255))
            << "shape cell " << int(want_shape[i]);
}

TEST_F(BrushDialogTest, TipChoosesByTheGridAndClosesOnANewPressOutside) {
    struct Case {
        int16_t e, f;
        uint8_t size, soft, shape;
        bool closes;
    };
    // A cell's hit area includes the gap to its right and below: (11, 15) still means size 1 with
    // a hard edge, while (12, 29) means size 2 with a soft one. The crossed cells, the frame and
    // the line at f = 30 choose nothing. The right outline at e = 82 already counts as outside,
    // but the bottom outline at f = 60 does not.
    const Case cases[] = {
        {62, 16, 7, 1, 3, false}, {11, 15, 1, 0, 3, false},  {2, 2, 1, 0, 3, false},
        {71, 29, 7, 1, 3, false}, {12, 29, 2, 1, 3, false},  {75, 10, 2, 0, 3, false},
        {80, 20, 2, 0, 3, false}, {81, 59, 2, 0, 15, false}, {2, 32, 2, 0, 0, false},
        {11, 45, 2, 0, 0, false}, {12, 46, 2, 0, 3, false},  {40, 40, 2, 0, 6, false},
        {12, 30, 2, 0, 3, false}, {81, 10, 2, 0, 3, false},  {1, 40, 2, 0, 3, false},
        {30, 60, 2, 0, 3, false}, {82, 10, 2, 0, 3, true},   {30, 61, 2, 0, 3, true},
        {-1, 10, 2, 0, 3, true},  {30, -1, 2, 0, 3, true},
    };
    for (const Case& c : cases) {
        SetUp();
        TestPenFeed feed;
        const int16_t x = int16_t(x0 + c.e), y = int16_t(y0 + c.f);
        feed.up(tap_x, tap_y).tip(x, y).up(x, y);
        // Would choose shape 1 if the pop-up were still open.
        feed.tip(x0 + 5, y0 + 50).up(x0 + 5, y0 + 50).side(x, y).up(x, y);
        brush_dialog(tap_x, tap_y);
        const char* what = c.closes ? "closes" : "stays open";
        EXPECT_EQ(settings.brush_size, c.size) << "(" << c.e << ", " << c.f << ") " << what;
        EXPECT_EQ(settings.soft_edge, c.soft) << "(" << c.e << ", " << c.f << ")";
        // The shape value of a row that stays open is not compared here, because the second tap
        // has replaced it by 1.
        EXPECT_EQ(settings.tip_shape, c.closes ? c.shape : 1) << "(" << c.e << ", " << c.f << ")";
        EXPECT_EQ(feed.left() > 0, c.closes) << "(" << c.e << ", " << c.f << ")";
    }
}

TEST_F(BrushDialogTest, HeldTipSlidingOutDoesNotClose) {
    TestPenFeed feed;
    // The tip goes down on size 1, slides outside and comes back over size 7 in the soft row
    // without a lift. Closing takes a fresh press, and a held tip goes on choosing as it moves.
    feed.up(tap_x, tap_y).tip(x0 + 5, y0 + 5).tip(x0 + 100, y0 + 5).tip(x0 + 65, y0 + 20);
    feed.side(x0 + 65, y0 + 20).up(x0 + 65, y0 + 20);
    brush_dialog(tap_x, tap_y);
    EXPECT_EQ(settings.brush_size, 7);
    EXPECT_EQ(settings.soft_edge, 1);
    EXPECT_EQ(feed.left(), 0);
    EXPECT_FALSE(feed.esc_came());
}

TEST_F(BrushDialogTest, ASizeChangeMovesTheMarkAndTheSameCellDrawsNothing) {
    settings.brush_size = 1;
    settings.soft_edge = 1;
    std::vector<uint8_t> before, after_same, after_change;
    TestPenFeed feed;
    // page0_without_cursor gives the page as if no cursor were drawn, so copies taken with the pen
    // at different places can be compared.
    feed.up(tap_x, tap_y).up(tap_x, tap_y).then([&] { before = page0_without_cursor(); });
    // This is the cell already chosen, size 1 with a soft edge, so the page must stay the same to
    // the pixel.
    feed.tip(x0 + 5, y0 + 20).up(x0 + 5, y0 + 20).then([&] {
        after_same = page0_without_cursor();
    });
    // Only the edge changes here: the mark goes from (5, 24) in the soft row to (5, 10) in the
    // hard row, and its old 4 x 4 square must be white again.
    feed.tip(x0 + 5, y0 + 5).up(x0 + 5, y0 + 5).then([&] {
        after_change = page0_without_cursor();
        hide_cursor();
        EXPECT_EQ(at(5, 11), 0) << "the size mark stands on row 0";
        EXPECT_EQ(at(8, 10), 0);
        for (int16_t f = 24; f <= 27; ++f)
            for (int16_t e = 5; e <= 8; ++e) EXPECT_EQ(at(e, f), 255) << e << ", " << f;
    });
    feed.side(tap_x, tap_y).up(tap_x, tap_y);
    brush_dialog(tap_x, tap_y);
    EXPECT_EQ(before, after_same);
    EXPECT_NE(before, after_change);
    EXPECT_EQ(settings.brush_size, 1);
    EXPECT_EQ(settings.soft_edge, 0);
}

TEST_F(BrushDialogTest, AShapeChangeRedrawsTheSizesWithTheNewShape) {
    settings.tip_shape = 1;
    std::vector<uint8_t> size_cell;
    TestPenFeed feed;
    // The tap picks shape 0 in place of 1. The cell read is size 5 with a hard edge, which was not
    // touched, so it matches only if the size previews are redrawn too.
    feed.up(tap_x, tap_y).tip(x0 + 5, y0 + 35).up(x0 + 5, y0 + 35).then([&] {
        hide_cursor();
        size_cell = cell_now(42, 2);
    });
    feed.side(tap_x, tap_y).up(tap_x, tap_y);
    brush_dialog(tap_x, tap_y);
    EXPECT_EQ(settings.tip_shape, 0);
    EXPECT_EQ(size_cell, reference_cell(42, 2, 5, 0, 0, 255));
}

TEST_F(BrushDialogTest, PutsThePictureBackExactlyHoweverItCloses) {
    // Way 0 closes with the side switch and way 1 with a press left of the pop-up. Way 2 adds no
    // reports, so the script runs out and ESC comes.
    for (int way = 0; way < 3; ++way) {
        SetUp();
        paint_test_picture();
        const auto before = page0_without_cursor();
        TestPenFeed feed;
        // These taps redraw cells and marks before closing: size 3 with a soft edge, then shape 8.
        // What was saved under the pop-up must survive that.
        feed.up(tap_x, tap_y).tip(x0 + 25, y0 + 20).up(x0 + 25, y0 + 20);
        feed.tip(x0 + 45, y0 + 35).up(x0 + 45, y0 + 35);
        if (way == 0) feed.side(x0 + 45, y0 + 35).up(x0 + 45, y0 + 35);
        if (way == 1) feed.tip(x0 - 5, y0 + 35).up(x0 - 5, y0 + 35);
        brush_dialog(tap_x, tap_y);
        EXPECT_EQ(feed.esc_came(), way == 2);
        EXPECT_EQ(settings.brush_size, 3);
        EXPECT_EQ(settings.soft_edge, 1);
        EXPECT_EQ(settings.tip_shape, 8);
        EXPECT_NE(settings.cursor_drawn, 0) << "the cursor is shown again at the pen";
        hide_cursor();
        EXPECT_EQ(page0_without_cursor(), before) << "closed by way " << way;
    }
}

TEST_F(BrushDialogTest, StaysInsideTheCanvasNearItsCorner) {
    paint_test_picture();
    const auto before = page0_without_cursor();
    TestPenFeed feed;
    // Placed as usual the corner would be (594, 365), which runs off the canvas. It is held at 640
    // - 83 = 557 and 400 - 61 = 339, so the last pixel of the pop-up is (639, 399).
    feed.up(635, 395).up(635, 395).then([&] {
        hide_cursor();
        EXPECT_EQ(get_pixel(557, 339), 255);
        EXPECT_EQ(get_pixel(639, 399), 255);
        EXPECT_EQ(get_pixel(558, 340), 0);
    });
    feed.side(635, 395).up(635, 395);
    brush_dialog(635, 395);
    hide_cursor();
    EXPECT_EQ(page0_without_cursor(), before);
}

} // namespace

namespace {

TEST_F(BrushDialogTest, LeavesTheChosenShapeLoadedAndItsMasksBuilt) {
    select_tip_shape(3);
    build_brush_masks();
    // Kept so that the end of the test can tell newly built masks from ones that were never
    // touched.
    std::vector<uint8_t> old_masks(brush_mask, brush_mask + mask_capacity);
    TestPenFeed feed;
    // shape 8, then size 5 with the soft edge
    feed.up(tap_x, tap_y).tip(x0 + 45, y0 + 35).up(x0 + 45, y0 + 35).tip(x0 + 45, y0 + 20);
    feed.side(x0 + 45, y0 + 20).up(x0 + 45, y0 + 20);
    brush_dialog(tap_x, tap_y);
    ASSERT_EQ(settings.tip_shape, 8);
    ASSERT_EQ(settings.brush_size, 5);
    ASSERT_EQ(settings.soft_edge, 1);
    // The loaded heights are those of shape 8 with values above 60 cut to 60. Drawing the previews
    // needs other shapes as well, so the chosen one has to be in place again on return.
    for (int k = 0; k < 81; ++k)
        EXPECT_EQ(tip_height[k], std::min<uint8_t>(shape_tables.shape[8][k], 60)) << k;
    const std::vector<uint8_t> masks(brush_mask, brush_mask + mask_capacity);
    // Building once more from the same settings must change nothing, which shows that the pop-up
    // left its masks up to date.
    build_brush_masks();
    EXPECT_EQ(masks, std::vector<uint8_t>(brush_mask, brush_mask + mask_capacity));
    EXPECT_NE(masks, old_masks);
}

} // namespace

namespace {

TEST_F(BrushDialogTest, DamagedChoicesDrawNoMarksOutsideThePopUp) {
    struct Case {
        uint8_t size, soft, shape;
    };
    // By the spacing of the marks these values would land outside the pop-up: size 9 at e = 5 + 8
    // * 10 = 85, edge 5 at f = 10 + 5 * 14 = 80, size 0 left of the corner and shape 200 far to
    // the right.
    const Case cases[] = {{0, 0, 3}, {9, 0, 3}, {2, 5, 3}, {2, 0, 200}};
    for (const Case& c : cases) {
        SetUp();
        settings.brush_size = c.size;
        settings.soft_edge = c.soft;
        settings.tip_shape = c.shape;
        paint_test_picture();
        const auto before = page0_without_cursor();
        TestPenFeed feed;
        // a size change covers the old marks, wherever they were
        feed.up(tap_x, tap_y).tip(x0 + 25, y0 + 5).up(x0 + 25, y0 + 5).then([&] {
            const std::vector<uint8_t> now = page0_without_cursor();
            for (int16_t y = 0; y < screen_h; ++y)
                for (int16_t x = 0; x < screen_w; ++x) {
                    if (x >= x0 && x <= x0 + 82 && y >= y0 && y <= y0 + 60) continue;
                    const uint32_t i = pixel_offset(x, y);
                    // A failed ASSERT leaves only this lambda; the pop-up still plays the rest of
                    // the script and closes.
                    ASSERT_EQ(now[i], before[i]) << "pixel (" << x << ", " << y << ")";
                }
        });
        feed.side(tap_x, tap_y).up(tap_x, tap_y);
        brush_dialog(tap_x, tap_y);
        EXPECT_EQ(settings.brush_size, 3);
        hide_cursor();
        EXPECT_EQ(page0_without_cursor(), before);
    }
}

} // namespace

namespace {

TEST_F(BrushDialogTest, TheHalvesAreBlackAroundTheCells) {
    while_open([&] {
        // The cells span e = 2..80 and f = 2..28 or 32..58, so these rows run just outside them.
        // Row 30 is the white line that both halves share.
        for (int16_t e = 1; e <= 81; ++e) {
            EXPECT_EQ(at(e, 1), 0) << e;
            EXPECT_EQ(at(e, 29), 0) << e;
            EXPECT_EQ(at(e, 31), 0) << e;
            EXPECT_EQ(at(e, 59), 0) << e;
            EXPECT_EQ(at(e, 30), 255) << e;
        }
        for (int16_t f = 1; f <= 59; ++f) {
            // Row 30 is white from side to side, so the black side columns are interrupted there.
            if (f == 30) continue;
            EXPECT_EQ(at(1, f), 0) << f;
            EXPECT_EQ(at(81, f), 0) << f;
        }
    });
}

TEST_F(BrushDialogTest, EachGridHasItsOwnRowsAndColumns) {
    struct Case {
        int16_t e, f;
        uint8_t size, soft, shape;
    };
    // Starting from size 2, hard edge, shape 3.
    const Case cases[] = {
        {72, 10, 2, 0, 3}, {72, 25, 2, 0, 3},  {71, 2, 7, 0, 3},   {40, 30, 2, 0, 3},
        {40, 31, 2, 0, 3}, {2, 32, 2, 0, 0},   {11, 45, 2, 0, 0},  {12, 46, 2, 0, 3},
        {2, 59, 2, 0, 1},  {72, 32, 2, 0, 14}, {81, 59, 2, 0, 15}, {81, 45, 2, 0, 14},
        {40, 40, 2, 0, 6}, {41, 40, 2, 0, 6},  {42, 46, 2, 0, 9},  {81, 29, 2, 0, 3},
    };
    for (const Case& c : cases) {
        SetUp();
        TestPenFeed feed;
        const int16_t x = int16_t(x0 + c.e), y = int16_t(y0 + c.f);
        feed.up(tap_x, tap_y).tip(x, y).side(x, y).up(x, y);
        brush_dialog(tap_x, tap_y);
        EXPECT_EQ(settings.brush_size, c.size) << "(" << c.e << ", " << c.f << ")";
        EXPECT_EQ(settings.soft_edge, c.soft) << "(" << c.e << ", " << c.f << ")";
        EXPECT_EQ(settings.tip_shape, c.shape) << "(" << c.e << ", " << c.f << ")";
        EXPECT_EQ(feed.left(), 0) << "(" << c.e << ", " << c.f << ")";
    }
}

// Size 3 with the hard edge puts its mark at (25, 10), where the tip and so the
// pen cursor stand; the shape mark of shape 3 stays at (15, 54). On white cells
// both marks are black.
TEST_F(BrushDialogTest, ASizeChangeRedrawsBothMarksCleanlyUnderThePen) {
    TestPenFeed feed;
    // The lift is reported at (60, 50), so the cursor moves off the new mark. Had the mark been
    // drawn with the cursor still in place, moving it would put old pixels back over the mark.
    feed.up(tap_x, tap_y).tip(x0 + 25, y0 + 10).up(x0 + 60, y0 + 50).then([&] {
        hide_cursor();
        EXPECT_EQ(settings.brush_size, 3);
        // The mark is 8 pixels of a 4 x 4 square, given as offsets from its corner. Counting 8
        // black pixels and then finding these 8 black leaves no room for a stray one.
        const int16_t mark[8][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {3, 0}};
        const int16_t corners[2][2] = {{25, 10}, {15, 54}};
        for (const auto& corner : corners) {
            int black = 0;
            for (int16_t f = corner[1]; f <= corner[1] + 3; ++f)
                for (int16_t e = corner[0]; e <= corner[0] + 3; ++e) black += at(e, f) == 0;
            EXPECT_EQ(black, 8) << "mark at (" << corner[0] << ", " << corner[1] << ")";
            for (const auto& m : mark)
                EXPECT_EQ(at(int16_t(corner[0] + m[0]), int16_t(corner[1] + m[1])), 0)
                    << "mark at (" << corner[0] << ", " << corner[1] << ") pixel " << m[0] << ", "
                    << m[1];
        }
        // the old size mark is covered
        for (int16_t f = 10; f <= 13; ++f)
            for (int16_t e = 15; e <= 18; ++e) EXPECT_EQ(at(e, f), 255) << e << ", " << f;
    });
    feed.side(tap_x, tap_y).up(tap_x, tap_y);
    brush_dialog(tap_x, tap_y);
}

TEST_F(BrushDialogTest, FurtherSwitchesNeitherChooseNorClose) {
    TestPenFeed feed;
    // Reports with buttons 5 stand on the cells of size 3 and shape 8, and those with 4, 5 and 8
    // lie outside the pop-up. None of them counts as a plain tip press, so the choice stays and
    // the pop-up remains open.
    feed.up(tap_x, tap_y).pen(x0 + 25, y0 + 10, 5).pen(x0 + 45, y0 + 40, 5);
    feed.pen(x0 - 5, y0 + 10, 4).pen(x0 - 5, y0 + 10, 5).pen(x0 + 100, y0 + 10, 8);
    feed.side(x0 + 40, y0 + 20).up(x0 + 40, y0 + 20);
    brush_dialog(tap_x, tap_y);
    EXPECT_EQ(settings.brush_size, 2);
    EXPECT_EQ(settings.tip_shape, 3);
    EXPECT_EQ(feed.left(), 0) << "only the side switch closed it";
    EXPECT_FALSE(feed.esc_came());
}

TEST_F(BrushDialogTest, EscClosesWhileTheTipIsHeld) {
    paint_test_picture();
    const auto before = page0_without_cursor();
    TestPenFeed feed;
    // The choice is made as the tip goes down, so size 3 stays after ESC; closing neither waits
    // for a lift nor takes the choice back.
    feed.up(tap_x, tap_y).tip(x0 + 25, y0 + 10); // then ESC with the tip still down
    brush_dialog(tap_x, tap_y);
    EXPECT_TRUE(feed.esc_came());
    EXPECT_EQ(settings.brush_size, 3);
    EXPECT_NE(settings.cursor_drawn, 0);
    hide_cursor();
    EXPECT_EQ(page0_without_cursor(), before);
}

TEST_F(BrushDialogTest, TheCallersCursorIsNotKeptUnderThePopUp) {
    paint_test_picture();
    const auto before = page0_without_cursor();
    // The cursor is shown after the copy was taken. If the pop-up saved the picture with this
    // cursor in it, closing would paint the cursor back as part of the picture.
    show_cursor(tap_x, tap_y);
    TestPenFeed feed;
    feed.up(tap_x, tap_y).side(x0 + 40, y0 + 20).up(x0 + 40, y0 + 20);
    brush_dialog(tap_x, tap_y);
    hide_cursor();
    EXPECT_EQ(page0_without_cursor(), before);
}

// While the tap's tip is still down only the two halves are on the screen; the
// cells come once the pen is up.
TEST_F(BrushDialogTest, CellsAreDrawnOnceThePenIsUp) {
    TestPenFeed feed;
    // The pen is at offset (41, 30), away from the pixels read, and the cursor is not hidden here.
    // Black at (2, 2) and (2, 32) means that no cell outline has been drawn yet.
    feed.tip(tap_x, tap_y).then([&] {
        EXPECT_EQ(at(0, 0), 255);
        EXPECT_EQ(at(82, 60), 255);
        EXPECT_EQ(at(2, 2), 0);
        EXPECT_EQ(at(2, 32), 0);
        EXPECT_EQ(at(5, 5), 0);
    });
    feed.up(tap_x, tap_y).then([&] {
        EXPECT_EQ(at(2, 2), settings.ui_light);
        EXPECT_EQ(at(2, 32), settings.ui_light);
    });
    feed.side(tap_x, tap_y).up(tap_x, tap_y);
    brush_dialog(tap_x, tap_y);
}

} // namespace

namespace {

// Shape 2 puts its mark at (15, 40), where the tip stands; shape 3's mark at
// (15, 54) is covered. On white cells the new mark is black.
TEST_F(BrushDialogTest, AShapeChangeRedrawsTheMarkCleanlyUnderThePen) {
    TestPenFeed feed;
    // The tip picks shape 2, the upper cell of the second column, and the lift at (60, 50) takes
    // the cursor away from both the new and the old mark.
    feed.up(tap_x, tap_y).tip(x0 + 15, y0 + 40).up(x0 + 60, y0 + 50).then([&] {
        hide_cursor();
        EXPECT_EQ(settings.tip_shape, 2);
        const int16_t mark[8][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {3, 0}};
        int black = 0;
        for (int16_t f = 40; f <= 43; ++f)
            for (int16_t e = 15; e <= 18; ++e) black += at(e, f) == 0;
        EXPECT_EQ(black, 8);
        for (const auto& m : mark)
            EXPECT_EQ(at(int16_t(15 + m[0]), int16_t(40 + m[1])), 0) << m[0] << ", " << m[1];
        // Shape 3 is the cell right below, so its old mark must go without harming the new one.
        for (int16_t f = 54; f <= 57; ++f)
            for (int16_t e = 15; e <= 18; ++e) EXPECT_EQ(at(e, f), 255) << e << ", " << f;
    });
    feed.side(tap_x, tap_y).up(tap_x, tap_y);
    brush_dialog(tap_x, tap_y);
}

} // namespace
