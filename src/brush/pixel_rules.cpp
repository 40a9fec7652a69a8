#include "brush/pixel_rules.h"

#include "app/settings.h"
#include "brush/dither.h"
#include "brush/picture_read.h"
#include "brush/random15.h"
#include "brush/tip_shape.h"
#include "brush/tools.h"
#include "brush/window.h"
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
// A rule is made twice, with and without the stencil, so that a stamp on no
// stencil runs a walk with no call in it.
template <bool stencil> int32_t through_spare_page(int16_t x, int16_t y, int32_t a) {
    if (!stencil) return a;
    int32_t p = read_spare_pixel(x, y);
    if (a < 0) return (a * (255 - p)) / 255;
    if (a > 0) return (a * p) / 255;
    return a;
}

// A pixel whose level does not move is written back as it is, and the choice
// is made with a mask rather than a branch: a stamp's walk then has no branch
// that the picture decides.
inline void move_pixel_if(bool moves, int16_t x, int16_t y, uint8_t level) {
    uint8_t shown = get_pixel(x, y);
    uint8_t keep = uint8_t(int(moves) - 1);
    put_pixel(x, y, uint8_t((level & ~keep) | (shown & keep)));
}

// Toward the target, never past it. An amount of 0 is a lowering toward 255,
// which moves nothing.
template <bool stencil> inline void paint_rule(int16_t x, int16_t y, uint8_t& cell, int32_t a) {
    a = through_spare_page<stencil>(x, y, a);
    uint8_t before = cell;
    bool lowering = a <= 0;
    uint8_t target = uint8_t(lowering ? 255 + a : a);
    bool moves = lowering ? before > target : before < target;
    move_pixel_if(moves, x, y, target);
    cell = moves ? target : before;
}

// The base is the level the pixel had when it entered the window, so
// overlapping stamps of one pass never shift a pixel further than the
// strongest of them.
template <bool stencil> inline void relative_rule(int16_t x, int16_t y, uint8_t& cell, int32_t a) {
    int32_t next = int32_t(cell) + through_spare_page<stencil>(x, y, a);
    if (a == 0) return;
    // The stencil never turns the amount around, so only one end can be passed.
    next = next < 0 ? 0 : next > 255 ? 255 : next;
    uint8_t shown = get_pixel(x, y);
    bool moves = a < 0 ? shown > next : shown < next;
    move_pixel_if(moves, x, y, uint8_t(next));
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

// An amount of 0 fills nothing (and draws no random threshold).
template <bool stencil> inline void fill_rule(int16_t x, int16_t y, uint8_t& cell, int32_t a) {
    if (a == 0) return;
    uint8_t old = cell;
    if (a < 0) a = -a;
    if (settings.pattern >= 0) {
        if (!dither_passes(x, y, a)) return;
        cell = fill_level();
    }
    if (stencil) cell = read_spare_pixel(x, y);
    if (cell != old) put_pixel(x, y, cell);
}

// The neighbours come from the screen, so pixels this stamp already changed
// count with their new levels; the pixel's own level comes from the window.
template <bool stencil> inline void blur_rule(int16_t x, int16_t y, uint8_t& cell, int32_t a) {
    if (a == 0) return;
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

using Rule = void (*)(int16_t x, int16_t y, uint8_t& cell, int32_t a);

// Calls use.template operator()<rule>() with the current tool's rule, made for
// the current stencil.
template <class Use> void with_tool_rule(Use&& use) {
    const uint8_t tool = settings.tool;
    const bool stencil = settings.source_mode != 0;
    if (is_paint_tool(tool))
        stencil ? use.template operator()<paint_rule<true>>()
                : use.template operator()<paint_rule<false>>();
    else if (is_relative_tool(tool))
        stencil ? use.template operator()<relative_rule<true>>()
                : use.template operator()<relative_rule<false>>();
    else if (is_fill_tool(tool))
        stencil ? use.template operator()<fill_rule<true>>()
                : use.template operator()<fill_rule<false>>();
    else if (tool == tool_blur)
        use.template operator()<blur_rule<false>>();
}

// The cells of a stamp at (x, y) whose pixels lie on the canvas and the screen.
struct CellBounds {
    int16_t dx0, dx1, dy0, dy1;
};

int16_t larger(int16_t a, int16_t b) {
    return a > b ? a : b;
}
int16_t smaller(int16_t a, int16_t b) {
    return a < b ? a : b;
}

CellBounds cell_bounds(int16_t x, int16_t y, int16_t r) {
    const Settings& s = settings;
    int16_t x0 = larger(s.canvas_x0, 0), x1 = smaller(s.canvas_x1, int16_t(screen_w - 1));
    int16_t y0 = larger(s.canvas_y0, 0), y1 = smaller(s.canvas_y1, int16_t(screen_h - 1));
    return {larger(int16_t(-r), int16_t(x0 - x)), smaller(r, int16_t(x1 - x)),
            larger(int16_t(-r), int16_t(y0 - y)), smaller(r, int16_t(y1 - y))};
}

// Every rule leaves a pixel alone for an amount of 0, so the walks hand each
// cell over without looking at it.

// Row by row, left to right: blur reads neighbours that earlier pixels of the
// same stamp may already have changed.
template <Rule rule>
void walk_rows(int16_t x, int16_t y, int16_t r, const uint8_t* plane, const int16_t* amounts,
               CellBounds c) {
    int n = 2 * r + 1;
    for (int dy = c.dy0; dy <= c.dy1; ++dy) {
        const uint8_t* coverage_row = plane + (dy + r) * n + r;
        uint8_t* cells = &window_cell(0, int16_t(dy));
        int16_t py = int16_t(y + dy);
        for (int dx = c.dx0; dx <= c.dx1; ++dx)
            rule(int16_t(x + dx), py, cells[dx], amounts[coverage_row[dx]]);
    }
}

// The cells in the order the relief is pressed: outer ring first, the top and
// bottom rows in step, then the two sides, the centre last. A smaller radius
// walks the tail of the same order.
struct CellOffset {
    int8_t dx, dy;
};
struct RingOrder {
    CellOffset cells[49];
};

constexpr RingOrder make_ring_order() {
    RingOrder o{};
    int16_t i = 0;
    for (int16_t k = 3; k > 0; --k) {
        for (int16_t d = int16_t(-k); d <= k; ++d) {
            o.cells[i++] = {int8_t(d), int8_t(-k)};
            o.cells[i++] = {int8_t(d), int8_t(k)};
        }
        for (int16_t d = int16_t(1 - k); d < k; ++d) {
            o.cells[i++] = {int8_t(-k), int8_t(d)};
            o.cells[i++] = {int8_t(k), int8_t(d)};
        }
    }
    o.cells[i] = {0, 0};
    return o;
}
constexpr RingOrder ring_order = make_ring_order();

template <Rule rule>
void walk_rings(int16_t x, int16_t y, int16_t r, const int16_t* amounts, CellBounds c) {
    int16_t count = int16_t((2 * r + 1) * (2 * r + 1));
    for (const CellOffset* o = ring_order.cells + 49 - count; o != ring_order.cells + 49; ++o) {
        int16_t dx = o->dx, dy = o->dy;
        if (dx < c.dx0 || dx > c.dx1 || dy < c.dy0 || dy > c.dy1) continue;
        rule(int16_t(x + dx), int16_t(y + dy), window_cell(dx, dy),
             amounts[(dy + 3) * 7 + (dx + 3)]);
    }
}

} // namespace

uint8_t read_spare_pixel(int16_t x, int16_t y) {
    select_access_page(1);
    uint8_t level = get_pixel(x, y);
    select_access_page(0);
    return level;
}

int16_t weighted_amount(int16_t amount) {
    return int16_t(limit_amount((int32_t(amount) * settings.strength) / 255));
}

void paint_pixel(int16_t x, int16_t y, uint8_t& cell, int16_t amount) {
    int32_t a = weighted_amount(amount);
    if (!inside_canvas(x, y) || !on_screen(x, y)) return;
    if (a == 0) return;
    with_tool_rule([&]<Rule rule>() { rule(x, y, cell, a); });
}

int16_t shape_amount(int16_t fx, int16_t fy, int16_t dx, int16_t dy, int16_t depth) {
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
    return int16_t(-((v * 16) / 25) * settings.pen_tone);
}

void shape_pixel(int16_t x, int16_t y, int16_t fx, int16_t fy, int16_t dx, int16_t dy,
                 uint8_t& cell, int16_t depth) {
    if (dx < -3 || dx > 3 || dy < -3 || dy > 3) return;
    if (fx < 0 || fx > 4 || fy < 0 || fy > 4) return;
    paint_pixel(x, y, cell, shape_amount(fx, fy, dx, dy, depth));
}

void paint_mask_stamp(int16_t x, int16_t y, int16_t r, const uint8_t* plane,
                      const int16_t* amounts) {
    CellBounds c = cell_bounds(x, y, r);
    with_tool_rule([&]<Rule rule>() { walk_rows<rule>(x, y, r, plane, amounts, c); });
}

void paint_shape_stamp(int16_t x, int16_t y, int16_t r, const int16_t* amounts) {
    CellBounds c = cell_bounds(x, y, r);
    with_tool_rule([&]<Rule rule>() { walk_rings<rule>(x, y, r, amounts, c); });
}
