// Undo and redo of a stroke and of a whole-screen operation: the pair of them
// on a picture of noise, with a history store as big as the default room.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "screen/frame_buffer.h"
#include "screen/history.h"
#include "screen/primitives.h"
#include "screen/screen_store.h"

namespace {

std::vector<uint8_t> store;

void noise_and_history() {
    reset_frame_buffer();
    reset_history();
    uint32_t v = 99;
    for (int page = 0; page < 2; ++page)
        for (uint32_t i = 0; i < page_bytes; ++i) {
            v = v * 1103515245u + 12345u;
            frame_buffer.pages[page][i] = uint8_t(v >> 16);
        }
    store.assign(history_store_bytes(32u << 20), 0);
    attach_history_store(store.data(), store.size());
    history_begin();
}

// One step undone and redone each iteration; the figure is the time of one.
void undo_redo(benchmark::State& state) {
    for (auto _ : state) {
        history_undo();
        history_redo();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2);
}

// A default stroke: a 2-pixel line 200 pixels long, as the built-in brush
// leaves it.
void BM_HistoryStroke(benchmark::State& state) {
    noise_and_history();
    draw_line(100, 100, 300, 130, 0);
    draw_line(100, 101, 300, 131, 0);
    history_take_step();
    undo_redo(state);
}
BENCHMARK(BM_HistoryStroke);

// The left-right mirror of both pages of noise: every row of both changes.
void BM_HistoryWholeScreen(benchmark::State& state) {
    noise_and_history();
    mirror_left_right();
    history_take_step();
    undo_redo(state);
}
BENCHMARK(BM_HistoryWholeScreen);

// The largest step a pen lift can take: every row of both pages changed (the
// mirror of noise, back and forth), taken as a step each iteration.
void BM_HistoryTakeWholeScreen(benchmark::State& state) {
    noise_and_history();
    for (auto _ : state) {
        state.PauseTiming();
        mirror_left_right();
        state.ResumeTiming();
        history_take_step();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_HistoryTakeWholeScreen);

// A step of a long wandering stroke, as the heavy replay paints them: a
// thousand small stamps along a random walk over the picture, most of what
// they touch left as it was.
void BM_HistoryTakeLongStroke(benchmark::State& state) {
    noise_and_history();
    uint32_t v = 5;
    for (auto _ : state) {
        state.PauseTiming();
        int16_t x = 320, y = 200;
        for (int i = 0; i < 1000; ++i) {
            v = v * 1103515245u + 12345u;
            x = int16_t(std::clamp(x + int(v >> 28) - 7, 2, 637));
            y = int16_t(std::clamp(y + int(v >> 24 & 15) - 7, 2, 397));
            for (int16_t dy = -1; dy <= 1; ++dy)
                for (int16_t dx = -1; dx <= 1; ++dx) {
                    const int16_t px = int16_t(x + dx), py = int16_t(y + dy);
                    put_pixel(px, py, dx == 0 ? uint8_t(v >> 8) : get_pixel(px, py));
                }
        }
        state.ResumeTiming();
        history_take_step();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_HistoryTakeLongStroke);

} // namespace
