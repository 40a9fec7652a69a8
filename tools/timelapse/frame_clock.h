// When a time-lapse takes its pictures. A session is a line of moments (its
// pen reports counted, or the milliseconds its recording kept between them);
// frame j is the picture after every moment up to j * step, step = a / b, so
// the arithmetic stays whole and a frame falls exactly where a report does.
#pragma once
#include <cstdint>

constexpr int video_fps = 30;

struct FrameClock {
    int64_t a = 1, b = 1; // the step between frames, a / b moments
    int64_t painting = 1; // frames of the session, the last on its end
    int64_t held = 0;     // frames more of the last picture
    int64_t next = 0;     // the next frame to take
    int64_t total() const { return painting + held; }
    // Frame j lies before moment t: j * a < t * b.
    bool due_before(int64_t t) const { return next < painting && next * a < t * b; }
};

// Frames of a fixed pace: one every a / b moments, as many as reach the end
// (the last on or after it), then `held` frames of the end.
FrameClock frame_clock_paced(int64_t a, int64_t b, int64_t end, int64_t held);

// The whole session fitted to `frames` (2 or more) frames, the first on its
// start and the last on its end, of which `held` (fewer than half) are the
// end held still.
FrameClock frame_clock_fitted(int64_t end, int64_t frames, int64_t held);

// The frames a film of `seconds` holds the end still: three seconds, or a
// quarter of a short film.
int64_t held_frames_for(int64_t frames);
