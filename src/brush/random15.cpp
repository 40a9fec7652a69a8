#include "brush/random15.h"

#include "brush/tip_shape.h"

namespace {
constexpr uint32_t start_seed = 1;
uint32_t random_state = start_seed;
} // namespace

// The classic 32-bit linear congruential generator; its upper bits are the
// well-mixed ones, so a draw is bits 16..30 of the state.
int16_t random15() {
    random_state = random_state * 1103515245u + 12345u;
    return int16_t((random_state >> 16) & 0x7FFF);
}

void seed_random15(uint32_t seed) {
    random_state = seed;
}

void reset_random15() {
    random_state = start_seed;
}
