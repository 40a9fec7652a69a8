// What is drawn over the picture for a while: the pen cursor moved on every
// report, and the panel put on and taken off by every stroke that comes near
// it. Each also keeps what it covers in the overlay record.
#include <benchmark/benchmark.h>

#include "panel/panel.h"
#include "records/run_state.h"
#include "records/settings.h"
#include "screen/cursor.h"
#include "screen/frame_buffer.h"

namespace {

void cursor_moved_across_the_picture(benchmark::State& state) {
    reset_frame_buffer();
    reset_settings();
    cursor_style = uint8_t(state.range(0));
    int16_t x = 0, y = 0;
    for (auto _ : state) {
        show_cursor(x, y);
        x = int16_t((x + 7) % 640);
        y = int16_t((y + 3) % 400);
        benchmark::ClobberMemory();
    }
    hide_cursor();
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(cursor_moved_across_the_picture)->Arg(2)->Arg(1);

void panel_shown_and_taken_off(benchmark::State& state) {
    reset_frame_buffer();
    reset_settings();
    for (auto _ : state) {
        show_panel(settings.panel_x, settings.panel_y);
        hide_panel();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(panel_shown_and_taken_off);

} // namespace
