#include "brush/stamp_tables.h"

#include <cstring>

#include "app/settings.h"
#include "brush/masks.h"
#include "brush/pixel_rules.h"
#include "brush/tip_shape.h"

namespace {

constexpr int16_t amount_rows = 2 * full_amount + 1;
constexpr int16_t coverages = mask_full_scale + 1;
constexpr int16_t kernel_cells = 49;
constexpr int16_t depths = deepest_press + 1;

// Everything a shape-kernel amount depends on besides the cell, phase and depth.
struct ShapeKey {
    uint8_t relief[81];
    uint8_t size, soft_edge, strength;
    int8_t pen_tone;
};

struct Tables {
    uint8_t mask_strength;
    bool mask_row_made[amount_rows];
    int16_t mask[amount_rows][coverages];

    ShapeKey shape_key;
    bool shape_made[mask_phases][depths];
    int16_t shape[mask_phases][depths][kernel_cells];
};

Tables tables;

ShapeKey current_shape_key() {
    ShapeKey k;
    std::memset(&k, 0, sizeof k);
    std::memcpy(k.relief, tip_height, sizeof k.relief);
    k.size = settings.brush_size;
    k.soft_edge = settings.soft_edge;
    k.strength = settings.strength;
    k.pen_tone = settings.pen_tone;
    return k;
}

} // namespace

const int16_t* mask_amounts(int32_t b) {
    Tables& t = tables;
    if (t.mask_strength != settings.strength) {
        t.mask_strength = settings.strength;
        std::memset(t.mask_row_made, 0, sizeof t.mask_row_made);
    }
    int16_t row = int16_t(b + full_amount);
    int16_t* amounts = t.mask[row];
    if (!t.mask_row_made[row]) {
        for (int16_t m = 0; m < coverages; ++m)
            amounts[m] = weighted_amount(int16_t((b * m) / mask_full_scale));
        t.mask_row_made[row] = true;
    }
    return amounts;
}

const int16_t* shape_amounts(int16_t fx, int16_t fy, int16_t depth) {
    Tables& t = tables;
    ShapeKey key = current_shape_key();
    if (std::memcmp(&key, &t.shape_key, sizeof key) != 0) {
        t.shape_key = key;
        std::memset(t.shape_made, 0, sizeof t.shape_made);
    }
    int16_t phase = int16_t(fy * 5 + fx);
    int16_t* amounts = t.shape[phase][depth];
    if (!t.shape_made[phase][depth]) {
        for (int16_t dy = -3; dy <= 3; ++dy)
            for (int16_t dx = -3; dx <= 3; ++dx)
                amounts[(dy + 3) * 7 + (dx + 3)] =
                    weighted_amount(shape_amount(fx, fy, dx, dy, depth));
        t.shape_made[phase][depth] = true;
    }
    return amounts;
}

void reset_stamp_tables() {
    std::memset(&tables, 0, sizeof tables);
}
