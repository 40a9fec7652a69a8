#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "brush/dither.h"
#include "brush/pixel_rules.h"
#include "records/settings.h"
#include "records/tools.h"
#include "reset_all.h"
#include "screen/frame_buffer.h"

namespace {

class Dither : public ::testing::Test {
  protected:
    void SetUp() override { reset_all_state(); }
    static std::vector<int> matrix() { return std::vector<int>(dither_matrix, dither_matrix + 16); }
};

// The amount at which the fill tool first paints each pixel of a 4 x 4 cell
// under the pattern, the cell laid at (40, 20) on white paper; 256 if never.
// The screen is loaded from the field value given (the pattern itself unless
// told otherwise).
std::vector<int> first_painted(int8_t pattern, int8_t loaded_from) {
    settings.tool = tool_fill;
    settings.pattern = pattern;
    load_dither_matrix(loaded_from);
    std::vector<int> first(16, 256);
    for (int16_t amount = 255; amount >= 0; --amount) {
        reset_frame_buffer();
        for (int16_t y = 0; y < 4; ++y)
            for (int16_t x = 0; x < 4; ++x) {
                uint8_t cell = 255;
                paint_pixel(int16_t(40 + x), int16_t(20 + y), cell, amount);
                if (get_pixel(int16_t(40 + x), int16_t(20 + y)) == 0) first[y * 4 + x] = amount;
            }
    }
    return first;
}

// How each pattern's cell fills as the pressure rises: the hexadecimal digit of
// a pixel (rows top to bottom) is the step at which it is first painted, and
// step k comes at amount first + k * step. The odd member of each pair is the
// inverted screen: its dots are the even member's holes.
TEST_F(Dither, EachPatternFillsItsCellInItsOwnOrder) {
    struct Screen {
        int8_t pattern;
        const char* order;
        int first, step;
    };
    const Screen screens[] = {
        {2, "0202 3131 0202 3131", 31, 60},  // 2 x 2 dots
        {3, "3131 0202 3131 0202", 46, 60},  // 2 x 2 dots inverted
        {4, "082a c4e6 3b19 f7d5", 8, 15},   // 4 x 4 dots
        {5, "f7d5 3b19 c4e6 082a", 24, 15},  // 4 x 4 dots inverted
        {6, "318c 205a 746e d9bf", 8, 15},   // clustered dot
        {7, "ce73 dfa5 8b91 2640", 24, 15},  // clustered dot inverted
        {8, "048c 26ae 9d15 bf37", 8, 15},   // checker of 2 x 2 blocks
        {9, "fb73 d951 62ea 40c8", 24, 15},  // checker of 2 x 2 blocks inverted
        {10, "0123 89ab 4567 cdef", 8, 15},  // horizontal lines
        {11, "fedc 7654 ba98 3210", 24, 15}, // horizontal lines inverted
        {12, "084c 195d 2a6e 3b7f", 8, 15},  // vertical lines
        {13, "f7b3 e6a2 d591 c480", 24, 15}, // vertical lines inverted
        {14, "c963 852f 41eb 0da7", 8, 15},  // diagonals rising
        {15, "369c 7ad0 be14 f258", 24, 15}, // diagonals rising inverted
        {16, "0da7 41eb 852f c963", 8, 15},  // diagonals falling
        {17, "f258 be14 7ad0 369c", 24, 15}, // diagonals falling inverted
    };
    for (const Screen& screen : screens) {
        SCOPED_TRACE(int(screen.pattern));
        std::vector<int> want;
        for (const char* c = screen.order; *c; ++c)
            if (*c != ' ')
                want.push_back(screen.first + screen.step * (*c <= '9' ? *c - '0' : *c - 'a' + 10));
        EXPECT_EQ(first_painted(screen.pattern, screen.pattern), want);
        // A negative field loads the same screen.
        EXPECT_EQ(first_painted(screen.pattern, int8_t(-screen.pattern)), want);
    }
}

// Pattern 1 fills by a random threshold, but it loads the 4 x 4 dots' screen.
TEST_F(Dither, PatternOneLoadsTheScreenOfTheFourByFourDots) {
    load_dither_matrix(4);
    const std::vector<int> dots = matrix();
    load_dither_matrix(2);
    load_dither_matrix(1);
    EXPECT_EQ(matrix(), dots);
}

TEST_F(Dither, TablesOneToSevenUseEachThresholdOnce) {
    for (int t = 1; t < 8; ++t) {
        std::vector<int> v(dither_tables[t], dither_tables[t] + 16);
        std::sort(v.begin(), v.end());
        for (int k = 0; k < 16; ++k) EXPECT_EQ(v[k], 7 + 15 * k) << "table " << t;
    }
}

TEST_F(Dither, PatternsWithoutATableKeepTheMatrix) {
    EXPECT_EQ(matrix(), std::vector<int>(16, 0));
    load_dither_matrix(9);
    std::vector<int> before = matrix();
    for (int p : {0, 18, 100, 127, -128, -18}) {
        load_dither_matrix(int8_t(p));
        EXPECT_EQ(matrix(), before) << "pattern " << p;
    }
}

TEST_F(Dither, SwatchShowsTheLevelThePenPaints) {
    struct Swatch {
        int16_t pen_level;
        int8_t pen_tone;
        uint8_t tool;
        uint8_t want;
    };
    const Swatch cases[] = {
        {100, -1, 0, 100}, {100, -1, 2, 100}, {100, 1, 6, 100}, {100, 1, 0, 155}, {100, 1, 4, 155},
        {-1, 1, 0, 0},     {-1, 1, 3, 0},     {-1, 1, 2, 255},  {-1, -1, 0, 255}, {-1, -1, 6, 255},
    };
    for (const Swatch& c : cases) {
        reset_frame_buffer();
        settings.pen_level = c.pen_level;
        settings.pen_tone = c.pen_tone;
        settings.tool = c.tool;
        put_pixel(9, 19, 1);
        fill_level_swatch(10, 20, 4, 5);
        for (int16_t y = 20; y <= 25; ++y)
            for (int16_t x = 10; x <= 14; ++x)
                ASSERT_EQ(get_pixel(x, y), c.want) << c.pen_level << " " << int(c.tool);
        // Nothing past either corner.
        EXPECT_EQ(get_pixel(15, 20), 255);
        EXPECT_EQ(get_pixel(10, 26), 255);
        EXPECT_EQ(get_pixel(9, 19), 1);
    }
}

} // namespace
