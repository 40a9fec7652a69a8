#include "brush/stamp.h"

#include "app/settings.h"
#include "brush/masks.h"
#include "brush/pixel_rules.h"
#include "brush/random15.h"
#include "brush/stamp_tables.h"
#include "brush/tip_shape.h"
#include "brush/tools.h"
#include "brush/window.h"

int8_t shift_dir_x, shift_dir_y;

namespace {

int32_t magnitude(int32_t v) {
    return v < 0 ? -v : v;
}
int8_t sign(int32_t v) {
    return int8_t((v > 0) - (v < 0));
}

bool size_has_masks(uint8_t size) {
    return size >= 1 && size <= 7;
}

// A chosen level replaces the pressure for every tool but the fills, which
// take the level as their colour instead. The pressure curve can carry the
// amount a little past full; it is held at full.
int32_t stamp_amount(int16_t amount) {
    int32_t b = amount;
    if (!is_fill_tool(settings.tool) && settings.pen_level != -1)
        b = -int32_t(settings.pen_level) * settings.pen_tone;
    return b < -full_amount ? -full_amount : b > full_amount ? full_amount : b;
}

int32_t scatter_offset(int32_t e) {
    return ((e + 2) * random15()) / 32768 - e / 2;
}

// Throws the stamp to a random integer point of a disc of diameter about e.
// Out of line, as the shape kernel below: few stamps take either, and the
// plain stamp then saves fewer registers.
[[gnu::noinline]] void scatter_position(int32_t& x, int32_t& y, int32_t b) {
    int32_t e = settings.scatter;
    if (settings.scatter_flags & scatter_random_size)
        e = (int32_t(random15()) * (settings.scatter + 1)) / 32768;
    if (settings.scatter_flags & scatter_by_amount) e = (e * magnitude(b)) / 255;
    // A negative diameter means no throw; left as it is, one of them (-2)
    // rejects every offset and never ends.
    if (e < 0) e = 0;
    int32_t dx, dy;
    do {
        dx = scatter_offset(e);
        dy = scatter_offset(e);
    } while (dx * dx + dy * dy > (e * e) / 4);
    x += dx;
    y += dy;
}

// Moves of up to the radius shift the window, reading one line per pixel;
// longer jumps read it afresh.
void follow_with_window(int16_t x, int16_t y) {
    shift_dir_x = shift_dir_y = 0;
    int32_t kx = int32_t(x) - window_x, ky = int32_t(y) - window_y;
    int32_t r = brush_radius(settings.brush_size);
    if (magnitude(kx) > r || magnitude(ky) > r) {
        rebuild_window(x, y);
        return;
    }
    if (kx != 0 || ky != 0) shift_window_by(kx, ky);
    shift_dir_x = sign(kx);
    shift_dir_y = sign(ky);
}

// A relative tool scrubbed back and forth starts a new pass, reading the
// picture afresh, each time the stroke turns.
void remember_direction(int16_t x, int16_t y) {
    if (!is_relative_tool(settings.tool)) return;
    if (shift_dir_x == 0 && shift_dir_y == 0) return;
    bool turned = (shift_dir_x != 0 && shift_dir_x == -settings.last_dir_x) ||
                  (shift_dir_y != 0 && shift_dir_y == -settings.last_dir_y);
    if (turned) {
        rebuild_window(x, y);
        shift_dir_x = shift_dir_y = 0;
    }
    settings.last_dir_x = shift_dir_x;
    settings.last_dir_y = shift_dir_y;
}

// The relief pressed as deep as the amount asks.
[[gnu::noinline]] void shape_kernel(int16_t x, int16_t y, int16_t fx, int16_t fy, int32_t b) {
    uint8_t size = settings.brush_size;
    if (!size_has_masks(size)) return;
    int16_t depth = int16_t((magnitude(b) * ((size * 60) / 7)) / 255);
    // Each cell's amount is its relief's share times -pen_tone: the dark pen lowers.
    paint_shape_stamp(x, y, brush_radius(size), shape_amounts(fx, fy, depth),
                      settings.pen_tone > 0);
}

void mask_walk(int16_t x, int16_t y, int16_t fx, int16_t fy, int32_t b) {
    uint8_t size = settings.brush_size;
    // A size without masks has nothing meaningful to walk; it paints nothing.
    if (!size_has_masks(size)) return;
    int16_t r = brush_radius(size);
    int16_t n = int16_t(2 * r + 1);
    // Each cell's amount is b times its coverage.
    const int16_t* amounts = mask_amounts(b);
    paint_mask_stamp(x, y, r, brush_mask + (fy * 5 + fx) * n * n, amounts, mask_targets(b), b < 0);
}

} // namespace

void stamp(int16_t x, int16_t fx, int16_t y, int16_t fy, int16_t amount) {
    // Remainders come from positions in fifths; anything else has no mask plane.
    if (fx < 0 || fx > 4 || fy < 0 || fy > 4) return;
    int32_t b = stamp_amount(amount);
    int32_t sx = x, sy = y;
    if (settings.scatter != 0) scatter_position(sx, sy, b);
    if (!inside_canvas(sx, sy)) return;
    x = int16_t(sx);
    y = int16_t(sy);
    follow_with_window(x, y);
    remember_direction(x, y);
    if (is_pressure_sized_tool(settings.tool))
        shape_kernel(x, y, fx, fy, b);
    else
        mask_walk(x, y, fx, fy, b);
}

void reset_stamp() {
    shift_dir_x = shift_dir_y = 0;
    reset_stamp_tables();
}
