/*
 * Works out a brush stamp pixel by pixel and draws it on the page. stamp() settles the amount and
 * the scattered centre, brings the working window over that centre, and walks the pixels; mask
 * tools go straight to paint_pixel(), relief tools pass through shape_pixel() first. paint_pixel()
 * applies strength and clipping, then picks a rule by tool. Paint and fill write their result back
 * into the window cell, while relative and blur leave it, so window position and cells must agree
 * before a pixel is drawn.
 */
#include "reference_stamp.h"

#include "brush/dither.h"
#include "brush/masks.h"
#include "brush/random15.h"
#include "brush/stamp.h"
#include "brush/tip_shape.h"
#include "brush/window.h"
#include "records/settings.h"
#include "screen/frame_buffer.h"

namespace reference {

namespace {

int32_t magnitude(int32_t v) {
    return v < 0 ? -v : v;
}
int8_t sign(int32_t v) {
    return int8_t((v > 0) - (v < 0));
}
bool on_screen(int32_t x, int32_t y) {
    return x >= 0 && x < 640 && y >= 0 && y < 400;
}
// Off the screen the brush sees black.
uint8_t level_at(int32_t x, int32_t y) {
    return on_screen(x, y) ? get_pixel(int16_t(x), int16_t(y)) : uint8_t(0);
}
// Leaves page 0 selected, whatever was selected before, so the reads and writes that follow go to
// the picture.
uint8_t spare_level(int16_t x, int16_t y) {
    select_access_page(1);
    uint8_t level = get_pixel(x, y);
    select_access_page(0);
    return level;
}
// Division cuts toward zero: a = -100 over a stencil level of 155 gives -10000 / 255 = -39.
int32_t through_stencil(int16_t x, int16_t y, int32_t a) {
    if (settings.source_mode == 0) return a;
    int32_t p = spare_level(x, y);
    if (a < 0) return (a * (255 - p)) / 255;
    if (a > 0) return (a * p) / 255;
    return a;
}

// The amount names a target, not a step, so repeating it changes nothing: a = -55 takes a cell of
// 230 to 200 and leaves one of 180.
void paint(int16_t x, int16_t y, uint8_t& cell, int32_t a) {
    a = through_stencil(x, y, a);
    if (a < 0 && cell > 255 + a) {
        cell = uint8_t(255 + a);
        put_pixel(x, y, cell);
    } else if (a > 0 && cell < a) {
        cell = uint8_t(a);
        put_pixel(x, y, cell);
    }
}

// Adding to the unchanged cell keeps overlapping stamps from piling up: cell 100 with a = -30
// gives 70 each time. The comparison with the page keeps a weaker stamp from undoing a stronger
// one.
void relative(int16_t x, int16_t y, uint8_t cell, int32_t a) {
    int32_t next = cell + through_stencil(x, y, a);
    if (a < 0) {
        if (next < 0) next = 0;
        if (get_pixel(x, y) > next) put_pixel(x, y, uint8_t(next));
    } else {
        if (next > 255) next = 255;
        if (get_pixel(x, y) < next) put_pixel(x, y, uint8_t(next));
    }
}

void fill(int16_t x, int16_t y, uint8_t& cell, int32_t a) {
    const Settings& s = settings;
    uint8_t old = cell;
    a = magnitude(a);
    // Pattern 1 takes a draw for each pixel that gets here, so clipping and walk order decide
    // which pixel receives which random number.
    if (s.pattern >= 0) {
        bool passes;
        if (s.pattern == 0)
            passes = a > 40;
        else if (s.pattern == 1)
            passes = (int32_t(random15()) * 241) / 32768 <= a;
        else
            passes = dither_matrix[(y % 4) * 4 + (x % 4)] < a;
        if (!passes) return;
        if (s.pen_level == -1)
            cell = s.pen_tone == -1 ? 255 : 0;
        else
            cell = uint8_t(s.pen_level & 0xFF);
    }
    if (s.source_mode != 0) cell = spare_level(x, y);
    if (cell != old) put_pixel(x, y, cell);
}

// The centre comes from the window but the neighbours from the page, where this stamp may already
// have changed them. Even a full 255 keeps 64/319 of the cell: mean 200 over cell 100 gives 179.
void blur(int16_t x, int16_t y, uint8_t cell, int32_t a) {
    a = magnitude(a);
    int32_t mean =
        (level_at(x, y - 1) + level_at(x - 1, y) + level_at(x + 1, y) + level_at(x, y + 1)) / 4;
    int32_t next = (mean * a + cell * (319 - a)) / 319;
    if (next != cell) put_pixel(x, y, uint8_t(next));
}

int16_t radius() {
    return brush_radius(settings.brush_size);
}

// The position is set before the size check, so a size outside 1..7 moves the window without
// filling cells.
void rebuild(int16_t x, int16_t y) {
    window_x = x;
    window_y = y;
    if (settings.brush_size < 1 || settings.brush_size > 7) return;
    for (int16_t dy = int16_t(-radius()); dy <= radius(); ++dy)
        for (int16_t dx = int16_t(-radius()); dx <= radius(); ++dx)
            window_cell(dx, dy) = level_at(window_x + dx, window_y + dy);
}

// Takes one step along one axis. With r = 2 and sx = 1, columns -2..1 are filled in that order
// from -1..2, so each source is read before it is overwritten; a negative step runs the other way.
void shift(int16_t sx, int16_t sy) {
    int16_t r = radius();
    window_x = int16_t(window_x + sx);
    window_y = int16_t(window_y + sy);
    for (int16_t k = 0; k <= 2 * r; ++k) {
        for (int16_t j = 0; j < 2 * r; ++j) {
            // Cells move against the shift; the far line comes in fresh.
            int16_t to = int16_t(sx + sy > 0 ? -r + j : r - j);
            int16_t from = int16_t(sx + sy > 0 ? to + 1 : to - 1);
            int16_t line = int16_t(-r + k);
            if (sx != 0)
                window_cell(to, line) = window_cell(from, line);
            else
                window_cell(line, to) = window_cell(line, from);
        }
        // The window position has already moved, so this reads the line that has just come into
        // reach.
        int16_t edge = int16_t(sx + sy > 0 ? r : -r), line = int16_t(-r + k);
        if (sx != 0)
            window_cell(edge, line) = level_at(window_x + edge, window_y + line);
        else
            window_cell(line, edge) = level_at(window_x + line, window_y + edge);
    }
}

} // namespace

// A weak amount can round to 0 here, and the pixel then takes no random draw either.
void paint_pixel(int16_t x, int16_t y, uint8_t& cell, int16_t amount) {
    const Settings& s = settings;
    int32_t a = (int32_t(amount) * s.strength) / 255;
    if (x < s.canvas_x0 || x > s.canvas_x1 || y < s.canvas_y0 || y > s.canvas_y1) return;
    if (!on_screen(x, y) || a == 0) return;
    switch (s.tool) {
    case 0:
    case 3:
        return paint(x, y, cell, a);
    case 1:
    case 5:
        return relative(x, y, cell, a);
    case 2:
    case 6:
        return fill(x, y, cell, a);
    case 4:
        return blur(x, y, cell, a);
    default:
        return;
    }
}

void shape_pixel(int16_t x, int16_t y, int16_t fx, int16_t fy, int16_t dx, int16_t dy,
                 uint8_t& cell, int16_t depth) {
    // With fx = 4, jx is 2 and nx is -1: the pixel's own relief column weighs 3 fifths and the
    // left one 2.
    int32_t jx = magnitude(fx - 2), jy = magnitude(fy - 2);
    // A pen right of the pixel centre samples toward the relief cell on the left.
    int32_t nx = fx < 2 ? 1 : fx == 2 ? 0 : -1;
    int32_t ny = fy < 2 ? 1 : fy == 2 ? 0 : -1;
    auto height = [](int32_t col, int32_t row) -> int32_t { return tip_height[row * 9 + col]; };
    int32_t h00 = height(4 + dx, 4 + dy), h10 = height(4 + dx + nx, 4 + dy);
    int32_t h01 = height(4 + dx, 4 + dy + ny), h11 = height(4 + dx + nx, 4 + dy + ny);
    auto c = [depth](int32_t h) -> int32_t {
        int32_t v = depth - h;
        return v < 0 ? 0 : v > 15 ? 15 : v;
    };
    // The weights add up to 25, so v runs 0..375; full coverage ends as 375 * 16 / 25 = 240 times
    // the pen tone.
    int32_t v =
        (5 - jy) * ((5 - jx) * c(h00) + jx * c(h10)) + jy * ((5 - jx) * c(h01) + jx * c(h11));
    if (settings.soft_edge != 0) {
        int32_t u = brush_depth(settings.brush_size);
        int32_t hbar =
            ((5 - jy) * ((5 - jx) * h00 + jx * h10) + jy * ((5 - jx) * h01 + jx * h11)) / 25;
        int32_t f = u - hbar;
        v = f <= 0 ? 0 : (v * f) / u;
    }
    paint_pixel(x, y, cell, int16_t(-((v * 16) / 25) * settings.pen_tone));
}

void stamp(int16_t x, int16_t fx, int16_t y, int16_t fy, int16_t amount) {
    if (fx < 0 || fx > 4 || fy < 0 || fy > 4) return;
    const Settings& s = settings;
    bool fills = s.tool == 2 || s.tool == 6;
    int32_t b = amount;
    if (!fills && s.pen_level != -1) b = -int32_t(s.pen_level) * s.pen_tone;
    b = b < -255 ? -255 : b > 255 ? 255 : b;
    int32_t sx = x, sy = y;
    // Flag 0x02 draws the reach from 0..scatter, and flag 0x04 then scales it by the amount's
    // size.
    if (s.scatter != 0) {
        int32_t e = s.scatter;
        if (s.scatter_flags & 0x02) e = (int32_t(random15()) * (s.scatter + 1)) / 32768;
        if (s.scatter_flags & 0x04) e = (e * magnitude(b)) / 255;
        if (e < 0) e = 0;
        int32_t dx, dy;
        // Redraws until the offset falls within the circle. A reach of 0 or 1 accepts only (0, 0),
        // yet still uses draws.
        do {
            dx = ((e + 2) * random15()) / 32768 - e / 2;
            dy = ((e + 2) * random15()) / 32768 - e / 2;
        } while (dx * dx + dy * dy > (e * e) / 4);
        sx += dx;
        sy += dy;
    }
    // Returning here leaves window and last directions alone, though scatter draws are spent.
    if (sx < s.canvas_x0 || sx > s.canvas_x1 || sy < s.canvas_y0 || sy > s.canvas_y1) return;
    x = int16_t(sx);
    y = int16_t(sy);

    shift_dir_x = shift_dir_y = 0;
    int32_t kx = int32_t(x) - window_x, ky = int32_t(y) - window_y;
    // A move of exactly the radius still slides, keeping the overlapping cells; a longer one drops
    // them all and counts as no direction.
    if (magnitude(kx) > radius() || magnitude(ky) > radius()) {
        rebuild(x, y);
    } else {
        for (int32_t k = kx; k < 0; ++k) shift(-1, 0);
        for (int32_t k = kx; k > 0; --k) shift(1, 0);
        for (int32_t k = ky; k < 0; ++k) shift(0, -1);
        for (int32_t k = ky; k > 0; --k) shift(0, 1);
        shift_dir_x = sign(kx);
        shift_dir_y = sign(ky);
    }
    // A relative tool scrubbed back and forth reads the picture afresh when
    // the stroke turns.
    if ((s.tool == 1 || s.tool == 5) && (shift_dir_x != 0 || shift_dir_y != 0)) {
        if ((shift_dir_x != 0 && shift_dir_x == -s.last_dir_x) ||
            (shift_dir_y != 0 && shift_dir_y == -s.last_dir_y)) {
            rebuild(x, y);
            shift_dir_x = shift_dir_y = 0;
        }
        // After a turn this stores zeros, so the next step the same way is not taken for another
        // turn.
        settings.last_dir_x = shift_dir_x;
        settings.last_dir_y = shift_dir_y;
    }

    uint8_t size = s.brush_size;
    if (size < 1 || size > 7) return;
    int16_t r = radius();
    if (s.tool == 3 || s.tool == 5 || s.tool == 6) {
        // Size 3 has a full depth of 180 / 7 = 25, so |b| = 128 presses to 12.
        int16_t depth = int16_t((magnitude(b) * ((size * 60) / 7)) / 255);
        auto at = [&](int16_t dx, int16_t dy) {
            shape_pixel(int16_t(x + dx), int16_t(y + dy), fx, fy, dx, dy, window_cell(dx, dy),
                        depth);
        };
        // The sides leave out the corners, so each pixel is visited once; the order also fixes
        // which random draw it gets.
        for (int16_t k = r; k > 0; --k) {
            for (int16_t d = int16_t(-k); d <= k; ++d) {
                at(d, int16_t(-k));
                at(d, k);
            }
            for (int16_t d = int16_t(1 - k); d < k; ++d) {
                at(int16_t(-k), d);
                at(k, d);
            }
        }
        at(0, 0);
        return;
    }
    int16_t n = int16_t(2 * r + 1);
    // One n by n plane for each pen phase, fx running fastest: with n = 5, fx = 2, fy = 1 the
    // plane starts at 7 * 25 = 175.
    const uint8_t* plane = brush_mask + (fy * 5 + fx) * n * n;
    for (int16_t dy = int16_t(-r); dy <= r; ++dy)
        for (int16_t dx = int16_t(-r); dx <= r; ++dx) {
            int32_t m = plane[(dy + r) * n + (dx + r)];
            if (m == 0) continue;
            paint_pixel(int16_t(x + dx), int16_t(y + dy), window_cell(dx, dy),
                        int16_t((b * m) / 15));
        }
}

} // namespace reference
