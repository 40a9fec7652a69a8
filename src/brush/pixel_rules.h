// What one tool does to one pixel under the brush.
#pragma once
#include <cstdint>

#include "brush/masks.h"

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

// What a mask-walk stamp of one amount hands the cells of each coverage
// 0..15: the weighted amounts; the paint rule's target levels (255 + the
// amount for a stamp that lowers levels, the amount for one that raises them,
// so that an amount of 0 moves nothing either way); and the blur's weights of
// the neighbours' mean and of the pixel's own level, from the amount's size.
struct MaskRow {
    int16_t amounts[mask_full_scale + 1];
    uint8_t targets[mask_full_scale + 1];
    uint32_t toward[mask_full_scale + 1], keep[mask_full_scale + 1];
};

// The paint rule's target for an amount a: 255 + a for an amount that lowers
// levels, a for one that raises them, so that an amount of 0 moves nothing
// either way.
constexpr uint8_t paint_target(bool lowering, int32_t a) {
    return uint8_t(lowering ? 255 + a : a);
}

// The blur moves a pixel of level own toward its neighbours' mean by a share
// that the amount's size a (0..255) sets: (mean * a + own * (319 - a)) div 319.
// With the weights toward = a * blur_scale and keep = (319 - a) * blur_scale
// that is (mean * toward + own * keep) >> blur_shift for every mean, level and
// amount, a division the weights make once rather than each pixel.
constexpr uint32_t blur_divisor = 319;
constexpr int blur_shift = 25;
constexpr uint32_t blur_scale = (uint32_t(1) << blur_shift) / blur_divisor + 1; // rounded up
constexpr uint32_t blur_toward(uint32_t a) {
    return a * blur_scale;
}
constexpr uint32_t blur_keep(uint32_t a) {
    return (blur_divisor - a) * blur_scale;
}
inline uint64_t blur_by_weights(uint64_t mean, uint64_t own, uint32_t toward, uint32_t keep) {
    return (mean * toward + own * keep) >> blur_shift;
}

// One stamp of the current tool at (x, y), radius r, its cells taking weighted
// amounts (0: the pixel is left alone) in the two walk orders of the tools:
// the mask tools row by row, each cell the amount of its coverage in plane
// (n x n, n = 2r + 1); the shape-kernel tools ring by ring from the outside
// (row by row where the order cannot show), each cell (dx, dy) the amount at
// (dy + 3) * 7 + (dx + 3). Every amount of a stamp goes one way: lowering
// (each at most 0) or raising (each at least 0).
// Only pixels on the canvas and the screen are visited.
// The mask walk takes what each coverage hands its cells from row.
void paint_mask_stamp(int16_t x, int16_t y, int16_t r, const uint8_t* plane, const MaskRow& row,
                      bool lowering);
// paint_mask_stamp's walk of a stamp of radius r that the caller knows lies
// wholly on the canvas, with the square one pixel wider on the screen, for
// the tool, stencil and pattern of the settings as they are: one walk for the
// stamps that raise levels, one for those that lower them; none for a tool
// without a mask walk. Valid while those settings stay as they are.
using WholeMaskWalk = void (*)(int16_t x, int16_t y, const uint8_t* plane, const MaskRow& row);
struct WholeMaskWalks {
    WholeMaskWalk raising, lowering;
};
WholeMaskWalks whole_mask_walks(int16_t r);
// paint_shape_stamp's walk of such a stamp for the settings as they are,
// lowering or raising levels; none for a tool without a shape kernel, or
// where the order of the walk shows.
using WholeShapeWalk = void (*)(int16_t x, int16_t y, const int16_t* amounts);
WholeShapeWalk whole_shape_walk(int16_t r, bool lowering);
void paint_shape_stamp(int16_t x, int16_t y, int16_t r, const int16_t* amounts, bool lowering);

// The level of (x, y) on page 1; leaves page 0 as the access page.
uint8_t read_spare_pixel(int16_t x, int16_t y);

// Most an amount may carry once weighted; larger ones are limited to it.
constexpr int16_t full_amount = 255;
