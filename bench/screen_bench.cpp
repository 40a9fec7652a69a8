// The largest single shapes and the whole-screen store: each is one pixel call
// per byte, so these follow put_pixel and get_pixel.
#include <benchmark/benchmark.h>

#include "platform/dos_memory.h"
#include "screen/frame_buffer.h"
#include "screen/primitives.h"
#include "screen/screen_store.h"

namespace {

void full_screen_fill_box(benchmark::State& state) {
    reset_frame_buffer();
    uint8_t level = 0;
    for (auto _ : state) {
        fill_box(0, 0, 639, 399, level++);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * picture_bytes);
}
BENCHMARK(full_screen_fill_box);

void store_then_recall(benchmark::State& state) {
    reset_frame_buffer();
    reset_dos_memory();
    if (store_screen() != 0) {
        state.SkipWithError("the screen store could not be obtained");
        return;
    }
    for (auto _ : state) {
        store_screen();
        recall_screen();
        benchmark::ClobberMemory();
    }
    release_screen_store();
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * picture_bytes);
}
BENCHMARK(store_then_recall);

} // namespace
