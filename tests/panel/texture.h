// A picture where every pixel differs from its neighbours, so a pixel that is
// drawn over or put back wrongly shows.
#pragma once
#include <cstdint>

#include "screen/frame_buffer.h"

inline uint8_t texture(int x, int y) {
    return uint8_t(x * 7 + y * 13 + (x * y) % 5);
}

// Page 0 (the page drawn on) covered with the texture through put_pixel.
inline void lay_texture() {
    for (int y = 0; y < screen_h; ++y)
        for (int x = 0; x < screen_w; ++x) put_pixel(int16_t(x), int16_t(y), texture(x, y));
}
