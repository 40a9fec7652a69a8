// The two yardsticks the stamps are measured against, in the same run: the
// limit of laying the same cells (a vectorised paint of as many rows, no rule,
// no window, no clipping) and libmypaint's dab on its own tiled surface at the
// radius of each of our sizes, one thread.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#ifdef SHADINK_BENCH_MYPAINT
#include <mypaint-fixed-tiled-surface.h>
#include <mypaint-surface.h>
#include <omp.h>
#endif

#include "pen_path.h"

namespace {

constexpr int page_w = 640, page_h = 400;

// The real limit of laying a stamp on this processor: its cells moved toward
// a level by their coverage, a row of 16 cells at a time in the processor's
// vector lanes (a cell the stamp does not cover has coverage 0 and keeps its
// level), with no rule, no window and no clipping. A stamp whose cells span
// `rows` rows of at most 16 is measured against the same number of rows.
constexpr int limit_width = 16, limit_rows = 12;

struct LimitMask {
    int16_t row[limit_rows][limit_width];
    LimitMask() {
        for (int y = 0; y < limit_rows; ++y)
            for (int x = 0; x < limit_width; ++x) {
                int d2 = (x - 5) * (x - 5) + (y - 5) * (y - 5);
                row[y][x] = int16_t(x < 11 && d2 < 30 ? 15 - d2 / 2 : 0);
            }
    }
};

#if defined(__SSE2__)
// Eight cells in 16-bit lanes: p + (level - p) x coverage / 16, truncated.
inline __m128i move_cells(__m128i p, __m128i to, __m128i coverage) {
    const __m128i product = _mm_mullo_epi16(_mm_sub_epi16(to, p), coverage);
    const __m128i toward_zero = _mm_and_si128(_mm_srai_epi16(product, 15), _mm_set1_epi16(15));
    return _mm_add_epi16(p, _mm_srai_epi16(_mm_add_epi16(product, toward_zero), 4));
}

void paint_limit(uint8_t* page, int x, int y, const LimitMask& mask, int rows, int level) {
    uint8_t* at = page + y * page_w + x;
    const __m128i to = _mm_set1_epi16(int16_t(level)), zero = _mm_setzero_si128();
    for (int r = 0; r < rows; ++r, at += page_w) {
        const __m128i cells = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i* coverage = reinterpret_cast<const __m128i*>(mask.row[r]);
        const __m128i low =
            move_cells(_mm_unpacklo_epi8(cells, zero), to, _mm_loadu_si128(coverage));
        const __m128i high =
            move_cells(_mm_unpackhi_epi8(cells, zero), to, _mm_loadu_si128(coverage + 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_packus_epi16(low, high));
    }
}
#else
void paint_limit(uint8_t* page, int x, int y, const LimitMask& mask, int rows, int level) {
    uint8_t* at = page + y * page_w + x;
    for (int r = 0; r < rows; ++r, at += page_w)
        for (int i = 0; i < limit_width; ++i)
            at[i] = uint8_t(at[i] + (level - at[i]) * mask.row[r][i] / 16);
}
#endif

void BM_PaintLimit(benchmark::State& state) {
    static const LimitMask mask;
    const int rows = int(state.range(0));
    std::vector<uint8_t> page(page_w * page_h);
    for (int y = 0; y < page_h; ++y)
        for (int x = 0; x < page_w; ++x) page[y * page_w + x] = uint8_t(x ^ y);
    PenPath pen;
    int pressure = 0;
    for (auto _ : state) {
        pressure = (pressure + 37) % 256;
        paint_limit(page.data(), pen.fx5 / 5 - 5, pen.fy5 / 5 - 5, mask, rows, 255 - pressure);
        pen.next();
    }
    benchmark::DoNotOptimize(page.data());
    benchmark::ClobberMemory();
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("stamps");
}
BENCHMARK(BM_PaintLimit)->ArgName("rows")->DenseRange(1, limit_rows);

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
