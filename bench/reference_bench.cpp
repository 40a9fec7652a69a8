// The two yardsticks the stamps are measured against, in the same run: the
// ideal loop (a precomputed 7 x 7 mask moving an 8-bit page toward a level, no
// rule, no window, no clipping) and libmypaint's dab on its own tiled surface
// at the radius of each of our sizes, one thread.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#ifdef SHADINK_BENCH_MYPAINT
#include <mypaint-fixed-tiled-surface.h>
#include <mypaint-surface.h>
#include <omp.h>
#endif

#include "pen_path.h"

namespace {

constexpr int page_w = 640, page_h = 400;

// A disc of coverages 0..15, the shape of our size 7 with the round tip.
struct IdealMask {
    uint8_t m[49];
    IdealMask() {
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 7; ++x) {
                int d2 = (x - 3) * (x - 3) + (y - 3) * (y - 3);
                m[y * 7 + x] = uint8_t(d2 >= 12 ? 0 : 15 - d2);
            }
    }
};

void ideal_stamp(uint8_t* page, int x, int y, const uint8_t* mask, int level) {
    uint8_t* row = page + (y - 3) * page_w + (x - 3);
    for (int dy = 0; dy < 7; ++dy, row += page_w)
        for (int dx = 0; dx < 7; ++dx) {
            int p = row[dx];
            row[dx] = uint8_t(p + ((level - p) * mask[dy * 7 + dx]) / 16);
        }
}

void BM_IdealMaskLoop(benchmark::State& state) {
    static const IdealMask mask;
    std::vector<uint8_t> page(page_w * page_h);
    for (int y = 0; y < page_h; ++y)
        for (int x = 0; x < page_w; ++x) page[y * page_w + x] = uint8_t(x ^ y);
    PenPath pen;
    int pressure = 0;
    for (auto _ : state) {
        pressure = (pressure + 37) % 256;
        ideal_stamp(page.data(), pen.fx5 / 5, pen.fy5 / 5, mask.m, 255 - pressure);
        pen.next();
    }
    benchmark::DoNotOptimize(page.data());
    benchmark::ClobberMemory();
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("stamps");
}
BENCHMARK(BM_IdealMaskLoop);

#ifdef SHADINK_BENCH_MYPAINT
// Dabs along the same path as our stamps, black on white, ten dabs to a
// surface transaction as a stroke's event would bring them. Hard edge:
// hardness 1; soft edge: hardness 0.5.
void BM_MyPaintDab(benchmark::State& state) {
    omp_set_num_threads(1);
    float radius = float(state.range(0)) / 2.0f;
    float hardness = state.range(1) ? 0.5f : 1.0f;
    MyPaintFixedTiledSurface* fixed = mypaint_fixed_tiled_surface_new(page_w, page_h);
    MyPaintSurface* surface = mypaint_fixed_tiled_surface_interface(fixed);
    PenPath pen;
    int pressure = 0;
    int in_transaction = 0;
    mypaint_surface_begin_atomic(surface);
    for (auto _ : state) {
        pressure = (pressure + 37) % 256;
        mypaint_surface_draw_dab(surface, float(pen.fx5) / 5.0f, float(pen.fy5) / 5.0f, radius,
                                 0.0f, 0.0f, 0.0f, float(pressure) / 255.0f, hardness, 1.0f, 1.0f,
                                 0.0f, 0.0f, 0.0f);
        pen.next();
        if (++in_transaction == 10) {
            MyPaintRectangle roi;
            mypaint_surface_end_atomic(surface, &roi);
            mypaint_surface_begin_atomic(surface);
            in_transaction = 0;
        }
    }
    MyPaintRectangle roi;
    mypaint_surface_end_atomic(surface, &roi);
    mypaint_surface_unref(surface);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("dabs");
}
BENCHMARK(BM_MyPaintDab)->ArgNames({"size", "soft"})->ArgsProduct({{1, 4, 7}, {0, 1}});
#endif

} // namespace
