// The window's shifts made for each radius, for window.cpp and for a stamp
// that moves its small window inline.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "brush/picture_read.h"
#include "brush/window.h"
#include "screen/frame_buffer.h"

namespace window_shifts {

inline uint8_t read_at(int16_t dx, int16_t dy) {
    return picture_level(int16_t(window_x + dx), int16_t(window_y + dy));
}

// Each shift keeps the cells within the radius on their pixels and reads only
// the column or row that comes in; cells beyond the radius stay as they were.
// The radius is a constant of each made shift, so that every row moves as one
// copy of known length, which the compiler makes in place of a library call.

// Along a row the cells overlap the place they move to: they go through a
// copy of their own.
template <int16_t r> void move_row_cells(uint8_t* to, const uint8_t* from) {
    uint8_t moving[2 * r];
    std::memcpy(moving, from, sizeof moving);
    std::memcpy(to, moving, sizeof moving);
}

// The column dx of the window read afresh; a column wholly on the screen is
// read down its rows without a look at the edges for each pixel. A window the
// caller knows lies on the screen skips the look at its ends too.
template <int16_t r, bool known_on_screen = false>
[[gnu::always_inline]] inline void read_column(int16_t dx) {
    int16_t x = int16_t(window_x + dx), top = int16_t(window_y - r);
    if (!known_on_screen && (!on_screen(x, top) || !on_screen(x, int16_t(top + 2 * r)))) {
        for (int16_t dy = -r; dy <= r; ++dy) window_cell(dx, dy) = read_at(dx, dy);
        return;
    }
    AccessPage page = access_page();
    size_t at = pixel_offset(x, top);
    // Both ends lie on the screen, so every offset lies within the page.
    if (at + 2 * r * screen_w >= picture_bytes) __builtin_unreachable();
#pragma GCC unroll 7
    for (int16_t dy = -r; dy <= r; ++dy, at += screen_w) window_cell(dx, dy) = page.get_pixel(at);
}

// The row dy of the window read afresh, along the row when it lies on the
// screen.
template <int16_t r, bool known_on_screen = false>
[[gnu::always_inline]] inline void read_row(int16_t dy) {
    int16_t left = int16_t(window_x - r), y = int16_t(window_y + dy);
    if (!known_on_screen && (!on_screen(left, y) || !on_screen(int16_t(left + 2 * r), y))) {
        for (int16_t dx = -r; dx <= r; ++dx) window_cell(dx, dy) = read_at(dx, dy);
        return;
    }
    AccessPage page = access_page();
    size_t at = pixel_offset(left, y);
    if (at + 2 * r >= picture_bytes) __builtin_unreachable();
#pragma GCC unroll 7
    for (int16_t dx = -r; dx <= r; ++dx, ++at) window_cell(dx, dy) = page.get_pixel(at);
}

template <int16_t r, bool known_on_screen = false>
[[gnu::always_inline]] inline void shift_right() {
    ++window_x;
    for (int16_t dy = -r; dy <= r; ++dy)
        move_row_cells<r>(&window_cell(-r, dy), &window_cell(1 - r, dy));
    read_column<r, known_on_screen>(r);
}

template <int16_t r, bool known_on_screen = false> [[gnu::always_inline]] inline void shift_left() {
    --window_x;
    for (int16_t dy = -r; dy <= r; ++dy)
        move_row_cells<r>(&window_cell(1 - r, dy), &window_cell(-r, dy));
    read_column<r, known_on_screen>(-r);
}

template <int16_t r, bool known_on_screen = false> [[gnu::always_inline]] inline void shift_down() {
    ++window_y;
    for (int16_t dy = -r; dy < r; ++dy)
        std::memcpy(&window_cell(-r, dy), &window_cell(-r, int16_t(dy + 1)), 2 * r + 1);
    read_row<r, known_on_screen>(r);
}

template <int16_t r, bool known_on_screen = false> [[gnu::always_inline]] inline void shift_up() {
    --window_y;
    for (int16_t dy = r; dy > -r; --dy)
        std::memcpy(&window_cell(-r, dy), &window_cell(-r, int16_t(dy - 1)), 2 * r + 1);
    read_row<r, known_on_screen>(-r);
}

// The moves of one stamp, each shift made for the radius, which is looked up
// once for all of them.
template <int16_t r> void shift_by(int32_t kx, int32_t ky) {
    for (; kx < 0; ++kx) shift_left<r>();
    for (; kx > 0; --kx) shift_right<r>();
    for (; ky < 0; ++ky) shift_up<r>();
    for (; ky > 0; --ky) shift_down<r>();
}

} // namespace window_shifts

// shift_window_by for the window of radius r and a move of at most one pixel
// on each axis, where the caller knows that the square of radius r + 1 around
// the new centre lies on the screen: every line the shifts read lies within it.
template <int16_t r>
[[gnu::always_inline]] inline void shift_window_on_screen(int32_t kx, int32_t ky) {
    using namespace window_shifts;
    if (kx < 0) shift_left<r, true>();
    if (kx > 0) shift_right<r, true>();
    if (ky < 0) shift_up<r, true>();
    if (ky > 0) shift_down<r, true>();
}
