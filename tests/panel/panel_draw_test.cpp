/*
 * Draws the panel, or single parts of it, onto a freshly reset page and reads the pixels back to
 * compare them with levels and small pictures written out here. Expected positions are mostly
 * offsets from the panel's corner, which the fixture adds to the place held in the settings.
 * Settings must therefore be changed before the drawing call, and tables of cases reset all state
 * again for each row, because the fixture resets just once per test. Where a test must tell drawn
 * pixels from untouched ones, it lays a texture first and compares with it.
 */
#include "panel/panel.h"

#include <gtest/gtest.h>

#include <vector>

#include "pen_feed.h"
#include "records/settings.h"
#include "reset_all.h"
#include "screen/cursor.h"
#include "screen/frame_buffer.h"
#include "texture.h"

namespace {

struct PanelDrawTest : testing::Test {
    void SetUp() override { reset_all_state(); }
    // Panel offsets from (settings.panel_x, settings.panel_y).
    uint8_t at(int e, int d) const {
        // The panel's place is read from the settings at the time of the call, so the offsets are
        // right only while the settings name the place where the panel was drawn.
        return get_pixel(int16_t(settings.panel_x + e), int16_t(settings.panel_y + d));
    }
};

TEST_F(PanelDrawTest, ShowThenHideLeavesThePictureExactly) {
    // On a plain page a wrongly restored pixel could match its neighbours by chance; the texture
    // makes a shifted or incomplete restore show up.
    lay_texture();
    std::vector<uint8_t> before = copy_page(0);
    show_panel(settings.panel_x, settings.panel_y);
    // Without this check the test would also pass if showing and hiding both did nothing.
    EXPECT_NE(copy_page(0), before);
    hide_panel();
    EXPECT_EQ(copy_page(0), before);
    EXPECT_EQ(cursor_style, 2);
}

TEST_F(PanelDrawTest, FrameTitleCheckerAndPictureButton) {
    // The place is stored as well as passed to show_panel, because at() looks it up in the
    // settings while the texture is compared at absolute coordinates.
    settings.panel_x = 100;
    settings.panel_y = 50;
    lay_texture();
    show_panel(100, 50);
    // The title bar: white outline, black checker on even i + j, the picture on odd.
    for (int j = 0; j <= 72; ++j) EXPECT_EQ(at(j, 0), 255) << j;
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(at(0, i), 255);
        EXPECT_EQ(at(72, i), 255);
        // The odd cells are see-through: at (1, 1) the sum is 2 and the pixel is black, at (2, 1)
        // the sum is 3 and the picture's own pixel (102, 51) must still be there.
        for (int j = 1; j <= 71; ++j)
            EXPECT_EQ(at(j, i), (i + j) % 2 == 0 ? 0 : texture(100 + j, 50 + i)) << i << "," << j;
    }
    // The body: white outline, black inside where no group draws.
    for (int j = 0; j <= 72; ++j) {
        EXPECT_EQ(at(j, 5), 255);
        EXPECT_EQ(at(j, 59), 255);
        EXPECT_EQ(at(j, 58), j == 0 || j == 72 ? 255 : 0) << j;
    }
    EXPECT_EQ(at(71, 30), 0);
    EXPECT_EQ(at(0, 40), 255);
    EXPECT_EQ(at(72, 40), 255);
    // The picture button: white box with face 1.
    EXPECT_EQ(at(1, 6), 255);
    EXPECT_EQ(at(13, 18), 255);
    EXPECT_EQ(at(14, 12), 255);
    // These are the first and last cells of face 1 in the table of the next test: 'd' gives 16 *
    // 13 = 0xd0 and 'f' gives 0xf0.
    EXPECT_EQ(at(4, 9), 0xd0);
    EXPECT_EQ(at(10, 15), 0xf0);
    EXPECT_EQ(cursor_style, 1);
}

TEST_F(PanelDrawTest, IndicatorFacesFollowTheStyle) {
    struct Case {
        int8_t style;
        uint8_t kept_style;
        const char* rows[7];
    };
    // Each character is one pixel as a hex digit. Styles 3, -3 and 7 share a face but differ in
    // what is kept: -3 is stored without its sign, while 7 stays 7.
    const Case cases[] = {
        {1, 1, {"d6cfc6d", "404f404", "5fafaf5", "fffffff", "f5fff5f", "f92029f", "ffcacff"}},
        {2, 2, {"fffffff", "fc0f0cf", "04cfc40", "fffffff", "fffffff", "fa000af", "fffffff"}},
        {3, 3, {"fcefecf", "80bfb08", "a4dfd4a", "fffffff", "af050fa", "ff6f6ff", "ffa1aff"}},
        {-3, 3, {"fcefecf", "80bfb08", "a4dfd4a", "fffffff", "af050fa", "ff6f6ff", "ffa1aff"}},
        {7, 7, {"fcefecf", "80bfb08", "a4dfd4a", "fffffff", "af050fa", "ff6f6ff", "ffa1aff"}},
    };
    for (const Case& c : cases) {
        // A fresh page matters here: the face left by style 3 would otherwise satisfy the checks
        // for -3 and 7 even if those calls drew nothing.
        reset_all_state();
        set_cursor_style(c.style);
        EXPECT_EQ(cursor_style, c.kept_style);
        for (int r = 0; r < 7; ++r)
            for (int col = 0; col < 7; ++col) {
                char h = c.rows[r][col];
                // The digit becomes a level in steps of 16, so 'c' is 12 and is expected as 192.
                // The brightest digit gives 240, not 255, which lets the checks around the face
                // notice a pixel painted outside it.
                int v = h <= '9' ? h - '0' : h - 'a' + 10;
                EXPECT_EQ(at(4 + col, 9 + r), 16 * v) << int(c.style) << " " << r << "," << col;
            }
        // Only the 7 x 7 face is drawn.
        EXPECT_EQ(at(3, 9), 255);
        EXPECT_EQ(at(11, 15), 255);
        EXPECT_EQ(at(4, 8), 255);
        EXPECT_EQ(at(4, 16), 255);
    }
}

TEST_F(PanelDrawTest, SameStyleDrawsNothingButANegativeOneForcesFaceOne) {
    set_cursor_style(1);
    // The mark 77 is no multiple of 16, so no face can produce it. It survives a repeated style 1
    // and is painted over by -1, which forces the redraw yet leaves 1 as the stored style.
    put_pixel(int16_t(settings.panel_x + 4), int16_t(settings.panel_y + 9), 77);
    set_cursor_style(1);
    EXPECT_EQ(at(4, 9), 77);
    set_cursor_style(-1);
    EXPECT_EQ(at(4, 9), 0xd0);
    EXPECT_EQ(cursor_style, 1);
}

TEST_F(PanelDrawTest, MaskZeroDrawsNothingAndMaskEightOnlyTheCommandRow) {
    lay_texture();
    std::vector<uint8_t> before = copy_page(0);
    draw_panel(settings.panel_x, settings.panel_y, 0);
    EXPECT_EQ(copy_page(0), before);
    draw_panel(settings.panel_x, settings.panel_y, 8);
    for (int d = -2; d <= 61; ++d)
        for (int e = -2; e <= 74; ++e) {
            // The scan reaches two pixels beyond the panel on each side to catch stray drawing.
            // Pixels inside the row are skipped, not checked; the command row test looks at those.
            bool in_row = d >= 49 && d <= 57 && e >= 2 && e <= 69;
            if (in_row) continue;
            EXPECT_EQ(at(e, d), texture(settings.panel_x + e, settings.panel_y + d))
                << e << "," << d;
        }
}

TEST_F(PanelDrawTest, CommandRowButtons) {
    // Pattern 4 is the one whose glyph is probed below: with the box corner at (2, 49), its cells
    // start at (3, 50), so (9, 53) is column 6 of row 3.
    settings.pattern = 4;
    show_panel(settings.panel_x, settings.panel_y);
    const uint8_t light = settings.ui_light, dark = settings.ui_dark;
    // Pattern 4: shape 1 in light marks on a black face.
    EXPECT_EQ(at(2, 49), light);
    EXPECT_EQ(at(3, 50), light);
    EXPECT_EQ(at(5, 50), 0);
    EXPECT_EQ(at(9, 53), light);
    // The two empty boxes.
    EXPECT_EQ(at(12, 49), dark);
    EXPECT_EQ(at(16, 53), 0);
    EXPECT_EQ(at(30, 57), dark);
    // Store: a bar at the left and an arrow pointing into it.
    const char* store[7] = {"##.....", ".#..#..", "##.##..", "#######",
                            "##.##..", "##..#..", "##....."};
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c)
            EXPECT_EQ(at(33 + c, 50 + r), store[r][c] == '#' ? 0 : light) << r << "," << c;
    EXPECT_EQ(at(32, 49), light);
    // Screen menu: a cross with two small marks.
    EXPECT_EQ(at(43, 50), 0);
    EXPECT_EQ(at(46, 53), 0);
    EXPECT_EQ(at(49, 50), 0);
    EXPECT_EQ(at(45, 50), light);
    // Recall: bar at the left, arrow pointing away from it.
    EXPECT_EQ(at(53, 50), 0);
    EXPECT_EQ(at(53, 51), light);
    EXPECT_EQ(at(59, 53), 0);
    EXPECT_EQ(at(57, 51), 0);
    EXPECT_EQ(at(58, 52), 0);
    EXPECT_EQ(at(58, 51), light);
    // Exit: a light square with a dark outline.
    EXPECT_EQ(at(63, 50), dark);
    EXPECT_EQ(at(69, 56), dark);
    EXPECT_EQ(at(66, 53), light);
    // The columns on both sides keep the black of the panel's body, which shows that the square is
    // exactly seven pixels wide.
    EXPECT_EQ(at(62, 53), 0);
    EXPECT_EQ(at(70, 53), 0);
}

TEST_F(PanelDrawTest, PatternGlyphs) {
    const uint8_t L = settings.ui_light;
    struct Case {
        int16_t index;
        uint8_t face, mark;
        const char* rows[7];
    };
    // From 2 to 17 the indices come in pairs that share a shape: the even one has light marks on
    // black, the odd one black marks on light. Indices outside the range, here 18 and -2, give a
    // plain light face whatever their parity. Index 1 has its own test.
    const Case cases[] = {
        {0, L, 0, {".......", ".......", ".......", "XXXXXXX", "XXXXXXX", "XXXXXXX", "XXXXXXX"}},
        {2, 0, L, {"XXXX...", "XXXX...", "XXXX...", "XXXX...", "....XXX", "....XXX", "....XXX"}},
        {3, L, 0, {"XXXX...", "XXXX...", "XXXX...", "XXXX...", "....XXX", "....XXX", "....XXX"}},
        {9, L, 0, {".X.....", "XXX....", ".X.....", "....X..", "...XXX.", "....X..", "......."}},
        {14, 0, L, {"...XX..", "..X....", ".X...XX", "X...X..", "X..X...", "..X....", "..X...."}},
        {17, L, 0, {"..X....", "...X...", "X...X..", ".X...X.", "..X...X", "...X...", "....X.."}},
        {4, 0, L, {"XX..XX.", "XX..XX.", "..XX..X", "..XX..X", "XX..XX.", "XX..XX.", "..XX..X"}},
        {5, L, 0, {"XX..XX.", "XX..XX.", "..XX..X", "..XX..X", "XX..XX.", "XX..XX.", "..XX..X"}},
        {6, 0, L, {".......", "...X...", "..XXX..", ".XXXXX.", "..XXX..", "...X...", "......."}},
        {7, L, 0, {".......", "...X...", "..XXX..", ".XXXXX.", "..XXX..", "...X...", "......."}},
        {8, 0, L, {".X.....", "XXX....", ".X.....", "....X..", "...XXX.", "....X..", "......."}},
        {10, 0, L, {".......", "XXXXXXX", ".......", ".......", "XXXXXXX", ".......", "......."}},
        {11, L, 0, {".......", "XXXXXXX", ".......", ".......", "XXXXXXX", ".......", "......."}},
        {12, 0, L, {".X..X..", ".X..X..", ".X..X..", ".X..X..", ".X..X..", ".X..X..", ".X..X.."}},
        {13, L, 0, {".X..X..", ".X..X..", ".X..X..", ".X..X..", ".X..X..", ".X..X..", ".X..X.."}},
        {15, L, 0, {"...XX..", "..X....", ".X...XX", "X...X..", "X..X...", "..X....", "..X...."}},
        {16, 0, L, {"..X....", "...X...", "X...X..", ".X...X.", "..X...X", "...X...", "....X.."}},
        {18, L, 0, {".......", ".......", ".......", ".......", ".......", ".......", "......."}},
        {-2, L, 0, {".......", ".......", ".......", ".......", ".......", ".......", "......."}},
    };
    for (const Case& c : cases) {
        reset_all_state();
        draw_pattern_glyph(20, 30, c.index);
        // The outline is 9 x 9 pixels with its corner at (20, 30), which leaves 7 x 7 cells
        // starting at (21, 31).
        for (int i = 0; i <= 8; ++i) {
            EXPECT_EQ(get_pixel(int16_t(20 + i), 30), L);
            EXPECT_EQ(get_pixel(int16_t(20 + i), 38), L);
            EXPECT_EQ(get_pixel(20, int16_t(30 + i)), L);
            EXPECT_EQ(get_pixel(28, int16_t(30 + i)), L);
        }
        for (int r = 0; r < 7; ++r)
            for (int col = 0; col < 7; ++col)
                EXPECT_EQ(get_pixel(int16_t(21 + col), int16_t(31 + r)),
                          c.rows[r][col] == 'X' ? c.mark : c.face)
                    << c.index << " " << r << "," << col;
        EXPECT_EQ(get_pixel(29, 34), 255);
    }
}

TEST_F(PanelDrawTest, RandomGlyphUsesSixteenthsOfTheLightLevel) {
    draw_pattern_glyph(20, 30, 1);
    // The cells of this glyph have no fixed picture, so the test checks only that each level is a
    // multiple of 16.
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c) EXPECT_EQ(get_pixel(int16_t(21 + c), int16_t(31 + r)) % 16, 0);
    EXPECT_EQ(get_pixel(20, 30), settings.ui_light);
}

TEST_F(PanelDrawTest, LevelRowRampFramesAndCheckMark) {
    struct Case {
        int16_t pen_level;
        int e, d; // corner of the check mark, or -1
    };
    // A level from 0 to 255 picks swatch k = level / 16, and the mark's corner is (25 + 6 * (k %
    // 8), 36 + 7 * (k / 8)). So 127 gives k = 7 and (67, 36), while 128 gives k = 8 and (25, 43).
    // Level -1 marks the ramp instead, and other values outside the range get no mark.
    const Case cases[] = {{-1, 6, 40},   {112, 67, 36}, {127, 67, 36}, {128, 25, 43},
                          {255, 67, 43}, {0, 25, 36},   {256, -1, -1}, {-5, -1, -1}};
    for (const Case& c : cases) {
        reset_all_state();
        settings.pen_level = c.pen_level;
        show_panel(settings.panel_x, settings.panel_y);
        for (int i = 1; i <= 11; ++i)
            for (int e = 3; e <= 10; ++e) {
                // With level -1 the 4 x 4 area of the check mark covers part of the ramp, so those
                // pixels are left to the mark's own check.
                bool under_mark = c.e == 6 && e >= 6 && e <= 9 && 35 + i >= 40 && 35 + i <= 43;
                if (under_mark) continue;
                EXPECT_EQ(at(e, 35 + i), 16 * i) << e << "," << i;
            }
        EXPECT_EQ(at(2, 35), settings.ui_light);
        EXPECT_EQ(at(11, 47), settings.ui_light);
        EXPECT_EQ(at(13, 35), settings.ui_dark);
        EXPECT_EQ(at(22, 47), settings.ui_dark);
        EXPECT_EQ(at(17, 41), 0);
        if (c.e < 0) continue;
        // The check mark takes the opposite of what it covers: on the ramp
        // white, on a swatch the opposite of the swatch's level.
        uint8_t under = c.e == 6 ? 255 : (at(c.e - 1, c.d - 1) > 128 ? 0 : 255);
        const int mark[8][2] = {{3, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}, {0, 3}, {1, 3}};
        for (auto [mx, my] : mark)
            EXPECT_EQ(at(c.e + mx, c.d + my) == under, true)
                << c.pen_level << " " << mx << "," << my;
    }
}

TEST_F(PanelDrawTest, PenRowBoxesScatterAndSource) {
    struct Case {
        int8_t tone;
        int8_t scatter;
        uint8_t source_mode;
    };
    // The sign of the scatter value decides the picture: 0 and -4 show one dot, 1 and 2 show
    // three. Source modes 2 and 3 share the ramp picture.
    const Case cases[] = {{1, 0, 1}, {-1, 2, 2}, {1, -4, 3}, {-1, 1, 1}};
    for (const Case& c : cases) {
        reset_all_state();
        settings.pen_tone = c.tone;
        settings.scatter = c.scatter;
        settings.source_mode = c.source_mode;
        show_panel(settings.panel_x, settings.panel_y);
        const uint8_t light = settings.ui_light, dark = settings.ui_dark;
        // +1 pen: light face, black bar with a 33 outline.
        EXPECT_EQ(at(16, 7), light);
        EXPECT_EQ(at(17, 8), light);
        EXPECT_EQ(at(17, 15), 33);
        EXPECT_EQ(at(27, 18), 33);
        EXPECT_EQ(at(26, 17), 0);
        // -1 pen: dark face, white bar with a 132 outline.
        EXPECT_EQ(at(30, 7), light);
        EXPECT_EQ(at(31, 8), dark);
        EXPECT_EQ(at(31, 15), 132);
        EXPECT_EQ(at(40, 17), 255);
        // The pen check mark sits on the active pen's bar, white on black or
        // black on white.
        int ce = c.tone > 0 ? 21 : 35;
        EXPECT_EQ(at(ce, 16), c.tone > 0 ? 255 : 0);
        EXPECT_EQ(at(ce + 3, 15), c.tone > 0 ? 255 : 0);
        // The other pen must show its bare bar, white for the -1 pen and black for the +1 pen.
        // That happens to be the same level as the mark on the active pen.
        EXPECT_EQ(at(c.tone > 0 ? 35 : 21, 16), c.tone > 0 ? 255 : 0);
        // Scatter: one dot or three.
        uint8_t face = c.tone > 0 ? light : dark, dot = c.tone > 0 ? 0 : 255;
        EXPECT_EQ(at(44, 7), light);
        EXPECT_EQ(at(45, 8), face);
        if (c.scatter > 0) {
            EXPECT_EQ(at(50, 10), dot);
            EXPECT_EQ(at(47, 16), dot);
            EXPECT_EQ(at(53, 16), dot);
            EXPECT_EQ(at(55, 16), dot);
            EXPECT_EQ(at(55, 18), face);
            EXPECT_EQ(at(50, 13), face);
        } else {
            // The single dot is a disc of radius 2: offset (1, 1) gives 2 and is inside, (2, 1)
            // gives 5 and is face.
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    EXPECT_EQ(at(50 + dx, 13 + dy), dx * dx + dy * dy <= 4 ? dot : face);
        }
        // Source: an arrow onto a white line, or onto a ramp with a plus.
        EXPECT_EQ(at(58, 7), light);
        EXPECT_EQ(at(70, 19), light);
        EXPECT_EQ(at(64, 9), 255);
        EXPECT_EQ(at(64, 12), 255);
        EXPECT_EQ(at(62, 14), 255);
        EXPECT_EQ(at(59, 16), 255);
        EXPECT_EQ(at(63, 17), 255);
        EXPECT_EQ(at(60, 10), 0);
        if (c.source_mode == 1) {
            for (int e = 59; e <= 69; ++e) EXPECT_EQ(at(e, 18), 255);
            // This pixel belongs to the plus in the ramp picture, so black here shows that mode 1
            // draws no plus.
            EXPECT_EQ(at(67, 10), 0);
            EXPECT_EQ(at(64, 17), 0);
        } else {
            // The ramp climbs by 24 per column, from 0 at column 59 to 240 at column 69.
            for (int i = 1; i <= 11; ++i) EXPECT_EQ(at(58 + i, 18), 24 * (i - 1));
            EXPECT_EQ(at(60, 17), 24);
            EXPECT_EQ(at(64, 17), 120);
            EXPECT_EQ(at(67, 9), 255);
            EXPECT_EQ(at(66, 10), 255);
            EXPECT_EQ(at(67, 10), 255);
            EXPECT_EQ(at(66, 9), 0);
        }
    }
}

} // namespace

namespace {

TEST_F(PanelDrawTest, ToolPreviewTileAndRampLeaveTheCanvasAsItWas) {
    // Tool 0 with an amount of 0 paints nothing, so the tile is the bare ramp.
    settings.canvas_x0 = 3;
    // Neither bound has its usual value, so a preview that put back the full canvas instead of the
    // saved bounds would fail the checks at the end.
    settings.canvas_y1 = 390;
    draw_tool_preview(100, 200, 0);
    for (int i = 0; i <= 12; ++i)
        for (int j = 0; j <= 12; ++j) {
            // Inside the frame the level rises to the right in y and falls in x: (11, 1) gives 0
            // and (1, 10) gives 209. The formula would give 220 at (1, 11), but that corner is
            // expected at 210.
            int want;
            if (i == 0 || j == 0 || i == 12 || j == 12)
                want = settings.ui_light;
            else if (i == 1 && j == 11)
                want = 210;
            else
                want = 11 * (10 + j - i);
            EXPECT_EQ(get_pixel(int16_t(100 + i), int16_t(200 + j)), want) << i << "," << j;
        }
    EXPECT_EQ(get_pixel(99, 205), 255);
    EXPECT_EQ(get_pixel(113, 205), 255);
    EXPECT_EQ(settings.canvas_x0, 3);
    EXPECT_EQ(settings.canvas_y0, 0);
    EXPECT_EQ(settings.canvas_x1, 639);
    EXPECT_EQ(settings.canvas_y1, 390);
}

TEST_F(PanelDrawTest, ToolCheckMarkSitsOnTheCurrentSlot) {
    struct Case {
        uint8_t tool;
        int8_t tone;
        int slot;
    };
    // Tools 3, 5 and 6 share slot 3; the other tools listed sit in the slot of their own number.
    const Case cases[] = {{0, 1, 0}, {2, -1, 2}, {4, 1, 4}, {3, 1, 3}, {5, -1, 3}, {6, 1, 3}};
    for (const Case& c : cases) {
        reset_all_state();
        settings.tool = c.tool;
        settings.pen_tone = c.tone;
        show_panel(settings.panel_x, settings.panel_y);
        uint8_t box = c.tone > 0 ? settings.ui_light : settings.ui_dark;
        uint8_t mark = box > 128 ? 0 : 255;
        // Slots are 14 pixels apart, so slot 3 has its check box at column 51. The box spans six
        // pixels, and its last one, e + 5, falls on the corner of the tile's frame.
        int e = 9 + 14 * c.slot;
        EXPECT_EQ(at(e, 28), box) << int(c.tool);
        EXPECT_EQ(at(e + 5, 33), box);
        EXPECT_EQ(at(e + 1, 33), box);
        EXPECT_EQ(at(e + 4, 29), mark);
        EXPECT_EQ(at(e + 1, 30), mark);
        EXPECT_EQ(at(e + 2, 32), mark);
        EXPECT_EQ(at(e + 2, 29), box);
        // Every tile keeps its frame but where the check box covers it.
        for (int s = 0; s < 5; ++s) {
            EXPECT_EQ(at(2 + 14 * s, 21), settings.ui_light);
            EXPECT_EQ(at(14 + 14 * s, 33), s == c.slot ? box : settings.ui_light);
        }
    }
}

} // namespace
