// The window of picture levels that travels with the brush.
#pragma once
#include <cstdint>

extern int16_t window_x, window_y;

void rebuild_window(int16_t x, int16_t y);
void shift_window_left();
void shift_window_right();
void shift_window_up();
void shift_window_down();
// kx columns left (negative) or right, then ky rows up (negative) or down,
// one at a time, as the shifts above.
void shift_window_by(int32_t kx, int32_t ky);

// 7 x 7 levels; cell (dx, dy), each -3..3, stands for the pixel
// (window_x + dx, window_y + dy). Only the cells within the radius of the
// current brush size are kept up to date.
constexpr int16_t window_side = 7;
extern uint8_t brush_window[window_side * window_side];

inline uint8_t& window_cell(int16_t dx, int16_t dy) {
    return brush_window[(dy + 3) * window_side + (dx + 3)];
}

// Centre (0, 0) and every cell 0 (start of the program, tests).
void reset_window();
