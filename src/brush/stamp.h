#pragma once
#include <cstdint>

// One stamp of the current tool at pixel (x, y), fifth-pixel remainders fx, fy.
// A negative amount lowers levels, a positive one raises them.
void stamp(int16_t x, int16_t fx, int16_t y, int16_t fy, int16_t amount);

// The directions (-1, 0, +1) in which the last stamp moved the working window;
// 0 on both axes when it rebuilt the window or did not move it.
extern int8_t shift_dir_x, shift_dir_y;

// Whether the plan the next stamp takes was made for the settings as they are:
// a change of any setting it is made from (tool, size, stencil, strength,
// scatter, pattern, pen tone, chosen level, canvas) leaves it to be made again.
bool stamp_plan_current();

// No stamp yet: both directions 0 (start of the program, tests).
void reset_stamp();
