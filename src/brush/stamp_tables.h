// The amounts a stamp hands its pixels, made from the pixel rules once per brush
// and kept until the brush changes: the stamp itself only looks them up.
#pragma once
#include <cstdint>

#include "brush/masks.h"
#include "brush/pixel_rules.h"
#include "brush/tip_shape.h"
#include "records/settings.h"

// What each mask coverage takes for every stamp amount -255..255, made whole
// for one strength (-1: none yet).
struct MaskAmounts {
    int16_t strength;
    MaskRow rows[2 * full_amount + 1];
};
extern MaskAmounts mask_table;
void make_mask_table();

// What each coverage takes in a stamp of amount b (-255..255), once the
// table of the current strength is made.
inline const MaskRow& mask_row_made(int32_t b) {
    return mask_table.rows[b + full_amount];
}

// The same at the current strength, the table made first if need be.
inline const MaskRow& mask_row(int32_t b) {
    if (mask_table.strength != settings.strength) make_mask_table();
    return mask_row_made(b);
}

// The weighted amount of each cell of a shape-kernel stamp at fifth-pixel
// remainders (fx, fy) pressed to depth 0..60, for the current relief, size,
// edge, pen and strength; cell (dx, dy) is at (dy + 3) * 7 + (dx + 3).
const int16_t* shape_amounts(int16_t fx, int16_t fy, int16_t depth);

// Deepest press of any size: as deep as the relief's floor, which no press
// passes.
constexpr int16_t deepest_press = relief_floor;

// Forgets every table (start of the program, tests).
void reset_stamp_tables();
