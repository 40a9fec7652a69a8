#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/settings.h"
#include "brush/dither.h"
#include "reset_all.h"
#include "screen/frame_buffer.h"

namespace {

class Dither : public ::testing::Test {
  protected:
    void SetUp() override { reset_all_state(); }
    static std::vector<int> matrix() { return std::vector<int>(dither_matrix, dither_matrix + 16); }
};

const std::vector<int> stored[8] = {
    {30, 150, 30, 150, 210, 90, 210, 90, 30, 150, 30, 150, 210, 90, 210, 90},
    {7, 127, 37, 157, 187, 67, 217, 97, 52, 172, 22, 142, 232, 112, 202, 82},
    {52, 22, 127, 187, 37, 7, 82, 157, 112, 67, 97, 217, 202, 142, 172, 232},
    {7, 67, 127, 187, 37, 97, 157, 217, 142, 202, 22, 82, 172, 232, 52, 112},
    {7, 22, 37, 52, 127, 142, 157, 172, 67, 82, 97, 112, 187, 202, 217, 232},
    {7, 127, 67, 187, 22, 142, 82, 202, 37, 157, 97, 217, 52, 172, 112, 232},
    {187, 142, 97, 52, 127, 82, 37, 232, 67, 22, 217, 172, 7, 202, 157, 112},
    {7, 202, 157, 112, 67, 22, 217, 172, 127, 82, 37, 232, 187, 142, 97, 52},
};

std::vector<int> inverted(const std::vector<int>& v) {
    std::vector<int> out;
    for (int c : v) out.push_back(255 - c);
    return out;
}

TEST_F(Dither, PatternsPickTheirTablesInPairs) {
    for (int p = 1; p <= 17; ++p) {
        int table = p == 1 ? 1 : p / 2 - 1;
        std::vector<int> want = (p >= 3 && p % 2 == 1) ? inverted(stored[table]) : stored[table];
        load_dither_matrix(int8_t(p));
        EXPECT_EQ(matrix(), want) << "pattern " << p;
        load_dither_matrix(int8_t(-p));
        EXPECT_EQ(matrix(), want) << "pattern " << -p;
    }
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
