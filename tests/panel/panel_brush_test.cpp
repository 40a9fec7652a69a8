// The panel's pictures that the brush paints: the pen samples, the tool
// previews and the level swatches, and the brush as it was afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "brush/dither.h"
#include "brush/masks.h"
#include "brush/stamp.h"
#include "brush/tip_shape.h"
#include "panel/panel.h"
#include "records/settings.h"
#include "records/tools.h"
#include "reset_all.h"
#include "screen/frame_buffer.h"
#include "screen/primitives.h"

namespace {

void prepare_brush() {
    select_tip_shape(settings.tip_shape);
    build_brush_masks();
    load_dither_matrix(settings.pattern);
}

std::vector<uint8_t> patch(int16_t cx, int16_t cy, int r) {
    std::vector<uint8_t> p;
    for (int y = cy - r; y <= cy + r; ++y)
        for (int x = cx - r; x <= cx + r; ++x) p.push_back(get_pixel(int16_t(x), int16_t(y)));
    return p;
}

struct PanelBrushTest : testing::Test {
    void SetUp() override {
        reset_all_state();
        prepare_brush();
    }
    uint8_t at(int e, int d) const {
        return get_pixel(int16_t(settings.panel_x + e), int16_t(settings.panel_y + d));
    }
};

// What one pen's sample stamp paints on its face: the shape-kernel tool at full
// pressure with that pen's brush, painted here on a patch far from the panel.
std::vector<uint8_t> pen_sample(int8_t tone, uint8_t size, uint8_t soft, uint8_t tip,
                                uint8_t strength, uint8_t face) {
    Settings saved = settings;
    // Each pen on its own patch, so the brush's window reads it afresh.
    const int16_t x = tone > 0 ? 500 : 560, y = 300;
    fill_box(int16_t(x - 10), int16_t(y - 10), int16_t(x + 10), int16_t(y + 10), face);
    settings.tool = tool_sized_paint;
    settings.pen_tone = tone;
    settings.brush_size = size;
    settings.soft_edge = soft;
    settings.strength = strength;
    settings.pen_level = -1;
    settings.source_mode = 0;
    settings.scatter = 0;
    select_tip_shape(tip);
    build_brush_masks();
    stamp(x, 2, y, 2, 255);
    std::vector<uint8_t> p = patch(x, y, 3);
    settings = saved;
    return p;
}

TEST_F(PanelBrushTest, PenSamplesUseEachPensBrushAndTheRightStrength) {
    struct Case {
        uint8_t tool, separate, strength, dark_strength, light_strength;
        uint8_t want_dark, want_light; // the strengths the two samples paint with
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 255, 255},  {3, 0, 90, 0, 0, 90, 90},     {3, 1, 90, 0, 200, 0, 200},
        {0, 1, 90, 0, 0, 255, 255}, {5, 1, 90, 10, 20, 255, 255},
    };
    for (const Case& c : cases) {
        SetUp();
        Settings& s = settings;
        s.tool = c.tool;
        s.separate_pens = c.separate;
        s.strength = c.strength;
        s.dark_strength = c.dark_strength;
        s.light_strength = c.light_strength;
        s.tip_shape = 2;
        s.brush_size = 3;
        s.dark_tip_shape = c.separate ? 4 : 2;
        s.dark_brush_size = c.separate ? 7 : 3;
        s.light_tip_shape = c.separate ? 0 : 2;
        s.light_brush_size = c.separate ? 5 : 3;
        s.light_soft_edge = c.separate;
        std::vector<uint8_t> dark = pen_sample(+1, s.dark_brush_size, s.dark_soft_edge,
                                               s.dark_tip_shape, c.want_dark, s.ui_light);
        std::vector<uint8_t> light = pen_sample(-1, s.light_brush_size, s.light_soft_edge,
                                                s.light_tip_shape, c.want_light, s.ui_dark);
        prepare_brush();
        show_panel(s.panel_x, s.panel_y);
        EXPECT_EQ(patch(int16_t(s.panel_x + 22), int16_t(s.panel_y + 11), 3), dark)
            << int(c.tool) << " " << int(c.separate);
        EXPECT_EQ(patch(int16_t(s.panel_x + 36), int16_t(s.panel_y + 11), 3), light)
            << int(c.tool) << " " << int(c.separate);
        // Strength 0 paints nothing, full strength paints the centre.
        uint8_t dark_centre = c.want_dark == 0 ? s.ui_light : c.want_dark == 255 ? 15 : at(22, 11);
        uint8_t light_centre = c.want_light == 0     ? s.ui_dark
                               : c.want_light == 255 ? 240
                                                     : at(36, 11);
        EXPECT_EQ(at(22, 11), dark_centre);
        EXPECT_EQ(at(36, 11), light_centre);
    }
}

TEST_F(PanelBrushTest, DrawingThePanelPutsTheSettingsAndTheBrushBack) {
    Settings& s = settings;
    s.separate_pens = 1;
    s.tip_shape = 3;
    s.brush_size = 4;
    s.dark_tip_shape = 5;
    s.dark_brush_size = 7;
    s.light_tip_shape = 9;
    s.light_brush_size = 1;
    s.light_soft_edge = 1;
    s.tool = tool_relative;
    s.pen_level = 64;
    s.source_mode = 2;
    s.scatter = 0;
    s.strength = 77;
    prepare_brush();
    Settings before = s;
    std::vector<uint8_t> heights(tip_height, tip_height + 81);
    // The planes of size 4: 25 phases of 5 x 5.
    std::vector<uint8_t> masks(brush_mask, brush_mask + 25 * 25);
    show_panel(s.panel_x, s.panel_y);
    // The relative tool's preview leaves its last shift direction behind, as
    // any stroke of it does; everything else is as before.
    s.last_dir_x = before.last_dir_x;
    s.last_dir_y = before.last_dir_y;
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
    EXPECT_EQ(std::vector<uint8_t>(tip_height, tip_height + 81), heights);
    EXPECT_EQ(std::vector<uint8_t>(brush_mask, brush_mask + 25 * 25), masks);
}

// A tile as the preview must paint it: the bare ramp (tool 0 at amount 0 paints
// nothing), then the 26 stamps from the top right to the bottom left inside it.
std::vector<uint8_t> expected_tile(int16_t x, int16_t y, int16_t pressure) {
    Settings saved = settings;
    settings.tool = tool_paint;
    settings.pen_level = -1;
    draw_tool_preview(x, y, 0);
    settings = saved;
    settings.canvas_x0 = x;
    settings.canvas_y0 = y;
    settings.canvas_x1 = int16_t(x + 12);
    settings.canvas_y1 = int16_t(y + 12);
    bool swells = settings.tool == 3 || settings.tool == 5 || settings.tool == 6;
    for (int n = 0; n < 26; ++n) {
        int16_t p = swells ? int16_t(pressure - 8 * (n + 1)) : pressure;
        int fx = 5 * x + 56 - 2 * n, fy = 5 * y + 6 + 2 * n;
        stamp(int16_t(fx / 5), int16_t(fx % 5), int16_t(fy / 5), int16_t(fy % 5), p);
    }
    settings = saved;
    return patch(int16_t(x + 6), int16_t(y + 6), 6);
}

TEST_F(PanelBrushTest, ToolPreviewsAreStrokesOfRealStamps) {
    struct Case {
        uint8_t tool;
        int8_t tone;
        int16_t pressure;
    };
    const Case cases[] = {{0, 1, -144}, {1, -1, 144}, {2, 1, 144}, {3, 1, -17},
                          {4, 1, 255},  {5, -1, -17}, {6, 1, -17}};
    for (const Case& c : cases) {
        SetUp();
        settings.tool = c.tool;
        settings.pen_tone = c.tone;
        settings.brush_size = 3;
        prepare_brush();
        std::vector<uint8_t> want = expected_tile(400, 300, c.pressure);
        std::vector<uint8_t> bare = (draw_tool_preview(200, 300, 0), patch(206, 306, 6));
        settings.tool = c.tool;
        draw_tool_preview(100, 100, c.pressure);
        EXPECT_EQ(patch(106, 106, 6), want) << int(c.tool);
        EXPECT_NE(want, bare) << int(c.tool); // the stroke shows
        EXPECT_EQ(settings.canvas_x1, 639);
        EXPECT_EQ(get_pixel(99, 100), 255);
        EXPECT_EQ(get_pixel(113, 112), 255);
    }
}

TEST_F(PanelBrushTest, LevelSwatchesShowEachLevelAsTheCurrentPenPaintsIt) {
    struct Case {
        uint8_t tool;
        int8_t tone;
        bool inverted; // the darkening pen paints toward 255 - level
    };
    const Case cases[] = {{0, 1, true}, {0, -1, false}, {2, 1, false}, {4, 1, true}};
    for (const Case& c : cases) {
        SetUp();
        settings.tool = c.tool;
        settings.pen_tone = c.tone;
        settings.pen_level = 100;
        prepare_brush();
        show_panel(settings.panel_x, settings.panel_y);
        for (int k = 0; k < 16; ++k) {
            int e = 24 + 6 * (k % 8), d = 35 + 7 * (k / 8);
            int level = c.inverted ? 255 - 16 * k : 16 * k;
            EXPECT_EQ(at(e, d), level) << k;
            EXPECT_EQ(at(e + 4, d + 5), level) << k;
            EXPECT_EQ(at(e + 5, d), 0) << k; // the gap between swatches
        }
        // The source box shows the pen's own level.
        int own = c.inverted ? 155 : 100;
        EXPECT_EQ(at(59, 8), own);
        EXPECT_EQ(at(69, 18), own);
        EXPECT_EQ(at(64, 13), own);
    }
}

} // namespace
