// Dither patterns of the fill tools and the swatch of the level the pen paints.
#pragma once
#include <cstdint>

void load_dither_matrix(int8_t pattern);
void fill_level_swatch(int16_t x, int16_t y, int16_t w, int16_t h);

// The eight stored 4 x 4 threshold screens, rows by y mod 4, columns by x mod 4.
constexpr int16_t dither_table_count = 8;
extern const uint8_t dither_tables[dither_table_count][16];

// The screen of the current pattern, read by the fill rule.
extern uint8_t dither_matrix[16];

// The same screen with each row laid three times over, made with it: a walk
// along a row reads the thresholds of up to nine pixels in a line, from the
// column x mod 4 of row y mod 4.
extern uint8_t dither_rows[4][12];

// Zeroes the current screen (start of the program, tests).
void reset_dither_matrix();
