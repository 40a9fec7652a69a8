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
// paint_mask_stamp's walk of a stamp of radius r that the caller knows lies
// wholly on the canvas, with the square one pixel wider on the screen, for
// the tool, stencil and pattern of the settings as they are: one walk for the
// stamps that raise levels, one for those that lower them; none for a tool
// without a mask walk. Valid while those settings stay as they are.
using WholeMaskWalk = void (*)(int16_t x, int16_t y, const uint8_t* plane, const int16_t* amounts,
                               const uint8_t* targets);
struct WholeMaskWalks {
    WholeMaskWalk raising, lowering;
};
WholeMaskWalks whole_mask_walks(int16_t r);
void paint_shape_stamp(int16_t x, int16_t y, int16_t r, const int16_t* amounts, bool lowering);

// The level of (x, y) on page 1; leaves page 0 as the access page.
uint8_t read_spare_pixel(int16_t x, int16_t y);

// Most an amount may carry once weighted; larger ones are limited to it.
constexpr int16_t full_amount = 255;
