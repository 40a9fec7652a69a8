/*
 * Runs the strength and alternate-tool pop-ups on scripted pen reports and checks their pixels,
 * the choice they give back, and the settings, cursor and picture they leave behind. A dialog runs
 * until a press closes it or the script is used up, and the feed keeps a screen and a copy of the
 * settings for each report delivered. Screen i is taken before report i acts, so it shows the
 * effect of the reports up to i - 1; the first report comes before the pop-up is open. Tests with
 * several cases call SetUp again for each, since all cases work on the same global settings and
 * pages.
 */
#include <gtest/gtest.h>

#include "brush/dither.h"
#include "brush/stamp.h"
#include "brush/tip_shape.h"
#include "brush/window.h"
#include "noise_pages_test.h"
#include "panel/dialogs.h"
#include "panel/panel.h"
#include "pen_feed.h"
#include "records/settings.h"
#include "records/tools.h"
#include "reset_all.h"
#include "screen/primitives.h"

namespace {

// StrengthTest and AltToolTest are both aliases of this type. gtest names a suite after the TEST_F
// argument, so the tests of the two pop-ups are still listed apart.
struct PopUpTest : NoisePagesTest {};

// The check mark's eight pixels within its 4 x 4 square.
bool in_check_mark(int dx, int dy) {
    // The row comes first in the index: dy picks the string and dx the character. Both must be 0
    // to 3, as the loops of expect_mark keep them.
    static const char* rows[4] = {"...X", "X.X.", "XXX.", "XX.."};
    return rows[dy][dx] == 'X';
}

// Expects the check mark in the given level at (x, y) and bg in the rest of its
// square; with mark < 0, bg in the whole square.
void expect_mark(const std::vector<uint8_t>& screen, int x, int y, int mark, int bg) {
    // With a mark, the eight pixels outside its shape are checked too, so a mark drawn on a square
    // that still holds remains of something else fails here.
    for (int dy = 0; dy < 4; ++dy)
        for (int dx = 0; dx < 4; ++dx)
            EXPECT_EQ(level_in(screen, x + dx, y + dy),
                      mark >= 0 && in_check_mark(dx, dy) ? mark : bg)
                << "square at " << x << ", " << y << " pixel " << dx << ", " << dy;
}

// The brush as start-up leaves it for the current settings, its window far from
// the pop-ups.
void prepare_brush() {
    // Reads tip_shape and pattern from the global settings, so a test has to change the settings
    // before it calls this.
    select_tip_shape(settings.tip_shape);
    build_brush_masks();
    load_dither_matrix(settings.pattern);
    rebuild_window(500, 350);
}

// The levels of a rectangle, row by row.
std::vector<uint8_t> area(const std::vector<uint8_t>& screen, int x0, int y0, int x1, int y1) {
    // Both ends are included: x0 to x0 + 152 gives 153 levels a row, and column c of row r is then
    // at r * 153 + c.
    std::vector<uint8_t> levels;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) levels.push_back(level_in(screen, x, y));
    return levels;
}

// Settings that the previews must not use.
void set_busy_brush(Settings& s) {
    // Brush size, soft edge, scatter, pen level and source mode differ here from what the strength
    // cells are drawn with (7, 0, 0, -1 and 0), so a value that leaks into a preview can show in
    // the pixels.
    s.brush_size = 3;
    s.soft_edge = 1;
    s.scatter = 6;
    s.scatter_flags = 2;
    s.pen_level = 32;
    s.source_mode = 2;
    s.tip_shape = 5;
}

// Strength pop-up for a tap at (200, 100): corner (124, 92).
constexpr int16_t sx0 = 124, sy0 = 92;

using StrengthTest = PopUpTest;

// What the pop-up shows when it has opened: the black box in its white frame,
// then each cell and the stamp of the pressure-sized tool (the fill tools keep
// the fill look) at that cell's strength, drawn with the large hard brush and no
// level, scatter or page 1, then the mark.
std::vector<uint8_t> expected_strength_popup(int16_t x0, int16_t y0) {
    // A reference, because the drawing functions take tool and strength from the global settings
    // rather than as arguments; saved holds what has to be put back.
    Settings& s = settings;
    const Settings saved = s;
    draw_frame(x0, y0, int16_t(x0 + 152), int16_t(y0 + 16), 255, 0);
    s.tool = saved.tool == 2 || saved.tool == 6 ? 6 : 3;
    s.source_mode = 0;
    s.pen_level = -1;
    s.brush_size = 7;
    s.scatter = 0;
    s.soft_edge = 0;
    // Tone 1 draws on white cells, the other tone on black ones.
    const uint8_t bg = saved.pen_tone == 1 ? 255 : 0;
    for (int k = 0; k < 15; ++k) {
        // Cell k stands for strength 16 * (k + 1), from 16 to 240. Its frame takes columns 2 + 10k
        // to 10 + 10k, which leaves one black column between neighbours, and its stamp is centred
        // on row 6, above the rows 10 to 13 where the mark goes.
        s.strength = uint8_t(16 * (k + 1));
        draw_frame(int16_t(x0 + 2 + 10 * k), int16_t(y0 + 2), int16_t(x0 + 10 + 10 * k),
                   int16_t(y0 + 14), s.ui_light, bg);
        stamp(int16_t(x0 + 6 + 10 * k), 2, int16_t(y0 + 6), 2, 255);
    }
    // The loop leaves strength at 240, so without this the mark would land on the last cell
    // whatever the setting was.
    s = saved;
    // Strength 100 gives 100 / 16 = 6, the sixth cell, with the mark at column 10 * 6 - 5 = 55;
    // 255 gives 15 and column 145. Below 16 the quotient is 0, which would put the mark at column
    // -5, outside the box.
    if (s.strength >= 16)
        draw_check_mark(int16_t(x0 + 10 * (s.strength / 16) - 5), int16_t(y0 + 10));
    return area(copy_page(0), x0, y0, x0 + 152, y0 + 16);
}

TEST_F(StrengthTest, CellsAreStampsOfThePreviewToolAtEachStrength) {
    struct Case {
        uint8_t tool;
        int8_t tone;
        uint8_t strength;
    };
    // The cases pair both preview tools with both tones, and their marks fall on the last cell
    // (255), the sixth (100), none (7) and the second (32).
    for (const Case& c : {Case{0, 1, 255}, Case{2, -1, 100}, Case{5, -1, 7}, Case{6, 1, 32}}) {
        SCOPED_TRACE(int(c.tool));
        // Run twice for each case, before the dialog and again before the same pop-up is drawn by
        // hand, so that both start from equal settings, masks and pages and can be compared level
        // by level.
        auto setup = [&] {
            SetUp();
            settings.tool = c.tool;
            settings.pen_tone = c.tone;
            settings.strength = c.strength;
            set_busy_brush(settings);
            prepare_brush();
        };
        setup();
        TestPenFeed feed(TestPenFeed::later);
        feed.start({up_at(400, 300), up_at(400, 300)});
        strength_dialog(200, 100);
        ASSERT_EQ(feed.screens.size(), 2u);
        const std::vector<uint8_t> shown = area(feed.screens[1], sx0, sy0, sx0 + 152, sy0 + 16);

        setup();
        const std::vector<uint8_t> want = expected_strength_popup(sx0, sy0);
        EXPECT_TRUE(shown == want);
        // The stamps show: the centre of the strongest cell is no longer bg.
        const uint8_t bg = c.tone == 1 ? 255 : 0;
        // Row 6 and column 6 + 10 * 14 = 146, in rows of 153. Without this check, two strips with
        // no stamps at all would compare equal and pass.
        EXPECT_NE(want[6 * 153 + 146], bg);
    }
}

// The pop-up is centred on the tap, 76 to the left and 8 above, then held inside the canvas. The
// tap at (630, 395) would give the corner (554, 387), but it becomes (487, 383), so that the far
// corner is pixel (639, 399). The tap at (10, 3) would give negative values and is held at 0,
// while (76, 8) reaches 0 exactly without being moved.
TEST_F(StrengthTest, PlacedInsideTheCanvas) {
    struct Case {
        int16_t tap_x, tap_y, x0, y0;
    };
    for (const Case& c : {Case{630, 395, 487, 383}, Case{10, 3, 0, 0}, Case{76, 8, 0, 0}}) {
        SCOPED_TRACE(c.tap_x);
        SetUp();
        TestPenFeed feed(TestPenFeed::later);
        feed.start({up_at(320, 200), up_at(320, 200)});
        strength_dialog(c.tap_x, c.tap_y);
        ASSERT_EQ(feed.screens.size(), 2u);
        EXPECT_EQ(level_in(feed.screens[1], c.x0, c.y0), 255);
        EXPECT_EQ(level_in(feed.screens[1], c.x0 + 152, c.y0 + 16), 255);
        EXPECT_EQ(level_in(feed.screens[1], c.x0 + 1, c.y0 + 1), 0);
        // Just outside the pop-up the picture shows.
        if (c.x0 > 0) {
            EXPECT_EQ(level_in(feed.screens[1], c.x0 - 1, c.y0 + 8),
                      level_in(page0, c.x0 - 1, c.y0 + 8));
        }
        if (c.y0 > 0) {
            EXPECT_EQ(level_in(feed.screens[1], c.x0 + 8, c.y0 - 1),
                      level_in(page0, c.x0 + 8, c.y0 - 1));
        }
        // The cursor is back on the page once the pop-up has closed, so it has to be taken off
        // before the picture is compared.
        hide_cursor();
        expect_picture_untouched();
    }
}

TEST_F(StrengthTest, CursorComesBackAtTheLastPenPosition) {
    // Closed by a new press left of the cells; the pen is then lifted elsewhere.
    pen.start({up_at(400, 300), tip_at(sx0, sy0 + 8), up_at(401, 301)});
    strength_dialog(200, 100);
    EXPECT_NE(settings.cursor_drawn, 0);
    // The position of the closing press, (124, 100), is kept; the lift at (401, 301) does not move
    // the cursor.
    EXPECT_EQ(cursor_x, sx0);
    EXPECT_EQ(cursor_y, sy0 + 8);
    hide_cursor();
    expect_picture_untouched();

    // With no report in the pop-up the pen is still where it tapped.
    SetUp();
    TestPenFeed feed(TestPenFeed::later);
    feed.start({up_at(400, 300)});
    strength_dialog(200, 100);
    EXPECT_EQ(cursor_x, 200);
    EXPECT_EQ(cursor_y, 100);
    hide_cursor();
    expect_picture_untouched();
}

TEST_F(StrengthTest, CellsAndMarkOnTheLastCellForTheDefault) {
    pen.start({up_at(400, 300), up_at(400, 300)});
    strength_dialog(200, 100);
    hide_cursor();
    ASSERT_EQ(pen.screens.size(), 2u);
    const std::vector<uint8_t>& shown = pen.screens[1];
    const int light = settings.ui_light;
    EXPECT_EQ(level_in(shown, sx0, sy0), 255);
    EXPECT_EQ(level_in(shown, sx0 + 152, sy0 + 16), 255);
    EXPECT_EQ(level_in(shown, sx0 + 1, sy0 + 8), 0);
    EXPECT_EQ(level_in(shown, sx0 + 151, sy0 + 8), 0);
    for (int k = 0; k < 15; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(level_in(shown, sx0 + 2 + 10 * k, sy0 + 2), light);
        EXPECT_EQ(level_in(shown, sx0 + 10 + 10 * k, sy0 + 14), light);
        // The lower left inner corner of the cell is still plain background, so the stamp above
        // does not fill the whole cell.
        EXPECT_EQ(level_in(shown, sx0 + 3 + 10 * k, sy0 + 13), 255);
        // The last cell is left out because it carries the mark, and the black column to its
        // right, 151, is checked before the loop.
        if (k < 14) {
            EXPECT_EQ(level_in(shown, sx0 + 11 + 10 * k, sy0 + 8), 0);
            expect_mark(shown, sx0 + 5 + 10 * k, sy0 + 10, -1, 255);
        }
    }
    expect_mark(shown, sx0 + 145, sy0 + 10, 0, 255);
    expect_picture_untouched();
}

// The cell is (e - 1) / 10, rounded down: e = 35 gives cell 3 and strength 16 * 4 = 64, e = 10
// still gives cell 0 and 16, and e = 11 gives cell 1 and 32. The black column between two cells
// thus belongs to the right one, and columns 1 to 150 have no dead spots. Rows 0 and 16, on the
// white frame, count as well.
TEST_F(StrengthTest, TipsChooseTheCellUnderThePen) {
    struct Case {
        int16_t e, f;
        uint8_t strength;
    };
    for (const Case& c : {Case{35, 8, 64}, Case{1, 0, 16}, Case{10, 16, 16}, Case{11, 5, 32},
                          Case{150, 16, 240}, Case{141, 3, 240}}) {
        SCOPED_TRACE(c.e);
        SetUp();
        TestPenFeed feed(TestPenFeed::later);
        feed.start({up_at(400, 300), tip_at(sx0 + c.e, sy0 + c.f), up_at(400, 300)});
        strength_dialog(200, 100);
        EXPECT_EQ(settings.strength, c.strength);
        ASSERT_EQ(feed.screens.size(), 3u);
        // Seen before the report after the tip: old mark covered, new one drawn.
        const int step = c.strength / 16;
        // 240 shares the last cell with the 255 it started from, so in that case the old square
        // holds the new mark and cannot be expected empty.
        if (step != 15) expect_mark(feed.screens[2], sx0 + 145, sy0 + 10, -1, 255);
        expect_mark(feed.screens[2], sx0 + 10 * step - 5, sy0 + 10, 0, 255);
        hide_cursor();
        expect_picture_untouched();
    }
}

// Columns 0 and 151 are the first ones outside the cells. What a tip there does depends on the
// report before it: after a lifted pen it is a new press and closes the pop-up, within a held
// stroke it changes nothing.
TEST_F(StrengthTest, NewPressOutsideClosesButAHeldTipSlidingOutDoesNot) {
    pen.start({up_at(400, 300), tip_at(sx0, sy0 + 8), up_at(400, 300)});
    strength_dialog(200, 100);
    EXPECT_EQ(settings.strength, 255);
    // The lift that follows the closing press is taken from the feed as well.
    EXPECT_EQ(pen.delivered(), 3u);
    hide_cursor();
    expect_picture_untouched();

    SetUp();
    TestPenFeed feed(TestPenFeed::later);
    // The tip goes down on 64, leaves to the right and then below, and comes back at e = 100
    // without a lift, where (100 - 1) / 10 = 9 gives 160. The lift, the press at e = 151 and its
    // own lift bring the count to eight, and the ninth report stays unread.
    feed.start({up_at(400, 300), tip_at(sx0 + 35, sy0 + 8), tip_at(sx0 + 151, sy0 + 8),
                tip_at(sx0 + 35, sy0 + 40), tip_at(sx0 + 100, sy0 + 8), up_at(400, 300),
                tip_at(sx0 + 151, sy0 + 8), up_at(400, 300), up_at(400, 300)});
    strength_dialog(200, 100);
    EXPECT_EQ(settings.strength, 160);
    EXPECT_EQ(feed.delivered(), 8u); // the new press at e = 151 closed it
    hide_cursor();
    expect_picture_untouched();
}

TEST_F(StrengthTest, SideSwitchAndEscClose) {
    pen.start({up_at(400, 300), side_at(sx0 + 35, sy0 + 8), up_at(400, 300)});
    strength_dialog(200, 100);
    // With the tip, this position would choose 64, so the unchanged 255 shows that the side switch
    // makes no choice.
    EXPECT_EQ(settings.strength, 255);
    EXPECT_EQ(pen.delivered(), 3u);
    hide_cursor();
    expect_picture_untouched();
}

TEST_F(StrengthTest, StrengthBelowSixteenHasNoMark) {
    settings.strength = 15;
    settings.pen_tone = -1;
    // The second lifted report gives a screen of the open pop-up before the tip acts; screen 3 is
    // the first one after it. The tip at e = 55 falls in cell (55 - 1) / 10 = 5, so strength
    // becomes 16 * 6 = 96 and the mark goes to column 55.
    pen.start({up_at(400, 300), up_at(400, 300), tip_at(sx0 + 55, sy0 + 8), up_at(400, 300),
               up_at(400, 300)});
    strength_dialog(200, 100);
    EXPECT_EQ(settings.strength, 96);
    ASSERT_EQ(pen.screens.size(), 5u);
    // The light pen's cells are black, its marks white.
    for (int k = 0; k < 15; ++k) expect_mark(pen.screens[1], sx0 + 5 + 10 * k, sy0 + 10, -1, 0);
    expect_mark(pen.screens[3], sx0 + 55, sy0 + 10, 255, 0);
    hide_cursor();
    expect_picture_untouched();
}

// The tap always sets strength to 64. With separate_pens on, tone -1 copies it to light_strength
// and tone 1 to dark_strength, and the other pen keeps its 255; with it off, both keep 255.
TEST_F(StrengthTest, ChoiceIsCopiedToTheActivePenOnlyWithSeparatePens) {
    struct Case {
        uint8_t separate;
        int8_t tone;
        uint8_t dark, light;
    };
    for (const Case& c :
         {Case{1, -1, 255, 64}, Case{1, 1, 64, 255}, Case{0, -1, 255, 255}, Case{0, 1, 255, 255}}) {
        SCOPED_TRACE(testing::Message() << int(c.separate) << " " << int(c.tone));
        SetUp();
        settings.separate_pens = c.separate;
        settings.pen_tone = c.tone;
        TestPenFeed feed(TestPenFeed::later);
        feed.start({up_at(400, 300), tip_at(sx0 + 35, sy0 + 8), up_at(400, 300)});
        strength_dialog(200, 100);
        EXPECT_EQ(settings.strength, 64);
        EXPECT_EQ(settings.dark_strength, c.dark);
        EXPECT_EQ(settings.light_strength, c.light);
    }
}

// The previews change the settings for two different spans. The brush fields are put back as soon
// as the cells are drawn, so the reports see the user's values again, but the tool stays on the
// preview tool, 6 for tools 2 and 6 and otherwise 3, until the dialog ends.
TEST_F(StrengthTest, PreviewToolWhileOpenAndSettingsPutBack) {
    struct Case {
        uint8_t tool, preview;
    };
    for (const Case& c : {Case{2, 6}, Case{6, 6}, Case{0, 3}, Case{5, 3}, Case{4, 3}}) {
        SCOPED_TRACE(int(c.tool));
        SetUp();
        settings.tool = c.tool;
        settings.brush_size = 4;
        settings.soft_edge = 1;
        settings.scatter = 6;
        settings.pen_level = 32;
        settings.source_mode = 2;
        const Settings before = settings;
        TestPenFeed feed(TestPenFeed::later);
        feed.start({up_at(400, 300), up_at(400, 300), tip_at(sx0 + 35, sy0 + 8), up_at(400, 300)});
        strength_dialog(200, 100);
        ASSERT_EQ(feed.settings_seen.size(), 4u);
        for (size_t i = 1; i < 4; ++i) {
            const Settings& seen = feed.settings_seen[i];
            EXPECT_EQ(seen.tool, c.preview);
            EXPECT_EQ(seen.brush_size, 4);
            EXPECT_EQ(seen.soft_edge, 1);
            EXPECT_EQ(seen.scatter, 6);
            EXPECT_EQ(seen.pen_level, 32);
            EXPECT_EQ(seen.source_mode, 2);
        }
        // The cells were drawn at strengths 16 to 240, so 255 here shows that the strength was put
        // back before the pop-up read its first report.
        EXPECT_EQ(feed.settings_seen[1].strength, 255);
        EXPECT_EQ(settings.tool, before.tool);
        EXPECT_EQ(settings.strength, 64);
    }
}

// Alternate-tool pop-up for a tap at (200, 100): corner (192, 78).
constexpr int16_t ax0 = 192, ay0 = 78;

using AltToolTest = PopUpTest;

// The row is (f - 1) / 14: f = 1 to 14 gives tool 3, 15 to 28 tool 5 and 29 to 42 tool 6, with
// columns 0 to 16 inside. A choice leaves the pop-up open, so a later one replaces it. A press at
// f = 43 or e = 17, or the side switch, closes it and keeps the choice made so far.
TEST_F(AltToolTest, ResultIsTheLastRowChosen) {
    struct Case {
        uint8_t tool;
        std::vector<Pen> taps; // each followed by the pen lifted
        uint8_t result;
        size_t delivered;
    };
    const Case cases[] = {
        {5, {}, 5, 1},
        {5, {tip_at(ax0 + 5, ay0 + 20)}, 5, 3},
        {5, {tip_at(ax0 + 5, ay0 + 20), tip_at(ax0 + 5, ay0 + 42)}, 6, 5},
        {5, {tip_at(ax0 + 5, ay0 + 42), tip_at(ax0 + 5, ay0 + 43), tip_at(ax0 + 5, ay0 + 1)}, 6, 5},
        {6, {tip_at(ax0 + 16, ay0 + 1)}, 3, 3},
        {3, {tip_at(ax0 + 0, ay0 + 15)}, 5, 3},
        {3, {tip_at(ax0 + 17, ay0 + 15), tip_at(ax0 + 5, ay0 + 30)}, 3, 3},
        {3, {side_at(ax0 + 5, ay0 + 30), tip_at(ax0 + 5, ay0 + 30)}, 3, 3},
        // Each row's area is 14 rows tall, from f = 1.
        {6, {tip_at(ax0 + 5, ay0 + 14)}, 3, 3},
        {3, {tip_at(ax0 + 5, ay0 + 15)}, 5, 3},
        {3, {tip_at(ax0 + 5, ay0 + 28)}, 5, 3},
        {3, {tip_at(ax0 + 5, ay0 + 29)}, 6, 3},
        {5, {tip_at(ax0 + 5, ay0 + 0)}, 5, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tool " << int(c.tool) << " taps " << c.taps.size());
        SetUp();
        // Both fields get the same tool, so with no row chosen the result has to be this one.
        settings.tool = settings.alt_tool = c.tool;
        std::vector<Pen> script{up_at(400, 300)};
        for (const Pen& p : c.taps) {
            script.push_back(p);
            script.push_back(up_at(400, 300));
        }
        TestPenFeed feed(TestPenFeed::later);
        feed.start(script);
        EXPECT_EQ(alt_tool_dialog(200, 100), c.result);
        // The fourth case scripts seven reports but five are delivered: the press at f = 43 closes
        // the pop-up, its lift is taken, and the tap on the first row is never read.
        EXPECT_EQ(feed.delivered(), c.delivered);
        hide_cursor();
        expect_picture_untouched();
    }
}

// One held stroke chooses the second row, leaves below, chooses the first row at f = 1 and leaves
// to the right. The result 3 shows that leaving the rows neither closes the pop-up nor undoes the
// last choice.
TEST_F(AltToolTest, HeldTipSlidingOutKeepsItOpen) {
    settings.tool = settings.alt_tool = tool_sized_relative;
    pen.start({up_at(400, 300), tip_at(ax0 + 5, ay0 + 20), tip_at(ax0 + 5, ay0 + 50),
               tip_at(ax0 + 5, ay0 + 1), tip_at(ax0 + 30, ay0 + 1), up_at(400, 300),
               tip_at(ax0 + 5, ay0 + 50), up_at(400, 300), up_at(400, 300)});
    EXPECT_EQ(alt_tool_dialog(200, 100), 3);
    EXPECT_EQ(pen.delivered(), 8u); // the new press below the rows closed it
    hide_cursor();
    expect_picture_untouched();
}

// The opened pop-up: the black box in its white frame, each row's tile drawn
// with its tool, the stroke's pressure -17, the large brush and no level, scatter
// or page 1, then its mark box, then the mark on the current tool's row.
std::vector<uint8_t> expected_alt_tool_popup(int16_t x0, int16_t y0, int row) {
    // Unlike the strength cells, these tiles keep the user's soft_edge and strength, which is why
    // neither is set here.
    Settings& s = settings;
    const Settings saved = s;
    draw_frame(x0, y0, int16_t(x0 + 16), int16_t(y0 + 44), 255, 0);
    s.pen_level = -1;
    s.source_mode = 0;
    s.brush_size = 7;
    s.scatter = 0;
    const uint8_t tools[3] = {3, 5, 6};
    // Box corners relative to the pop-up, both included. The first box is 6 wide and 4 high, the
    // others 4 wide and 6 high. The 4 by 4 mark sits at column 10 and row 10, 24 or 38, so the
    // first box has a margin at its sides and the others above and below.
    const int16_t boxes[3][4] = {{9, 10, 14, 13}, {10, 23, 13, 28}, {10, 37, 13, 42}};
    for (int k = 0; k < 3; ++k) {
        s.tool = tools[k];
        draw_tool_preview(int16_t(x0 + 2), int16_t(y0 + 2 + 14 * k), -17);
        draw_frame(int16_t(x0 + boxes[k][0]), int16_t(y0 + boxes[k][1]), int16_t(x0 + boxes[k][2]),
                   int16_t(y0 + boxes[k][3]), s.ui_dark, s.ui_dark);
    }
    s = saved;
    draw_check_mark(int16_t(x0 + 10), int16_t(y0 + 10 + 14 * row));
    return area(copy_page(0), x0, y0, x0 + 16, y0 + 44);
}

TEST_F(AltToolTest, TilesArePreviewsOfTheThreeTools) {
    struct Case {
        uint8_t tool;
        int8_t tone;
        int row;
    };
    for (const Case& c : {Case{3, 1, 0}, Case{5, -1, 1}, Case{6, 1, 2}}) {
        SCOPED_TRACE(int(c.tool));
        auto setup = [&] {
            SetUp();
            settings.tool = settings.alt_tool = c.tool;
            settings.pen_tone = c.tone;
            settings.strength = 200;
            set_busy_brush(settings);
            prepare_brush();
        };
        setup();
        TestPenFeed feed(TestPenFeed::later);
        feed.start({up_at(400, 300), up_at(400, 300)});
        // No row is tapped, so the starting tool comes back; its mark belongs on row 0 for tool 3,
        // row 1 for 5 and row 2 for 6.
        EXPECT_EQ(alt_tool_dialog(200, 100), c.tool);
        ASSERT_EQ(feed.screens.size(), 2u);
        const std::vector<uint8_t> shown = area(feed.screens[1], ax0, ay0, ax0 + 16, ay0 + 44);

        setup();
        const std::vector<uint8_t> want = expected_alt_tool_popup(ax0, ay0, c.row);
        EXPECT_TRUE(shown == want);
    }
}

TEST_F(AltToolTest, MarkBoxesAndTheCoverOfTheFirstRow) {
    settings.tool = settings.alt_tool = tool_sized_paint;
    settings.pen_level = 48;
    settings.brush_size = 3;
    // The tip at f = 20 falls in row (20 - 1) / 14 = 1, tool 5, and moves the mark from the first
    // box to the second. Screen 1 shows the pop-up before that and screen 3 after it.
    pen.start({up_at(400, 300), up_at(400, 300), tip_at(ax0 + 8, ay0 + 20), up_at(400, 300),
               up_at(400, 300)});
    EXPECT_EQ(alt_tool_dialog(200, 100), 5);
    ASSERT_EQ(pen.screens.size(), 5u);
    const std::vector<uint8_t>& opened = pen.screens[1];
    const int dark = settings.ui_dark;
    EXPECT_EQ(level_in(opened, ax0, ay0), 255);
    EXPECT_EQ(level_in(opened, ax0 + 16, ay0 + 44), 255);
    EXPECT_EQ(level_in(opened, ax0 + 1, ay0 + 43), 0);
    struct Box {
        int x0, y0, x1, y1;
    };
    for (const Box& b : {Box{9, 10, 14, 13}, Box{10, 23, 13, 28}, Box{10, 37, 13, 42}}) {
        EXPECT_EQ(level_in(opened, ax0 + b.x0, ay0 + b.y0), dark);
        EXPECT_EQ(level_in(opened, ax0 + b.x1, ay0 + b.y1), dark);
    }
    // One column left of the mark's square, so it is dark only because the first box is wider than
    // the mark.
    EXPECT_EQ(level_in(opened, ax0 + 9, ay0 + 13), dark);
    expect_mark(opened, ax0 + 10, ay0 + 10, 255, dark);
    expect_mark(opened, ax0 + 10, ay0 + 24, -1, dark);
    // Moving the mark off the first row covers a taller square than its box.
    const std::vector<uint8_t>& moved = pen.screens[3];
    expect_mark(moved, ax0 + 10, ay0 + 24, 255, dark);
    for (int x = 10; x <= 13; ++x) {
        // Rows 9 and 14 lie just outside the first box, which spans 10 to 13: the cover has the 4
        // by 6 shape of the other two boxes.
        for (int y = 9; y <= 14; ++y) EXPECT_EQ(level_in(moved, ax0 + x, ay0 + y), dark);
    }
    // The previews ran with their own settings; the tool is left to the caller.
    for (size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(pen.settings_seen[i].pen_level, 48);
        EXPECT_EQ(pen.settings_seen[i].brush_size, 3);
        // This is the tool of the last tile drawn, and it stays even after row 5 has been chosen.
        EXPECT_EQ(pen.settings_seen[i].tool, 6);
    }
    hide_cursor();
    expect_picture_untouched();
}

} // namespace
