#include "brush/tip_shape.h"
#include "brush/random15.h"

#include <cstring>

uint8_t tip_height[81];

namespace {

int16_t draw_below(int32_t limit) {
    return int16_t((int32_t(random15()) * limit) / 32768);
}

// Every random relief starts as a border of 60..75 that no depth reaches, with
// a random interior of 0..75 inside it.
void draw_rough_relief() {
    for (int16_t k = 0; k < 81; ++k) tip_height[k] = uint8_t(relief_floor + draw_below(16));
    for (int16_t row = 1; row <= 7; ++row)
        for (int16_t col = 1; col <= 7; ++col) tip_height[row * 9 + col] = uint8_t(draw_below(76));
}

uint8_t& cell(int16_t row, int16_t col) {
    return tip_height[row * 9 + col];
}

// The smooth relief keeps only the cells whose row and column are both even and
// fills the rest between them; every read falls on such a cell.
void smooth_relief() {
    for (int16_t r = 1; r <= 7; r += 2) {
        for (int16_t c = 0; c <= 8; c += 2) {
            cell(r, c) = uint8_t((cell(r - 1, c) + cell(r + 1, c)) / 2);
            cell(c, r) = uint8_t((cell(c, r - 1) + cell(c, r + 1)) / 2);
        }
        for (int16_t c = 1; c <= 7; c += 2) {
            int16_t sum = int16_t(cell(r - 1, c - 1) + cell(r - 1, c + 1) + cell(r + 1, c - 1) +
                                  cell(r + 1, c + 1));
            cell(r, c) = uint8_t(sum / 4);
        }
    }
}

} // namespace

void select_tip_shape(int16_t index) {
    // No caller asks for a negative shape; keeping the relief is the harmless answer.
    if (index < 0) return;
    if (index < stored_shape_count) {
        for (int16_t k = 0; k < 81; ++k) {
            uint8_t h = shape_tables.shape[index][k];
            tip_height[k] = h < relief_floor ? h : relief_floor;
        }
        return;
    }
    draw_rough_relief();
    if (index == 15) smooth_relief();
}

void reset_tip_shape() {
    std::memset(tip_height, 0, sizeof tip_height);
}
