// The window of picture levels that travels with the brush.
#pragma once
#include <cstdint>

extern int16_t window_x, window_y;

void rebuild_window(int16_t x, int16_t y);
void shift_window_left();
void shift_window_right();
void shift_window_up();
void shift_window_down();
