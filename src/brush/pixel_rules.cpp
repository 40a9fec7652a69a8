#include "brush/pixel_rules.h"

#include "app/settings.h"
#include "brush/dither.h"
#include "brush/picture_read.h"
#include "brush/random15.h"
#include "brush/tip_shape.h"
#include "brush/tools.h"
#include "screen/frame_buffer.h"

namespace {

int32_t limit_amount(int32_t a) {
    return a < -full_amount ? -full_amount : a > full_amount ? full_amount : a;
}

bool inside_canvas(int16_t x, int16_t y) {
    return x >= settings.canvas_x0 && x <= settings.canvas_x1 && y >= settings.canvas_y0 &&
           y <= settings.canvas_y1;
}

// Page 1 as a stencil: darkening passes where it is dark, lightening where it
// is light.
int32_t through_spare_page(int16_t x, int16_t y, int32_t a) {
    if (settings.source_mode == 0) return a;
    int32_t p = read_spare_pixel(x, y);
    if (a < 0) return (a * (255 - p)) / 255;
    if (a > 0) return (a * p) / 255;
    return a;
}

void paint_rule(int16_t x, int16_t y, uint8_t& cell, int32_t a) {
    a = through_spare_page(x, y, a);
    if (a < 0) {
        uint8_t target = uint8_t(255 + a);
        if (cell > target) {
            cell = target;
            put_pixel(x, y, target);
        }
    } else if (a > 0) {
        uint8_t target = uint8_t(a);
        if (cell < target) {
            cell = target;
            put_pixel(x, y, target);
        }
    }
}

// The base is the level the pixel had when it entered the window, so
// overlapping stamps of one pass never shift a pixel further than the
// strongest of them.
void relative_rule(int16_t x, int16_t y, uint8_t cell, int32_t a) {
    int32_t next = int32_t(cell) + through_spare_page(x, y, a);
    if (a < 0) {
        if (next < 0) next = 0;
        if (get_pixel(x, y) > next) put_pixel(x, y, uint8_t(next));
    } else if (a > 0) {
        if (next > 255) next = 255;
        if (get_pixel(x, y) < next) put_pixel(x, y, uint8_t(next));
    }
}

bool dither_passes(int16_t x, int16_t y, int32_t a) {
    int8_t pattern = settings.pattern;
    if (pattern == 0) return a > 40;
    if (pattern == 1) return (int32_t(random15()) * 241) / 32768 <= a;
    return dither_matrix[(y % 4) * 4 + (x % 4)] < a;
}

uint8_t fill_level() {
    if (settings.pen_level == -1) return settings.pen_tone == -1 ? 255 : 0;
    return uint8_t(settings.pen_level & 0xFF);
}

void fill_rule(int16_t x, int16_t y, uint8_t& cell, int32_t a) {
    uint8_t old = cell;
    if (a < 0) a = -a;
    if (settings.pattern >= 0) {
        if (!dither_passes(x, y, a)) return;
        cell = fill_level();
    }
    if (settings.source_mode != 0) cell = read_spare_pixel(x, y);
    if (cell != old) put_pixel(x, y, cell);
}

// The neighbours come from the screen, so pixels this stamp already changed
// count with their new levels; the pixel's own level comes from the window.
void blur_rule(int16_t x, int16_t y, uint8_t cell, int32_t a) {
    if (a < 0) a = -a;
    int32_t cur = cell;
    int32_t mean = (int32_t(picture_level(x, int16_t(y - 1))) + picture_level(int16_t(x - 1), y) +
                    picture_level(int16_t(x + 1), y) + picture_level(x, int16_t(y + 1))) /
                   4;
    int32_t next = (mean * a + cur * (319 - a)) / 319;
    if (next != cur) put_pixel(x, y, uint8_t(next));
}

int16_t relief_at(int16_t col, int16_t row) {
    return tip_height[row * 9 + col];
}

int16_t coverage(int16_t depth, int16_t height) {
    int16_t c = int16_t(depth - height);
    return c < 0 ? int16_t(0) : c > 15 ? int16_t(15) : c;
}

// A pen right of the pixel centre samples toward the relief cell on the left.
int16_t neighbour_step(int16_t f) {
    return f < 2 ? int16_t(1) : f == 2 ? int16_t(0) : int16_t(-1);
}

} // namespace

uint8_t read_spare_pixel(int16_t x, int16_t y) {
    select_access_page(1);
    uint8_t level = get_pixel(x, y);
    select_access_page(0);
    return level;
}

void paint_pixel(int16_t x, int16_t y, uint8_t& cell, int16_t amount) {
    int32_t a = (int32_t(amount) * settings.strength) / 255;
    if (!inside_canvas(x, y) || !on_screen(x, y)) return;
    if (a == 0) return;
    a = limit_amount(a);
    const uint8_t tool = settings.tool;
    if (is_paint_tool(tool))
        paint_rule(x, y, cell, a);
    else if (is_relative_tool(tool))
        relative_rule(x, y, cell, a);
    else if (is_fill_tool(tool))
        fill_rule(x, y, cell, a);
    else if (tool == tool_blur)
        blur_rule(x, y, cell, a);
}

void shape_pixel(int16_t x, int16_t y, int16_t fx, int16_t fy, int16_t dx, int16_t dy,
                 uint8_t& cell, int16_t depth) {
    if (dx < -3 || dx > 3 || dy < -3 || dy > 3) return;
    if (fx < 0 || fx > 4 || fy < 0 || fy > 4) return;
    int16_t jx = int16_t(fx < 2 ? 2 - fx : fx - 2), jy = int16_t(fy < 2 ? 2 - fy : fy - 2);
    int16_t nx = neighbour_step(fx), ny = neighbour_step(fy);
    int16_t col = int16_t(4 + dx), row = int16_t(4 + dy);
    int16_t h00 = relief_at(col, row), h10 = relief_at(int16_t(col + nx), row);
    int16_t h01 = relief_at(col, int16_t(row + ny)),
            h11 = relief_at(int16_t(col + nx), int16_t(row + ny));

    int32_t v = int32_t(5 - jy) * ((5 - jx) * coverage(depth, h00) + jx * coverage(depth, h10)) +
                int32_t(jy) * ((5 - jx) * coverage(depth, h01) + jx * coverage(depth, h11));
    if (settings.soft_edge != 0) {
        // The fall-off follows the size's own depth, not how hard the pen presses.
        int32_t u = brush_depth(settings.brush_size);
        int32_t hbar = (int32_t(5 - jy) * ((5 - jx) * h00 + jx * h10) +
                        int32_t(jy) * ((5 - jx) * h01 + jx * h11)) /
                       25;
        int32_t f = u - hbar;
        v = f <= 0 ? 0 : (v * f) / u;
    }
    int32_t amount = -((v * 16) / 25) * settings.pen_tone;
    paint_pixel(x, y, cell, int16_t(amount));
}
