// The floating tool panel: drawing it, taking it off, its indicator face.
#pragma once
#include <cstdint>

// Whether the panel is on the screen: the main loop keeps it, the side switch
// changes it, and taps reach the panel only while it is shown.
constexpr uint8_t panel_put_away = 0; // by the side switch
constexpr uint8_t panel_shown = 1;
constexpr uint8_t panel_hidden_by_stroke = 2; // until the pen is lifted

// The panel's redraw groups, the bits of draw_panel's mask.
constexpr uint8_t redraw_pen_row = 1; // pen samples, scatter and source boxes
constexpr uint8_t redraw_tool_row = 2;
constexpr uint8_t redraw_level_row = 4;
constexpr uint8_t redraw_command_row = 8; // the pattern glyph and the buttons
// What a change of the brush shows: its samples in the pen and tool rows.
constexpr uint8_t redraw_brush_rows = redraw_pen_row | redraw_tool_row;
// What a change of pen, tool or level shows: the swatches too.
constexpr uint8_t redraw_choice_rows = redraw_brush_rows | redraw_level_row;
constexpr uint8_t redraw_all_rows = redraw_choice_rows | redraw_command_row;

void show_panel(int16_t x, int16_t y);
void hide_panel();
// The picture under the shown panel is about to change (an undo or a redo)
// while the panel stays as it is drawn: lift_panel keeps what the panel shows
// in kept (overlay_block_bytes) and takes it off; lay_panel_back puts it back
// over the changed picture, which shows through the title bar again.
void lift_panel(uint8_t* kept);
void lay_panel_back(const uint8_t* kept);
void draw_panel(int16_t x, int16_t y, uint8_t mask);
// A negative style draws its face even when it is the style already.
void set_cursor_style(int8_t style);
void draw_tool_preview(int16_t x, int16_t y, int16_t pressure);
void draw_pattern_glyph(int16_t x, int16_t y, int16_t index);
