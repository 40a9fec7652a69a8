/*
 * Holds the square of picture levels around the brush and moves it with the stroke. A rebuild
 * reads every cell within the radius; a shift keeps the cells still covered and reads just the
 * line that enters. Both take the radius from the current brush size.
 */
#include "brush/window.h"

#include <cstring>

#include "brush/picture_read.h"
#include "brush/tip_shape.h"
#include "brush/window_shifts.h"
#include "records/settings.h"
#include "screen/frame_buffer.h"

int16_t window_x, window_y;
uint8_t brush_window[window_side * window_side];

namespace {

// Sizes outside 1..7 also get a radius of 1 or 3, so the shifts below always have a matching
// template.
int16_t current_radius() {
    return brush_radius(settings.brush_size);
}

} // namespace

using namespace window_shifts;

void rebuild_window(int16_t x, int16_t y) {
    // The centre moves first because read_at adds its offsets to it.
    window_x = x;
    window_y = y;
    if (settings.brush_size < 1 || settings.brush_size > 7) return;
    int16_t r = current_radius();
    for (int16_t dy = int16_t(-r); dy <= r; ++dy)
        for (int16_t dx = int16_t(-r); dx <= r; ++dx) window_cell(dx, dy) = read_at(dx, dy);
}

void shift_window_by(int32_t kx, int32_t ky) {
    int16_t r = current_radius();
    // With radius 3, a move of (1, 1) reads a column and a row, 14 pixels, where a rebuild reads
    // 49.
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
