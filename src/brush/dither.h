// Dither patterns of the fill tools and the swatch of the level the pen paints.
#pragma once
#include <cstdint>

void load_dither_matrix(int8_t pattern);
void fill_level_swatch(int16_t x, int16_t y, int16_t w, int16_t h);
