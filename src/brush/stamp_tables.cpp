/*
 * Keeps two lookup tables of weighted amounts for the stamps. The mask table is made whole for one
 * strength; the shape-kernel table fills one phase and depth at a time, as stamps ask for them.
 * Each remembers the settings it was made from, and a lookup that checks them makes it again once
 * they differ.
 */
#include "brush/stamp_tables.h"

#include <cstring>

#include "brush/masks.h"
#include "brush/pixel_rules.h"
#include "brush/tip_shape.h"
#include "records/settings.h"

namespace {

constexpr int16_t kernel_cells = 49;
constexpr int16_t depths = deepest_press + 1;

// Everything a shape-kernel amount depends on besides the cell, phase and depth.
struct ShapeKey {
    // Compared by content, so a redrawn relief is noticed without being announced.
    uint8_t relief[81];
    uint8_t size, soft_edge, strength;
    int8_t pen_tone;
};

struct Tables {
    ShapeKey shape_key;
    bool shape_made[mask_phases][depths];
    int16_t shape[mask_phases][depths][kernel_cells];
};

Tables tables;

bool same_shape_key(const ShapeKey& k) {
    return k.size == settings.brush_size && k.soft_edge == settings.soft_edge &&
           k.strength == settings.strength && k.pen_tone == settings.pen_tone &&
           std::memcmp(k.relief, tip_height, sizeof k.relief) == 0;
}

void take_shape_key(ShapeKey& k) {
    std::memcpy(k.relief, tip_height, sizeof k.relief);
    k.size = settings.brush_size;
    k.soft_edge = settings.soft_edge;
    k.strength = settings.strength;
    k.pen_tone = settings.pen_tone;
}

} // namespace

MaskAmounts mask_table = {-1, {}};

void make_mask_table() {
    mask_table.strength = settings.strength;
    for (int32_t b = -full_amount; b <= full_amount; ++b)
        for (int16_t m = 0; m <= mask_full_scale; ++m) {
            // The division truncates toward zero, alike for both signs: b = -100 at m = 7 gives
            // -46, b = 100 gives 46.
            int16_t a = weighted_amount(int16_t((b * m) / mask_full_scale));
            MaskRow& row = mask_table.rows[b + full_amount];
            row.amounts[m] = a;
            // The direction comes from b, since a may have shrunk to 0 and lost its sign.
            row.targets[m] = paint_target(b < 0, a);
            uint32_t size = uint32_t(a < 0 ? -a : a);
            row.toward[m] = blur_toward(size);
            row.keep[m] = blur_keep(size);
        }
}

// The result points into the table, where a call after a change of settings may overwrite it; the
// arguments index it unchecked.
const int16_t* shape_amounts(int16_t fx, int16_t fy, int16_t depth) {
    Tables& t = tables;
    if (!same_shape_key(t.shape_key)) {
        take_shape_key(t.shape_key);
        // Clearing the flags is enough: old amounts stay in place but are made again before being
        // handed out.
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
    // No strength is negative, so the next mask_row makes the table.
    mask_table.strength = -1;
}
