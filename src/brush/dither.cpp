#include "brush/dither.h"

#include <cstring>

#include "records/settings.h"
#include "records/tools.h"
#include "screen/primitives.h"

const uint8_t dither_tables[dither_table_count][16] = {
    // 2 x 2 ordered dots, four steps
    {30, 150, 30, 150, 210, 90, 210, 90, 30, 150, 30, 150, 210, 90, 210, 90},
    // 4 x 4 ordered dots, sixteen steps
    {7, 127, 37, 157, 187, 67, 217, 97, 52, 172, 22, 142, 232, 112, 202, 82},
    // clustered dot
    {52, 22, 127, 187, 37, 7, 82, 157, 112, 67, 97, 217, 202, 142, 172, 232},
    // checker of 2 x 2 blocks
    {7, 67, 127, 187, 37, 97, 157, 217, 142, 202, 22, 82, 172, 232, 52, 112},
    // horizontal lines
    {7, 22, 37, 52, 127, 142, 157, 172, 67, 82, 97, 112, 187, 202, 217, 232},
    // vertical lines
    {7, 127, 67, 187, 22, 142, 82, 202, 37, 157, 97, 217, 52, 172, 112, 232},
    // diagonal lines rising to the right
    {187, 142, 97, 52, 127, 82, 37, 232, 67, 22, 217, 172, 7, 202, 157, 112},
    // diagonal lines falling to the right
    {7, 202, 157, 112, 67, 22, 217, 172, 127, 82, 37, 232, 187, 142, 97, 52},
};

uint8_t dither_matrix[16];
uint8_t dither_rows[4][12];

namespace {

void lay_dither_rows() {
    for (int16_t row = 0; row < 4; ++row)
        for (int16_t k = 0; k < 12; ++k) dither_rows[row][k] = dither_matrix[row * 4 + k % 4];
}

// Patterns 2..17 come in pairs over the tables 0..7; pattern 1 also has a
// screen, though its fill uses a random threshold instead.
int16_t table_of_pattern(int16_t k) {
    if (k == 1) return 1;
    if (k >= 2 && k <= 17) return int16_t(k / 2 - 1);
    return -1;
}

} // namespace

void load_dither_matrix(int8_t pattern) {
    int16_t k = pattern < 0 ? int16_t(-pattern) : int16_t(pattern);
    int16_t table = table_of_pattern(k);
    if (table < 0) return;
    std::memcpy(dither_matrix, dither_tables[table], sizeof dither_matrix);
    // The odd member of a pair is the inverted screen: dots become holes.
    if (k % 2 == 1 && k >= 3)
        for (uint8_t& v : dither_matrix) v = uint8_t(255 - v);
    lay_dither_rows();
}

void fill_level_swatch(int16_t x, int16_t y, int16_t w, int16_t h) {
    int16_t c = settings.pen_level == -1 ? int16_t(255) : settings.pen_level;
    // The dark pen paints toward 255 - pen_level (the level is kept tone-relative).
    if (settings.pen_tone == 1 && !is_fill_tool(settings.tool)) c = int16_t(255 - c);
    fill_box(x, y, int16_t(x + w), int16_t(y + h), uint8_t(c));
}

void reset_dither_matrix() {
    std::memset(dither_matrix, 0, sizeof dither_matrix);
    lay_dither_rows();
}
