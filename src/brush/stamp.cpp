#include "brush/stamp.h"

#include <cstddef>

#include "brush/masks.h"
#include "brush/pixel_rules.h"
#include "brush/random15.h"
#include "brush/stamp_tables.h"
#include "brush/tip_shape.h"
#include "brush/window.h"
#include "brush/window_shifts.h"
#include "records/settings.h"
#include "records/tools.h"
#include "screen/frame_buffer.h"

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
// Out of line, as the shape kernel below: few stamps take either.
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

// How deep a full amount presses the tip of a size into its relief: the
// deepest press for size 7, 8, 17, 25, 34, 42, 51, 60 for sizes 1..7.
int32_t full_press(uint8_t size) {
    return (size * deepest_press) / 7;
}

// How deep an amount b presses it, the full press given.
int16_t press_depth(int32_t b, int32_t press) {
    return int16_t((magnitude(b) * press) / 255);
}

// The mask plane of fifth-pixel phase (fx, fy) for masks n x n.
const uint8_t* mask_plane(int16_t fx, int16_t fy, int16_t n) {
    return brush_mask + (fy * 5 + fx) * n * n;
}

// The relief pressed as deep as the amount asks.
[[gnu::noinline]] void shape_kernel(int16_t x, int16_t y, int16_t fx, int16_t fy, int32_t b) {
    uint8_t size = settings.brush_size;
    if (!size_has_masks(size)) return;
    int16_t depth = press_depth(b, full_press(size));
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
    paint_mask_stamp(x, y, r, mask_plane(fx, fy, n), mask_row(b), b < 0);
}

// The settings a stamp's plan is made from, each named: the plan is made
// again when any of them changes. The tool, size, scatter, stencil and pattern
// choose the walks; the pen's tone and chosen level the amounts; the strength
// the table of amounts the whole stamps look up; the canvas where a stamp lies
// whole.
struct PlanSettings {
    uint8_t tool, brush_size, source_mode, strength;
    int8_t scatter, pattern, pen_tone;
    int16_t pen_level;
    int16_t canvas_x0, canvas_y0, canvas_x1, canvas_y1;
    bool operator==(const PlanSettings&) const = default;
};

PlanSettings plan_settings() {
    const Settings& s = settings;
    return {s.tool,     s.brush_size, s.source_mode, s.strength,  s.scatter,   s.pattern,
            s.pen_tone, s.pen_level,  s.canvas_x0,   s.canvas_y0, s.canvas_x1, s.canvas_y1};
}

// What a stamp of the current brush does that its plan settings alone decide,
// made at the first stamp after one of them changed rather than at every stamp.
struct StampPlan {
    bool made;
    PlanSettings made_from;
    // A mask-walk brush not scattered, at a size with masks, whose whole
    // stamps take the walks below: its radius (0: none).
    int16_t whole_radius;
    WholeMaskWalks walks;
    // A shape-kernel brush likewise: its radius (0: none), its walk (the pen
    // sets which way it goes) and the depth of a full press.
    int16_t shape_radius;
    WholeShapeWalk shape_walk;
    int32_t press;
    bool remembers_direction;
    // The amounts a stamp can take: -255..255, or the one a chosen level sets.
    int32_t lowest_amount, highest_amount;
    // Where such a stamp's square lies on the canvas, and its window moves
    // and the blur's neighbours lie on the screen: x - inside_x0 below
    // inside_w, y - inside_y0 below inside_h.
    int32_t inside_x0, inside_y0;
    uint32_t inside_w, inside_h;
};

StampPlan plan;

// The centres on one axis whose square of radius r lies within the canvas's
// lo..hi, and whose square of radius r + 1 lies on the screen's 0..side - 1: a
// window moved diagonally by one pixel reads its entering column along the
// rows it had before, one past the new square, and the blur reads one pixel
// past it. Its first and how many.
void centres_within(int32_t lo, int32_t hi, int32_t side, int32_t r, int32_t& first,
                    uint32_t& count) {
    first = lo + r > r + 1 ? lo + r : r + 1;
    int32_t last = hi - r < side - 2 - r ? hi - r : side - 2 - r;
    count = last >= first ? uint32_t(last - first + 1) : 0;
}

void make_plan() {
    const Settings& s = settings;
    plan.made = true;
    plan.made_from = plan_settings();
    int16_t r = brush_radius(s.brush_size);
    plan.walks = whole_mask_walks(r);
    bool whole = !is_pressure_sized_tool(s.tool) && s.scatter == 0 &&
                 size_has_masks(s.brush_size) && plan.walks.raising && plan.walks.lowering;
    plan.whole_radius = whole ? r : 0;
    plan.shape_walk = whole_shape_walk(r, s.pen_tone > 0);
    bool shape = is_pressure_sized_tool(s.tool) && s.scatter == 0 && size_has_masks(s.brush_size) &&
                 plan.shape_walk;
    plan.shape_radius = shape ? r : 0;
    plan.press = full_press(s.brush_size);
    plan.remembers_direction = is_relative_tool(s.tool);
    bool level_sets_amount = !is_fill_tool(s.tool) && s.pen_level != -1;
    plan.lowest_amount = level_sets_amount ? stamp_amount(0) : -full_amount;
    plan.highest_amount = level_sets_amount ? stamp_amount(0) : full_amount;
    centres_within(s.canvas_x0, s.canvas_x1, screen_w, r, plan.inside_x0, plan.inside_w);
    centres_within(s.canvas_y0, s.canvas_y1, screen_h, r, plan.inside_y0, plan.inside_h);
    // The whole stamps take their amounts from the table of this strength.
    if (whole) mask_row(0);
}

bool plan_is_current() {
    return plan.made && plan.made_from == plan_settings();
}

// A relative tool's whole stamp, after the window moved: the direction memory
// may read the window afresh before the walk.
[[gnu::noinline]] void walk_after_turn(WholeMaskWalk walk, int16_t x, int16_t y,
                                       const uint8_t* plane, const MaskRow& row) {
    remember_direction(x, y);
    walk(x, y, plane, row);
}

// A whole stamp of the planned radius on the canvas and away from the
// screen's edges, moved at most a pixel on each axis: the window follows it on
// the screen, as general_stamp moves it for such a stamp (false, and nothing
// done, for any other).
template <int16_t r>
[[gnu::always_inline]] inline bool follow_on_screen(const StampPlan& p, int16_t x, int16_t y) {
    if (uint32_t(x - p.inside_x0) >= p.inside_w || uint32_t(y - p.inside_y0) >= p.inside_h)
        return false;
    int32_t kx = int32_t(x) - window_x, ky = int32_t(y) - window_y;
    if (kx == 0 && ky == 0) {
        shift_dir_x = shift_dir_y = 0;
    } else if (uint32_t(kx + 1) <= 2 && uint32_t(ky + 1) <= 2) {
        shift_window_on_screen<r>(kx, ky);
        shift_dir_x = sign(kx);
        shift_dir_y = sign(ky);
    } else {
        return false; // a jump: the general stamp reads the window afresh
    }
    return true;
}

int32_t planned_amount(const StampPlan& p, int16_t amount) {
    return amount < p.lowest_amount    ? p.lowest_amount
           : amount > p.highest_amount ? p.highest_amount
                                       : amount;
}

// Such a stamp of a mask-walk brush: the walk the plan made for the brush
// walks it. It does what general_stamp does with such a stamp.
template <int16_t r>
bool planned_mask_stamp(const StampPlan& p, int16_t x, int16_t fx, int16_t y, int16_t fy,
                        int16_t amount) {
    if (!follow_on_screen<r>(p, x, y)) return false;
    int32_t b = planned_amount(p, amount);
    constexpr int16_t n = 2 * r + 1;
    const uint8_t* plane = mask_plane(fx, fy, n);
    WholeMaskWalk walk = b < 0 ? p.walks.lowering : p.walks.raising;
    if (p.remembers_direction)
        walk_after_turn(walk, x, y, plane, mask_row_made(b));
    else
        walk(x, y, plane, mask_row_made(b));
    return true;
}

// Such a stamp of a shape-kernel brush: the relief pressed as deep as the
// amount asks, walked by the walk made for the brush.
template <int16_t r>
bool planned_shape_stamp(const StampPlan& p, int16_t x, int16_t fx, int16_t y, int16_t fy,
                         int16_t amount) {
    if (!follow_on_screen<r>(p, x, y)) return false;
    if (p.remembers_direction) remember_direction(x, y);
    int16_t depth = press_depth(planned_amount(p, amount), p.press);
    p.shape_walk(x, y, shape_amounts(fx, fy, depth));
    return true;
}

// Any stamp: scattered, clipped, near the screen's edges, after a jump, or of a
// brush the plan has no walk for.
[[gnu::noinline]] void general_stamp(int16_t x, int16_t fx, int16_t y, int16_t fy, int16_t amount) {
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

// The wider stamps out of line, apart from the small one most strokes are
// made of (the built-in size).
template <int16_t r>
[[gnu::noinline]] void mask_stamp_of_radius(int16_t x, int16_t fx, int16_t y, int16_t fy,
                                            int16_t amount) {
    if (!planned_mask_stamp<r>(plan, x, fx, y, fy, amount)) general_stamp(x, fx, y, fy, amount);
}

[[gnu::noinline]] void shape_stamp(int16_t x, int16_t fx, int16_t y, int16_t fy, int16_t amount) {
    bool done = plan.shape_radius == 1   ? planned_shape_stamp<1>(plan, x, fx, y, fy, amount)
                : plan.shape_radius == 2 ? planned_shape_stamp<2>(plan, x, fx, y, fy, amount)
                                         : planned_shape_stamp<3>(plan, x, fx, y, fy, amount);
    if (!done) general_stamp(x, fx, y, fy, amount);
}

// The first stamp after the brush changed.
[[gnu::noinline]] void stamp_with_new_plan(int16_t x, int16_t fx, int16_t y, int16_t fy,
                                           int16_t amount) {
    make_plan();
    stamp(x, fx, y, fy, amount);
}

} // namespace

void stamp(int16_t x, int16_t fx, int16_t y, int16_t fy, int16_t amount) {
    // Remainders come from positions in fifths; anything else has no mask plane.
    if (fx < 0 || fx > 4 || fy < 0 || fy > 4) return;
    if (!plan_is_current()) return stamp_with_new_plan(x, fx, y, fy, amount);
    if (plan.whole_radius == 1 && planned_mask_stamp<1>(plan, x, fx, y, fy, amount)) return;
    if (plan.whole_radius == 2) return mask_stamp_of_radius<2>(x, fx, y, fy, amount);
    if (plan.whole_radius == 3) return mask_stamp_of_radius<3>(x, fx, y, fy, amount);
    if (plan.shape_radius != 0) return shape_stamp(x, fx, y, fy, amount);
    general_stamp(x, fx, y, fy, amount);
}

bool stamp_plan_current() {
    return plan_is_current();
}

void reset_stamp() {
    shift_dir_x = shift_dir_y = 0;
    reset_stamp_tables();
    plan.made = false;
}
