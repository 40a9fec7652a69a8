// The pen cursor, the confirm cursor, frame markers, hourglass and check mark.
#pragma once
#include <cstdint>

extern int16_t cursor_x, cursor_y;
extern uint8_t cursor_style; // 2: three-pixel painting cursor, else five-pixel panel cursor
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
