// The reference the tests hold the brush against: a stamp laid one pixel at a
// time, written from the rules' own definitions with their own numbers, and
// calling none of the brush's pixel rules, walks or tables made from them. It
// reads and writes what the brush does (the pages through put_pixel and
// get_pixel, the working window, the settings record's last directions, the
// random draws) and takes the tip's relief, masks and dither matrix as the
// brush built them.
//
// The rules, for an amount a already weighted by the coverage:
//   weighting    a = (amount * strength) div 255; a pixel off the canvas or
//                the screen, or an a of 0, is left alone.
//   stencil      (source_mode != 0, paint and relative) a < 0 becomes
//                a * (255 - p) div 255, a > 0 becomes a * p div 255, p the
//                pixel's level on page 1.
//   paint        (tools 0, 3) toward the target (255 + a lowering, a raising),
//                never past it; the window cell follows.
//   relative     (tools 1, 5) the window cell plus a, held to 0..255, where
//                that moves the shown pixel the amount's way; the cell stays.
//   fill         (tools 2, 6) |a| passes pattern 0 when above 40, pattern 1
//                when at least (random15 * 241) div 32768 (one draw a pixel),
//                patterns 2..17 when above the dither matrix's threshold at
//                (x mod 4, y mod 4); a negative pattern passes always. A pixel
//                that passes takes the fill level (the low byte of pen_level,
//                or 0 for the dark pen and 255 for the light one with no
//                chosen level) or, on the stencil, page 1's level.
//   blur         (tool 4) (mean * |a| + cell * (319 - |a|)) div 319, mean the
//                four neighbours' levels on the screen (off it, black) div 4.
//   shape kernel (tools 3, 5, 6) the amount of the relief pressed to depth
//                (|b| * (60 * size div 7)) div 255: sixteen 25ths of the
//                blend of the four relief cells' coverages (depth - height,
//                0..15) by the pen's fifth-pixel phase, with the soft edge's
//                fall-off toward the size's own depth, signed by the pen.
#pragma once
#include <cstdint>

namespace reference {

// One pixel of the current tool, the amount weighted by the coverage.
void paint_pixel(int16_t x, int16_t y, uint8_t& cell, int16_t amount);

// One pixel of a shape-kernel stamp at offset (dx, dy) from a stamp with
// fifth-pixel remainders (fx, fy), the relief pressed to depth.
void shape_pixel(int16_t x, int16_t y, int16_t fx, int16_t fy, int16_t dx, int16_t dy,
                 uint8_t& cell, int16_t depth);

// The whole stamp: the amount (or the chosen level), the scatter, the window
// moved one cell at a time (or read afresh), the relative tools' turn, and the
// pixels in the orders the brush keeps: rows for the mask walk, rings from the
// outside in for the shape kernel.
void stamp(int16_t x, int16_t fx, int16_t y, int16_t fy, int16_t amount);

} // namespace reference
