// The stamps a run of the main loop asks for, recorded in place of stamping
// (set main_loop_stamp to record_stamp).
#pragma once
#include <cstdint>
#include <vector>

struct Stamp {
    int16_t x, fx, y, fy, amount;
    bool operator==(const Stamp&) const = default;
};

inline std::vector<Stamp> stamps;
inline void record_stamp(int16_t x, int16_t fx, int16_t y, int16_t fy, int16_t amount) {
    stamps.push_back({x, fx, y, fy, amount});
}
