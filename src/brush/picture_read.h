// Reads of the picture around the brush, which reaches up to three pixels past
// the canvas and the screen.
#pragma once
#include <cstdint>

#include "screen/frame_buffer.h"

// Off the 640 x 400 screen the brush sees black: the linear address there
// would land on a pixel of another row or in the page's hidden tail.
constexpr uint8_t off_screen_level = 0;

inline bool on_screen(int16_t x, int16_t y) {
    return x >= 0 && x < screen_w && y >= 0 && y < screen_h;
}

inline uint8_t picture_level(int16_t x, int16_t y) {
    return on_screen(x, y) ? get_pixel(x, y) : off_screen_level;
}
