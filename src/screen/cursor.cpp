#include "screen/cursor.h"

#include <algorithm>
#include <array>

#include "records/settings.h"
#include "screen/frame_buffer.h"
#include "screen/overlays.h"
#include "screen/primitives.h"

int16_t cursor_x, cursor_y;
uint8_t cursor_style;
int16_t marker_x0, marker_y0, marker_x1, marker_y1;

namespace {

// One save area for whichever mark is up: pen cursor (5), confirm cursor (27) or
// frame markers (16). Only one kind is ever on the screen at a time.
uint8_t cursor_under[27];

using Offset = MarkPoint;

// The five-pixel shape; its first three pixels are the three-pixel shape.
constexpr Offset pen_shape[5] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 2}};

// With its anchor on the screen, a pen-shape pixel lies a fixed step from the
// anchor's offset in the linear addressing (past column 639 into the next row,
// past row 399 into the hidden tail, all inside the page), so the cursor that
// is drawn and taken off at every pen report finds its pixels by one offset.
constexpr std::array<uint32_t, 5> pen_steps = [] {
    std::array<uint32_t, 5> steps{};
    for (size_t i = 0; i < steps.size(); ++i)
        steps[i] = uint32_t(pen_shape[i].dy * screen_w + pen_shape[i].dx);
    return steps;
}();

bool on_screen(int16_t x, int16_t y) {
    return uint16_t(x) < uint16_t(screen_w) && uint16_t(y) < uint16_t(screen_h);
}

// The confirm cursor in the order its pixels are saved and put back.
constexpr Offset confirm_shape[27] = {
    {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, // top edge
    {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}, {7, 4}, // bottom edge
    {0, 1}, {0, 2}, {0, 3},                                 // left box
    {4, 1}, {4, 2}, {4, 3},                                 // shared wall
    {8, 1}, {8, 2}, {8, 3},                                 // right box
    {2, 2}, {6, 1}, {7, 2}, {6, 3},                         // dot and wedge
};

// Drawn in this order; the read order does not matter, only the sum.
constexpr Offset check_shape[8] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {3, 0}};

// Black over light, white over dark; a mean of exactly 128 counts as light.
uint8_t contrast_level(const uint8_t* levels, int16_t count) {
    int16_t sum = 0;
    for (int16_t i = 0; i < count; ++i) sum = int16_t(sum + levels[i]);
    return sum / count >= 128 ? 0 : 255;
}

// visit(i, offset) for each of a shape's first count pixels anchored at (x, y).
template <class Visit>
[[gnu::always_inline]] inline void for_shape_pixels(const Offset* shape, int16_t count, int16_t x,
                                                    int16_t y, Visit visit) {
    if (shape == pen_shape && on_screen(x, y)) {
        const uint32_t at = pixel_offset(x, y);
#pragma GCC unroll 5
        for (int16_t i = 0; i < count; ++i) visit(i, size_t(at + pen_steps[i]));
        return;
    }
    for (int16_t i = 0; i < count; ++i)
        visit(i, size_t(pixel_offset(int16_t(x + shape[i].dx), int16_t(y + shape[i].dy))));
}

// Inline wherever it is used, so that the pen cursor's fixed count and shape
// make its few pixels straight-line code.
[[gnu::always_inline]] inline void put_back(const Offset* shape, int16_t count, int16_t x,
                                            int16_t y) {
    const AccessPage page = access_page();
    for_shape_pixels(shape, count, x, y,
                     [page](int16_t i, size_t at) { page.put_pixel(at, cursor_under[i]); });
    marks_put_back();
}

// Every mark pixel is kept in the overlay record too, before it is drawn.
void save_pixel(uint8_t index, int16_t x, int16_t y) {
    cursor_under[index] = get_pixel(x, y);
    save_under_mark(index, x, y, cursor_under[index]);
}

// A cursor's pixels are all saved before any is drawn, so they go into the
// overlay record together. Inline as put_back is.
[[gnu::always_inline]] inline void save_under(const Offset* shape, int16_t count, int16_t x,
                                              int16_t y) {
    const AccessPage page = access_page();
    for_shape_pixels(shape, count, x, y,
                     [page](int16_t i, size_t at) { cursor_under[i] = page.get_pixel(at); });
    save_under_mark_shape(uint8_t(count), x, y, shape, cursor_under);
}

// A corner mark's three pixels are coloured by their own mean.
void corner_mark(const int16_t* xs, const int16_t* ys, int16_t slot) {
    for (int16_t i = slot; i < slot + 3; ++i) save_pixel(uint8_t(i), xs[i], ys[i]);
    uint8_t level = contrast_level(cursor_under + slot, 3);
    // The two pixels along one edge go as a line, the third alone; the bottom-left
    // mark saves its single pixel first.
    int16_t a = slot, b = int16_t(slot + 1), c = int16_t(slot + 2);
    if (slot == 3) {
        a = 4;
        b = 5;
        c = 3;
    }
    draw_line(xs[a], ys[a], xs[b], ys[b], level);
    put_pixel(xs[c], ys[c], level);
}

// A mid-side mark inverts its own pixel to black or white.
void side_mark(const int16_t* xs, const int16_t* ys, int16_t slot) {
    save_pixel(uint8_t(slot), xs[slot], ys[slot]);
    put_pixel(xs[slot], ys[slot], cursor_under[slot] >= 128 ? 0 : 255);
}

// The 16 marker pixels in the order they are saved.
void marker_pixels(int16_t (&xs)[16], int16_t (&ys)[16]) {
    int16_t x0 = marker_x0, y0 = marker_y0, x1 = marker_x1, y1 = marker_y1;
    int16_t mx = int16_t((x0 + x1) / 2), my = int16_t((y0 + y1) / 2);
    const int16_t px[16] = {
        int16_t(x0 + 1), x0, x0, x0, x0, int16_t(x0 + 1), int16_t(x1 - 1), x1, x1, x1, x1,
        int16_t(x1 - 1), mx, mx, x0, x1};
    const int16_t py[16] = {y0,
                            y0,
                            int16_t(y0 + 1),
                            int16_t(y1 - 1),
                            y1,
                            y1,
                            y1,
                            y1,
                            int16_t(y1 - 1),
                            int16_t(y0 + 1),
                            y0,
                            y0,
                            y0,
                            y1,
                            my,
                            my};
    for (int16_t i = 0; i < 16; ++i) {
        xs[i] = px[i];
        ys[i] = py[i];
    }
}

} // namespace

// Only the anchor is held inside the canvas; the shape may reach two pixels past
// its right and bottom edges (on the full canvas into the next row or the hidden
// tail, which the hide puts back just the same).
void show_cursor(int16_t x, int16_t y) {
    if (settings.cursor_drawn >= 1) hide_cursor();
    const int16_t ax = std::clamp(x, settings.canvas_x0, settings.canvas_x1);
    const int16_t ay = std::clamp(y, settings.canvas_y0, settings.canvas_y1);
    cursor_x = ax;
    cursor_y = ay;
    if (cursor_style == cursor_painting) {
        save_under(pen_shape, 3, ax, ay);
        uint8_t c = contrast_level(cursor_under, 3);
        const AccessPage page = access_page();
        for_shape_pixels(pen_shape, 3, ax, ay,
                         [page, c](int16_t, size_t at) { page.put_pixel(at, c); });
        settings.cursor_drawn = 1;
        return;
    }
    save_under(pen_shape, 5, cursor_x, cursor_y);
    uint8_t c = contrast_level(cursor_under, 5);
    draw_frame(cursor_x, cursor_y, int16_t(cursor_x + 1), int16_t(cursor_y + 1), c, -1);
    put_pixel(int16_t(cursor_x + 2), int16_t(cursor_y + 2), c);
    settings.cursor_drawn = 2;
}

void hide_cursor() {
    if (settings.cursor_drawn == 0) return;
    put_back(pen_shape, settings.cursor_drawn == 2 ? 5 : 3, cursor_x, cursor_y);
    settings.cursor_drawn = 0;
}

// Centred on the pen and kept wholly inside the canvas.
void show_confirm_cursor(int16_t x, int16_t y) {
    if (settings.cursor_drawn >= 1) hide_confirm_cursor();
    int16_t ax = int16_t(x - 4), ay = int16_t(y - 2);
    clamp_to_canvas(ax, ay, 8, 4);
    cursor_x = ax;
    cursor_y = ay;
    save_under(confirm_shape, 27, ax, ay);
    uint8_t c = contrast_level(cursor_under, 27);
    draw_line(int16_t(ax + 1), ay, int16_t(ax + 7), ay, c);
    draw_line(int16_t(ax + 1), int16_t(ay + 4), int16_t(ax + 7), int16_t(ay + 4), c);
    for (int16_t col = 0; col <= 8; col = int16_t(col + 4))
        draw_line(int16_t(ax + col), int16_t(ay + 1), int16_t(ax + col), int16_t(ay + 3), c);
    for (int16_t i = 23; i < 27; ++i)
        put_pixel(int16_t(ax + confirm_shape[i].dx), int16_t(ay + confirm_shape[i].dy), c);
    settings.cursor_drawn = 1;
}

void hide_confirm_cursor() {
    if (settings.cursor_drawn == 0) return;
    put_back(confirm_shape, 27, cursor_x, cursor_y);
    settings.cursor_drawn = 0;
}

// Each corner is saved and drawn before the next is looked at.
void show_frame_markers(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    marker_x0 = x0;
    marker_y0 = y0;
    marker_x1 = x1;
    marker_y1 = y1;
    int16_t xs[16], ys[16];
    marker_pixels(xs, ys);
    for (int16_t slot = 0; slot < 12; slot = int16_t(slot + 3)) corner_mark(xs, ys, slot);
    for (int16_t slot = 12; slot < 16; ++slot) side_mark(xs, ys, slot);
}

void hide_frame_markers() {
    int16_t xs[16], ys[16];
    marker_pixels(xs, ys);
    for (int16_t i = 0; i < 16; ++i) put_pixel(xs[i], ys[i], cursor_under[i]);
    marks_put_back();
}

void draw_hourglass(int16_t x, int16_t y) {
    auto line = [x, y](int dx0, int dy0, int dx1, int dy1, uint8_t level) {
        draw_line(int16_t(x + dx0), int16_t(y + dy0), int16_t(x + dx1), int16_t(y + dy1), level);
    };
    line(0, 0, 5, 0, 255);
    line(0, 7, 5, 7, 255);
    line(0, 1, 5, 6, 255);
    line(0, 6, 5, 1, 255);
    line(1, 1, 4, 1, 0);
    line(2, 2, 3, 2, 99);
    line(2, 5, 3, 5, 0);
    line(1, 6, 4, 6, 99);
}

// Black only over a mean above 128, so an even mid-gray gets a white mark.
void draw_check_mark(int16_t x, int16_t y) {
    int16_t sum = 0;
    for (const Offset& o : check_shape)
        sum = int16_t(sum + get_pixel(int16_t(x + o.dx), int16_t(y + o.dy)));
    uint8_t level = sum / 8 > 128 ? 0 : 255;
    for (const Offset& o : check_shape) put_pixel(int16_t(x + o.dx), int16_t(y + o.dy), level);
}

void reset_cursors() {
    cursor_x = cursor_y = 0;
    cursor_style = cursor_style_none;
    marker_x0 = marker_y0 = marker_x1 = marker_y1 = 0;
    for (uint8_t& level : cursor_under) level = 0;
    settings.cursor_drawn = 0;
}
