// What one tool does to one pixel under the brush.
#pragma once
#include <cstdint>

// Applies the current tool to pixel (x, y) with an amount already weighted by
// the brush's coverage; cell is the pixel's cell of the working window.
void paint_pixel(int16_t x, int16_t y, uint8_t& cell, int16_t amount);

// The shape-kernel tools: the amount of pixel (x, y), at offset (dx, dy) from a
// stamp with fifth-pixel remainders (fx, fy), from the relief pressed to depth.
void shape_pixel(int16_t x, int16_t y, int16_t fx, int16_t fy, int16_t dx, int16_t dy,
                 uint8_t& cell, int16_t depth);

// The level of (x, y) on page 1; leaves page 0 as the access page.
uint8_t read_spare_pixel(int16_t x, int16_t y);

// Most an amount may carry once weighted; larger ones are limited to it.
constexpr int16_t full_amount = 255;
