// Brush tip shapes (9 x 9 reliefs) and the per-phase masks built from them.
#pragma once
#include <cstdint>

extern uint8_t tip_height[81];

void select_tip_shape(int16_t index);
void build_brush_masks();

// The fourteen stored reliefs, 9 rows of 9 cells, row-major; 60 is the height
// that no brush depth exceeds.
constexpr int16_t stored_shape_count = 14;
constexpr uint8_t relief_floor = 60;
struct ShapeTables {
    uint8_t shape[stored_shape_count][81];
};
extern const ShapeTables shape_tables;

// How deep a brush of this size is pressed into the relief: 15, 22, 30, 37, 45,
// 52, 60 for sizes 1..7.
inline int16_t brush_depth(int16_t size) {
    return int16_t((size / 2) * 15 + (size % 2) * 8 + 7);
}

// Radius of the mask and of the working window: 1 up to size 2, 2 for sizes 3
// and 4, 3 above.
inline int16_t brush_radius(int16_t size) {
    return size <= 2 ? 1 : size <= 4 ? 2 : 3;
}

// Zeroes the relief (start of the program, tests).
void reset_tip_shape();
