#include "screen/primitives.h"

#include "records/settings.h"
#include "screen/frame_buffer.h"

namespace {
int16_t magnitude(int16_t v) {
    return v < 0 ? int16_t(-v) : v;
}
} // namespace

// Each point is a weighted mean of the two ends. With n one more than the longer
// extent the step falls a little short of a pixel, so one pixel along the way is
// written twice and the ends land exactly.
void draw_line(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t level) {
    int16_t nx = int16_t(magnitude(int16_t(x1 - x0)) + 1);
    int16_t ny = int16_t(magnitude(int16_t(y1 - y0)) + 1);
    int32_t n = nx > ny ? nx : ny;
    for (int32_t i = 0; i <= n; ++i) {
        int32_t x = ((n - i) * int32_t(x0) + i * int32_t(x1)) / n;
        int32_t y = ((n - i) * int32_t(y0) + i * int32_t(y1)) / n;
        put_pixel(int16_t(x), int16_t(y), level);
    }
}

void fill_box(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t level) {
    for (int16_t y = y0; y <= y1; ++y)
        for (int16_t x = x0; x <= x1; ++x) put_pixel(x, y, level);
}

// The fill goes down first so the outline always shows on top of it.
void draw_frame(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t edge, int16_t fill) {
    if (fill >= 0) fill_box(x0, y0, x1, y1, uint8_t(fill));
    draw_line(x0, y0, x1, y0, edge);
    draw_line(x0, y1, x1, y1, edge);
    draw_line(x0, y0, x0, y1, edge);
    draw_line(x1, y0, x1, y1, edge);
}

void fill_disc(int16_t cx, int16_t cy, int16_t r, uint8_t level) {
    if (r < 1) return;
    int16_t limit = int16_t(r * r);
    for (int16_t dy = int16_t(-r); dy <= r; ++dy)
        for (int16_t dx = int16_t(-r); dx <= r; ++dx)
            if (int16_t(dx * dx + dy * dy) <= limit)
                put_pixel(int16_t(cx + dx), int16_t(cy + dy), level);
}

// Right and bottom first: a box larger than the canvas sits flush with the right or
// bottom edge and sticks out on the left or top.
void clamp_to_canvas(int16_t& x, int16_t& y, int16_t w, int16_t h) {
    int16_t right = int16_t(settings.canvas_x1 - w);
    int16_t bottom = int16_t(settings.canvas_y1 - h);
    if (x > right)
        x = right;
    else if (x < settings.canvas_x0)
        x = settings.canvas_x0;
    if (y > bottom)
        y = bottom;
    else if (y < settings.canvas_y0)
        y = settings.canvas_y0;
}

// The block index runs in 16 bits, as the buffers it fills are at most 64 KB.
void save_block(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t* buffer) {
    uint16_t index = 0;
    for (int16_t y = y0; y <= y1; ++y)
        for (int16_t x = x0; x <= x1; ++x) buffer[index++] = get_pixel(x, y);
}

void restore_block(int16_t x0, int16_t y0, int16_t x1, int16_t y1, const uint8_t* buffer) {
    uint16_t index = 0;
    for (int16_t y = y0; y <= y1; ++y)
        for (int16_t x = x0; x <= x1; ++x) put_pixel(x, y, buffer[index++]);
}
