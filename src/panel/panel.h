// The floating tool panel: drawing it, taking it off, its indicator face.
#pragma once
#include <cstdint>

void show_panel(int16_t x, int16_t y);
void hide_panel();
void draw_panel(int16_t x, int16_t y, uint8_t mask);
void set_cursor_style(int8_t style);
void draw_tool_preview(int16_t x, int16_t y, int16_t pressure);
void draw_pattern_glyph(int16_t x, int16_t y, int16_t index);
