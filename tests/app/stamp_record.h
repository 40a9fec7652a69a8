// The stamps a run of the main loop asks for, recorded in place of stamping
// (set main_loop_stamp to record_stamp, or start with start_recording_run).
#pragma once
#include <cstdint>
#include <vector>

#include "app/main_loop.h"
#include "pen_feed.h"
#include "reset_all.h"

struct Stamp {
    int16_t x, fx, y, fy, amount;
    bool operator==(const Stamp&) const = default;
};

inline std::vector<Stamp> stamps;
inline void record_stamp(int16_t x, int16_t fx, int16_t y, int16_t fy, int16_t amount) {
    stamps.push_back({x, fx, y, fy, amount});
}

// A fresh state for a run of the main loop on the ring-filling feed: stamps
// recorded from none, `watch` called at every poll of ESC, and ESC held once
// the reports are used up.
inline void start_recording_run(void (*watch)()) {
    reset_all_state();
    feed_setup();
    stamps.clear();
    main_loop_stamp = record_stamp;
    feed_watch = watch;
    feed_esc_when_used_up();
}
