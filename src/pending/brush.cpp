// Stand-ins until the brush lands; its owner deletes this file.
#include "brush/dither.h"
#include "brush/stamp.h"

void stamp(int16_t, int16_t, int16_t, int16_t, int16_t) {}
void load_dither_matrix(int8_t) {}
void fill_level_swatch(int16_t, int16_t, int16_t, int16_t) {}
