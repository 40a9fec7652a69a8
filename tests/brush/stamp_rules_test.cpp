// The stamp paints from tables made once per brush and walks only the cells
// it can change; here it is held against the reference stamp of test support,
// laid pixel by pixel from the rules' own definitions, over random brushes,
// settings, pages and pen paths, edges of the screen and of the canvas
// included, and over every amount a stamp can carry at the rules' thresholds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "brush/dither.h"
#include "brush/masks.h"
#include "brush/picture_read.h"
#include "brush/pixel_rules.h"
#include "brush/random15.h"
#include "brush/stamp.h"
#include "brush/tip_shape.h"
#include "brush/window.h"
#include "records/settings.h"
#include "records/tools.h"
#include "reference_stamp.h"
#include "reset_all.h"
#include "screen/frame_buffer.h"

namespace {

// Everything a stamp reads or changes.
struct World {
    std::vector<uint8_t> page0, page1;
    uint8_t window[window_side * window_side];
    int16_t wx, wy;
    int8_t dir_x, dir_y;
    Settings s;
    uint8_t relief[81];
    uint8_t masks[mask_capacity];
    uint8_t access_page;
    int16_t next_random;

    static World now() {
        World w;
        w.page0.assign(frame_buffer.pages[0], frame_buffer.pages[0] + page_bytes);
        w.page1.assign(frame_buffer.pages[1], frame_buffer.pages[1] + page_bytes);
        std::memcpy(w.window, brush_window, sizeof w.window);
        w.wx = window_x;
        w.wy = window_y;
        w.dir_x = shift_dir_x;
        w.dir_y = shift_dir_y;
        w.s = settings;
        std::memcpy(w.relief, tip_height, sizeof w.relief);
        std::memcpy(w.masks, brush_mask, sizeof w.masks);
        w.access_page = frame_buffer.access_page;
        w.next_random = 0;
        return w;
    }
    void put_back() const {
        std::memcpy(frame_buffer.pages[0], page0.data(), page_bytes);
        std::memcpy(frame_buffer.pages[1], page1.data(), page_bytes);
        std::memcpy(brush_window, window, sizeof window);
        window_x = wx;
        window_y = wy;
        shift_dir_x = dir_x;
        shift_dir_y = dir_y;
        settings = s;
        std::memcpy(tip_height, relief, sizeof relief);
        std::memcpy(brush_mask, masks, sizeof masks);
        select_access_page(access_page);
    }
};

// Pages of noise, smooth ramps and flat paper, so that every rule both acts
// and holds back.
void fill_pages(std::mt19937& rng) {
    for (int page = 0; page < 2; ++page) {
        int kind = int(rng() % 3);
        uint8_t* p = frame_buffer.pages[page];
        for (uint32_t i = 0; i < page_bytes; ++i)
            p[i] = kind == 0 ? uint8_t(rng()) : kind == 1 ? uint8_t((i % 640 + i / 640) / 4) : 200;
    }
}

void random_brush(std::mt19937& rng) {
    Settings& s = settings;
    auto pick = [&](int lo, int hi) { return int(lo + int(rng() % uint32_t(hi - lo + 1))); };
    s.tool = uint8_t(pick(0, tool_last));
    // Sizes 0 and 8 have no masks: the window still moves, nothing is painted.
    s.brush_size = uint8_t(pick(0, 19) == 0 ? pick(0, 1) * 8 : pick(1, 7));
    s.soft_edge = uint8_t(pick(0, 1));
    s.tip_shape = uint8_t(pick(0, 15));
    s.strength = uint8_t(pick(0, 3) == 0 ? pick(0, 255) : 255);
    s.pen_tone = int8_t(pick(0, 1) ? 1 : -1);
    s.pen_level = int16_t(pick(0, 2) == 0 ? pick(0, 255) : -1);
    s.pattern = int8_t(pick(0, 17));
    s.source_mode = uint8_t(pick(0, 3) == 0 ? pick(1, 2) : 0);
    s.scatter = int8_t(pick(0, 3) == 0 ? 2 * pick(0, 50) : 0);
    s.scatter_flags = uint8_t(pick(0, 3) * 2);
    s.last_dir_x = int8_t(pick(-1, 1));
    s.last_dir_y = int8_t(pick(-1, 1));
    if (pick(0, 3) == 0) {
        s.canvas_x0 = int16_t(pick(0, 300));
        s.canvas_y0 = int16_t(pick(0, 200));
        s.canvas_x1 = int16_t(pick(s.canvas_x0, 639));
        s.canvas_y1 = int16_t(pick(s.canvas_y0, 399));
    }
    seed_random15(rng());
    select_tip_shape(s.tip_shape);
    uint8_t size = s.brush_size;
    if (size < 1 || size > 7) s.brush_size = uint8_t(pick(1, 7));
    build_brush_masks(); // masks of another size stay behind a size without them
    s.brush_size = size;
    load_dither_matrix(s.pattern);
    select_access_page(uint8_t(pick(0, 9) == 0));
}

// A step of the pen, and now and then a change of the brush before it.
struct PenStep {
    int16_t x, fx, y, fy, amount;
    uint8_t change, value;
};

void change_brush(const PenStep& p) {
    Settings& s = settings;
    switch (p.change) {
    case 1:
        s.pen_tone = int8_t(-s.pen_tone);
        break;
    case 2:
        s.strength = p.value;
        break;
    case 3:
        s.tip_shape = uint8_t(p.value % 16);
        select_tip_shape(s.tip_shape);
        build_brush_masks();
        break;
    case 4:
        s.brush_size = uint8_t(1 + p.value % 7);
        build_brush_masks();
        break;
    case 5:
        s.brush_size = uint8_t(1 + p.value % 7); // masks left as they were
        break;
    case 6:
        s.soft_edge = uint8_t(!s.soft_edge);
        build_brush_masks();
        break;
    case 7:
        tip_height[p.value % 81] = uint8_t(p.value % 61); // the relief changed in place
        break;
    // Each setting of the record that the stamp reads, changed between stamps.
    case 8:
        s.tool = uint8_t(p.value % (tool_last + 1));
        break;
    case 9:
        s.pen_level = int16_t(p.value % 3 == 0 ? -1 : p.value);
        break;
    case 10: // a canvas whose edges may cut through the stamps, or the whole screen
        s.canvas_x0 = int16_t(p.value % 2 ? p.value : 0);
        s.canvas_y0 = int16_t(p.value % 2 ? p.value / 2 : 0);
        s.canvas_x1 = int16_t(p.value % 2 ? 639 - p.value : 639);
        s.canvas_y1 = int16_t(p.value % 2 ? 399 - p.value / 2 : 399);
        break;
    case 11:
        s.scatter = int8_t(p.value % 2 ? 0 : 6);
        break;
    case 12:
        s.source_mode = uint8_t(p.value % 3);
        break;
    case 13: // back to the built-in brush
        s.tool = built_in_settings.tool;
        s.brush_size = built_in_settings.brush_size;
        s.source_mode = built_in_settings.source_mode;
        s.scatter = built_in_settings.scatter;
        s.pen_level = built_in_settings.pen_level;
        s.canvas_x0 = built_in_settings.canvas_x0;
        s.canvas_y0 = built_in_settings.canvas_y0;
        s.canvas_x1 = built_in_settings.canvas_x1;
        s.canvas_y1 = built_in_settings.canvas_y1;
        build_brush_masks();
        break;
    default:
        break;
    }
}

// A pen that drifts a fifth-pixel or a few at a time, turns, and now and then
// jumps, often near the edges of the screen.
std::vector<PenStep> random_path(std::mt19937& rng, int count) {
    std::vector<PenStep> path;
    int32_t x5 = int32_t(rng() % 3200), y5 = int32_t(rng() % 2000);
    if (rng() % 2) x5 = rng() % 2 ? int32_t(rng() % 40) : 3199 - int32_t(rng() % 40);
    if (rng() % 2) y5 = rng() % 2 ? int32_t(rng() % 40) : 1999 - int32_t(rng() % 40);
    int32_t vx = int32_t(rng() % 9) - 4, vy = int32_t(rng() % 9) - 4;
    for (int k = 0; k < count; ++k) {
        if (rng() % 16 == 0) vx = int32_t(rng() % 9) - 4, vy = int32_t(rng() % 9) - 4;
        if (rng() % 64 == 0) x5 += int32_t(rng() % 80) - 40, y5 += int32_t(rng() % 80) - 40;
        x5 = std::clamp(x5 + vx, 0, 3199);
        y5 = std::clamp(y5 + vy, 0, 1999);
        int16_t amount = int16_t(int32_t(rng() % 600) - 300);
        uint8_t change = uint8_t(rng() % 24 == 0 ? 1 + rng() % 7 : 0);
        path.push_back({int16_t(x5 / 5), int16_t(x5 % 5), int16_t(y5 / 5), int16_t(y5 % 5), amount,
                        change, uint8_t(rng())});
    }
    return path;
}

void expect_same(const World& a, const World& b, int trial) {
    ASSERT_TRUE(a.page0 == b.page0) << "page 0, trial " << trial;
    ASSERT_TRUE(a.page1 == b.page1) << "page 1, trial " << trial;
    ASSERT_EQ(0, std::memcmp(a.window, b.window, sizeof a.window)) << "window, trial " << trial;
    ASSERT_EQ(a.wx, b.wx) << trial;
    ASSERT_EQ(a.wy, b.wy) << trial;
    ASSERT_EQ(a.dir_x, b.dir_x) << trial;
    ASSERT_EQ(a.dir_y, b.dir_y) << trial;
    ASSERT_EQ(0, std::memcmp(&a.s, &b.s, sizeof a.s)) << "settings, trial " << trial;
    ASSERT_EQ(0, std::memcmp(a.masks, b.masks, sizeof a.masks)) << trial;
    ASSERT_EQ(a.access_page, b.access_page) << trial;
    ASSERT_EQ(a.next_random, b.next_random) << "random draws, trial " << trial;
}

// Lays the path pixel by pixel and then as the stamp does, from the same world
// and the same random draws, and expects the same world after.
void expect_path_matches(const std::vector<PenStep>& path, uint32_t seed, int trial) {
    World start = World::now();
    seed_random15(seed);
    for (const PenStep& p : path) {
        change_brush(p);
        reference::stamp(p.x, p.fx, p.y, p.fy, p.amount);
    }
    World expected = World::now();
    expected.next_random = random15();

    start.put_back();
    seed_random15(seed);
    for (const PenStep& p : path) {
        change_brush(p);
        stamp(p.x, p.fx, p.y, p.fy, p.amount);
    }
    World got = World::now();
    got.next_random = random15();
    expect_same(expected, got, trial);
}

TEST(StampRules, EveryStampMatchesTheStampLaidPixelByPixel) {
    std::mt19937 rng(20261220);
    for (int trial = 0; trial < 400; ++trial) {
        reset_all_state();
        fill_pages(rng);
        random_brush(rng);
        rebuild_window(int16_t(rng() % 640), int16_t(rng() % 400));
        std::vector<PenStep> path = random_path(rng, 60);
        uint32_t seed = rng();
        expect_path_matches(path, seed, trial);
        if (HasFatalFailure()) return;
    }
}

// The stamps whose walk order could show: the random dither draws a threshold
// per pixel in the order of the walk, and blur reads the neighbours this stamp
// has already changed; both where the stamp, or the blur's neighbourhood,
// crosses an edge of the screen or of the canvas. Paths wander around one
// place with no brush change, so every stamp of them is the case.
TEST(StampRules, StampsWhoseOrderCouldShowMatchPixelByPixel) {
    struct Case {
        uint8_t tool;
        int8_t pattern;
        uint8_t source_mode;
        int16_t x, y;       // where the path wanders
        bool canvas_inside; // a canvas whose edges lie within the screen
    };
    const Case cases[] = {
        {tool_sized_fill, 1, 0, 320, 200, false}, {tool_sized_fill, 1, 0, 1, 398, false},
        {tool_sized_fill, 1, 1, 638, 2, false},   {tool_sized_fill, 1, 0, 160, 100, true},
        {tool_fill, 1, 0, 320, 200, false},       {tool_fill, 1, 0, 0, 0, false},
        {tool_sized_fill, 9, 0, 639, 399, false}, {tool_sized_relative, 0, 1, 2, 200, false},
        {tool_blur, 0, 0, 320, 200, false},       {tool_blur, 0, 0, 0, 0, false},
        {tool_blur, 0, 0, 639, 0, false},         {tool_blur, 0, 0, 0, 399, false},
        {tool_blur, 0, 0, 639, 399, false},       {tool_blur, 0, 0, 320, 1, false},
        {tool_blur, 0, 0, 3, 200, false},         {tool_blur, 0, 0, 637, 200, false},
        {tool_blur, 0, 0, 320, 397, false},       {tool_blur, 0, 0, 160, 100, true},
    };
    std::mt19937 rng(1220);
    int trial = 0;
    for (const Case& c : cases)
        for (uint8_t size : {1, 2, 4, 7})
            for (uint8_t soft : {0, 1}) {
                reset_all_state();
                fill_pages(rng);
                Settings& s = settings;
                s.tool = c.tool;
                s.pattern = c.pattern;
                s.source_mode = c.source_mode;
                s.brush_size = size;
                s.soft_edge = soft;
                s.pen_tone = int8_t(rng() % 2 ? 1 : -1);
                if (c.canvas_inside) {
                    s.canvas_x0 = int16_t(c.x - 4);
                    s.canvas_y0 = int16_t(c.y - 4);
                    s.canvas_x1 = int16_t(c.x + 4);
                    s.canvas_y1 = int16_t(c.y + 4);
                }
                select_tip_shape(int16_t(rng() % 16));
                build_brush_masks();
                load_dither_matrix(s.pattern);
                rebuild_window(c.x, c.y);
                std::vector<PenStep> path;
                int32_t x5 = c.x * 5, y5 = c.y * 5;
                for (int k = 0; k < 40; ++k) {
                    x5 = std::clamp(x5 + int32_t(rng() % 13) - 6, c.x * 5 - 20, c.x * 5 + 20);
                    y5 = std::clamp(y5 + int32_t(rng() % 13) - 6, c.y * 5 - 20, c.y * 5 + 20);
                    x5 = std::clamp(x5, 0, 3199);
                    y5 = std::clamp(y5, 0, 1999);
                    int16_t amount = int16_t(int32_t(rng() % 511) - 255);
                    path.push_back({int16_t(x5 / 5), int16_t(x5 % 5), int16_t(y5 / 5),
                                    int16_t(y5 % 5), amount, 0, 0});
                }
                expect_path_matches(path, rng(), trial++);
                if (HasFatalFailure()) return;
            }
}

// A place a path wanders about, and the canvas it is painted on.
struct EdgeSpot {
    int16_t x, y;
    int16_t left, top, right, bottom;
};

void place_canvas(const EdgeSpot& c) {
    settings.canvas_x0 = c.left;
    settings.canvas_y0 = c.top;
    settings.canvas_x1 = c.right;
    settings.canvas_y1 = c.bottom;
}

// `steps` stamps about the spot, each up to a pixel from the last (now and
// then two) on both axes and drawn back toward the spot, so that the path
// stays around it; pick_change gives each stamp's change of the brush.
template <class PickChange>
std::vector<PenStep> path_about(const EdgeSpot& c, std::mt19937& rng, int steps,
                                PickChange pick_change) {
    std::vector<PenStep> path;
    int32_t x5 = c.x * 5 + 2, y5 = c.y * 5 + 2;
    for (int k = 0; k < steps; ++k) {
        int32_t reach = rng() % 8 == 0 ? 12 : 6;
        x5 += int32_t(rng() % uint32_t(2 * reach + 1)) - reach - (x5 - c.x * 5 - 2) / 3;
        y5 += int32_t(rng() % uint32_t(2 * reach + 1)) - reach - (y5 - c.y * 5 - 2) / 3;
        x5 = std::clamp(x5, 0, 3199);
        y5 = std::clamp(y5, 0, 1999);
        int16_t amount = int16_t(int32_t(rng() % 600) - 300);
        uint8_t change = pick_change();
        path.push_back({int16_t(x5 / 5), int16_t(x5 % 5), int16_t(y5 / 5), int16_t(y5 % 5), amount,
                        change, uint8_t(rng())});
    }
    return path;
}

// The built-in brush (the plain paint at size 2, or 1, off the stencil, not
// scattered) takes a path of its own for the stamps that lie wholly on the
// canvas away from the screen's edges: here at and just inside every edge and
// corner of the screen and of a canvas, with moves of up to two pixels on
// both axes, and with a change of any setting the stamp reads, now and then,
// between stamps (and back to the built-in brush).
TEST(StampRules, TheBuiltInBrushMatchesPixelByPixelAtEveryEdge) {
    const EdgeSpot cases[] = {
        {320, 200, 0, 0, 639, 399},     {0, 0, 0, 0, 639, 399},
        {1, 1, 0, 0, 639, 399},         {2, 2, 0, 0, 639, 399},
        {3, 3, 0, 0, 639, 399},         {639, 399, 0, 0, 639, 399},
        {638, 398, 0, 0, 639, 399},     {637, 397, 0, 0, 639, 399},
        {636, 396, 0, 0, 639, 399},     {1, 200, 0, 0, 639, 399},
        {638, 200, 0, 0, 639, 399},     {320, 1, 0, 0, 639, 399},
        {320, 398, 0, 0, 639, 399},     {2, 397, 0, 0, 639, 399},
        {637, 2, 0, 0, 639, 399},       {160, 100, 160, 100, 170, 110},
        {170, 110, 160, 100, 170, 110}, {161, 109, 160, 100, 170, 110},
        {170, 105, 160, 100, 170, 110}, {165, 110, 160, 100, 170, 110},
        {160, 105, 160, 100, 170, 110}, {2, 2, 2, 2, 637, 397},
        {637, 397, 2, 2, 637, 397},
    };
    std::mt19937 rng(2012);
    int trial = 0;
    for (const EdgeSpot& c : cases)
        for (uint8_t size : {1, 2})
            for (bool changes : {false, true}) {
                reset_all_state();
                fill_pages(rng);
                for (uint32_t i = 0; i < page_bytes; ++i) frame_buffer.pages[0][i] = uint8_t(rng());
                Settings& s = settings;
                s.brush_size = size;
                s.soft_edge = uint8_t(rng() % 2);
                s.pen_tone = int8_t(rng() % 2 ? 1 : -1);
                if (rng() % 4 == 0) s.strength = uint8_t(rng());
                if (rng() % 4 == 0) s.pen_level = int16_t(rng() % 256);
                place_canvas(c);
                select_tip_shape(int16_t(rng() % 16));
                build_brush_masks();
                rebuild_window(c.x, c.y);
                // Now and then a change, at times back to the built-in brush.
                std::vector<PenStep> path = path_about(c, rng, 80, [&] {
                    if (!changes || rng() % 8 != 0) return uint8_t(0);
                    return uint8_t(rng() % 2 ? 13 : 1 + rng() % 12);
                });
                expect_path_matches(path, rng(), trial++);
                if (HasFatalFailure()) return;
            }
}

// Every stamp that lies wholly on the canvas, with the square one pixel wider
// on the screen, takes the walk its brush looked up (mask walk or shape
// kernel): here for each tool at each radius, on and off the stencil, under
// every pattern, with paths around places at and near every edge of the
// screen and of a canvas, and a change of any setting the stamp reads now and
// then.
TEST(StampRules, WholeStampsMatchPixelByPixelAtEveryEdge) {
    const EdgeSpot cases[] = {
        {320, 200, 0, 0, 639, 399},     {1, 1, 0, 0, 639, 399},
        {3, 3, 0, 0, 639, 399},         {5, 5, 0, 0, 639, 399},
        {638, 398, 0, 0, 639, 399},     {636, 396, 0, 0, 639, 399},
        {634, 394, 0, 0, 639, 399},     {2, 200, 0, 0, 639, 399},
        {4, 200, 0, 0, 639, 399},       {637, 200, 0, 0, 639, 399},
        {635, 200, 0, 0, 639, 399},     {320, 2, 0, 0, 639, 399},
        {320, 4, 0, 0, 639, 399},       {320, 397, 0, 0, 639, 399},
        {320, 395, 0, 0, 639, 399},     {161, 101, 160, 100, 180, 120},
        {163, 103, 160, 100, 180, 120}, {179, 119, 160, 100, 180, 120},
        {177, 117, 160, 100, 180, 120}, {170, 102, 160, 100, 180, 120},
        {178, 110, 160, 100, 180, 120}, {4, 4, 3, 3, 636, 396},
        {635, 395, 3, 3, 636, 396},
    };
    const uint8_t tools[] = {tool_paint,       tool_relative,   tool_fill,          tool_blur,
                             tool_sized_paint, tool_sized_fill, tool_sized_relative};
    std::mt19937 rng(1221);
    int trial = 0;
    for (const EdgeSpot& c : cases)
        for (uint8_t tool : tools)
            for (int radius = 1; radius <= 3; ++radius) {
                reset_all_state();
                fill_pages(rng);
                for (uint32_t i = 0; i < page_bytes; ++i) frame_buffer.pages[0][i] = uint8_t(rng());
                Settings& s = settings;
                s.tool = tool;
                s.brush_size = uint8_t(radius == 1   ? 1 + rng() % 2
                                       : radius == 2 ? 3 + rng() % 2
                                                     : 5 + rng() % 3);
                s.soft_edge = uint8_t(rng() % 2);
                s.pen_tone = int8_t(rng() % 2 ? 1 : -1);
                s.pattern = int8_t(rng() % 18);
                if (rng() % 3 == 0) s.source_mode = uint8_t(1 + rng() % 2);
                if (rng() % 4 == 0) s.strength = uint8_t(rng());
                if (rng() % 4 == 0) s.pen_level = int16_t(rng() % 256);
                place_canvas(c);
                seed_random15(rng());
                select_tip_shape(int16_t(rng() % 16));
                build_brush_masks();
                load_dither_matrix(s.pattern);
                rebuild_window(c.x, c.y);
                bool changes = rng() % 2;
                std::vector<PenStep> path = path_about(c, rng, 60, [&] {
                    return changes && rng() % 10 == 0 ? uint8_t(1 + rng() % 12) : uint8_t(0);
                });
                expect_path_matches(path, rng(), trial++);
                if (HasFatalFailure()) return;
            }
}

// What one stamp can change about (x, y): the pixels of both pages within
// four of it, the window and where it stands, and the next random draw.
struct Around {
    std::vector<uint8_t> levels;
    std::vector<uint8_t> window;
    int16_t wx, wy;
    int16_t next_random;

    static Around of(int16_t x, int16_t y) {
        Around a;
        for (int page = 0; page < 2; ++page)
            for (int dy = -4; dy <= 4; ++dy)
                for (int dx = -4; dx <= 4; ++dx) {
                    int px = x + dx, py = y + dy;
                    bool on = px >= 0 && px < screen_w && py >= 0 && py < screen_h;
                    a.levels.push_back(on ? frame_buffer.pages[page][py * screen_w + px] : 0);
                }
        a.window.assign(brush_window, brush_window + sizeof brush_window);
        a.wx = window_x;
        a.wy = window_y;
        a.next_random = random15();
        return a;
    }
    bool operator==(const Around&) const = default;
};

// Fresh levels about (x, y) on both pages, the same for both stamps.
void lay_noise_about(int16_t x, int16_t y, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int page = 0; page < 2; ++page)
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                int px = x + dx, py = y + dy;
                if (px >= 0 && px < screen_w && py >= 0 && py < screen_h)
                    frame_buffer.pages[page][py * screen_w + px] = uint8_t(rng());
            }
}

// Every amount a stamp can carry, each laid alone on fresh levels by the
// stamp and by the reference: a pen at a pixel's centre gives the middle cell
// of a hard mask its whole amount, so the fills meet their thresholds exactly
// (the fixed one's 40 and 41, each matrix cell's value and the one past it,
// a random draw equal to the amount) and the blur and the paint every amount
// at their divisor and targets; in the middle of the screen, where the stamp
// takes its quick walks, and at a corner, where it takes the general one.
TEST(StampRules, EveryAmountMatchesTheReferenceAtTheRulesThresholds) {
    struct Case {
        uint8_t tool;
        int8_t pattern;
    };
    const Case cases[] = {
        {tool_fill, 0},           {tool_fill, 1},       {tool_fill, 2},       {tool_fill, 9},
        {tool_fill, 17},          {tool_sized_fill, 0}, {tool_sized_fill, 1}, {tool_sized_fill, 5},
        {tool_blur, 0},           {tool_paint, 0},      {tool_relative, 0},   {tool_sized_paint, 0},
        {tool_sized_relative, 0},
    };
    struct Place {
        int16_t x, y;
    };
    const Place places[] = {{320, 200}, {0, 0}};
    int trial = 0;
    for (const Case& c : cases)
        for (uint8_t source_mode : {0, 1})
            for (uint8_t size : {2, 7})
                for (const Place& at : places) {
                    reset_all_state();
                    Settings& s = settings;
                    s.tool = c.tool;
                    s.pattern = c.pattern;
                    s.source_mode = source_mode;
                    s.brush_size = size;
                    select_tip_shape(1);
                    build_brush_masks();
                    load_dither_matrix(s.pattern);
                    for (int16_t amount = -255; amount <= 255; ++amount, ++trial) {
                        const uint32_t seed = uint32_t(trial);
                        lay_noise_about(at.x, at.y, seed);
                        rebuild_window(at.x, at.y);
                        seed_random15(seed);
                        reference::stamp(at.x, 2, at.y, 2, amount);
                        const Around expected = Around::of(at.x, at.y);

                        lay_noise_about(at.x, at.y, seed);
                        rebuild_window(at.x, at.y);
                        seed_random15(seed);
                        stamp(at.x, 2, at.y, 2, amount);
                        ASSERT_TRUE(Around::of(at.x, at.y) == expected)
                            << "tool " << int(c.tool) << ", pattern " << int(c.pattern)
                            << ", source " << int(source_mode) << ", size " << int(size) << ", at ("
                            << at.x << ", " << at.y << "), amount " << amount;
                    }
                }
}

// The fixed threshold itself, as the fill's definition gives it: an amount of
// 40 fills nothing, 41 fills, whichever way the pen goes and whether the stamp
// takes its quick walk or the general one.
TEST(StampRules, TheFixedFillThresholdIsFortyExclusive) {
    struct Case {
        int16_t amount;
        int16_t x, y;
        bool fills;
    };
    const Case cases[] = {
        {40, 320, 200, false}, {41, 320, 200, true}, {-40, 320, 200, false}, {-41, 320, 200, true},
        {40, 0, 0, false},     {41, 0, 0, true},     {-40, 0, 0, false},     {-41, 0, 0, true},
    };
    for (const Case& c : cases) {
        reset_all_state();
        settings.tool = tool_fill;
        settings.pattern = 0;
        settings.brush_size = 2;
        settings.pen_level = 77;
        select_tip_shape(1);
        build_brush_masks();
        frame_buffer.pages[0][c.y * screen_w + c.x] = 200;
        rebuild_window(c.x, c.y);
        stamp(c.x, 2, c.y, 2, c.amount);
        EXPECT_EQ(frame_buffer.pages[0][c.y * screen_w + c.x], c.fills ? 77 : 200)
            << "amount " << c.amount << " at (" << c.x << ", " << c.y << ")";
    }
}

// The plan the stamps take is made from the settings named in it: a change of
// any of them between two stamps has it made again, and the stamp after the
// change paints as the reference does. The settings it does not read, the
// directions the stamps themselves write among them, leave it as it is.
TEST(StampRules, ThePlanIsMadeAgainWhenAnySettingItIsMadeFromChanges) {
    struct Case {
        const char* field;
        void (*change)(Settings&);
        bool made_again;
    };
    const Case cases[] = {
        {"tool", [](Settings& s) { s.tool = tool_fill; }, true},
        {"brush_size", [](Settings& s) { s.brush_size = 5; }, true},
        {"source_mode", [](Settings& s) { s.source_mode = 1; }, true},
        {"strength", [](Settings& s) { s.strength = 100; }, true},
        {"scatter", [](Settings& s) { s.scatter = 4; }, true},
        {"pattern", [](Settings& s) { s.pattern = 0; }, true},
        {"pen_tone", [](Settings& s) { s.pen_tone = -1; }, true},
        {"pen_level", [](Settings& s) { s.pen_level = 90; }, true},
        {"canvas_x0", [](Settings& s) { s.canvas_x0 = 319; }, true},
        {"canvas_y0", [](Settings& s) { s.canvas_y0 = 199; }, true},
        {"canvas_x1", [](Settings& s) { s.canvas_x1 = 322; }, true},
        {"canvas_y1", [](Settings& s) { s.canvas_y1 = 201; }, true},
        {"soft_edge", [](Settings& s) { s.soft_edge = 1; }, false},
        {"tip_shape", [](Settings& s) { s.tip_shape = 7; }, false},
        {"alt_tool", [](Settings& s) { s.alt_tool = tool_sized_fill; }, false},
        {"last_dir_x", [](Settings& s) { s.last_dir_x = 1; }, false},
    };
    std::mt19937 rng(18);
    int trial = 0;
    for (const Case& c : cases)
        for (uint8_t tool : {tool_paint, tool_sized_relative}) {
            reset_all_state();
            fill_pages(rng);
            settings.tool = tool;
            select_tip_shape(1);
            build_brush_masks();
            load_dither_matrix(settings.pattern);
            rebuild_window(320, 200);
            stamp(320, 2, 200, 2, -200);
            ASSERT_TRUE(stamp_plan_current()) << c.field;
            c.change(settings);
            select_tip_shape(settings.tip_shape);
            build_brush_masks();
            load_dither_matrix(settings.pattern);
            EXPECT_EQ(stamp_plan_current(), !c.made_again) << c.field << ", tool " << int(tool);
            // The stamp after the change, from the same world both ways.
            std::vector<PenStep> path = {{321, 1, 200, 3, -200, 0, 0}, {322, 4, 201, 0, 180, 0, 0}};
            expect_path_matches(path, rng(), trial++);
            EXPECT_TRUE(stamp_plan_current()) << c.field;
            if (HasFatalFailure()) return;
        }
}

} // namespace
