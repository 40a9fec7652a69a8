// The panel's small pictures pixel for pixel, worked out by hand from the line
// and disc rules: the source arrows, the scatter dots, the command icons, the
// random glyph; and what the groups leave alone, in which order they draw.
#include <gtest/gtest.h>

#include <vector>

#include "brush/dither.h"
#include "brush/masks.h"
#include "brush/random15.h"
#include "brush/tip_shape.h"
#include "panel/panel.h"
#include "pen_feed.h"
#include "records/settings.h"
#include "records/tools.h"
#include "reset_all.h"
#include "screen/cursor.h"
#include "screen/frame_buffer.h"
#include "screen/primitives.h"
#include "texture.h"

namespace {

struct PanelPicturesTest : testing::Test {
    void SetUp() override {
        reset_all_state();
        select_tip_shape(settings.tip_shape);
        build_brush_masks();
        load_dither_matrix(settings.pattern);
    }
    uint8_t at(int e, int d) const {
        return get_pixel(int16_t(settings.panel_x + e), int16_t(settings.panel_y + d));
    }
    // Compares the rectangle of panel offsets starting at (e0, d0) with rows of
    // characters, each mapped to a level by pick.
    template <class Pick>
    void expect_rows(int e0, int d0, const std::vector<const char*>& rows, Pick pick,
                     const char* what) {
        for (size_t r = 0; r < rows.size(); ++r)
            for (int c = 0; rows[r][c] != 0; ++c)
                EXPECT_EQ(at(e0 + c, d0 + int(r)), pick(rows[r][c], c))
                    << what << " row " << r << " col " << c;
    }
};

TEST_F(PanelPicturesTest, SourceBoxArrowsOntoTheLineAndOntoTheRamp) {
    // The arrow's right arm comes out of the line rule as (67, 13), (66, 13),
    // (65, 14), (64, 15): not the mirror of the left arm.
    const std::vector<const char*> line_mode = {
        "...........", ".....W.....", ".....W.....", ".....W.....", ".....W.....", "..W..W.WW..",
        "...W.WW....", "....WW.....", "WWW..W..WWW", "...WW.WW...", "WWWWWWWWWWW",
    };
    const std::vector<const char*> ramp_mode = {
        "...........", ".....W..W..", ".....W.WWW.", ".....W..W..", ".....W.....", "..W..W.WW..",
        "...W.WW....", "....WW.....", "WWW..W..WWW", "rrrWWrWWrrr", "rrrrrrrrrrr",
    };
    for (uint8_t mode : {1, 2, 3}) {
        SetUp();
        settings.source_mode = mode;
        show_panel(settings.panel_x, settings.panel_y);
        for (int i = 0; i <= 12; ++i) {
            EXPECT_EQ(at(58 + i, 7), settings.ui_light);
            EXPECT_EQ(at(58 + i, 19), settings.ui_light);
            EXPECT_EQ(at(58, 7 + i), settings.ui_light);
            EXPECT_EQ(at(70, 7 + i), settings.ui_light);
        }
        expect_rows(
            59, 8, mode == 1 ? line_mode : ramp_mode,
            [](char ch, int c) { return ch == 'W'   ? 255
                                        : ch == 'r' ? 24 * c
                                                    : 0; }, "source");
    }
}

TEST_F(PanelPicturesTest, ScatterBoxOneDotOrThree) {
    const std::vector<const char*> one = {
        "...........", "...........", "...........", ".....X.....", "....XXX....", "...XXXXX...",
        "....XXX....", ".....X.....", "...........", "...........", "...........",
    };
    const std::vector<const char*> three = {
        ".....X.....", "....XXX....", "...XXXXX...", "....XXX....", ".....X.....", "...........",
        "..X.....X..", ".XXX...XXX.", "XXXXX.XXXXX", ".XXX...XXX.", "..X.....X..",
    };
    struct Case {
        int8_t tone, scatter;
    };
    for (Case c : {Case{1, 0}, Case{1, 1}, Case{-1, 100}, Case{-1, -1}}) {
        SetUp();
        settings.pen_tone = c.tone;
        settings.scatter = c.scatter;
        show_panel(settings.panel_x, settings.panel_y);
        const uint8_t face = c.tone > 0 ? settings.ui_light : settings.ui_dark;
        const uint8_t dot = c.tone > 0 ? 0 : 255;
        expect_rows(
            45, 8, c.scatter > 0 ? three : one,
            [&](char ch, int) { return ch == 'X' ? dot : face; }, "scatter");
        EXPECT_EQ(at(44, 13), settings.ui_light);
        EXPECT_EQ(at(56, 19), settings.ui_light);
    }
}

TEST_F(PanelPicturesTest, ScreenMenuAndRecallIcons) {
    show_panel(settings.panel_x, settings.panel_y);
    const uint8_t light = settings.ui_light;
    auto pick = [&](char ch, int) { return ch == '#' ? 0 : light; };
    // The second stroke of the cross runs (43, 56), (43, 55), (44, 54) ... (48, 50),
    // (49, 50); the two short lines add (48, 54), (43, 54) and (44, 54).
    expect_rows(43, 50,
                {"#....##", ".#..#..", "..##...", "..##...", "##..##.", "#....##", "#.....#"}, pick,
                "menu");
    expect_rows(53, 50,
                {"##.....", ".#..#..", "##..##.", "#######", "##..##.", "##..#..", "##....."}, pick,
                "recall");
    for (int i = 0; i <= 8; ++i) {
        EXPECT_EQ(at(42 + i, 49), light);
        EXPECT_EQ(at(52 + i, 57), light);
    }
}

TEST_F(PanelPicturesTest, RandomGlyphLevelsComeFromTheDrawsInRowOrder) {
    seed_random15(4242);
    std::vector<int> want;
    for (int i = 0; i < 49; ++i) want.push_back((16 * ((149 * int32_t(random15())) / 32768)) % 256);
    seed_random15(4242);
    draw_pattern_glyph(100, 100, 1);
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c)
            EXPECT_EQ(get_pixel(int16_t(101 + c), int16_t(101 + r)), want[size_t(r * 7 + c)])
                << r << "," << c;
}

TEST_F(PanelPicturesTest, LevelRowDrawsOnlyItsRampFramesSwatchesAndMark) {
    lay_texture();
    settings.pen_level = 48;
    draw_panel(settings.panel_x, settings.panel_y, 4);
    for (int d = -1; d <= 60; ++d)
        for (int e = -1; e <= 73; ++e) {
            bool ramp_box = e >= 2 && e <= 11 && d >= 35 && d <= 47;
            bool empty_outline = (e == 13 || e == 22) && d >= 35 && d <= 47;
            empty_outline |= (d == 35 || d == 47) && e >= 13 && e <= 22;
            bool swatch = e >= 24 && e <= 71 && (e - 24) % 6 <= 4 &&
                          ((d >= 35 && d <= 40) || (d >= 42 && d <= 47));
            if (ramp_box || empty_outline || swatch) continue;
            EXPECT_EQ(at(e, d), texture(settings.panel_x + e, settings.panel_y + d))
                << e << "," << d;
        }
    // The empty box is only an outline: its inside keeps the picture.
    EXPECT_EQ(at(13, 40), settings.ui_dark);
    EXPECT_EQ(at(17, 40), texture(settings.panel_x + 17, settings.panel_y + 40));
    // Level 48: the mark at (43, 36) on the fourth swatch of the first row,
    // black over 255 - 48.
    EXPECT_EQ(at(46, 36), 0);
    EXPECT_EQ(at(43, 37), 0);
    EXPECT_EQ(at(44, 37), 255 - 48);
    EXPECT_EQ(at(42, 37), 255 - 48);
}

TEST_F(PanelPicturesTest, ShowingThePanelForcesFaceOneEvenWhenTheStyleIsOne) {
    cursor_style = 1;
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c)
            put_pixel(int16_t(settings.panel_x + 4 + c), int16_t(settings.panel_y + 9 + r), 77);
    show_panel(settings.panel_x, settings.panel_y);
    EXPECT_EQ(at(4, 9), 0xd0);
    EXPECT_EQ(at(7, 12), 0xf0);
    EXPECT_EQ(at(10, 15), 0xf0);
    EXPECT_EQ(at(5, 14), 0x90);
}

// Pen row, tool row, level row, command row: one mask draws them in that order,
// so it paints what the four single-group redraws paint one after the other,
// random draws (random tips, scatter in the previews, the random glyph) included.
TEST_F(PanelPicturesTest, GroupsAreDrawnInTheOrderOneTwoFourEight) {
    auto prepare = [] {
        reset_all_state();
        Settings& s = settings;
        s.separate_pens = 1;
        s.dark_tip_shape = 14;
        s.light_tip_shape = 15;
        s.tip_shape = 15;
        s.pen_tone = -1;
        s.scatter = 20;
        s.pattern = 1;
        s.tool = tool_fill;
        select_tip_shape(s.tip_shape);
        build_brush_masks();
        load_dither_matrix(s.pattern);
        lay_texture();
        seed_random15(99);
    };
    prepare();
    for (uint8_t mask : {1, 2, 4, 8}) draw_panel(settings.panel_x, settings.panel_y, mask);
    std::vector<uint8_t> one_by_one = copy_page(0);
    int16_t next_one_by_one = random15();
    prepare();
    draw_panel(settings.panel_x, settings.panel_y, 15);
    EXPECT_EQ(copy_page(0), one_by_one);
    EXPECT_EQ(random15(), next_one_by_one);
}

// The samples in the pen boxes are drawn with the shape-kernel tool at full
// pressure, no level, no page-1 source and no scatter, whatever those hold.
TEST_F(PanelPicturesTest, PenSamplesIgnoreTheLevelTheSourceAndTheScatter) {
    auto pen_boxes = [this] {
        std::vector<uint8_t> p;
        for (int d = 7; d <= 19; ++d)
            for (int e = 16; e <= 42; ++e) p.push_back(at(e, d));
        return p;
    };
    settings.brush_size = 6;
    build_brush_masks();
    show_panel(settings.panel_x, settings.panel_y);
    std::vector<uint8_t> plain = pen_boxes();
    struct Case {
        int16_t pen_level;
        uint8_t source_mode;
        int8_t scatter;
    };
    for (Case c : {Case{16, 0, 0}, Case{-1, 1, 0}, Case{-1, 0, 30}, Case{200, 2, 9}}) {
        SetUp();
        settings.brush_size = 6;
        build_brush_masks();
        // Page 1 at a middle gray would halve what a source-scaled stamp paints.
        select_access_page(1);
        fill_box(0, 0, 639, 399, 128);
        select_access_page(0);
        settings.pen_level = c.pen_level;
        settings.source_mode = c.source_mode;
        settings.scatter = c.scatter;
        show_panel(settings.panel_x, settings.panel_y);
        EXPECT_EQ(pen_boxes(), plain)
            << c.pen_level << " " << int(c.source_mode) << " " << int(c.scatter);
        EXPECT_EQ(settings.pen_level, c.pen_level);
        EXPECT_EQ(settings.source_mode, c.source_mode);
        EXPECT_EQ(settings.scatter, c.scatter);
    }
}

// Each tile of the tool row is the preview of its slot's tool at the pressure
// the row gives it: the pen's level or 144 against the pen's tone for tools 0
// and 1, 144 for the fill, -17 for the alternate slot, 255 for the blur.
TEST_F(PanelPicturesTest, ToolRowTilesArePreviewsAtTheRowsPressures) {
    struct Case {
        int8_t tone;
        int16_t pen_level;
        uint8_t tool, alt_tool, size, strength;
    };
    // A strength of 252 brings the fill's 144 and the blur's 255 to amounts
    // that a step of one would change.
    const Case cases[] = {{1, -1, 0, 3, 2, 255},
                          {-1, -1, 1, 5, 4, 252},
                          {1, 60, 6, 6, 7, 252},
                          {-1, 200, 4, 3, 3, 200}};
    for (const Case& c : cases) {
        auto prepare = [&] {
            SetUp();
            Settings& s = settings;
            s.pen_tone = c.tone;
            s.pen_level = c.pen_level;
            s.tool = c.tool;
            s.alt_tool = c.alt_tool;
            s.brush_size = c.size;
            s.strength = c.strength;
            build_brush_masks();
            lay_texture();
        };
        prepare();
        const int16_t x = settings.panel_x, y = settings.panel_y;
        draw_panel(x, y, 2);
        std::vector<uint8_t> row = copy_page(0);

        prepare();
        const int16_t p =
            c.pen_level == -1 ? int16_t(-144 * c.tone) : int16_t(-c.pen_level * c.tone);
        const uint8_t tools[5] = {0, 1, 2, c.alt_tool, 4};
        const int16_t pressures[5] = {p, p, 144, -17, 255};
        for (int slot = 0; slot < 5; ++slot) {
            settings.tool = tools[slot];
            draw_tool_preview(int16_t(x + 2 + 14 * slot), int16_t(y + 21), pressures[slot]);
        }
        settings.tool = c.tool;
        const int slot = c.tool >= 5 ? 3 : c.tool;
        const uint8_t box = c.tone > 0 ? settings.ui_light : settings.ui_dark;
        draw_frame(int16_t(x + 9 + 14 * slot), int16_t(y + 28), int16_t(x + 14 + 14 * slot),
                   int16_t(y + 33), box, box);
        draw_check_mark(int16_t(x + 10 + 14 * slot), int16_t(y + 29));
        EXPECT_EQ(row, copy_page(0)) << int(c.tone) << " " << c.pen_level << " " << int(c.tool);
    }
}

} // namespace
