// The pen every stamp benchmark follows.
#pragma once
#include <cstdint>

// A pen moving two fifth-pixels per stamp along rows, back and forth, the way
// the main loop lays a stroke at the default spacing.
struct PenPath {
    int32_t fx5 = 100, fy5 = 100, step = 2;
    void next() {
        fx5 += step;
        if (fx5 > 3000 || fx5 < 100) {
            step = -step;
            fy5 += 2;
            if (fy5 > 1900) fy5 = 100;
        }
    }
};
