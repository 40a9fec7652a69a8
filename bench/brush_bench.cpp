// Stamps per second for every tool, at sizes 1, 4 and 7 with a hard and a soft
// edge, and whole strokes of 10,000 stamps.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "brush/dither.h"
#include "brush/stamp.h"
#include "brush/tip_shape.h"
#include "brush/window.h"
#include "records/settings.h"
#include "screen/frame_buffer.h"

#include "pen_path.h"

namespace {

// The resets run first so that they cannot wipe the choices made here; masks, dither matrix and
// window are built once the settings stand.
void prepare(uint8_t tool, uint8_t size, uint8_t soft) {
    reset_settings();
    reset_frame_buffer();
    // Neighbouring pixels get different levels; the cast keeps the low 8 bits, so x = 300, y = 0
    // gives 44.
    for (int16_t y = 0; y < screen_h; ++y)
        for (int16_t x = 0; x < screen_w; ++x) put_pixel(x, y, uint8_t(x ^ y));
    settings.tool = tool;
    settings.brush_size = size;
    settings.soft_edge = soft;
    settings.pattern = 4;
    select_tip_shape(1);
    build_brush_masks();
    load_dither_matrix(settings.pattern);
    // Pixel 20, 20 is where PenPath starts, 100 fifths each way.
    rebuild_window(20, 20);
}

// The cells one stamp at full pressure lays on the benchmark's page, and the
// rows they span: what its limit is measured on. A cell counts when the stamp
// changes it on white paper painted dark, on black painted light, or among
// neighbours that differ (the blur).
void count_cells(benchmark::State& state) {
    std::vector<bool> laid(picture_bytes, false);
    const struct {
        int level; // -1: levels that differ from their neighbours
        int16_t amount;
    } trials[] = {{255, -255}, {0, 255}, {-1, -255}};
    for (const auto& t : trials) {
        for (int16_t y = 0; y < screen_h; ++y)
            for (int16_t x = 0; x < screen_w; ++x)
                put_pixel(x, y, uint8_t(t.level >= 0 ? t.level : 96 + ((x ^ y) & 63)));
        std::vector<uint8_t> before(frame_buffer.pages[0], frame_buffer.pages[0] + picture_bytes);
        stamp(100, 2, 100, 2, t.amount);
        for (size_t i = 0; i < picture_bytes; ++i)
            if (frame_buffer.pages[0][i] != before[i]) laid[i] = true;
    }
    int cells = 0, top = screen_h, bottom = -1;
    for (size_t i = 0; i < picture_bytes; ++i)
        if (laid[i]) {
            ++cells;
            top = std::min(top, int(i / screen_w));
            bottom = std::max(bottom, int(i / screen_w));
        }
    state.counters["cells"] = cells;
    state.counters["rows"] = bottom < top ? 0 : bottom - top + 1;
}

void BM_Stamp(benchmark::State& state) {
    prepare(uint8_t(state.range(0)), uint8_t(state.range(1)), uint8_t(state.range(2)));
    count_cells(state);
    prepare(uint8_t(state.range(0)), uint8_t(state.range(1)), uint8_t(state.range(2)));
    PenPath pen;
    int16_t pressure = 0;
    for (auto _ : state) {
        pressure = int16_t((pressure + 37) % 256);
        stamp(int16_t(pen.fx5 / 5), int16_t(pen.fx5 % 5), int16_t(pen.fy5 / 5),
              int16_t(pen.fy5 % 5), int16_t(-pressure));
        pen.next();
    }
    benchmark::DoNotOptimize(frame_buffer.pages[0][0]);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("stamps");
}
BENCHMARK(BM_Stamp)
    ->ArgNames({"tool", "size", "soft"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {1, 4, 7}, {0, 1}});

void BM_Stroke(benchmark::State& state) {
    prepare(uint8_t(state.range(0)), uint8_t(state.range(1)), 0);
    constexpr int stamps = 10000;
    for (auto _ : state) {
        // A new pen per iteration retraces the same path, nearly seven rows, over what earlier
        // strokes left.
        PenPath pen;
        for (int k = 0; k < stamps; ++k) {
            stamp(int16_t(pen.fx5 / 5), int16_t(pen.fx5 % 5), int16_t(pen.fy5 / 5),
                  int16_t(pen.fy5 % 5), -200);
            pen.next();
        }
    }
    benchmark::DoNotOptimize(frame_buffer.pages[0][0]);
    // Counted in stamps, so the rate compares with BM_Stamp.
    state.SetItemsProcessed(state.iterations() * stamps);
    state.SetLabel("10000-stamp stroke");
}
BENCHMARK(BM_Stroke)->ArgNames({"tool", "size"})->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {1, 4, 7}});

} // namespace
