// The amounts a stamp hands its pixels, made from the pixel rules once per brush
// and kept until the brush changes: the stamp itself only looks them up.
#pragma once
#include <cstdint>

#include "app/settings.h"
#include "brush/masks.h"
#include "brush/pixel_rules.h"

// The weighted amount of each mask coverage for every stamp amount -255..255,
// made whole for one strength (-1: none yet), and the level the paint rule
// moves the pixel of that coverage toward: 255 + the amount for a stamp that
// lowers levels, the amount for one that raises them (an amount of 0 then
// moves nothing either way).
struct MaskAmounts {
    int16_t strength;
    int16_t amounts[2 * full_amount + 1][mask_full_scale + 1];
    uint8_t targets[2 * full_amount + 1][mask_full_scale + 1];
};
extern MaskAmounts mask_table;
void make_mask_table();

// The weighted amount of each mask coverage 0..15 for a stamp of amount b
// (-255..255) at the current strength.
inline const int16_t* mask_amounts(int32_t b) {
    if (mask_table.strength != settings.strength) make_mask_table();
    return mask_table.amounts[b + full_amount];
}

// The same once the table of the current strength is made.
inline const int16_t* mask_amounts_made(int32_t b) {
    return mask_table.amounts[b + full_amount];
}

// The paint rule's target level of each mask coverage for a stamp of amount b;
// valid after mask_amounts (b).
inline const uint8_t* mask_targets(int32_t b) {
    return mask_table.targets[b + full_amount];
}

// The weighted amount of each cell of a shape-kernel stamp at fifth-pixel
// remainders (fx, fy) pressed to depth 0..60, for the current relief, size,
// edge, pen and strength; cell (dx, dy) is at (dy + 3) * 7 + (dx + 3).
const int16_t* shape_amounts(int16_t fx, int16_t fy, int16_t depth);

// Deepest press of any size.
constexpr int16_t deepest_press = 60;

// Forgets every table (start of the program, tests).
void reset_stamp_tables();
