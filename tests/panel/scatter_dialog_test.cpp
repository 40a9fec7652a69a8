/*
 * Drives scatter_dialog with scripted pen reports and reads the outcome from page 0 and the global
 * settings. The dialog halves settings.scatter on opening and doubles it on closing, so a then
 * callback sees half of what a check after the call sees. Its pad shows a demo burst for a lifted
 * pen and takes stamps from the tip, while the scale and the option cells change the settings.
 * Probes are relative to x0 and y0, which must hold the expected corner. Loops call SetUp by hand
 * because gtest runs it once per test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "brush/tip_shape.h"
#include "panel/dialogs.h"
#include "pen_feed.h"
#include "records/settings.h"
#include "records/tools.h"
#include "reset_all.h"
#include "screen/cursor.h"
#include "screen/frame_buffer.h"

namespace {

// A tap at (300, 200) puts the pop-up's corner at (249, 171).
constexpr int16_t tap_x = 300, tap_y = 200;
// Not constant, because the placement test moves the corner; SetUp sets both back.
int16_t x0 = 249, y0 = 171;

uint8_t at(int16_t e, int16_t f) {
    return get_pixel(int16_t(x0 + e), int16_t(y0 + f));
}

struct ScatterDialogTest : testing::Test {
    void SetUp() override {
        reset_all_state();
        x0 = 249;
        y0 = 171;
    }
    // A tip on the free space above the scale changes nothing: the pop-up is
    // seen as it opened, before any demo.
    void while_open(const std::function<void()>& check, int16_t tx = tap_x, int16_t ty = tap_y) {
        // The cursor is hidden before the check so that at() reads what lies under it. The side
        // press then closes the pop-up without needing ESC.
        TestPenFeed feed;
        feed.up(tx, ty).tip(int16_t(x0 + 60), int16_t(y0 + 1)).then([&] {
            hide_cursor();
            check();
        });
        feed.side(tx, ty).up(tx, ty);
        scatter_dialog(tx, ty);
    }
};

// "100", "50" and "OFF", columns 58..67.
const char* const label_rows[3][5] = {
    {".X.XXX.XXX", ".X.X.X.X.X", ".X.X.X.X.X", ".X.X.X.X.X", ".X.XXX.XXX"},
    {"...XXX.XXX", "...X...X.X", "...XXX.X.X", ".....X.X.X", "...XXX.XXX"},
    {".XXX.XX.XX", ".X.X.X..X.", ".X.X.XX.XX", ".X.X.X..X.", ".XXX.X..X."},
};

TEST_F(ScatterDialogTest, LaysOutPadLabelsScaleSliderAndOptions) {
    for (int8_t tone : {int8_t(1), int8_t(-1)}) {
        SetUp();
        settings.pen_tone = tone;
        // Scatter 20 is held as 10, which puts the slider mark at row 54 - 10 = 44. Flag value 4
        // has bit 2 set and bit 1 clear: upper mark on the right, lower mark on the left.
        settings.scatter = 20;
        settings.scatter_flags = 4;
        const uint8_t bg = tone == 1 ? 255 : 0, light = settings.ui_light;
        const uint8_t dark = settings.ui_dark;
        paint_test_picture();
        while_open([&] {
            EXPECT_EQ(settings.scatter, 10) << "the half value is held while open";
            struct Probe {
                int16_t e, f;
                int level;
            };
            // Some icon levels are mirrored with the paper: 255 - |bg - L| is L on white and 255 -
            // L on black, so 240 becomes 15. |2 * 112 + bg - 255| does the same for 224, giving
            // 224 or 31. Check boxes are filled with 255 - bg and their marks drawn in bg.
            const Probe probes[] = {
                {0, 0, 255},
                {102, 0, 255},
                {0, 58, 255},
                {102, 58, 255},
                {1, 1, dark},
                {57, 1, dark},
                {101, 57, dark},
                {78, 30, dark},
                {90, 10, dark},
                // the pad
                {2, 2, light},
                {56, 56, light},
                {2, 56, light},
                {3, 3, bg},
                {55, 55, bg},
                {29, 29, bg},
                // the scale: line, ticks every five rows, long ticks at 4, 29, 54
                {72, 4, 255},
                {72, 30, 255},
                {72, 54, 255},
                {72, 3, dark},
                {72, 55, dark},
                {71, 4, 255},
                {71, 9, 255},
                {71, 49, 255},
                {71, 54, 255},
                {71, 5, dark},
                {70, 4, 255},
                {70, 29, 255},
                {70, 54, 255},
                {70, 9, dark},
                {69, 29, dark},
                // the slider mark of scatter 20 at v = 44
                {75, 44, 255},
                {76, 44, 255},
                {77, 44, 255},
                {76, 43, 255},
                {77, 43, 255},
                {76, 45, 255},
                {77, 45, 255},
                {75, 43, dark},
                {75, 45, dark},
                {78, 44, dark},
                // option cells and their icons
                {80, 2, light},
                {89, 28, light},
                {91, 2, light},
                {100, 28, light},
                {80, 31, light},
                {100, 56, light},
                {81, 3, bg},
                {99, 32, bg},
                {83, 4, 99},
                {86, 19, 99},
                {82, 10, bg},
                {87, 10, bg},
                {96, 4, 255 - std::abs(bg - 0)},
                {93, 19, 255 - std::abs(bg - 240)},
                {99, 19, 255 - std::abs(bg - 240)},
                {95, 10, 255 - std::abs(bg - 96)},
                {92, 10, bg},
                {88, 33, 99},
                {88, 47, 99},
                {88, 40, 99},
                {81, 41, 99},
                {99, 33, std::abs(2 * 112 + bg - 255)},
                {99, 40, std::abs(bg - 255)},
                {99, 47, std::abs(2 * 112 + bg - 255)},
                // the check boxes, the upper mark on the right, the lower on the left
                {80, 21, light},
                {89, 28, light},
                {91, 49, light},
                {81, 22, 255 - bg},
                {98, 27, 255 - bg},
                {88, 55, 255 - bg},
                {95, 24, bg},
                {98, 23, bg},
                {84, 24, 255 - bg},
                {84, 52, bg},
                {87, 51, bg},
                {95, 52, 255 - bg},
            };
            for (const Probe& p : probes)
                EXPECT_EQ(at(p.e, p.f), p.level)
                    << "pixel (" << p.e << ", " << p.f << ") with pen_tone " << int(tone);
            // The top rows 3, 27 and 51 set the labels beside the long ticks at 4, 29 and 54. Dots
            // are compared too, so a stray pixel between the digits fails.
            for (int16_t label = 0; label < 3; ++label)
                for (int16_t row = 0; row < 5; ++row)
                    for (int16_t c = 0; c < 10; ++c) {
                        const int16_t f = int16_t((label == 0 ? 3 : label == 1 ? 27 : 51) + row);
                        const uint8_t want = label_rows[label][row][c] == 'X' ? 255 : dark;
                        EXPECT_EQ(at(int16_t(58 + c), f), want)
                            << "label pixel " << 58 + c << ", " << f;
                    }
        });
    }
}

TEST_F(ScatterDialogTest, PlacementKeepsThePopUpAndItsLongTicksInsideTheCanvas) {
    struct Case {
        int16_t tx, ty, bx, by;
    };
    // Half the size, (51, 29), is taken off the tap and the corner held on the canvas: 635 - 51 =
    // 584 becomes 639 - 102 = 537, and 398 - 29 = 369 becomes 399 - 58 = 341.
    const Case cases[] = {{5, 5, 0, 0}, {635, 398, 537, 341}, {300, 200, 249, 171}};
    for (const Case& c : cases) {
        SetUp();
        // while_open aims its tip with x0 and y0, so they have to be set before it is called.
        x0 = c.bx;
        y0 = c.by;
        while_open(
            [&] {
                EXPECT_EQ(at(0, 0), 255);
                EXPECT_EQ(at(102, 58), 255);
                for (int16_t f : {4, 29, 54}) EXPECT_EQ(at(70, f), 255) << "long tick " << f;
                // Row 24 = 4 + 4 * 5 carries a short tick, which must end before column 70.
                EXPECT_EQ(at(70, 24), settings.ui_dark);
            },
            c.tx, c.ty);
    }
}

TEST_F(ScatterDialogTest, NoiseFillsThePadForTheBlurTool) {
    settings.tool = tool_blur;
    while_open([&] {
        // The inside has 53 * 53 = 2809 pixels, so the two lower bounds keep either level from
        // taking more than 1808 of them.
        int black = 0, white = 0;
        for (int16_t f = 3; f <= 55; ++f)
            for (int16_t e = 3; e <= 55; ++e) {
                const uint8_t level = at(e, f);
                ASSERT_TRUE(level == 0 || level == 255) << e << ", " << f;
                (level == 0 ? black : white)++;
            }
        EXPECT_GT(black, 1000);
        EXPECT_GT(white, 1000);
        for (int16_t i = 2; i <= 56; ++i) {
            EXPECT_EQ(at(i, 2), settings.ui_light);
            EXPECT_EQ(at(56, i), settings.ui_light);
            EXPECT_EQ(at(1, i), settings.ui_dark);
        }
    });
}

TEST_F(ScatterDialogTest, TheScaleSetsAnEvenScatter) {
    struct Case {
        int8_t start;
        int16_t e, f;
        int8_t result;
    };
    // The tip sets 2 * (54 - f), so row 30 gives 48 and row 10 gives 88. Rows below 54 are held at
    // 0, while rows above 4 and column 56 are ignored. Ignored taps still show the halving, which
    // rounds towards zero: 21 / 2 = 10 comes back as 20, and -7 / 2 = -3 as -6.
    const Case cases[] = {
        {20, 60, 30, 48}, {20, 75, 4, 100}, {20, 60, 58, 0}, {20, 79, 54, 0}, {20, 57, 10, 88},
        {20, 60, 3, 20},  {21, 60, 1, 20},  {0, 65, 44, 20}, {-7, 60, 1, -6}, {100, 56, 30, 100},
    };
    for (const Case& c : cases) {
        SetUp();
        settings.scatter = c.start;
        TestPenFeed feed;
        const int16_t x = int16_t(x0 + c.e), y = int16_t(y0 + c.f);
        feed.up(tap_x, tap_y).tip(x, y).side(x, y).up(x, y);
        scatter_dialog(tap_x, tap_y);
        EXPECT_EQ(settings.scatter, c.result)
            << "from " << int(c.start) << " at (" << c.e << ", " << c.f << ")";
    }
}

TEST_F(ScatterDialogTest, TheSliderMarkMovesWithThePen) {
    settings.scatter = 20;
    TestPenFeed feed;
    // The mark stands at row 44 on opening, then at 30, then at 10; both earlier places must be
    // painted over in the dark level.
    feed.up(tap_x, tap_y).tip(x0 + 60, y0 + 30).tip(x0 + 60, y0 + 10).then([&] {
        hide_cursor();
        EXPECT_EQ(at(75, 10), 255);
        EXPECT_EQ(at(77, 9), 255);
        EXPECT_EQ(at(77, 11), 255);
        for (int16_t f : {29, 30, 31, 43, 44, 45}) EXPECT_EQ(at(77, f), settings.ui_dark) << f;
        EXPECT_EQ(settings.scatter, 44);
    });
    feed.side(tap_x, tap_y).up(tap_x, tap_y);
    scatter_dialog(tap_x, tap_y);
    EXPECT_EQ(settings.scatter, 88);
}

TEST_F(ScatterDialogTest, OptionCellsSetTheirBitAndKeepTheOthers) {
    struct Case {
        uint8_t start;
        int16_t e, f;
        uint8_t result;
    };
    // Rows 1..30 govern bit 2 and rows 31..57 bit 1; columns 80..90 clear the bit and 91..101 set
    // it. Bit 0 has no cell and survives, as in 3 to 7 and 7 to 5, but bit 3 does not: 9 comes
    // back as 5. Rows 0 and 58 are the frame and change nothing.
    const Case cases[] = {
        {4, 85, 10, 0}, {3, 95, 10, 7},  {9, 95, 10, 5}, {7, 85, 40, 5}, {0, 91, 30, 4},
        {0, 90, 1, 0},  {1, 101, 57, 3}, {6, 80, 31, 4}, {0, 95, 0, 0},  {0, 95, 58, 0},
        {2, 95, 45, 2}, {4, 84, 25, 0},  {0, 101, 1, 4},
    };
    for (const Case& c : cases) {
        SetUp();
        settings.scatter_flags = c.start;
        TestPenFeed feed;
        const int16_t x = int16_t(x0 + c.e), y = int16_t(y0 + c.f);
        feed.up(tap_x, tap_y).tip(x, y).side(x, y).up(x, y);
        scatter_dialog(tap_x, tap_y);
        EXPECT_EQ(settings.scatter_flags, c.result)
            << "from " << int(c.start) << " at (" << c.e << ", " << c.f << ")";
    }
}

TEST_F(ScatterDialogTest, CheckMarksFollowTheFlags) {
    settings.scatter_flags = 0;
    TestPenFeed feed;
    // The tip is not lifted between these reports, and each still acts on the cell under it. Bit 2
    // is set, then bit 1 is set, cleared and set again, which ends at 4 + 2 = 6.
    feed.up(tap_x, tap_y).tip(x0 + 95, y0 + 10).tip(x0 + 95, y0 + 40).tip(x0 + 85, y0 + 40);
    feed.tip(x0 + 95, y0 + 40).then([&] {
        hide_cursor();
        // on the white pad's boxes (black): marks white, free boxes black again
        EXPECT_EQ(at(95, 24), 255);
        EXPECT_EQ(at(84, 24), 0);
        EXPECT_EQ(at(95, 52), 255);
        EXPECT_EQ(at(84, 52), 0);
        EXPECT_EQ(at(87, 51), 0);
    });
    feed.side(tap_x, tap_y).up(tap_x, tap_y);
    scatter_dialog(tap_x, tap_y);
    EXPECT_EQ(settings.scatter_flags, 6);
}

TEST_F(ScatterDialogTest, ClosesOnSideSwitchNewPressOutsideOrEsc) {
    // Way 0 closes with the side switch and way 1 with a press at column 103, the first past the
    // right edge. Way 2 adds neither, so the script runs out and ESC closes.
    for (int way = 0; way < 3; ++way) {
        SetUp();
        settings.scatter = 21;
        paint_test_picture();
        const auto before = page0_without_cursor();
        TestPenFeed feed;
        feed.up(tap_x, tap_y).tip(x0 + 30, y0 + 30).up(x0 + 30, y0 + 30);
        // a tip held from the pad out of the pop-up keeps it open
        feed.tip(x0 + 20, y0 + 20).tip(x0 - 10, y0 + 20).tip(x0 + 120, y0 + 70);
        // Row 24 sets 2 * (54 - 24) = 60. That this tip is acted on shows the drag outside did not
        // close the pop-up.
        feed.up(x0 + 120, y0 + 70).tip(x0 + 65, y0 + 24).up(x0 + 65, y0 + 24);
        if (way == 0) feed.side(x0 + 10, y0 + 10).up(x0 + 10, y0 + 10);
        if (way == 1) feed.tip(x0 + 103, y0 + 10).up(x0 + 103, y0 + 10);
        feed.tip(x0 + 60, y0 + 1); // changes nothing; left unread when closed by the pen
        scatter_dialog(tap_x, tap_y);
        EXPECT_EQ(feed.esc_came(), way == 2);
        EXPECT_EQ(feed.left(), way == 2 ? 0 : 1);
        EXPECT_EQ(settings.scatter, 60) << "way " << way;
        // The cursor is shown after ESC as well, unlike pattern_dialog, which leaves it hidden
        // then.
        EXPECT_NE(settings.cursor_drawn, 0);
        hide_cursor();
        EXPECT_EQ(page0_without_cursor(), before) << "way " << way;
        // The caller must find the full canvas bounds however the pop-up was closed.
        EXPECT_EQ(settings.canvas_x0, 0);
        EXPECT_EQ(settings.canvas_y1, 399);
    }
}

} // namespace

namespace {

// Prepares the brush for tests that paint. The order matters: the base SetUp resets the settings,
// the shape is then chosen from them, and the masks are built last. A test that changes shape or
// size afterwards has to build the masks again.
struct ScatterPadTest : ScatterDialogTest {
    void SetUp() override {
        ScatterDialogTest::SetUp();
        select_tip_shape(settings.tip_shape);
        build_brush_masks();
    }
};

// Pixels of the pad's inside that are not white.
int painted_pixels() {
    // Counts against white, so it suits only a white pad; on a black or noisy one it would count
    // the paper too.
    int n = 0;
    for (int16_t f = 3; f <= 55; ++f)
        for (int16_t e = 3; e <= 55; ++e) n += at(e, f) != 255;
    return n;
}

// Farthest painted pixel from the corner where the demo aims, along either axis.
int farthest_from_corner() {
    // Takes the larger of the two axis distances, so a 3 by 3 stamp centred on (55, 55) gives 1.
    // An empty pad gives -1, which would pass an upper bound, so callers also need a check that
    // something was painted.
    int far = -1;
    for (int16_t f = 3; f <= 55; ++f)
        for (int16_t e = 3; e <= 55; ++e)
            if (at(e, f) != 255) far = std::max(far, std::max(55 - e, 55 - f));
    return far;
}

TEST_F(ScatterPadTest, DemoAfterChangesAndOneStampPerReportWhilePainting) {
    settings.scatter = 0;
    std::vector<uint8_t> first_demo;
    TestPenFeed feed;
    feed.up(tap_x, tap_y).up(x0 + 30, y0 + 30).then([&] {
        first_demo = page0_without_cursor();
        hide_cursor();
        EXPECT_LT(at(55, 55), 255) << "the demo burst on the corner";
        EXPECT_LE(farthest_from_corner(), 1) << "no scatter: all 65 stamps on the corner";
        for (int16_t i = 50; i <= 56; ++i) {
            EXPECT_EQ(at(56, i), settings.ui_light);
            EXPECT_EQ(at(i, 56), settings.ui_light);
        }
    });
    // Hovering on with nothing changed must not throw the demo again, so the page stays the same
    // pixel for pixel.
    feed.up(x0 + 31, y0 + 30).then([&] { EXPECT_EQ(page0_without_cursor(), first_demo); });
    feed.tip(x0 + 20, y0 + 20, 200).then([&] {
        hide_cursor();
        EXPECT_EQ(at(55, 55), 255) << "the first stamp clears the pad";
        EXPECT_LT(at(20, 20), 255);
        EXPECT_EQ(at(23, 20), 255);
        // Size 2 covers 3 by 3 pixels here, one each way from (20, 20), which is why (23, 20) is
        // still white.
        EXPECT_EQ(painted_pixels(), 9) << "one stamp of size 2";
    });
    // Both reports hit the same spot and scatter 0 does not spread them, so they add nine pixels,
    // not eighteen.
    feed.tip(x0 + 30, y0 + 40, 200).tip(x0 + 30, y0 + 40, 200).up(x0 + 30, y0 + 40);
    feed.then([&] {
        hide_cursor();
        EXPECT_LT(at(20, 20), 255) << "painting keeps what it painted";
        EXPECT_LT(at(30, 40), 255);
        EXPECT_EQ(painted_pixels(), 2 * 9);
    });
    // scatter 40 from the slider: the next hover shows the demo again, thrown
    // up to 20 pixels from the corner
    feed.tip(x0 + 60, y0 + 34).up(x0 + 60, y0 + 34).then([&] {
        hide_cursor();
        EXPECT_EQ(settings.scatter, 20);
        EXPECT_EQ(at(20, 20), 255);
        EXPECT_EQ(at(30, 40), 255);
        // Row 34 holds 54 - 34 = 20. The doubled 40 throws up to 20 pixels, plus 1 for the stamp's
        // own reach, hence 21. Thrown by the held 20, stamps would reach only 10 + 1 = 11, short
        // of 13.
        const int far = farthest_from_corner();
        EXPECT_GE(far, 13) << "the stamps are thrown by the doubled value";
        EXPECT_LE(far, 21);
    });
    feed.side(tap_x, tap_y).up(tap_x, tap_y);
    scatter_dialog(tap_x, tap_y);
    EXPECT_EQ(settings.scatter, 40);
    EXPECT_EQ(settings.canvas_x0, 0);
    EXPECT_EQ(settings.canvas_y0, 0);
    EXPECT_EQ(settings.canvas_x1, 639);
    EXPECT_EQ(settings.canvas_y1, 399);
}

TEST_F(ScatterPadTest, StampsStayInsideThePad) {
    // A wide brush makes stamps at the pad's corners reach over its edge, where they have to be
    // cut. The masks from SetUp belong to the former size, so they are built again.
    settings.brush_size = 7;
    build_brush_masks();
    TestPenFeed feed;
    feed.up(tap_x, tap_y).tip(x0 + 3, y0 + 3, 240).tip(x0 + 55, y0 + 3, 240);
    feed.tip(x0 + 2, y0 + 30, 240).up(x0 + 30, y0 + 30).then([&] {
        hide_cursor();
        EXPECT_LT(at(3, 3), 255);
        EXPECT_LT(at(55, 4), 255);
        // The outline runs from 2 to 56; positions 1 and 57 lie just past its ends and must keep
        // the panel's dark level.
        for (int16_t i = 1; i <= 57; ++i) {
            EXPECT_EQ(at(2, i), i == 1 || i == 57 ? settings.ui_dark : settings.ui_light) << i;
            EXPECT_EQ(at(i, 2), i == 1 || i == 57 ? settings.ui_dark : settings.ui_light) << i;
            EXPECT_EQ(at(56, i), i == 1 || i == 57 ? settings.ui_dark : settings.ui_light) << i;
        }
        EXPECT_EQ(at(3, 30), 255) << "a stamp centred on the outline is dropped";
    });
    feed.side(tap_x, tap_y).up(tap_x, tap_y);
    scatter_dialog(tap_x, tap_y);
}

TEST_F(ScatterPadTest, TheLightPenLightensABlackPad) {
    settings.pen_tone = -1;
    TestPenFeed feed;
    feed.up(tap_x, tap_y).tip(x0 + 20, y0 + 20, 200).then([&] {
        hide_cursor();
        // (10, 10) is away from the stamp and shows the bare paper, which is black for pen_tone
        // -1.
        EXPECT_EQ(at(10, 10), 0);
        EXPECT_GT(at(20, 20), 0);
    });
    feed.side(tap_x, tap_y).up(tap_x, tap_y);
    scatter_dialog(tap_x, tap_y);
}

} // namespace

namespace {

// Only the pop-up's own rectangle may change while it is open.
void expect_unchanged_outside(const std::vector<uint8_t>& before, int16_t w, int16_t h) {
    const std::vector<uint8_t> now = page0_without_cursor();
    for (int16_t y = 0; y < screen_h; ++y)
        for (int16_t x = 0; x < screen_w; ++x) {
            // w and h are the offsets of the last column and row, so both edges belong to the
            // skipped rectangle. The ASSERT below leaves only this helper, at the first changed
            // pixel.
            if (x >= x0 && x <= x0 + w && y >= y0 && y <= y0 + h) continue;
            const uint32_t i = pixel_offset(x, y);
            ASSERT_EQ(now[i], before[i]) << "pixel (" << x << ", " << y << ")";
        }
}

TEST_F(ScatterDialogTest, ADamagedScatterDrawsNoSliderOutsideThePopUp) {
    // Half of 127 is 63, which would put the mark at row 54 - 63 = -9, above the pop-up; half of
    // -20 is -10 and gives row 64, past the last row, 58. The value itself is not corrected: 127
    // comes back as 126 and -20 as -20.
    for (int8_t damaged : {int8_t(127), int8_t(-20)}) {
        SetUp();
        settings.scatter = damaged;
        paint_test_picture();
        const auto before = page0_without_cursor();
        while_open([&] { expect_unchanged_outside(before, 102, 58); });
        EXPECT_EQ(settings.scatter, int8_t(2 * (damaged / 2)));
        hide_cursor();
        EXPECT_EQ(page0_without_cursor(), before);
    }
}

} // namespace

namespace {

// The pad's inside as it stands, rows 3..40, far from where the demo aims.
std::vector<uint8_t> upper_pad() {
    std::vector<uint8_t> rows;
    for (int16_t f = 3; f <= 40; ++f)
        for (int16_t e = 3; e <= 55; ++e) rows.push_back(at(e, f));
    return rows;
}

TEST_F(ScatterPadTest, ClearingDrawsFreshNoiseForTheBlurToolAndFlatPaperOtherwise) {
    for (uint8_t tool : {uint8_t(4), uint8_t(5), uint8_t(0)}) {
        SetUp();
        settings.tool = tool;
        std::vector<uint8_t> opened;
        TestPenFeed feed;
        feed.up(tap_x, tap_y).tip(x0 + 60, y0 + 1).then([&] {
            hide_cursor();
            // Stored before the early return below, because the second check compares with it for
            // every tool.
            opened = upper_pad();
            if (tool != 4) return;
            // Noise reaches the first and last row and column of the inside:
            // on the white pad each holds black pixels.
            int row3 = 0, row55 = 0, col3 = 0, col55 = 0;
            for (int16_t i = 3; i <= 55; ++i) {
                row3 += at(i, 3) == 0;
                row55 += at(i, 55) == 0;
                col3 += at(3, i) == 0;
                col55 += at(55, i) == 0;
            }
            EXPECT_GT(row3, 0);
            EXPECT_GT(row55, 0);
            EXPECT_GT(col3, 0);
            EXPECT_GT(col55, 0);
        });
        // Lifting the pen brings the demo, which clears the pad first: tool 4 gets different
        // noise, still of 0 and 255 alone, while 5 and 0 get the same white paper as before.
        feed.up(x0 + 65, y0 + 1).then([&] {
            hide_cursor();
            const std::vector<uint8_t> now = upper_pad();
            if (tool == 4) {
                EXPECT_NE(now, opened) << "the demo's clearing draws new noise";
                for (uint8_t level : now) ASSERT_TRUE(level == 0 || level == 255);
            } else {
                EXPECT_EQ(now, std::vector<uint8_t>(now.size(), 255)) << "tool " << int(tool);
                EXPECT_EQ(opened, now) << "tool " << int(tool);
            }
        });
        feed.side(tap_x, tap_y).up(tap_x, tap_y);
        scatter_dialog(tap_x, tap_y);
    }
}

TEST_F(ScatterPadTest, ATipOnThePadsOutlineClearsThePadAndItsStampIsDropped) {
    // One spot on each side of the outline. The demo is shown first so that there is something to
    // clear: the tip starts painting although its stamp's centre lies outside 3..55.
    const int16_t spots[][2] = {{30, 56}, {56, 30}, {2, 30}, {30, 2}};
    for (const auto& spot : spots) {
        SetUp();
        TestPenFeed feed;
        feed.up(tap_x, tap_y).up(x0 + 30, y0 + 30).then([&] {
            hide_cursor();
            ASSERT_LT(at(55, 55), 255) << "the demo is on the pad";
        });
        feed.tip(int16_t(x0 + spot[0]), int16_t(y0 + spot[1]), 200).then([&] {
            hide_cursor();
            EXPECT_EQ(painted_pixels(), 0) << "at (" << spot[0] << ", " << spot[1] << ")";
        });
        feed.side(tap_x, tap_y).up(tap_x, tap_y);
        scatter_dialog(tap_x, tap_y);
    }
}

// The disc tip of size 1 at fifth-pixel phase (0, 0) covers 2 3 / 3 5 up and to
// the left; at -200 the paint rule lowers white to 255 - 200 * m / 15.
TEST_F(ScatterPadTest, APadStampKeepsTheReportsFifthPixelPhase) {
    settings.tip_shape = 1;
    settings.brush_size = 1;
    select_tip_shape(1);
    build_brush_masks();
    TestPenFeed feed;
    feed.up(tap_x, tap_y).pen(int16_t(x0 + 20), int16_t(y0 + 20), 1, 200, 0, 0).then([&] {
        hide_cursor();
        // The weight is 5 under the point, 3 to the left and above, and 2 on the diagonal, with
        // whole-number division: 200 * 5 / 15 = 66 gives 189, 200 * 3 / 15 = 40 gives 215, and 200
        // * 2 / 15 = 26 gives 229.
        EXPECT_EQ(at(20, 20), 189);
        EXPECT_EQ(at(19, 20), 215);
        EXPECT_EQ(at(20, 19), 215);
        EXPECT_EQ(at(19, 19), 229);
        EXPECT_EQ(at(21, 20), 255);
        EXPECT_EQ(at(20, 21), 255);
        EXPECT_EQ(painted_pixels(), 4);
    });
    feed.side(tap_x, tap_y).up(tap_x, tap_y);
    scatter_dialog(tap_x, tap_y);
}

TEST_F(ScatterPadTest, EitherOptionPairBringsTheDemoBack) {
    // Rows 10 and 40 fall in the upper and the lower option pair.
    for (int16_t f : {int16_t(10), int16_t(40)}) {
        SetUp();
        TestPenFeed feed;
        feed.up(tap_x, tap_y).up(x0 + 30, y0 + 30).tip(x0 + 20, y0 + 20, 200).then([&] {
            hide_cursor();
            ASSERT_EQ(at(55, 55), 255) << "painting cleared the demo";
        });
        // Touching an option makes the demo due again, and the next report with the pen up draws
        // it on a cleared pad, so the stamp at (20, 20) must be gone.
        feed.tip(x0 + 85, int16_t(y0 + f)).up(x0 + 30, y0 + 30).then([&] {
            hide_cursor();
            EXPECT_LT(at(55, 55), 255) << "the demo again after the pair at row " << f;
            EXPECT_EQ(at(20, 20), 255) << "and the pad cleared for it";
        });
        feed.side(tap_x, tap_y).up(tap_x, tap_y);
        scatter_dialog(tap_x, tap_y);
    }
}

// The pen cursor stands on the slider mark or a check mark when the next tap
// moves it: what is drawn there must not come back when the cursor moves on.
TEST_F(ScatterDialogTest, MarksMoveCleanlyFromUnderThePen) {
    settings.scatter = 20; // mark at v = 44
    settings.scatter_flags = 0;
    const uint8_t dark = settings.ui_dark;
    TestPenFeed feed;
    // (76, 30) lies on the slider mark that this very tap brings to row 30, and (95, 23) and (95,
    // 51) on the right boxes that get their check marks. The tap after each one moves the mark
    // away again, so the flags end at 0 and the held scatter at 54 - 10 = 44.
    feed.up(tap_x, tap_y).tip(x0 + 76, y0 + 30).tip(x0 + 60, y0 + 10);
    feed.tip(x0 + 95, y0 + 23).tip(x0 + 85, y0 + 10);
    feed.tip(x0 + 95, y0 + 51).tip(x0 + 85, y0 + 40).then([&] {
        hide_cursor();
        EXPECT_EQ(settings.scatter, 44);
        EXPECT_EQ(settings.scatter_flags, 0);
        // Rows 28..46 span the old marks at 29..31 and 43..45, with one row to spare at either
        // end.
        for (int16_t f = 28; f <= 46; ++f)
            for (int16_t e = 75; e <= 78; ++e)
                EXPECT_EQ(at(e, f), dark) << "old slider marks at (" << e << ", " << f << ")";
        EXPECT_EQ(at(75, 10), 255);
        EXPECT_EQ(at(75, 9), dark);
        EXPECT_EQ(at(75, 11), dark);
        for (int16_t e = 76; e <= 77; ++e)
            for (int16_t f = 9; f <= 11; ++f) EXPECT_EQ(at(e, f), 255);
        // On the white pad's black boxes the marks are white; the right
        // boxes are black again all over.
        const int16_t mark[8][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {3, 0}};
        for (int16_t row : {int16_t(23), int16_t(51)}) {
            for (int16_t f = row; f <= row + 3; ++f)
                for (int16_t e = 95; e <= 98; ++e) EXPECT_EQ(at(e, f), 0) << e << ", " << f;
            // A count of exactly eight, together with the eight pixels listed in mark, rules out
            // leftovers beside the mark.
            int white = 0;
            for (int16_t f = row; f <= row + 3; ++f)
                for (int16_t e = 84; e <= 87; ++e) white += at(e, f) == 255;
            EXPECT_EQ(white, 8);
            for (const auto& m : mark) EXPECT_EQ(at(int16_t(84 + m[0]), int16_t(row + m[1])), 255);
        }
    });
    feed.side(tap_x, tap_y).up(tap_x, tap_y);
    scatter_dialog(tap_x, tap_y);
}

TEST_F(ScatterDialogTest, TheCallersCursorIsNotKeptUnderThePopUp) {
    paint_test_picture();
    const auto before = page0_without_cursor();
    show_cursor(tap_x, tap_y);
    TestPenFeed feed;
    // The side press at (60, 1) closes with the pen still over the pop-up, so the cursor shown at
    // the end stands on the restored area and must uncover the picture, not the panel.
    feed.up(tap_x, tap_y).side(x0 + 60, y0 + 1).up(x0 + 60, y0 + 1);
    scatter_dialog(tap_x, tap_y);
    hide_cursor();
    EXPECT_EQ(page0_without_cursor(), before);
}

} // namespace
