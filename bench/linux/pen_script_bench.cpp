// The pen-script reader over a script of a million pen lines: the whole read
// as a run does it (the check pass over the file, then every item in turn),
// and what the reader holds for each report.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "shared/pen_script.h"

namespace {

constexpr int script_lines = 1000000;

// Long strokes across the tablet with the pressure rising and falling, as a
// recording writes them.
const std::string& script_path() {
    static std::string path;
    if (path.empty()) {
        path = (std::filesystem::temp_directory_path() /
                ("shadink-bench-" + std::to_string(getpid()) + ".pen"))
                   .string();
        std::ofstream out(path);
        out << "# recorded by shadink\nmodel ud\n";
        for (int i = 0; i < script_lines; ++i) {
            const int x = 320 + (i * 7) % 9600, y = 840 + (i / 1371) * 5 % 6000;
            const int s = (i % 500) < 10 ? -60 : (i % 124) - 60;
            out << "pen " << x << ' ' << y << ' ' << s << ' ' << ((i % 500) < 10 ? 0 : 1) << '\n';
        }
        std::atexit([] { std::remove(path.c_str()); });
    }
    return path;
}

// Takes every item the reader gives, touching each so none is skipped unread.
int64_t play_all(PenScriptReader& reader) {
    PenItem item = {};
    int64_t reports = 0;
    uint32_t sum = 0;
    while (reader.next(item) == PenRead::item) {
        sum += item.bytes[1];
        ++reports;
    }
    benchmark::DoNotOptimize(sum);
    return reports;
}

void BM_PenScriptReadMillionLines(benchmark::State& state) {
    const std::string& path = script_path();
    int64_t reports = 0;
    for (auto _ : state) {
        PenScriptReader reader;
        std::string error;
        if (reader.open(path, error) != 0) {
            state.SkipWithError(error.c_str());
            return;
        }
        reports = play_all(reader);
    }
    state.SetItemsProcessed(state.iterations() * reports);
    // The reader's buffer and record, whatever the script's length.
    state.counters["held_bytes_per_report"] =
        double(sizeof(PenScriptReader) + 64 * 1024) / double(reports);
    state.counters["reports"] = double(reports);
}
BENCHMARK(BM_PenScriptReadMillionLines)->Unit(benchmark::kMillisecond);

// The pass that plays, alone: what a pipe's script costs, and the second half
// of a file's.
void BM_PenScriptPlayMillionLines(benchmark::State& state) {
    std::ifstream in(script_path(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    int64_t reports = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string copy = text;
        PenScriptReader reader;
        state.ResumeTiming();
        reader.open_text(std::move(copy), "bench.pen");
        reports = play_all(reader);
    }
    state.SetItemsProcessed(state.iterations() * reports);
}
BENCHMARK(BM_PenScriptPlayMillionLines)->Unit(benchmark::kMillisecond);

} // namespace
