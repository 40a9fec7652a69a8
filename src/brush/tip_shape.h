// Brush tip shapes (9 x 9 reliefs) and the per-phase masks built from them.
#pragma once
#include <cstdint>

extern uint8_t tip_height[81];

// One draw of the brush's random source, uniform in 0..32767.
int16_t random15();
void select_tip_shape(int16_t index);
void build_brush_masks();
