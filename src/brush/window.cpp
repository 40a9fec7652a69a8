#include "brush/window.h"

#include <cstring>

#include "app/settings.h"
#include "brush/picture_read.h"
#include "brush/tip_shape.h"
#include "screen/frame_buffer.h"

int16_t window_x, window_y;
uint8_t brush_window[window_side * window_side];

namespace {

int16_t current_radius() {
    return brush_radius(settings.brush_size);
}

uint8_t read_at(int16_t dx, int16_t dy) {
    return picture_level(int16_t(window_x + dx), int16_t(window_y + dy));
}

} // namespace

void rebuild_window(int16_t x, int16_t y) {
    window_x = x;
    window_y = y;
    if (settings.brush_size < 1 || settings.brush_size > 7) return;
    int16_t r = current_radius();
    for (int16_t dy = int16_t(-r); dy <= r; ++dy)
        for (int16_t dx = int16_t(-r); dx <= r; ++dx) window_cell(dx, dy) = read_at(dx, dy);
}

// Each shift keeps the cells within the radius on their pixels and reads only
// the column or row that comes in; cells beyond the radius stay as they were.
// The radius is a constant of each made shift, so that every row moves as one
// copy of known length, which the compiler makes in place of a library call.
namespace {

// Along a row the cells overlap the place they move to: they go through a
// copy of their own.
template <int16_t r> void move_row_cells(uint8_t* to, const uint8_t* from) {
    uint8_t moving[2 * r];
    std::memcpy(moving, from, sizeof moving);
    std::memcpy(to, moving, sizeof moving);
}

// The column dx of the window read afresh; a column wholly on the screen is
// read down its rows without a look at the edges for each pixel.
template <int16_t r> void read_column(int16_t dx) {
    int16_t x = int16_t(window_x + dx), top = int16_t(window_y - r);
    if (!on_screen(x, top) || !on_screen(x, int16_t(top + 2 * r))) {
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

template <int16_t r> void shift_right() {
    ++window_x;
    for (int16_t dy = -r; dy <= r; ++dy)
        move_row_cells<r>(&window_cell(-r, dy), &window_cell(1 - r, dy));
    read_column<r>(r);
}

template <int16_t r> void shift_left() {
    --window_x;
    for (int16_t dy = -r; dy <= r; ++dy)
        move_row_cells<r>(&window_cell(1 - r, dy), &window_cell(-r, dy));
    read_column<r>(-r);
}

template <int16_t r> void shift_down() {
    ++window_y;
    for (int16_t dy = -r; dy < r; ++dy)
        std::memcpy(&window_cell(-r, dy), &window_cell(-r, int16_t(dy + 1)), 2 * r + 1);
    for (int16_t dx = -r; dx <= r; ++dx) window_cell(dx, r) = read_at(dx, r);
}

template <int16_t r> void shift_up() {
    --window_y;
    for (int16_t dy = r; dy > -r; --dy)
        std::memcpy(&window_cell(-r, dy), &window_cell(-r, int16_t(dy - 1)), 2 * r + 1);
    for (int16_t dx = -r; dx <= r; ++dx) window_cell(dx, -r) = read_at(dx, -r);
}

// The moves of one stamp, each shift made for the radius, which is looked up
// once for all of them.
template <int16_t r> void shift_by(int32_t kx, int32_t ky) {
    for (; kx < 0; ++kx) shift_left<r>();
    for (; kx > 0; --kx) shift_right<r>();
    for (; ky < 0; ++ky) shift_up<r>();
    for (; ky > 0; --ky) shift_down<r>();
}

} // namespace

void shift_window_by(int32_t kx, int32_t ky) {
    int16_t r = current_radius();
    r == 1 ? shift_by<1>(kx, ky) : r == 2 ? shift_by<2>(kx, ky) : shift_by<3>(kx, ky);
}

// The radius of every size is 1, 2 or 3.
void shift_window_right() {
    int16_t r = current_radius();
    r == 1 ? shift_right<1>() : r == 2 ? shift_right<2>() : shift_right<3>();
}

void shift_window_left() {
    int16_t r = current_radius();
    r == 1 ? shift_left<1>() : r == 2 ? shift_left<2>() : shift_left<3>();
}

void shift_window_down() {
    int16_t r = current_radius();
    r == 1 ? shift_down<1>() : r == 2 ? shift_down<2>() : shift_down<3>();
}

void shift_window_up() {
    int16_t r = current_radius();
    r == 1 ? shift_up<1>() : r == 2 ? shift_up<2>() : shift_up<3>();
}

void reset_window() {
    window_x = window_y = 0;
    std::memset(brush_window, 0, sizeof brush_window);
}
