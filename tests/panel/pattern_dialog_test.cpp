/*
 * Checks pattern_dialog by what it leaves behind: the index written back through field, the dither
 * matrix, page 0 and the cursor state. A negative field takes a silent path that reads no pen;
 * otherwise a pop-up reads the scripted reports until a side press, a fresh press outside or ESC
 * closes it. The script therefore has to be complete before the call, and callbacks added with
 * then look at the screen while the call is still running. The state is global, so loops that need
 * a fresh start call reset_all_state again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "brush/dither.h"
#include "panel/dialogs.h"
#include "panel/panel.h"
#include "pen_feed.h"
#include "records/settings.h"
#include "reset_all.h"
#include "screen/cursor.h"
#include "screen/frame_buffer.h"
#include "screen/primitives.h"

namespace {

// A tap at (300, 200) puts the pop-up's corner at (254, 189).
constexpr int16_t tap_x = 300, tap_y = 200, x0 = 254, y0 = 189;

struct PatternDialogTest : testing::Test {
    void SetUp() override { reset_all_state(); }
};

// Nothing is reset between the cases, so each has to replace the matrix the one before left. Index
// 6 gives table 6 / 2 - 1 = 2, and 7 the same table inverted.
TEST_F(PatternDialogTest, SilentFormBuildsTheMatrixOfTheAbsoluteValue) {
    const std::vector<uint8_t> table1(dither_tables[1], dither_tables[1] + 16);
    const std::vector<uint8_t> table2(dither_tables[2], dither_tables[2] + 16);
    const std::vector<uint8_t> inverted2 = {203, 233, 128, 68, 218, 248, 173, 98,
                                            143, 188, 158, 38, 53,  113, 83,  23};
    struct Case {
        int8_t field;
        std::vector<uint8_t> matrix;
    };
    const Case cases[] = {{-6, table2}, {-7, inverted2}, {-1, table1}};
    for (const Case& c : cases) {
        int8_t field = c.field;
        pattern_dialog(tap_x, tap_y, field);
        EXPECT_EQ(field, -c.field);
        EXPECT_EQ(std::vector<uint8_t>(dither_matrix, dither_matrix + 16), c.matrix)
            << "field " << int(c.field);
    }
}

TEST_F(PatternDialogTest, ClosingRebuildsTheMatrixForTheChosenIndex) {
    struct Case {
        int16_t e, f; // where the tip chooses
        bool by_esc;
        int table; // -1: the matrix stays as it was
    };
    // The tip at (55, 5) is in column (55 - 2) / 10 = 5, upper row: index 2 * 5 = 10, table 10 / 2
    // - 1 = 4. The tip at (5, 5) chooses index 0, which loads nothing.
    const Case cases[] = {{55, 5, false, 4}, {55, 5, true, 4}, {5, 5, false, -1}};
    for (const Case& c : cases) {
        reset_all_state();
        load_dither_matrix(14);
        const std::vector<uint8_t> before(dither_matrix, dither_matrix + 16);
        TestPenFeed feed;
        feed.up(tap_x, tap_y).tip(x0 + c.e, y0 + c.f).up(x0 + c.e, y0 + c.f);
        // Without the side press the script runs out and ESC closes the pop-up; the matrix has to
        // be rebuilt on that way out too.
        if (!c.by_esc) feed.side(tap_x, tap_y).up(tap_x, tap_y);
        int8_t field = 4;
        pattern_dialog(tap_x, tap_y, field);
        EXPECT_EQ(feed.esc_came(), c.by_esc);
        const std::vector<uint8_t> matrix(dither_matrix, dither_matrix + 16);
        if (c.table < 0)
            EXPECT_EQ(matrix, before);
        else
            EXPECT_EQ(matrix,
                      std::vector<uint8_t>(dither_tables[c.table], dither_tables[c.table] + 16));
    }
}

TEST_F(PatternDialogTest, SilentFormTakesTheAbsoluteValueAndDrawsNothing) {
    paint_test_picture();
    const auto before = page0_without_cursor();
    TestPenFeed feed;
    feed.tip(tap_x, tap_y);
    for (int8_t start : {int8_t(-6), int8_t(-7), int8_t(-1)}) {
        int8_t field = start;
        pattern_dialog(tap_x, tap_y, field);
        EXPECT_EQ(field, -start);
    }
    EXPECT_EQ(feed.left(), 1) << "the silent form reads no pen";
    EXPECT_EQ(page0_without_cursor(), before);
}

// What the open pop-up should show, drawn from its parts at the same place.
std::vector<uint8_t> expected_pop_up(int16_t bx, int16_t by, int8_t field) {
    draw_frame(bx, by, int16_t(bx + 92), int16_t(by + 22), 255, 0);
    // Indices run down each column first, at a pitch of 10 pixels. The mark uses the inverse:
    // field 17 is column 8, row 1, so it lands at (bx + 85, by + 15).
    for (int16_t i = 0; i < 9; ++i) {
        draw_pattern_glyph(int16_t(bx + 2 + 10 * i), int16_t(by + 2), int16_t(2 * i));
        draw_pattern_glyph(int16_t(bx + 2 + 10 * i), int16_t(by + 12), int16_t(2 * i + 1));
    }
    if (field >= 0 && field <= 17)
        draw_check_mark(int16_t(bx + 5 + 10 * (field / 2)), int16_t(by + 5 + 10 * (field % 2)));
    return page0_without_cursor();
}

// The random glyph (index 1) gets new pixels at every drawing: its inside is
// left out of the comparison.
void expect_same_but_random_glyph(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                                  int16_t bx, int16_t by) {
    int differences = 0;
    for (int16_t y = 0; y < screen_h; ++y)
        for (int16_t x = 0; x < screen_w; ++x) {
            // Only the 7 by 7 pixels inside the glyph's edge are left out; the edge, from (bx + 2,
            // by + 12), is still compared.
            const bool random_inside = x >= bx + 3 && x <= bx + 9 && y >= by + 13 && y <= by + 19;
            const uint32_t i = pixel_offset(x, y);
            if (!random_inside && got[i] != want[i] && ++differences <= 5)
                ADD_FAILURE() << "pixel (" << x - bx << ", " << y - by << ") of the pop-up is "
                              << int(got[i]) << ", expected " << int(want[i]);
        }
}

// The corner is the tap minus half the size, (46, 11), held on the canvas: 630 - 46 = 584 is cut
// to 639 - 92 = 547, and 395 - 11 = 384 to 399 - 22 = 377.
TEST_F(PatternDialogTest, ShowsEighteenGlyphsAndMarksTheChosenOne) {
    struct Case {
        int16_t tx, ty, bx, by;
        int8_t field;
    };
    // Placed by the tap, and moved inside the canvas near its corners.
    const Case cases[] = {
        {tap_x, tap_y, x0, y0, 4},
        {630, 395, 547, 377, 17},
        {10, 3, 0, 0, 0},
        {300, 200, x0, y0, 18}, // an index with no glyph shows no mark
    };
    for (const Case& c : cases) {
        reset_all_state();
        paint_test_picture();
        std::vector<uint8_t> shown;
        TestPenFeed feed;
        feed.up(c.tx, c.ty).up(c.tx, c.ty).then([&] { shown = page0_without_cursor(); });
        feed.side(c.tx, c.ty);
        feed.up(c.tx, c.ty);
        int8_t field = c.field;
        pattern_dialog(c.tx, c.ty, field);
        EXPECT_EQ(field, c.field);
        // The cursor has to go before the repainting, or hiding it later would put old pixels back
        // over the new picture.
        hide_cursor();
        paint_test_picture();
        expect_same_but_random_glyph(shown, expected_pop_up(c.bx, c.by, c.field), c.bx, c.by);
    }
}

TEST_F(PatternDialogTest, TipChoosesByTheGlyphGrid) {
    struct Case {
        int16_t e, f;
        int8_t field;
    };
    // The index is 2 * ((e - 2) / 10) + (f - 2) / 10 for e in 2..91 and f in 2..21, so (45, 15)
    // gives 2 * 4 + 1 = 9. The cases that keep 4 lie on the rim around this grid or, at -3,
    // outside the pop-up.
    const Case cases[] = {
        {91, 21, 17}, {2, 12, 1}, {2, 2, 0},  {11, 11, 0}, {12, 11, 2}, {11, 12, 1}, {82, 2, 16},
        {45, 15, 9},  {1, 5, 4},  {92, 5, 4}, {50, 1, 4},  {50, 22, 4}, {-3, 5, 4},
    };
    for (const Case& c : cases) {
        reset_all_state();
        TestPenFeed feed;
        const int16_t x = int16_t(x0 + c.e), y = int16_t(y0 + c.f);
        feed.up(x, y).tip(x, y).up(x, y).side(x, y).up(x, y);
        int8_t field = 4;
        pattern_dialog(tap_x, tap_y, field);
        EXPECT_EQ(field, c.field) << "tip at (" << c.e << ", " << c.f << ")";
    }
}

TEST_F(PatternDialogTest, ClosesOnANewPressOutsideOnly) {
    TestPenFeed feed;
    // Held down from a glyph to outside and back to another glyph: still open.
    feed.up(tap_x, tap_y)
        .tip(x0 + 5, y0 + 5)
        .tip(x0 - 20, y0 + 5)
        .tip(x0 + 25, y0 + 15)
        .up(x0 - 20, y0 + 5);
    // A fresh press outside closes; what follows is left for the caller.
    feed.tip(x0 - 20, y0 + 5).up(x0 - 20, y0 + 5).tip(x0 + 85, y0 + 5);
    int8_t field = 4;
    pattern_dialog(tap_x, tap_y, field);
    // The drag ends on (25, 15), column 2, lower row: 2 * 2 + 1 = 5. The script's last tip is on
    // glyph 16 and would show here if reading went on after the close.
    EXPECT_EQ(field, 5);
    EXPECT_EQ(feed.left(), 1);
    EXPECT_FALSE(feed.esc_came());
    EXPECT_NE(settings.cursor_drawn, 0) << "closed by the pen: the cursor is shown";
    EXPECT_EQ(cursor_x, x0 - 20);
}

TEST_F(PatternDialogTest, SideSwitchClosesAndEscLeavesTheCursorToTheCaller) {
    {
        TestPenFeed feed;
        feed.up(tap_x, tap_y).tip(x0 + 15, y0 + 5).pen(x0 + 15, y0 + 5, 3).side(x0 + 5, y0 + 5);
        feed.up(x0 + 5, y0 + 5).tip(x0 + 85, y0 + 5);
        int8_t field = 4;
        pattern_dialog(tap_x, tap_y, field);
        // The side press stood on glyph 0 and did not choose it. Closing also takes the report
        // with the switches up that follows, so just the last tip is left.
        EXPECT_EQ(field, 2);
        EXPECT_EQ(feed.left(), 1);
        EXPECT_NE(settings.cursor_drawn, 0);
    }
    {
        TestPenFeed feed;
        feed.up(tap_x, tap_y).tip(x0 + 35, y0 + 15); // choose 7, then the script runs out
        int8_t field = 4;
        pattern_dialog(tap_x, tap_y, field);
        EXPECT_TRUE(feed.esc_came());
        EXPECT_EQ(field, 7);
        EXPECT_EQ(settings.cursor_drawn, 0);
    }
}

TEST_F(PatternDialogTest, PutsThePictureBackExactly) {
    paint_test_picture();
    const auto before = page0_without_cursor();
    TestPenFeed feed;
    feed.up(tap_x, tap_y).tip(x0 + 12, y0 + 14).tip(x0 + 3, y0 + 14).up(x0 + 3, y0 + 14);
    feed.tip(x0 + 40, y0 + 40).up(x0 + 40, y0 + 40);
    int8_t field = 4;
    pattern_dialog(tap_x, tap_y, field);
    EXPECT_EQ(field, 1);
    hide_cursor();
    EXPECT_EQ(page0_without_cursor(), before);
}

} // namespace

namespace {

// The tip at (15, 6) chooses glyph 2 and stands on its new mark at (15, 5).
// Glyph 2 is black with marks of ui_light in its upper left block: the mark
// covers two light pixels and six black ones, so it is white.
TEST_F(PatternDialogTest, TheMarkIsDrawnCleanlyUnderThePen) {
    // The lift at (60, 40) is outside but presses nothing, so it only moves the cursor away. A
    // mark drawn while the cursor still held saved pixels would be overwritten by that move.
    TestPenFeed feed;
    feed.up(tap_x, tap_y).tip(x0 + 15, y0 + 6).up(x0 + 60, y0 + 40).then([&] {
        hide_cursor();
        const int16_t mark[8][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {3, 0}};
        for (const auto& m : mark)
            EXPECT_EQ(get_pixel(int16_t(x0 + 15 + m[0]), int16_t(y0 + 5 + m[1])), 255)
                << "mark pixel " << m[0] << ", " << m[1];
        const uint8_t light = settings.ui_light;
        EXPECT_EQ(get_pixel(x0 + 16, y0 + 6), light);
        EXPECT_EQ(get_pixel(x0 + 15, y0 + 5), light);
        EXPECT_EQ(get_pixel(x0 + 17, y0 + 8), light);
        EXPECT_EQ(get_pixel(x0 + 14, y0 + 8), 0);
    });
    feed.side(tap_x, tap_y).up(tap_x, tap_y);
    int8_t field = 4;
    pattern_dialog(tap_x, tap_y, field);
    EXPECT_EQ(field, 2);
}

TEST_F(PatternDialogTest, GlyphsAreDrawnOnceThePenIsUp) {
    TestPenFeed feed;
    // The opening tap is still held here: the frame stands, but the places of glyphs 0 and 1 stay
    // black until the pen is up.
    feed.tip(tap_x, tap_y).then([&] {
        EXPECT_EQ(get_pixel(x0, y0), 255);
        EXPECT_EQ(get_pixel(x0 + 92, y0 + 22), 255);
        EXPECT_EQ(get_pixel(x0 + 2, y0 + 2), 0);
        EXPECT_EQ(get_pixel(x0 + 5, y0 + 15), 0);
    });
    feed.up(tap_x, tap_y).then([&] {
        EXPECT_EQ(get_pixel(x0 + 2, y0 + 2), settings.ui_light);
        EXPECT_EQ(get_pixel(x0 + 2, y0 + 12), settings.ui_light);
    });
    feed.side(tap_x, tap_y).up(tap_x, tap_y);
    int8_t field = 4;
    pattern_dialog(tap_x, tap_y, field);
}

TEST_F(PatternDialogTest, FurtherSwitchesNeitherChooseNorClose) {
    TestPenFeed feed;
    // Value 5 contains the tip bit, and would choose glyph 9 at (45, 15) if that bit alone were
    // tested; the other switches have to be looked at too.
    feed.up(tap_x, tap_y).pen(x0 + 45, y0 + 15, 5).pen(x0 - 10, y0 + 5, 4);
    feed.pen(x0 - 10, y0 + 5, 5).pen(x0 + 45, y0 + 15, 12).then([&] {
        EXPECT_EQ(get_pixel(x0, y0), 255) << "still open";
    });
    feed.side(x0 + 45, y0 + 15).up(x0 + 45, y0 + 15);
    int8_t field = 4;
    pattern_dialog(tap_x, tap_y, field);
    EXPECT_EQ(field, 4);
    EXPECT_EQ(feed.left(), 0);
    EXPECT_FALSE(feed.esc_came());
}

TEST_F(PatternDialogTest, PutsThePictureBackWhenClosedOverItAndKeepsNoCallersCursor) {
    paint_test_picture();
    const auto before = page0_without_cursor();
    // This cursor has to be off page 0 before the pop-up saves the picture below it, or closing
    // would paint it back as part of the picture.
    show_cursor(tap_x, tap_y);
    TestPenFeed feed;
    feed.up(tap_x, tap_y).tip(x0 + 45, y0 + 15).side(x0 + 45, y0 + 15).up(x0 + 45, y0 + 15);
    int8_t field = 4;
    pattern_dialog(tap_x, tap_y, field);
    EXPECT_EQ(field, 9);
    EXPECT_NE(settings.cursor_drawn, 0);
    hide_cursor();
    EXPECT_EQ(page0_without_cursor(), before);
}

} // namespace
