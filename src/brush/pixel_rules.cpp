#include "brush/pixel_rules.h"

#include <algorithm>
#include <type_traits>

#include "brush/dither.h"
#include "brush/picture_read.h"
#include "brush/random15.h"
#include "brush/tip_shape.h"
#include "brush/window.h"
#include "records/settings.h"
#include "records/tools.h"
#include "screen/frame_buffer.h"

namespace {

// A pixel that a rule works on: its place on the screen and its offset in the
// page, which a walk along a row keeps rather than forming it afresh.
struct Spot {
    int16_t x, y;
    size_t at;
};

inline Spot spot(int16_t x, int16_t y) {
    return {x, y, pixel_offset(x, y)};
}

// Page 1 as a stencil: darkening passes where it is dark, lightening where it
// is light.
// A rule is made twice, with and without the stencil, so that a stamp on no
// stencil runs a walk with no call in it.
template <bool stencil> int32_t through_spare_page(Spot p, int32_t a) {
    if (!stencil) return a;
    int32_t level = read_spare_pixel(p.x, p.y);
    if (a < 0) return (a * (255 - level)) / 255;
    if (a > 0) return (a * level) / 255;
    return a;
}

// Every pixel a walk hands a rule lies on the screen (the cell bounds see to
// it); saying so lets the compiler drop the pixel calls' check for an address
// past the page.
inline void walked_pixel(int16_t x, int16_t y) {
    if (!on_screen(x, y)) __builtin_unreachable();
}

// The same for a row of n pixels from the offset at.
inline void walked_row(size_t at, int n) {
    if (at > picture_bytes - size_t(n)) __builtin_unreachable();
}

// A pixel whose level does not move is written back as it is, which leaves
// the compiler to choose between storing either level and a branch around
// the store.
inline void move_pixel_if(AccessPage page, bool moves, Spot p, uint8_t level) {
    uint8_t shown = page.get_pixel(p.at);
    page.put_pixel(p.at, moves ? level : shown);
}

// Reading the spare page selects page 0 for access again, so a rule on the
// stencil holds the access page afresh after it.
template <bool stencil> inline AccessPage after_spare_read(AccessPage page) {
    return stencil ? access_page() : page;
}

// A rule is a small record made once per stamp (what it holds comes from the
// settings, which no pixel of the stamp changes) and called for each pixel.

// Toward the target, never past it. Every amount of a stamp goes one way (an
// amount of 0 moves nothing either way), so the way is made into the rule.
template <bool stencil, bool lowering> struct PaintRule {
    void operator()(AccessPage page, Spot p, uint8_t& cell, int32_t a) const {
        a = through_spare_page<stencil>(p, a);
        page = after_spare_read<stencil>(page);
        uint8_t before = cell;
        uint8_t target = uint8_t(lowering ? 255 + a : a);
        bool moves = lowering ? before > target : before < target;
        move_pixel_if(page, moves, p, target);
        cell = moves ? target : before;
    }
};

// The same off the stencil, where the mask walk hands each pixel its target
// level, looked up by coverage, rather than its amount. The compiler stores
// only a pixel that moves; under a stroke most pixels already stand at the
// strongest stamp's level, so that branch seldom guesses wrong.
template <bool lowering> struct TargetPaintRule {
    void operator()(AccessPage page, Spot p, uint8_t& cell, int32_t target) const {
        uint8_t before = cell;
        bool moves = lowering ? before > target : before < target;
        move_pixel_if(page, moves, p, uint8_t(target));
        cell = moves ? uint8_t(target) : before;
    }
};

// The base is the level the pixel had when it entered the window, so
// overlapping stamps of one pass never shift a pixel further than the
// strongest of them.
// The stencil never turns the amount around, so only the end the stamp goes
// toward can be passed. Only a pixel that moves is stored: within one pass
// most pixels already stand where the strongest stamp put them.
template <bool stencil, bool lowering> struct RelativeRule {
    void operator()(AccessPage page, Spot p, uint8_t& cell, int32_t a) const {
        int32_t next = int32_t(cell) + through_spare_page<stencil>(p, a);
        page = after_spare_read<stencil>(page);
        if (a == 0) return;
        next = lowering ? (next < 0 ? 0 : next) : (next > 255 ? 255 : next);
        uint8_t shown = page.get_pixel(p.at);
        bool moves = lowering ? shown > next : shown < next;
        if (moves) page.put_pixel(p.at, uint8_t(next));
    }
};

uint8_t fill_level() {
    if (settings.pen_level == -1) return settings.pen_tone == -1 ? 255 : 0;
    return uint8_t(settings.pen_level & 0xFF);
}

// An amount of 0 fills nothing (and draws no random threshold).
template <bool stencil> struct FillRule {
    int8_t pattern = settings.pattern;
    uint8_t level = fill_level();

    bool dither_passes(Spot p, int32_t a) const {
        if (pattern == 0) return a > 40;
        if (pattern == 1) return (int32_t(random15()) * 241) / 32768 <= a;
        return dither_matrix[(p.y % 4) * 4 + (p.x % 4)] < a;
    }

    void operator()(AccessPage page, Spot p, uint8_t& cell, int32_t a) const {
        if (a == 0) return;
        uint8_t old = cell;
        if (a < 0) a = -a;
        if (pattern >= 0) {
            if (!dither_passes(p, a)) return;
            cell = level;
        }
        if (stencil) cell = read_spare_pixel(p.x, p.y);
        page = after_spare_read<stencil>(page);
        if (cell != old) page.put_pixel(p.at, cell);
    }
};

// The fill off the stencil under a fixed threshold or a dither matrix: the
// pixel fills where the amount beats its threshold (an amount of 0 beats
// none). A pixel already at the level is left before anything else: under a
// stroke most of the brush lies on pixels it has filled, and the test is made
// only at its leading edge. Along a row the thresholds lie in a line from the
// row's first pixel.
template <bool fixed, bool lowering> struct ThresholdFillRule {
    uint8_t level = fill_level();
    const uint8_t* thresholds = nullptr;
    size_t first = 0;

    // Rows are 640 pixels, a multiple of 4, so the offset's low bits are the
    // column's; on the screen y is never negative.
    ThresholdFillRule along_row(int16_t y, size_t row_first) const {
        return {level, dither_rows[y & 3] + (row_first & 3), row_first};
    }

    void operator()(AccessPage page, Spot p, uint8_t& cell, int32_t a) const {
        if (cell == level) return;
        if (lowering) a = -a;
        int32_t threshold = fixed ? 40 : thresholds[p.at - first];
        if (a > threshold) {
            page.put_pixel(p.at, level);
            cell = level;
        }
    }
};

// Every other rule is the same all along a row.
template <class Rule> Rule along_row(const Rule& rule, int16_t, size_t) {
    return rule;
}
template <bool fixed, bool lowering>
ThresholdFillRule<fixed, lowering> along_row(const ThresholdFillRule<fixed, lowering>& rule,
                                             int16_t y, size_t first) {
    return rule.along_row(y, first);
}

// How far toward the mean of its neighbours a pixel moves goes by the size of
// the amount alone (a is 0..255). Every term is positive, so the mean divides
// as unsigned.
inline uint32_t blurred(uint32_t up, uint32_t left, uint32_t right, uint32_t down, uint32_t cur,
                        uint32_t a) {
    uint32_t mean = (up + left + right + down) / 4;
    return (mean * a + cur * (319 - a)) / 319;
}

// The neighbours come from the screen, so pixels this stamp already changed
// count with their new levels; the pixel's own level comes from the window.
// With the whole neighbourhood of the stamp on the screen, neighbours are read
// without looking at the edges.
template <bool around_on_screen> struct BlurRule {
    void operator()(AccessPage page, Spot p, uint8_t& cell, int32_t a) const {
        if (a == 0) return;
        int16_t x = p.x, y = p.y;
        if (around_on_screen) {
            walked_pixel(int16_t(x - 1), int16_t(y - 1));
            walked_pixel(int16_t(x + 1), int16_t(y + 1));
        }
        auto level = [page](int16_t nx, int16_t ny) -> uint32_t {
            if (!around_on_screen && !on_screen(nx, ny)) return off_screen_level;
            return page.get_pixel(nx, ny);
        };
        uint32_t cur = cell;
        uint32_t next =
            blurred(level(x, int16_t(y - 1)), level(int16_t(x - 1), y), level(int16_t(x + 1), y),
                    level(x, int16_t(y + 1)), cur, uint32_t(a < 0 ? -a : a));
        if (next != cur) page.put_pixel(p.at, uint8_t(next));
    }
};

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

// How the rules of one stamp are made: on the stencil or not, lowering or
// raising levels (the way of every amount of the stamp), for blur whether the
// stamp's neighbourhood lies on the screen, and whether a stamp's walk calls
// them (it takes the branch-free fill where there is one) or a single pixel.
struct RuleMaking {
    bool stencil, lowering, around_on_screen, walk;
};

template <bool stencil, class Use> void with_rule_on(uint8_t tool, const RuleMaking& m, Use&& use) {
    if (is_paint_tool(tool))
        m.lowering ? use(PaintRule<stencil, true>{}) : use(PaintRule<stencil, false>{});
    else if (is_relative_tool(tool))
        m.lowering ? use(RelativeRule<stencil, true>{}) : use(RelativeRule<stencil, false>{});
    else if (is_fill_tool(tool) && m.walk && !stencil && settings.pattern == 0)
        m.lowering ? use(ThresholdFillRule<true, true>{}) : use(ThresholdFillRule<true, false>{});
    else if (is_fill_tool(tool) && m.walk && !stencil && settings.pattern >= 2)
        m.lowering ? use(ThresholdFillRule<false, true>{}) : use(ThresholdFillRule<false, false>{});
    else if (is_fill_tool(tool))
        use(FillRule<stencil>{});
    else if (tool == tool_blur)
        m.around_on_screen ? use(BlurRule<true>{}) : use(BlurRule<false>{});
}

// Calls use(rule) with the current tool's rule, made as m says.
template <class Use> void with_tool_rule(const RuleMaking& m, Use&& use) {
    if (m.stencil)
        with_rule_on<true>(settings.tool, m, use);
    else
        with_rule_on<false>(settings.tool, m, use);
}

// The cells of a stamp at (x, y) whose pixels lie on the canvas and the screen.
struct CellBounds {
    int dx0, dx1, dy0, dy1;
    bool whole; // every cell of the stamp's square
};

int larger(int a, int b) {
    return a > b ? a : b;
}
int smaller(int a, int b) {
    return a < b ? a : b;
}

// Whether every cell of the stamp's square lies on the canvas and the screen.
// Taken as unsigned, a square left of or above the screen is far past its
// other edge, so one comparison sees both edges of the screen.
inline bool stamp_inside(int16_t x, int16_t y, int16_t r) {
    const Settings& s = settings;
    return unsigned(x - r) <= unsigned(screen_w - 1 - 2 * r) &&
           unsigned(y - r) <= unsigned(screen_h - 1 - 2 * r) && x - r >= s.canvas_x0 &&
           x + r <= s.canvas_x1 && y - r >= s.canvas_y0 && y + r <= s.canvas_y1;
}

inline CellBounds cell_bounds(int16_t x, int16_t y, int16_t r) {
    // Most stamps lie wholly inside.
    if (stamp_inside(x, y, r)) return {-r, r, -r, r, true};
    const Settings& s = settings;
    int x0 = larger(s.canvas_x0, 0), x1 = smaller(s.canvas_x1, screen_w - 1);
    int y0 = larger(s.canvas_y0, 0), y1 = smaller(s.canvas_y1, screen_h - 1);
    CellBounds c = {larger(-r, x0 - x), smaller(r, x1 - x), larger(-r, y0 - y), smaller(r, y1 - y),
                    false};
    c.whole = c.dx0 == -r && c.dx1 == r && c.dy0 == -r && c.dy1 == r;
    return c;
}

// A walk holds its own copy of the rule for each row, so that what the rule
// holds stays in registers while the walk stores bytes. The walks take the
// rule itself by reference: a copy handed over whole would be read back wider
// than it was written, which waits for the writes.
template <class Rule, class Amount>
void walk_rows(const Rule& rule, int16_t x, int16_t y, int16_t r, const uint8_t* plane,
               const Amount* amounts, CellBounds c) {
    int n = 2 * r + 1;
    AccessPage page = access_page();
    for (int dy = c.dy0; dy <= c.dy1; ++dy) {
        const uint8_t* coverage_row = plane + (dy + r) * n + r;
        uint8_t* cells = &window_cell(0, int16_t(dy));
        int16_t py = int16_t(y + dy);
        size_t at = pixel_offset(int16_t(x + c.dx0), py) - c.dx0;
        walked_row(at + c.dx0, c.dx1 - c.dx0 + 1);
        Rule row_rule = along_row(rule, py, at + c.dx0);
        for (int dx = c.dx0; dx <= c.dx1; ++dx) {
            walked_pixel(int16_t(x + dx), py);
            row_rule(page, {int16_t(x + dx), py, at + dx}, cells[dx], amounts[coverage_row[dx]]);
        }
    }
}

// A stamp wholly on the canvas and the screen walks rows of a length known
// when the walk is made, which the compiler lays out straight. No row of it
// runs off the screen's side, so each row lies a whole screen row from the
// next and every offset is the centre's and a constant.
template <int16_t r, class Rule, class Amount>
[[gnu::always_inline]] inline void walk_whole_rows(const Rule& rule, int16_t x, int16_t y,
                                                   const uint8_t* plane, const Amount* amounts) {
    constexpr int n = 2 * r + 1;
    constexpr size_t reach = r * (screen_w + 1);
    AccessPage page = access_page();
    size_t centre = pixel_offset(x, y);
    if (centre < reach || centre >= picture_bytes - reach) __builtin_unreachable();
#pragma GCC unroll 7
    for (int dy = -r; dy <= r; ++dy) {
        const uint8_t* coverage_row = plane + (dy + r) * n + r;
        uint8_t* cells = &window_cell(0, int16_t(dy));
        int16_t py = int16_t(y + dy);
        size_t at = centre + size_t(ptrdiff_t(dy * screen_w));
        Rule row_rule = along_row(rule, py, at - r);
#pragma GCC unroll 7
        for (int dx = -r; dx <= r; ++dx) {
            walked_pixel(int16_t(x + dx), py);
            row_rule(page, {int16_t(x + dx), py, at + dx}, cells[dx], amounts[coverage_row[dx]]);
        }
    }
}

// No shape-kernel tool blurs, and a whole blur stamp has a walk of its own.
template <class Rule> constexpr bool is_blur_rule = false;
template <bool around_on_screen> constexpr bool is_blur_rule<BlurRule<around_on_screen>> = true;

// The paint rule off the stencil takes target levels; every other rule its
// weighted amounts.
template <class Rule> constexpr bool takes_targets = false;
template <bool lowering> constexpr bool takes_targets<TargetPaintRule<lowering>> = true;

// A whole mask stamp's walk, made once for each rule and radius: the walk of
// paint_mask_stamp and the one a brush's stamps look up (whole_mask_walks).
// Each rule is made as with_tool_rule makes it.
template <int16_t r, class Rule>
[[gnu::noinline]] void walk_whole_mask(int16_t x, int16_t y, const uint8_t* plane,
                                       const MaskRow& row) {
    if constexpr (takes_targets<Rule>)
        walk_whole_rows<r>(Rule{}, x, y, plane, row.targets);
    else
        walk_whole_rows<r>(Rule{}, x, y, plane, row.amounts);
}

// A mask stamp takes what each coverage hands its cells from row.
template <class Rule>
void walk_mask_row(const Rule& rule, int16_t x, int16_t y, int16_t r, const uint8_t* plane,
                   const MaskRow& row, CellBounds c) {
    if (!c.whole) {
        if constexpr (takes_targets<Rule>)
            return walk_rows(rule, x, y, r, plane, row.targets, c);
        else
            return walk_rows(rule, x, y, r, plane, row.amounts, c);
    }
    // A whole blur stamp with its neighbourhood on the screen walks by diagonals.
    if constexpr (std::is_same_v<Rule, BlurRule<true>>) return;
    if (r == 1) return walk_whole_mask<1, Rule>(x, y, plane, row);
    if (r == 2) return walk_whole_mask<2, Rule>(x, y, plane, row);
    walk_whole_mask<3, Rule>(x, y, plane, row);
}

// A shape-kernel stamp walked row by row: each cell of radius r's square
// stands for its own cell of the kernel's amounts.
struct KernelCells {
    uint8_t planes[4][49];
};
constexpr KernelCells make_kernel_cells() {
    KernelCells k{};
    for (int r = 0; r <= 3; ++r) {
        int n = 2 * r + 1;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                k.planes[r][(dy + r) * n + (dx + r)] = uint8_t((dy + 3) * 7 + (dx + 3));
    }
    return k;
}
constexpr KernelCells kernel_cells = make_kernel_cells();

// The same for a whole shape-kernel stamp: the walk of paint_shape_stamp and
// the one a brush's stamps look up (whole_shape_walk).
template <int16_t r, class Rule>
[[gnu::noinline]] void walk_whole_shape(int16_t x, int16_t y, const int16_t* amounts) {
    walk_whole_rows<r>(Rule{}, x, y, kernel_cells.planes[r], amounts);
}

// A shape-kernel stamp's amounts are its cells' own.
template <class Rule>
void walk_kernel_rows(const Rule& rule, int16_t x, int16_t y, int16_t r, const uint8_t* plane,
                      const int16_t* amounts, CellBounds c) {
    // No shape-kernel tool blurs.
    if constexpr (is_blur_rule<Rule>) return;
    if (!c.whole) return walk_rows(rule, x, y, r, plane, amounts, c);
    if (r == 1) return walk_whole_shape<1, Rule>(x, y, amounts);
    if (r == 2) return walk_whole_shape<2, Rule>(x, y, amounts);
    walk_whole_shape<3, Rule>(x, y, amounts);
}

// A blurred pixel sees its left and upper neighbours as this stamp left them
// and its right and lower ones as they were. Walked by rows, each pixel waits
// for the one before it; walked by anti-diagonals it still comes after its
// left and upper neighbours and before its right and lower ones, so it sees
// the same levels, while the pixels of one diagonal wait for none of each
// other. Each cell holds its pixel's offset from the stamp's, its place in
// the mask plane and its cell of the window.
struct DiagonalCell {
    int16_t offset;
    uint8_t coverage, cell;
};
template <int16_t r> struct DiagonalOrder { DiagonalCell cells[(2 * r + 1) * (2 * r + 1)]; };
template <int16_t r> constexpr DiagonalOrder<r> make_diagonal_order() {
    DiagonalOrder<r> o{};
    int i = 0;
    for (int s = -2 * r; s <= 2 * r; ++s)
        for (int dy = r; dy >= -r; --dy) {
            int dx = s - dy;
            if (dx < -r || dx > r) continue;
            o.cells[i++] = {int16_t(dy * screen_w + dx), uint8_t((dy + r) * (2 * r + 1) + dx + r),
                            uint8_t((dy + 3) * window_side + dx + 3)};
        }
    return o;
}

// A whole stamp whose neighbourhood lies on the screen. Every pixel is
// written, an unmoved one with what it showed, so that no branch waits on the
// blur's arithmetic; the weights come from the size of each cell's amount.
template <int16_t r>
void walk_blur_diagonals(int16_t x, int16_t y, const uint8_t* plane, const MaskRow& row) {
    static constexpr DiagonalOrder<r> order = make_diagonal_order<r>();
    constexpr uint32_t reach = (r + 1) * (screen_w + 1);
    AccessPage page = access_page();
    size_t centre = pixel_offset(x, y);
    // Saying so lets the compiler drop the pixel calls' check for an offset
    // past the page.
    if (centre < reach || centre >= picture_bytes - reach) __builtin_unreachable();
    const uint32_t* toward = row.toward;
    const uint32_t* keep = row.keep;
#pragma GCC unroll 49
    for (const DiagonalCell& c : order.cells) {
        size_t at = centre + size_t(ptrdiff_t(c.offset));
        // As wide as the products, so that no level is widened again.
        uint64_t cur = brush_window[c.cell];
        size_t m = plane[c.coverage];
        uint64_t mean = (uint64_t(page.get_pixel(at - screen_w)) + page.get_pixel(at - 1) +
                         page.get_pixel(at + 1) + page.get_pixel(at + screen_w)) /
                        4;
        uint64_t next = blur_by_weights(mean, cur, toward[m], keep[m]);
        uint8_t shown = page.get_pixel(at);
        page.put_pixel(at, next != cur ? uint8_t(next) : shown);
    }
}

// The cells in the order the relief is pressed: outer ring first, the top and
// bottom rows in step, then the two sides, the centre last. A smaller radius
// walks the tail of the same order.
struct CellOffset {
    int8_t dx, dy;
    int8_t k; // the cell in the window and in the amounts: (dy + 3) * 7 + (dx + 3)
};
constexpr CellOffset offset(int16_t dx, int16_t dy) {
    return {int8_t(dx), int8_t(dy), int8_t((dy + 3) * 7 + (dx + 3))};
}
struct RingOrder {
    CellOffset cells[49];
};

constexpr RingOrder make_ring_order() {
    RingOrder o{};
    int16_t i = 0;
    for (int16_t k = 3; k > 0; --k) {
        for (int16_t d = int16_t(-k); d <= k; ++d) {
            o.cells[i++] = offset(d, int16_t(-k));
            o.cells[i++] = offset(d, k);
        }
        for (int16_t d = int16_t(1 - k); d < k; ++d) {
            o.cells[i++] = offset(int16_t(-k), d);
            o.cells[i++] = offset(k, d);
        }
    }
    o.cells[i] = offset(0, 0);
    return o;
}
constexpr RingOrder ring_order = make_ring_order();

// Only the fill's random dither draws in the order the pixels are visited;
// every other rule touches its own pixel and cell alone, so any order paints
// the same.
bool walk_order_shows() {
    return is_fill_tool(settings.tool) && settings.pattern == 1;
}

template <class Rule>
void walk_rings(const Rule& rule, int16_t x, int16_t y, int16_t r, const int16_t* amounts,
                CellBounds c) {
    int count = (2 * r + 1) * (2 * r + 1);
    AccessPage page = access_page();
    for (const CellOffset* o = ring_order.cells + 49 - count; o != ring_order.cells + 49; ++o) {
        if (!c.whole && (o->dx < c.dx0 || o->dx > c.dx1 || o->dy < c.dy0 || o->dy > c.dy1))
            continue;
        int16_t px = int16_t(x + o->dx), py = int16_t(y + o->dy);
        walked_pixel(px, py);
        rule(page, spot(px, py), brush_window[o->k], amounts[o->k]);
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
    return int16_t(std::clamp<int32_t>((int32_t(amount) * settings.strength) / 255, -full_amount,
                                       full_amount));
}

void paint_pixel(int16_t x, int16_t y, uint8_t& cell, int16_t amount) {
    int32_t a = weighted_amount(amount);
    if (!inside_canvas(x, y) || !on_screen(x, y)) return;
    if (a == 0) return;
    with_tool_rule({settings.source_mode != 0, a < 0, false, false},
                   [&](const auto& rule) { rule(access_page(), spot(x, y), cell, a); });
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

bool around_on_screen(int16_t x, int16_t y, int16_t r) {
    return x - r - 1 >= 0 && x + r + 1 < screen_w && y - r - 1 >= 0 && y + r + 1 < screen_h;
}

namespace {

// The plain paint off the stencil takes the target level of each coverage
// rather than its amount (TargetPaintRule).
bool paints_to_targets() {
    return settings.tool == tool_paint && settings.source_mode == 0;
}

} // namespace

void paint_mask_stamp(int16_t x, int16_t y, int16_t r, const uint8_t* plane, const MaskRow& row,
                      bool lowering) {
    CellBounds c = cell_bounds(x, y, r);
    if (paints_to_targets())
        return lowering ? walk_mask_row(TargetPaintRule<true>{}, x, y, r, plane, row, c)
                        : walk_mask_row(TargetPaintRule<false>{}, x, y, r, plane, row, c);
    // A blur clipped by the canvas or reaching past the screen walks rows with
    // the rule that looks at the edges: the same levels, more slowly.
    if (settings.tool == tool_blur && c.whole && around_on_screen(x, y, r)) {
        if (r == 1) return walk_blur_diagonals<1>(x, y, plane, row);
        if (r == 2) return walk_blur_diagonals<2>(x, y, plane, row);
        return walk_blur_diagonals<3>(x, y, plane, row);
    }
    with_tool_rule({settings.source_mode != 0, lowering,
                    settings.tool == tool_blur && around_on_screen(x, y, r), true},
                   [&](const auto& rule) { walk_mask_row(rule, x, y, r, plane, row, c); });
}

namespace {

template <int16_t r, bool lowering> WholeMaskWalk whole_mask_walk() {
    const Settings& s = settings;
    if (paints_to_targets()) return walk_whole_mask<r, TargetPaintRule<lowering>>;
    if (s.tool == tool_blur) return walk_blur_diagonals<r>;
    WholeMaskWalk walk = nullptr;
    if (is_pressure_sized_tool(s.tool)) return walk;
    with_tool_rule({s.source_mode != 0, lowering, false, true}, [&](const auto& rule) {
        using Rule = std::remove_cvref_t<decltype(rule)>;
        // The blur and the plain paint off the stencil have their own walks above.
        if constexpr (!is_blur_rule<Rule> && !std::is_same_v<Rule, PaintRule<false, lowering>>)
            walk = walk_whole_mask<r, Rule>;
    });
    return walk;
}

template <int16_t r> WholeMaskWalks whole_mask_walks_of() {
    return {whole_mask_walk<r, false>(), whole_mask_walk<r, true>()};
}

} // namespace

WholeMaskWalks whole_mask_walks(int16_t r) {
    return r == 1   ? whole_mask_walks_of<1>()
           : r == 2 ? whole_mask_walks_of<2>()
                    : whole_mask_walks_of<3>();
}

namespace {

template <int16_t r, bool lowering> WholeShapeWalk whole_shape_walk_of() {
    WholeShapeWalk walk = nullptr;
    if (!is_pressure_sized_tool(settings.tool) || walk_order_shows()) return walk;
    with_tool_rule({settings.source_mode != 0, lowering, false, true}, [&](const auto& rule) {
        using Rule = std::remove_cvref_t<decltype(rule)>;
        if constexpr (!is_blur_rule<Rule>) walk = walk_whole_shape<r, Rule>;
    });
    return walk;
}

template <int16_t r> WholeShapeWalk whole_shape_walk_of(bool lowering) {
    return lowering ? whole_shape_walk_of<r, true>() : whole_shape_walk_of<r, false>();
}

} // namespace

WholeShapeWalk whole_shape_walk(int16_t r, bool lowering) {
    return r == 1   ? whole_shape_walk_of<1>(lowering)
           : r == 2 ? whole_shape_walk_of<2>(lowering)
                    : whole_shape_walk_of<3>(lowering);
}

void paint_shape_stamp(int16_t x, int16_t y, int16_t r, const int16_t* amounts, bool lowering) {
    CellBounds c = cell_bounds(x, y, r);
    bool rings = walk_order_shows();
    with_tool_rule({settings.source_mode != 0, lowering,
                    settings.tool == tool_blur && around_on_screen(x, y, r), true},
                   [&](const auto& rule) {
                       if (rings)
                           walk_rings(rule, x, y, r, amounts, c);
                       else
                           walk_kernel_rows(rule, x, y, r, kernel_cells.planes[r], amounts, c);
                   });
}
