// Stand-ins until the brush lands; its owner deletes this file.
#include "brush/dither.h"
#include "brush/stamp.h"
#include "brush/tip_shape.h"
#include "brush/window.h"

uint8_t tip_height[81];
int16_t window_x, window_y;
int16_t random15() { return 0; }
void select_tip_shape(int16_t) {}
void build_brush_masks() {}
void rebuild_window(int16_t, int16_t) {}
void shift_window_left() {}
void shift_window_right() {}
void shift_window_up() {}
void shift_window_down() {}
void stamp(int16_t, int16_t, int16_t, int16_t, int16_t) {}
void load_dither_matrix(int8_t) {}
void fill_level_swatch(int16_t, int16_t, int16_t, int16_t) {}
