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

// The shape-kernel amount of the cell at offset (dx, dy), -3..3, from a stamp
// with fifth-pixel remainders (fx, fy), 0..4, before the strength weights it.
int16_t shape_amount(int16_t fx, int16_t fy, int16_t dx, int16_t dy, int16_t depth);

// An amount weighted by the strength and held within full_amount.
int16_t weighted_amount(int16_t amount);

// One stamp of the current tool at (x, y), radius r, its cells taking weighted
// amounts (0: the pixel is left alone) in the two walk orders of the tools:
// the mask tools row by row, each cell the amount of its coverage in plane
// (n x n, n = 2r + 1); the shape-kernel tools ring by ring from the outside
// (row by row where the order cannot show), each cell (dx, dy) the amount at
// (dy + 3) * 7 + (dx + 3). Every amount of a stamp goes one way: lowering
// (each at most 0) or raising (each at least 0).
// Only pixels on the canvas and the screen are visited.
// The mask walk's paint rule takes each coverage's target level from targets
// (the level 255 + amount, or amount, of the coverage's amount).
void paint_mask_stamp(int16_t x, int16_t y, int16_t r, const uint8_t* plane, const int16_t* amounts,
                      const uint8_t* targets, bool lowering);
// The plain paint's stamp of radius 1 off the stencil, which the caller knows
// lies wholly on the canvas and the screen: paint_mask_stamp's walk of it.
void paint_small_paint_stamp(int16_t x, int16_t y, const uint8_t* plane, const uint8_t* targets,
                             bool lowering);
void paint_shape_stamp(int16_t x, int16_t y, int16_t r, const int16_t* amounts, bool lowering);

// The level of (x, y) on page 1; leaves page 0 as the access page.
uint8_t read_spare_pixel(int16_t x, int16_t y);

// Most an amount may carry once weighted; larger ones are limited to it.
constexpr int16_t full_amount = 255;
