// The brush's random source (scatter, random reliefs, the random dither
// threshold). A fixed generator, so that a seed replays a stroke exactly.
#pragma once
#include <cstdint>

// One draw, uniform in 0..32767.
int16_t random15();
void seed_random15(uint32_t seed);
// Back to the seed the program starts with (tests).
void reset_random15();
