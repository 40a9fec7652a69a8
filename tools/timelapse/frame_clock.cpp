#include "frame_clock.h"

FrameClock frame_clock_paced(int64_t a, int64_t b, int64_t end, int64_t held) {
    FrameClock clock;
    clock.a = a < 1 ? 1 : a;
    clock.b = b < 1 ? 1 : b;
    // The first frame j with j * a >= end * b is the last.
    int64_t last = end <= 0 ? 0 : (end * clock.b + clock.a - 1) / clock.a;
    clock.painting = last + 1;
    clock.held = held;
    return clock;
}

FrameClock frame_clock_fitted(int64_t end, int64_t frames, int64_t held) {
    if (frames < 2) frames = 2;
    if (held > (frames - 2) / 2) held = (frames - 2) / 2;
    FrameClock clock;
    clock.painting = frames - held;
    clock.held = held;
    // Frame j at j * end / (painting - 1): the last on the end itself.
    clock.a = end < 1 ? 1 : end;
    clock.b = clock.painting - 1;
    if (end < 1) clock.b = 0; // an empty session: every frame is its end
    return clock;
}

int64_t held_frames_for(int64_t frames) {
    int64_t held = 3 * video_fps;
    return frames / 4 < held ? frames / 4 : held;
}
