#pragma once
#include <cstdint>

// The run: one pen report a pass until the exit dialog confirms or ESC is held.
void run_main_loop();

// The stamp the loop paints strokes with: the brush's own, or a recorder that
// a test puts in its place.
extern void (*main_loop_stamp)(int16_t x, int16_t fx, int16_t y, int16_t fy, int16_t amount);

// Puts the brush's stamp back (tests).
void reset_main_loop();
