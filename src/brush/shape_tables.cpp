// The stored reliefs. The tables the brush dialog shows as mirror images or
// exchanges of another are made from that one here, so a relief is written once.
#include "brush/tip_shape.h"

namespace {

constexpr uint8_t o = relief_floor; // a cell no depth reaches

using Relief = uint8_t[81];

constexpr Relief disc = {
    o, o,  o,  o,  o,  o,  o,  o,  o, //
    o, o,  54, 47, 45, 47, 54, o,  o, //
    o, 54, 42, 34, 30, 34, 42, 54, o, //
    o, 47, 34, 21, 15, 21, 34, 47, o, //
    o, 45, 30, 15, 0,  15, 30, 45, o, //
    o, 47, 34, 21, 15, 21, 34, 47, o, //
    o, 54, 42, 34, 30, 34, 42, 54, o, //
    o, o,  54, 47, 45, 47, 54, o,  o, //
    o, o,  o,  o,  o,  o,  o,  o,  o, //
};

constexpr Relief ellipse_falling = {
    o, o,  o,  o,  o,  o,  o,  o,  o, //
    o, 45, 47, o,  o,  o,  o,  o,  o, //
    o, 47, 30, 30, 47, o,  o,  o,  o, //
    o, o,  30, 15, 21, 42, o,  o,  o, //
    o, o,  47, 21, 0,  21, 47, o,  o, //
    o, o,  o,  42, 21, 15, 30, o,  o, //
    o, o,  o,  o,  47, 30, 30, 47, o, //
    o, o,  o,  o,  o,  o,  47, 45, o, //
    o, o,  o,  o,  o,  o,  o,  o,  o, //
};

// Written out because the lower of ellipse_falling and its mirror would not give it: cell (1, 2)
// is 48 here and 47 there.
constexpr Relief ellipse_cross = {
    o, o,  o,  o,  o,  o,  o,  o,  o, //
    o, 45, 48, o,  o,  o,  48, 45, o, //
    o, 48, 30, 32, 47, 32, 30, 48, o, //
    o, o,  32, 15, 21, 15, 32, o,  o, //
    o, o,  47, 21, 0,  21, 47, o,  o, //
    o, o,  32, 15, 21, 15, 32, o,  o, //
    o, 48, 30, 32, 47, 32, 30, 48, o, //
    o, 45, 48, o,  o,  o,  48, 45, o, //
    o, o,  o,  o,  o,  o,  o,  o,  o, //
};

// Row 4 of the wide ellipse and the horizontal line; rows 3 and 5 of the ellipse.
constexpr uint8_t ellipse_middle_row[9] = {o, 45, 30, 15, 0, 15, 30, 45, o};
constexpr uint8_t ellipse_side_row[9] = {o, 54, 42, 34, 30, 34, 42, 54, o};
// The diagonal of the falling line, from cell (1, 1) to cell (7, 7).
constexpr uint8_t line_diagonal[7] = {45, 30, 15, 0, 15, 30, 45};

constexpr int16_t distance(int16_t a) {
    return a < 4 ? int16_t(4 - a) : int16_t(a - 4);
}
// Caps the height before narrowing it: the diamond's corners come to 15 * (4 + 4) = 120 and are
// stored as 60.
constexpr uint8_t below_floor(int16_t h) {
    return h < o ? uint8_t(h) : o;
}
constexpr uint8_t lower(uint8_t a, uint8_t b) {
    return a < b ? a : b;
}

constexpr void fill_floor(uint8_t* t) {
    for (int16_t k = 0; k < 81; ++k) t[k] = o;
}
constexpr void copy(uint8_t* t, const uint8_t* from) {
    for (int16_t k = 0; k < 81; ++k) t[k] = from[k];
}
// Turns a horizontal figure vertical. The two tables must be different ones, since cells are still
// read after others have been written.
constexpr void exchange_rows_and_columns(uint8_t* t, const uint8_t* from) {
    for (int16_t row = 0; row < 9; ++row)
        for (int16_t col = 0; col < 9; ++col) t[row * 9 + col] = from[col * 9 + row];
}
// Column 0 comes from column 8, and column 4 stays. In place, the right half would copy cells
// already overwritten.
constexpr void mirror_left_right(uint8_t* t, const uint8_t* from) {
    for (int16_t row = 0; row < 9; ++row)
        for (int16_t col = 0; col < 9; ++col) t[row * 9 + col] = from[row * 9 + 8 - col];
}
// A lower height is reached by a shallower press, so keeping the lower cell lays both figures over
// one another; a floor cell gives way to either.
constexpr void merge_lower(uint8_t* t, const uint8_t* a, const uint8_t* b) {
    for (int16_t k = 0; k < 81; ++k) t[k] = lower(a[k], b[k]);
}

// The order of the steps matters: a table must be complete before another is made from it. Shape
// 11 needs shapes 3 and 5, shape 13 needs 7 and 9.
constexpr ShapeTables build_shape_tables() {
    ShapeTables s{};
    uint8_t* square = s.shape[0];
    uint8_t* wide_ellipse = s.shape[2];
    uint8_t* horizontal_line = s.shape[3];
    uint8_t* falling_line = s.shape[7];
    uint8_t* diamond = s.shape[10];

    for (int16_t row = 0; row < 9; ++row) {
        for (int16_t col = 0; col < 9; ++col) {
            int16_t dr = distance(row), dc = distance(col);
            // The larger distance gives square rings: cell (1, 3) has dr = 3 and dc = 1, so 45.
            square[row * 9 + col] = below_floor(int16_t(15 * (dr > dc ? dr : dc)));
            // The sum gives diamond rings: the same cell (1, 3) is 3 + 1 = 4 steps out, so 60, the
            // floor.
            diamond[row * 9 + col] = below_floor(int16_t(15 * (dr + dc)));
        }
    }
    copy(s.shape[1], disc);

    // The tables start as zeros, and zero is the height at a tip's centre, so those written only
    // in part need the floor first.
    fill_floor(wide_ellipse);
    fill_floor(horizontal_line);
    for (int16_t col = 0; col < 9; ++col) {
        wide_ellipse[3 * 9 + col] = ellipse_side_row[col];
        wide_ellipse[4 * 9 + col] = ellipse_middle_row[col];
        wide_ellipse[5 * 9 + col] = ellipse_side_row[col];
        horizontal_line[4 * 9 + col] = ellipse_middle_row[col];
    }
    exchange_rows_and_columns(s.shape[4], wide_ellipse);
    exchange_rows_and_columns(s.shape[5], horizontal_line);

    copy(s.shape[6], ellipse_falling);
    fill_floor(falling_line);
    for (int16_t k = 1; k <= 7; ++k) falling_line[k * 9 + k] = line_diagonal[k - 1];
    mirror_left_right(s.shape[8], s.shape[6]);
    mirror_left_right(s.shape[9], falling_line);

    merge_lower(s.shape[11], horizontal_line, s.shape[5]);
    copy(s.shape[12], ellipse_cross);
    merge_lower(s.shape[13], falling_line, s.shape[9]);
    return s;
}

} // namespace

// constinit has the tables built at compile time, so initialisers that run at program start can
// already read them.
constinit const ShapeTables shape_tables = build_shape_tables();
