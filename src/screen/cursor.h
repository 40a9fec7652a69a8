// The pen cursor, the confirm cursor, frame markers, hourglass and check mark.
#pragma once
#include <cstdint>

extern int16_t cursor_x, cursor_y;
// The pen cursor's styles: the panel's indicator face shows which. The painting
// cursor is three pixels, the others five.
constexpr uint8_t cursor_style_none = 0; // none set since the start
constexpr uint8_t cursor_over_panel = 1;
constexpr uint8_t cursor_painting = 2;
constexpr uint8_t cursor_over_picture_button = 3;
extern uint8_t cursor_style;
extern int16_t marker_x0, marker_y0, marker_x1, marker_y1;

void show_cursor(int16_t x, int16_t y);
void hide_cursor();
void show_confirm_cursor(int16_t x, int16_t y);
void hide_confirm_cursor();
void show_frame_markers(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void hide_frame_markers();
void draw_hourglass(int16_t x, int16_t y);
void draw_check_mark(int16_t x, int16_t y);

void reset_cursors();
