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

// A pixel whose level does not move is written back as it is.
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

// The paint rule: toward the target, never past it. Every amount of a stamp
// goes one way (an amount of 0 moves nothing either way), so the way is made
// into the rule.
template <bool lowering>
inline void paint_toward(AccessPage page, Spot p, uint8_t& cell, int32_t target) {
    uint8_t before = cell;
    bool moves = lowering ? before > target : before < target;
    move_pixel_if(page, moves, p, uint8_t(target));
    cell = moves ? uint8_t(target) : before;
}

// The rule for one pixel and its amount.
template <bool stencil, bool lowering> struct PaintRule {
    void operator()(AccessPage page, Spot p, uint8_t& cell, int32_t a) const {
        a = through_spare_page<stencil>(p, a);
        page = after_spare_read<stencil>(page);
        paint_toward<lowering>(page, p, cell, paint_target(lowering, a));
    }
};

// The same off the stencil for the mask walk, which hands each pixel its
// target, looked up by coverage, rather than its amount.
template <bool lowering> struct TargetPaintRule {
    void operator()(AccessPage page, Spot p, uint8_t& cell, int32_t target) const {
        paint_toward<lowering>(page, p, cell, target);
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

// The fill under pattern 0 passes where the amount is above this; under a
// dither matrix, above the matrix's threshold for the pixel.
constexpr int32_t fill_threshold = 40;
inline bool beats_threshold(int32_t a, int32_t threshold) {
    return a > threshold;
}

uint8_t fill_level() {
    if (settings.pen_level == -1) return settings.pen_tone == -1 ? 255 : 0;
    return uint8_t(settings.pen_level & 0xFF);
}

// An amount of 0 fills nothing (and draws no random threshold).
template <bool stencil> struct FillRule {
    int8_t pattern = settings.pattern;
    uint8_t level = fill_level();

    bool dither_passes(Spot p, int32_t a) const {
        if (pattern == 0) return beats_threshold(a, fill_threshold);
        if (pattern == 1) return (int32_t(random15()) * 241) / 32768 <= a;
        return beats_threshold(a, dither_matrix[(p.y % 4) * 4 + (p.x % 4)]);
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
        int32_t threshold = fixed ? fill_threshold : thresholds[p.at - first];
        if (beats_threshold(a, threshold)) {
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
// the amount alone (a is 0..255), through the weights of that size. Every
// term is positive, so the mean divides as unsigned. As wide as the products,
// so that no level is widened again.
inline uint64_t neighbours_mean(uint64_t up, uint64_t left, uint64_t right, uint64_t down) {
    return (up + left + right + down) / 4;
}
inline uint64_t blurred(uint64_t mean, uint64_t cur, uint32_t toward, uint32_t keep) {
    return blur_by_weights(mean, cur, toward, keep);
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
        uint64_t cur = cell;
        uint64_t mean = neighbours_mean(level(x, int16_t(y - 1)), level(int16_t(x - 1), y),
                                        level(int16_t(x + 1), y), level(x, int16_t(y + 1)));
        uint32_t size = uint32_t(a < 0 ? -a : a);
        uint64_t next = blurred(mean, cur, blur_toward(size), blur_keep(size));
        if (next != cur) page.put_pixel(p.at, uint8_t(next));
    }
};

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
    if (centre < reach || centre >= picture_bytes - reach) __builtin_unreachable();
    const uint32_t* toward = row.toward;
    const uint32_t* keep = row.keep;
#pragma GCC unroll 49
    for (const DiagonalCell& c : order.cells) {
        size_t at = centre + size_t(ptrdiff_t(c.offset));
        uint64_t cur = brush_window[c.cell];
        size_t m = plane[c.coverage];
        uint64_t mean = neighbours_mean(page.get_pixel(at - screen_w), page.get_pixel(at - 1),
                                        page.get_pixel(at + 1), page.get_pixel(at + screen_w));
        uint64_t next = blurred(mean, cur, toward[m], keep[m]);
        uint8_t shown = page.get_pixel(at);
        page.put_pixel(at, next != cur ? uint8_t(next) : shown);
    }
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

// What a rule is handed: one pixel and its amount, the cells of a mask walk
// (the plain paint off the stencil takes their target levels) or those of a
// shape kernel's walk. The walks take the fill's form for a fixed threshold or
// a dither matrix where there is one.
enum class Handing : uint8_t { pixel, mask_walk, kernel_walk };

// How the rules of one stamp are made: on the stencil or not, lowering or
// raising levels (the way of every amount of the stamp), and for blur whether
// the stamp's neighbourhood lies on the screen.
struct RuleMaking {
    bool stencil, lowering, around_on_screen;
};

template <Handing handing, bool stencil, class Use>
void with_rule_on(PixelRule rule, const RuleMaking& m, Use&& use) {
    constexpr bool walk = handing != Handing::pixel;
    switch (rule) {
    case PixelRule::paint:
        if constexpr (handing == Handing::mask_walk && !stencil)
            m.lowering ? use(TargetPaintRule<true>{}) : use(TargetPaintRule<false>{});
        else
            m.lowering ? use(PaintRule<stencil, true>{}) : use(PaintRule<stencil, false>{});
        return;
    case PixelRule::relative:
        m.lowering ? use(RelativeRule<stencil, true>{}) : use(RelativeRule<stencil, false>{});
        return;
    case PixelRule::fill:
        if (walk && !stencil && settings.pattern == 0)
            m.lowering ? use(ThresholdFillRule<true, true>{})
                       : use(ThresholdFillRule<true, false>{});
        else if (walk && !stencil && settings.pattern >= 2)
            m.lowering ? use(ThresholdFillRule<false, true>{})
                       : use(ThresholdFillRule<false, false>{});
        else
            use(FillRule<stencil>{});
        return;
    case PixelRule::blur:
        m.around_on_screen ? use(BlurRule<true>{}) : use(BlurRule<false>{});
        return;
    case PixelRule::none:
        return;
    }
}

// Calls use(rule) with the rule the current tool's kind (tool_kinds) gives,
// made as m says.
template <Handing handing, class Use> void with_tool_rule(const RuleMaking& m, Use&& use) {
    PixelRule rule = kind_of_tool(settings.tool).rule;
    if (m.stencil)
        with_rule_on<handing, true>(rule, m, use);
    else
        with_rule_on<handing, false>(rule, m, use);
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

// A stamp's cells row by row, each row with its own copy of the rule (a fill
// under a dither matrix takes the row's thresholds). Of radius R, 1..3, a
// stamp wholly on the canvas and the screen: its rows are of a length known
// when the walk is made, no row runs off the screen's side, so each lies a
// whole screen row from the next and every offset is the centre's and a
// constant. Of R 0 any stamp of radius r, its cells within the bounds c.
template <int16_t R, class Rule, class Amount>
[[gnu::always_inline]] inline void walk_rows(const Rule& rule, int16_t x, int16_t y, int16_t r,
                                             const uint8_t* plane, const Amount* amounts,
                                             CellBounds c) {
    if constexpr (R > 0) {
        r = R;
        c = {-R, R, -R, R, true};
    }
    const int n = 2 * r + 1;
    AccessPage page = access_page();
    size_t centre = 0;
    if constexpr (R > 0) {
        constexpr size_t reach = R * (screen_w + 1);
        centre = pixel_offset(x, y);
        if (centre < reach || centre >= picture_bytes - reach) __builtin_unreachable();
    }
#pragma GCC unroll 7
    for (int dy = c.dy0; dy <= c.dy1; ++dy) {
        const uint8_t* coverage_row = plane + (dy + r) * n + r;
        uint8_t* cells = &window_cell(0, int16_t(dy));
        int16_t py = int16_t(y + dy);
        size_t at;
        if constexpr (R > 0) {
            at = centre + size_t(ptrdiff_t(dy * screen_w));
        } else {
            at = pixel_offset(int16_t(x + c.dx0), py) - c.dx0;
            walked_row(at + c.dx0, c.dx1 - c.dx0 + 1);
        }
        Rule row_rule = along_row(rule, py, at + c.dx0);
#pragma GCC unroll 7
        for (int dx = c.dx0; dx <= c.dx1; ++dx) {
            walked_pixel(int16_t(x + dx), py);
            row_rule(page, {int16_t(x + dx), py, at + dx}, cells[dx], amounts[coverage_row[dx]]);
        }
    }
}

// A whole stamp's walk of radius r.
template <int16_t r, class Rule, class Amount>
[[gnu::always_inline]] inline void walk_whole_rows(const Rule& rule, int16_t x, int16_t y,
                                                   const uint8_t* plane, const Amount* amounts) {
    walk_rows<r>(rule, x, y, r, plane, amounts, CellBounds{});
}

// Any stamp's walk: the cells of radius r within the bounds c.
template <class Rule, class Amount>
void walk_clipped_rows(const Rule& rule, int16_t x, int16_t y, int16_t r, const uint8_t* plane,
                       const Amount* amounts, CellBounds c) {
    walk_rows<0>(rule, x, y, r, plane, amounts, c);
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

// The walk of a whole mask stamp of radius r for a rule: a blur with its
// neighbourhood on the screen walks by diagonals, every other rule by rows.
template <int16_t r, class Rule> constexpr WholeMaskWalk whole_mask_walk_for() {
    if constexpr (std::is_same_v<Rule, BlurRule<true>>)
        return walk_blur_diagonals<r>;
    else
        return walk_whole_mask<r, Rule>;
}

// A mask stamp takes what each coverage hands its cells from row.
template <class Rule>
void walk_mask_row(const Rule& rule, int16_t x, int16_t y, int16_t r, const uint8_t* plane,
                   const MaskRow& row, CellBounds c) {
    if (!c.whole) {
        if constexpr (takes_targets<Rule>)
            return walk_clipped_rows(rule, x, y, r, plane, row.targets, c);
        else
            return walk_clipped_rows(rule, x, y, r, plane, row.amounts, c);
    }
    if (r == 1) return whole_mask_walk_for<1, Rule>()(x, y, plane, row);
    if (r == 2) return whole_mask_walk_for<2, Rule>()(x, y, plane, row);
    whole_mask_walk_for<3, Rule>()(x, y, plane, row);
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
    if (!c.whole) return walk_clipped_rows(rule, x, y, r, plane, amounts, c);
    if (r == 1) return walk_whole_shape<1, Rule>(x, y, amounts);
    if (r == 2) return walk_whole_shape<2, Rule>(x, y, amounts);
    walk_whole_shape<3, Rule>(x, y, amounts);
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
    return kind_of_tool(settings.tool).rule == PixelRule::fill && settings.pattern == 1;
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
    with_tool_rule<Handing::pixel>(
        {settings.source_mode != 0, a < 0, false},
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

void paint_mask_stamp(int16_t x, int16_t y, int16_t r, const uint8_t* plane, const MaskRow& row,
                      bool lowering) {
    CellBounds c = cell_bounds(x, y, r);
    // A blur clipped by the canvas or reaching past the screen walks rows with
    // the rule that looks at the edges: the same levels, more slowly.
    with_tool_rule<Handing::mask_walk>(
        {settings.source_mode != 0, lowering, around_on_screen(x, y, r)},
        [&](const auto& rule) { walk_mask_row(rule, x, y, r, plane, row, c); });
}

namespace {

// The whole stamps of a brush lie with the square one pixel wider on the
// screen, so a blur's neighbourhood lies on it.
template <int16_t r, bool lowering> WholeMaskWalk whole_mask_walk() {
    WholeMaskWalk walk = nullptr;
    if (is_pressure_sized_tool(settings.tool)) return walk;
    with_tool_rule<Handing::mask_walk>({settings.source_mode != 0, lowering, true},
                                       [&](const auto& rule) {
                                           using Rule = std::remove_cvref_t<decltype(rule)>;
                                           walk = whole_mask_walk_for<r, Rule>();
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
    with_tool_rule<Handing::kernel_walk>({settings.source_mode != 0, lowering, false},
                                         [&](const auto& rule) {
                                             using Rule = std::remove_cvref_t<decltype(rule)>;
                                             if constexpr (!is_blur_rule<Rule>)
                                                 walk = walk_whole_shape<r, Rule>;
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
    // No shape-kernel tool blurs.
    with_tool_rule<Handing::kernel_walk>(
        {settings.source_mode != 0, lowering, false}, [&](const auto& rule) {
            if (rings)
                walk_rings(rule, x, y, r, amounts, c);
            else
                walk_kernel_rows(rule, x, y, r, kernel_cells.planes[r], amounts, c);
        });
}
