// The floating tool panel: what it covers, its frame, its four redraw groups,
// the indicator face and the two drawings the dialogs share with it.
#include "panel/panel.h"

#include "brush/dither.h"
#include "brush/random15.h"
#include "brush/stamp.h"
#include "brush/tip_shape.h"
#include "panel/pen_copies.h"
#include "panel/previews.h"
#include "records/run_state.h"
#include "records/settings.h"
#include "records/tools.h"
#include "screen/cursor.h"
#include "screen/frame_buffer.h"
#include "screen/overlays.h"
#include "screen/primitives.h"

namespace {

// Three 7 x 7 faces, one hexadecimal digit a pixel; a pixel's level is the
// digit times 16.
const char* const indicator_faces[3][7] = {
    {"d6cfc6d", "404f404", "5fafaf5", "fffffff", "f5fff5f", "f92029f", "ffcacff"},
    {"fffffff", "fc0f0cf", "04cfc40", "fffffff", "fffffff", "fa000af", "fffffff"},
    {"fcefecf", "80bfb08", "a4dfd4a", "fffffff", "af050fa", "ff6f6ff", "ffa1aff"},
};

// The eight mark shapes of the ordered-dither glyphs, rows of the 7 x 7 inside.
const char* const glyph_shapes[8][7] = {
    {"XXXX...", "XXXX...", "XXXX...", "XXXX...", "....XXX", "....XXX", "....XXX"},
    {"XX..XX.", "XX..XX.", "..XX..X", "..XX..X", "XX..XX.", "XX..XX.", "..XX..X"},
    {".......", "...X...", "..XXX..", ".XXXXX.", "..XXX..", "...X...", "......."},
    {".X.....", "XXX....", ".X.....", "....X..", "...XXX.", "....X..", "......."},
    {".......", "XXXXXXX", ".......", ".......", "XXXXXXX", ".......", "......."},
    {".X..X..", ".X..X..", ".X..X..", ".X..X..", ".X..X..", ".X..X..", ".X..X.."},
    {"...XX..", "..X....", ".X...XX", "X...X..", "X..X...", "..X....", "..X...."},
    {"..X....", "...X...", "X...X..", ".X...X.", "..X...X", "...X...", "....X.."},
};

// Lower-case digits only: 'c' gives 12, which set_cursor_style turns into level 192. A capital
// letter would wrap to a wrong value.
uint8_t hex_digit(char c) {
    return uint8_t(c <= '9' ? c - '0' : c - 'a' + 10);
}

// Both ends of a stroke as offsets from the panel corner, so one table serves wherever the panel
// stands.
struct Line {
    int8_t x0, y0, x1, y1;
};

// The tables carry no length of their own, so count must be changed together with the table it is
// passed with.
void draw_lines(int16_t x, int16_t y, const Line* lines, int count, uint8_t level) {
    for (int i = 0; i < count; ++i)
        draw_line(int16_t(x + lines[i].x0), int16_t(y + lines[i].y0), int16_t(x + lines[i].x1),
                  int16_t(y + lines[i].y1), level);
}

// Offsets from the panel corner; rectangles with both corners included.
void frame_at(int16_t x, int16_t y, int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t edge,
              int16_t fill) {
    // The fill is 16 bits wide so that it can hold -1 beside the levels 0 to 255; -1 leaves the
    // inside as it is, which the gray ramp and the title bar depend on.
    draw_frame(int16_t(x + x0), int16_t(y + y0), int16_t(x + x1), int16_t(y + y1), edge, fill);
}

// One pen's sample stamp in its box: the shape-kernel tool at full pressure,
// with that pen's tone and, with separate pens, its own tip.
void stamp_pen_sample(int16_t x, int16_t y, int8_t tone, uint8_t saved_tool,
                      uint8_t saved_strength) {
    // The settings written from here on are not put back by this function; draw_pen_row calls it
    // inside a PreviewScope and reads the active pen's tone again after that scope has ended.
    settings.pen_tone = tone;
    bool dark = tone > 0;
    if (settings.separate_pens == 1) {
        const PenCopies own = pen_copies(dark);
        settings.brush_size = own.brush_size;
        settings.soft_edge = own.soft_edge;
        // The strength shows in the sample just for tool_sized_paint; with another tool in use the
        // sample is stamped at 255.
        settings.strength = saved_tool == tool_sized_paint ? own.strength : 255;
        select_tip_shape(own.tip_shape);
        build_brush_masks();
    } else {
        settings.strength = saved_tool == tool_sized_paint ? saved_strength : 255;
    }
    // Columns 22 and 36 are the middles of the boxes 16 to 28 and 30 to 42. Row 11 is the middle
    // of the part above the check-mark strip, and the 2s are the middle fifth of the pixel.
    stamp(int16_t(x + (dark ? 22 : 36)), 2, int16_t(y + 11), 2, 255);
}

const Line source_arrow[] = {{59, 16, 61, 16}, {62, 17, 63, 17}, {65, 17, 66, 17}, {67, 16, 69, 16},
                             {64, 9, 64, 16},  {61, 13, 64, 16}, {67, 13, 64, 16}};

void draw_pen_row(int16_t x, int16_t y) {
    Settings& s = settings;
    frame_at(x, y, 16, 7, 28, 19, s.ui_light, s.ui_light);
    frame_at(x, y, 17, 15, 27, 18, 33, 0);
    frame_at(x, y, 30, 7, 42, 19, s.ui_light, s.ui_dark);
    frame_at(x, y, 31, 15, 41, 18, 132, 255);

    {
        // Taken before the tool is overwritten below, because the samples' strength depends on the
        // tool really in use.
        const uint8_t tool = s.tool, strength = s.strength;
        PreviewScope preview(PreviewPen::plain);
        s.tool = tool_sized_paint;
        stamp_pen_sample(x, y, +1, tool, strength);
        stamp_pen_sample(x, y, -1, tool, strength);
    }
    // The light pen's sample came last and left its tip and masks current. The active pen's are
    // rebuilt here, after the preview settings are gone; pick_or_swap counts on this when it swaps
    // pens with the panel shown.
    if (s.separate_pens == 1) {
        select_tip_shape(s.tip_shape);
        build_brush_masks();
    }

    bool dark = s.pen_tone > 0;
    draw_check_mark(int16_t(x + (dark ? 21 : 35)), int16_t(y + 15));

    // One dot without scatter, three with it.
    frame_at(x, y, 44, 7, 56, 19, s.ui_light, s.pen_tone == 1 ? s.ui_light : s.ui_dark);
    uint8_t dot = s.pen_tone == 1 ? 0 : 255;
    // With d = 0 the three discs fall on the same spot, (50, 13), and look like one. With d = 3
    // they lie at (50, 10), (47, 16) and (53, 16).
    int16_t d = s.scatter > 0 ? 3 : 0;
    fill_disc(int16_t(x + 50), int16_t(y + 13 - d), 2, dot);
    fill_disc(int16_t(x + 50 - d), int16_t(y + 13 + d), 2, dot);
    fill_disc(int16_t(x + 50 + d), int16_t(y + 13 + d), 2, dot);

    frame_at(x, y, 58, 7, 70, 19, s.ui_light, 0);
    // Mode 0 shows the plain level and leaves early, since the arrow below belongs to the other
    // modes. Anything added after the arrow would be skipped in this mode.
    if (s.source_mode == 0) {
        fill_level_swatch(int16_t(x + 59), int16_t(y + 8), 10, 10);
        return;
    }
    if (s.source_mode == 1) {
        draw_line(int16_t(x + 59), int16_t(y + 18), int16_t(x + 69), int16_t(y + 18), 255);
    } else {
        fill_disc(int16_t(x + 67), int16_t(y + 10), 1, 255);
        // Eleven columns, 59 to 69, rise from level 0 to 240 in steps of 24.
        for (int16_t i = 1; i <= 11; ++i)
            draw_line(int16_t(x + 58 + i), int16_t(y + 17), int16_t(x + 58 + i), int16_t(y + 18),
                      uint8_t(24 * (i - 1)));
    }
    draw_lines(x, y, source_arrow, 7, 255);
}

// Must stay the index at which draw_tool_row's slot_tools holds s.alt_tool.
constexpr int16_t alt_tool_slot = 3;

void draw_tool_row(int16_t x, int16_t y) {
    Settings& s = settings;
    // The dark pen gives a negative pressure, the light pen a positive one: level 200 becomes -200
    // or 200. A pen level of -1 names no level, so 144 stands in for it.
    int16_t p = s.pen_level == -1 ? int16_t(s.pen_tone * -144) : int16_t(-s.pen_level * s.pen_tone);
    const uint8_t slot_tools[5] = {tool_paint, tool_relative, tool_fill, s.alt_tool, tool_blur};
    // The alternate tool starts at a low -17 because draw_tool_preview makes its pressure grow
    // along the stroke.
    const int16_t slot_pressures[5] = {p, p, 144, -17, 255};
    {
        PreviewScope preview(PreviewPen::as_set);
        for (int16_t slot = 0; slot < 5; ++slot) {
            s.tool = slot_tools[slot];
            draw_tool_preview(int16_t(x + 2 + 14 * slot), int16_t(y + 21), slot_pressures[slot]);
        }
    }

    // The fixed tools sit in the slot of their own number; the pressure-sized
    // ones share the alternate slot.
    int16_t slot = is_pressure_sized_tool(s.tool) ? alt_tool_slot : s.tool;
    // A patch in the active pen's face color, one pixel wider than the mark on each side, keeps
    // the check mark readable over the preview's ramp and stroke.
    uint8_t face = s.pen_tone == 1 ? s.ui_light : s.ui_dark;
    frame_at(x, y, int16_t(9 + 14 * slot), 28, int16_t(14 + 14 * slot), 33, face, face);
    draw_check_mark(int16_t(x + 10 + 14 * slot), int16_t(y + 29));
}

void draw_level_row(int16_t x, int16_t y) {
    Settings& s = settings;
    // The ramp is drawn before its frame, whose fill of -1 keeps it. Rows 36 to 46 get levels 16
    // to 176.
    for (int16_t i = 1; i <= 11; ++i)
        draw_line(int16_t(x + 3), int16_t(y + 35 + i), int16_t(x + 10), int16_t(y + 35 + i),
                  uint8_t(16 * i));
    frame_at(x, y, 2, 35, 11, 47, s.ui_light, -1);
    frame_at(x, y, 13, 35, 22, 47, s.ui_dark, -1);

    // fill_level_swatch takes no level, so each swatch's level goes through s.pen_level. The real
    // one must be back before the check mark is placed. Swatch 9, for example, is level 144 at
    // offset (30, 42).
    int16_t pen_level = s.pen_level;
    for (int16_t k = 0; k < 16; ++k) {
        s.pen_level = int16_t(16 * k);
        fill_level_swatch(int16_t(x + 24 + 6 * (k % 8)), int16_t(y + 35 + 7 * (k / 8)), 4, 5);
    }
    s.pen_level = pen_level;

    // A level picked from the picture need not be a multiple of 16, so the mark goes to the swatch
    // at or below it: 200 / 16 = 12 is column 4 of the second row, which puts the mark at (49,
    // 43). A level outside -1 to 255 gets no mark.
    if (s.pen_level == -1)
        draw_check_mark(int16_t(x + 6), int16_t(y + 40));
    else if (s.pen_level >= 0 && s.pen_level <= 255)
        draw_check_mark(int16_t(x + 25 + 6 * ((s.pen_level / 16) % 8)),
                        int16_t(y + 36 + 7 * (s.pen_level / 128)));
}

// The arrow points at the upright bar on its left; in recall_icon, twenty columns further on, it
// points away from the bar.
const Line store_icon[] = {{33, 50, 33, 50}, {33, 52, 33, 56}, {34, 50, 34, 56},
                           {33, 53, 39, 53}, {36, 52, 36, 54}, {37, 51, 37, 55}};
const Line menu_icon[] = {{43, 50, 49, 56}, {43, 56, 49, 50}, {49, 55, 48, 54}, {43, 55, 44, 54}};
const Line recall_icon[] = {{53, 50, 53, 50}, {53, 52, 53, 56}, {54, 50, 54, 56},
                            {53, 53, 59, 53}, {58, 52, 58, 54}, {57, 51, 57, 55}};

void draw_command_row(int16_t x, int16_t y) {
    Settings& s = settings;
    draw_pattern_glyph(int16_t(x + 2), int16_t(y + 49), s.pattern);
    frame_at(x, y, 12, 49, 20, 57, s.ui_dark, 0);
    frame_at(x, y, 22, 49, 30, 57, s.ui_dark, 0);
    frame_at(x, y, 32, 49, 40, 57, s.ui_light, s.ui_light);
    draw_lines(x, y, store_icon, 6, 0);
    frame_at(x, y, 42, 49, 50, 57, s.ui_light, s.ui_light);
    draw_lines(x, y, menu_icon, 4, 0);
    frame_at(x, y, 52, 49, 60, 57, s.ui_light, s.ui_light);
    draw_lines(x, y, recall_icon, 6, 0);
    frame_at(x, y, 63, 50, 69, 56, s.ui_dark, s.ui_light);
}

// The title bar shows the picture through a black checker: visit(x, y, dark)
// for each pixel inside its frame.
template <class Visit> void for_title_bar(int16_t x, int16_t y, Visit visit) {
    // Rows 1 to 4 and columns 1 to panel_w - 1 leave the outline alone. The checker is counted
    // from the panel corner, not the screen, so show_panel and lay_panel_back agree on which
    // pixels are black wherever the panel stands.
    for (int16_t i = 1; i <= 4; ++i)
        for (int16_t j = 1; j <= settings.panel_w - 1; ++j)
            visit(int16_t(x + j), int16_t(y + i), (i + j) % 2 == 0);
}

} // namespace

// The corner passed in must equal settings.panel_x and panel_y, because set_cursor_style places
// the indicator by those. The picture has to be saved before the first frame is drawn, or
// hide_panel would bring back pieces of the panel.
void show_panel(int16_t x, int16_t y) {
    Settings& s = settings;
    save_under_overlay(overlay_panel, x, y, int16_t(x + s.panel_w), int16_t(y + s.panel_h),
                       panel_backing);
    draw_frame(x, y, int16_t(x + s.panel_w), int16_t(y + 5), 255, -1);
    draw_frame(x, int16_t(y + 5), int16_t(x + s.panel_w), int16_t(y + s.panel_h), 255, 0);
    draw_frame(x, int16_t(y + 5), int16_t(x + 14), int16_t(y + 19), 255, 255);
    for_title_bar(x, y, [](int16_t px, int16_t py, bool dark) {
        if (dark) put_pixel(px, py, 0);
    });
    // The white box just drawn has wiped the indicator, so the negative style forces its face out
    // even if the style is unchanged.
    set_cursor_style(-cursor_over_panel);
    draw_panel(x, y, redraw_all_rows);
}

// The panel must be copied to kept before the picture is restored over it. Both corners are
// included, so the block is panel_w + 1 by panel_h + 1 pixels.
void lift_panel(uint8_t* kept) {
    const Settings& s = settings;
    const int16_t x1 = int16_t(s.panel_x + s.panel_w), y1 = int16_t(s.panel_y + s.panel_h);
    save_block(s.panel_x, s.panel_y, x1, y1, kept);
    restore_under_overlay(overlay_panel, s.panel_x, s.panel_y, x1, y1, panel_backing);
}

// Saves the changed picture first, then draws the kept panel over it. The kept title bar still
// holds the old picture between its black pixels, so those are refilled from the fresh backing:
// offset (3, 2) reads byte 2 * stride + 3.
void lay_panel_back(const uint8_t* kept) {
    const Settings& s = settings;
    const int16_t x = s.panel_x, y = s.panel_y;
    const int16_t x1 = int16_t(x + s.panel_w), y1 = int16_t(y + s.panel_h);
    save_under_overlay(overlay_panel, x, y, x1, y1, panel_backing);
    restore_block(x, y, x1, y1, kept);
    const int16_t stride = int16_t(s.panel_w + 1);
    for_title_bar(x, y, [x, y, stride](int16_t px, int16_t py, bool dark) {
        if (!dark) put_pixel(px, py, panel_backing[(py - y) * stride + (px - x)]);
    });
}

// Needs panel_x and panel_y as they were when the panel was shown, so a move has to hide it first.
// The style is assigned directly because set_cursor_style would draw a face onto the uncovered
// picture.
void hide_panel() {
    Settings& s = settings;
    restore_under_overlay(overlay_panel, s.panel_x, s.panel_y, int16_t(s.panel_x + s.panel_w),
                          int16_t(s.panel_y + s.panel_h), panel_backing);
    cursor_style = cursor_painting;
}

// The pen row goes first: with separate pens it leaves the active pen's tip and masks built, and
// the tool row's strokes are stamped after it.
void draw_panel(int16_t x, int16_t y, uint8_t mask) {
    if (mask & redraw_pen_row) draw_pen_row(x, y);
    if (mask & redraw_tool_row) draw_tool_row(x, y);
    if (mask & redraw_level_row) draw_level_row(x, y);
    if (mask & redraw_command_row) draw_command_row(x, y);
}

void set_cursor_style(int8_t style) {
    // cursor_style holds the absolute value, so a negative style never matches and always gets
    // drawn.
    if (int16_t(style) == int16_t(cursor_style)) return;
    cursor_style = uint8_t(style < 0 ? -style : style);
    int face = cursor_style == cursor_over_panel ? 0 : cursor_style == cursor_painting ? 1 : 2;
    // The face lands inside the panel's white indicator box, so a call that gets this far needs
    // the panel on the screen.
    for (int16_t r = 0; r < 7; ++r)
        for (int16_t c = 0; c < 7; ++c)
            put_pixel(int16_t(settings.panel_x + 4 + c), int16_t(settings.panel_y + 9 + r),
                      uint8_t(16 * hex_digit(indicator_faces[face][r][c])));
}

// The canvas is narrowed to the box while the stroke is stamped; nothing here restores it by hand,
// so PreviewScope has to.
void draw_tool_preview(int16_t x, int16_t y, int16_t pressure) {
    Settings& s = settings;
    PreviewScope preview(PreviewPen::as_set);
    s.canvas_x0 = x;
    s.canvas_y0 = y;
    s.canvas_x1 = int16_t(x + 12);
    s.canvas_y1 = int16_t(y + 12);
    draw_frame(x, y, int16_t(x + 12), int16_t(y + 12), s.ui_light, s.ui_dark);

    // A ramp along the diagonals, black in the top-right corner of the inside.
    for (int16_t t = 0; t <= 10; ++t)
        draw_line(int16_t(x + 11 - t), int16_t(y + 1), int16_t(x + 11), int16_t(y + 1 + t),
                  uint8_t(11 * t));
    // The second half of the diagonals starts from the left edge and ends on the bottom one, going
    // on from level 121 to 209; the last corner is a single pixel, set separately.
    for (int16_t t = 11; t <= 19; ++t)
        draw_line(int16_t(x + 1), int16_t(y + t - 9), int16_t(x + 21 - t), int16_t(y + 11),
                  uint8_t(11 * t));
    put_pixel(int16_t(x + 1), int16_t(y + 11), 210);

    // A stroke from the top right towards the bottom left; the pressure-sized
    // tools swell along it.
    bool swells = is_pressure_sized_tool(s.tool);
    // Positions are in fifths of a pixel, split into pixel and remainder for stamp. The 26 stamps
    // run from offset 56 to 6 across and 6 to 56 down. A swelling tool started at -17 stamps from
    // -25 to -225.
    for (int16_t n = 0; n < 26; ++n) {
        if (swells) pressure = int16_t(pressure - 8);
        int16_t fx = int16_t(5 * x + 56 - 2 * n), fy = int16_t(5 * y + 6 + 2 * n);
        stamp(int16_t(fx / 5), int16_t(fx % 5), int16_t(fy / 5), int16_t(fy % 5), pressure);
    }
}

// Indices 2 to 17 use each shape twice, the even index light on black and the odd one black on
// light: 6 and 7 both show shape 2. An index outside 0 to 17 leaves an empty light face.
void draw_pattern_glyph(int16_t x, int16_t y, int16_t index) {
    uint8_t light = settings.ui_light;
    bool dark_face = index >= 2 && index <= 16 && index % 2 == 0;
    uint8_t face = dark_face ? 0 : light;
    uint8_t mark = dark_face ? light : 0;
    draw_frame(x, y, int16_t(x + 8), int16_t(y + 8), light, face);

    if (index == 0) {
        fill_box(int16_t(x + 1), int16_t(y + 4), int16_t(x + 7), int16_t(y + 7), mark);
    } else if (index == 1) {
        // Random levels: the face of the random threshold.
        for (int16_t r = 0; r < 7; ++r)
            for (int16_t c = 0; c < 7; ++c) {
                int32_t q = random15();
                // Scales the number to 0 up to light, in 32 bits because the product outgrows 16.
                // The next line wraps it into steps of 16: level 20 gives 320, stored as 64.
                int32_t level = (int32_t(light) + 1) * q / 32768;
                put_pixel(int16_t(x + 1 + c), int16_t(y + 1 + r), uint8_t((16 * level) % 256));
            }
    } else if (index >= 2 && index <= 17) {
        const char* const* shape = glyph_shapes[(index - 2) / 2];
        for (int16_t r = 0; r < 7; ++r)
            for (int16_t c = 0; c < 7; ++c)
                if (shape[r][c] == 'X') put_pixel(int16_t(x + 1 + c), int16_t(y + 1 + r), mark);
    }
}
