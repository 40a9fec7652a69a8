#include "brush/window.h"

#include <cstring>

#include "app/settings.h"
#include "brush/picture_read.h"
#include "brush/tip_shape.h"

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
void shift_window_right() {
    int16_t r = current_radius();
    ++window_x;
    for (int16_t dy = int16_t(-r); dy <= r; ++dy) {
        std::memmove(&window_cell(int16_t(-r), dy), &window_cell(int16_t(1 - r), dy),
                     size_t(2 * r));
        window_cell(r, dy) = read_at(r, dy);
    }
}

void shift_window_left() {
    int16_t r = current_radius();
    --window_x;
    for (int16_t dy = int16_t(-r); dy <= r; ++dy) {
        std::memmove(&window_cell(int16_t(1 - r), dy), &window_cell(int16_t(-r), dy),
                     size_t(2 * r));
        window_cell(int16_t(-r), dy) = read_at(int16_t(-r), dy);
    }
}

void shift_window_down() {
    int16_t r = current_radius();
    size_t n = size_t(2 * r + 1);
    ++window_y;
    for (int16_t dy = int16_t(-r); dy < r; ++dy)
        std::memcpy(&window_cell(int16_t(-r), dy), &window_cell(int16_t(-r), int16_t(dy + 1)), n);
    for (int16_t dx = int16_t(-r); dx <= r; ++dx) window_cell(dx, r) = read_at(dx, r);
}

void shift_window_up() {
    int16_t r = current_radius();
    size_t n = size_t(2 * r + 1);
    --window_y;
    for (int16_t dy = r; dy > -r; --dy)
        std::memcpy(&window_cell(int16_t(-r), dy), &window_cell(int16_t(-r), int16_t(dy - 1)), n);
    for (int16_t dx = int16_t(-r); dx <= r; ++dx)
        window_cell(dx, int16_t(-r)) = read_at(dx, int16_t(-r));
}

void reset_window() {
    window_x = window_y = 0;
    std::memset(brush_window, 0, sizeof brush_window);
}
