// The brush tip laid down at each of the 25 fifth-pixel phases: one n x n plane
// of coverages 0..15 per phase, for the current brush size.
#pragma once
#include <cstdint>

constexpr int16_t mask_full_scale = 15;
constexpr int16_t mask_phases = 25;
constexpr int16_t mask_capacity = mask_phases * 49;

// Plane p = fy * 5 + fx starts at p * n * n; inside it the pixel at offset
// (dx, dy) from the stamp's pixel is at (dy + r) * n + (dx + r).
extern uint8_t brush_mask[mask_capacity];

// Zeroes every plane (start of the program, tests).
void reset_brush_masks();
