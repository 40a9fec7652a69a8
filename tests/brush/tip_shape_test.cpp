/*
 * Checks the nine by nine heights that select_tip_shape leaves in tip_height, along with
 * brush_depth and the random15 generator. Stored shapes are compared as text with a table, while
 * random ones are predicted by replaying the generator from the same seed. Relief and generator
 * are global state, and a prediction uses up draws, so the generator has to be seeded again right
 * before the selection being checked.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "brush/random15.h"
#include "brush/tip_shape.h"
#include "records/settings.h"
#include "reset_all.h"

namespace {

// A relief written as nine rows of nine numbers; "-" is 60.
std::string relief_text(const uint8_t* cells) {
    // Cells run row by row, with a newline in place of the space after every ninth. Exactly 60
    // becomes a dash; the 61 to 75 a random border can hold stay visible as numbers.
    std::string out;
    for (int k = 0; k < 81; ++k) {
        out += cells[k] == 60 ? std::string("-") : std::to_string(cells[k]);
        out += (k % 9 == 8) ? "\n" : " ";
    }
    return out;
}

// Joins the words again with the separators relief_text uses, so spacing in the table cannot fail
// a comparison. A missing cell still does, as it shifts every later line break.
std::string normalise(const std::string& text) {
    std::istringstream in(text);
    std::string word, out;
    int k = 0;
    while (in >> word) {
        out += word;
        out += (k % 9 == 8) ? "\n" : " ";
        ++k;
    }
    return out;
}

const char* const row_floor = "- - - - - - - - -\n";

struct StoredShape {
    int index;
    std::string rows;
};

// Each entry holds nine rows around a 0 in the centre cell. In shape 1 a height is 15 times the
// distance from the centre, rounded: two columns and one row away gives 33.5, stored as 34, while
// 63.6 at three and three stays at the floor of 60.
const StoredShape stored_shapes[] = {
    {0, std::string(row_floor) +
            "- 45 45 45 45 45 45 45 -\n"
            "- 45 30 30 30 30 30 45 -\n"
            "- 45 30 15 15 15 30 45 -\n"
            "- 45 30 15 0 15 30 45 -\n"
            "- 45 30 15 15 15 30 45 -\n"
            "- 45 30 30 30 30 30 45 -\n"
            "- 45 45 45 45 45 45 45 -\n" +
            row_floor},
    {1, std::string(row_floor) +
            "- - 54 47 45 47 54 - -\n"
            "- 54 42 34 30 34 42 54 -\n"
            "- 47 34 21 15 21 34 47 -\n"
            "- 45 30 15 0 15 30 45 -\n"
            "- 47 34 21 15 21 34 47 -\n"
            "- 54 42 34 30 34 42 54 -\n"
            "- - 54 47 45 47 54 - -\n" +
            row_floor},
    {2, std::string(row_floor) + row_floor + row_floor +
            "- 54 42 34 30 34 42 54 -\n"
            "- 45 30 15 0 15 30 45 -\n"
            "- 54 42 34 30 34 42 54 -\n" +
            row_floor + row_floor + row_floor},
    {3, std::string(row_floor) + row_floor + row_floor + row_floor + "- 45 30 15 0 15 30 45 -\n" +
            row_floor + row_floor + row_floor + row_floor},
    {4, std::string(row_floor) +
            "- - - 54 45 54 - - -\n"
            "- - - 42 30 42 - - -\n"
            "- - - 34 15 34 - - -\n"
            "- - - 30 0 30 - - -\n"
            "- - - 34 15 34 - - -\n"
            "- - - 42 30 42 - - -\n"
            "- - - 54 45 54 - - -\n" +
            row_floor},
    {5, std::string(row_floor) +
            "- - - - 45 - - - -\n"
            "- - - - 30 - - - -\n"
            "- - - - 15 - - - -\n"
            "- - - - 0 - - - -\n"
            "- - - - 15 - - - -\n"
            "- - - - 30 - - - -\n"
            "- - - - 45 - - - -\n" +
            row_floor},
    {6, std::string(row_floor) +
            "- 45 47 - - - - - -\n"
            "- 47 30 30 47 - - - -\n"
            "- - 30 15 21 42 - - -\n"
            "- - 47 21 0 21 47 - -\n"
            "- - - 42 21 15 30 - -\n"
            "- - - - 47 30 30 47 -\n"
            "- - - - - - 47 45 -\n" +
            row_floor},
    {7, std::string(row_floor) +
            "- 45 - - - - - - -\n"
            "- - 30 - - - - - -\n"
            "- - - 15 - - - - -\n"
            "- - - - 0 - - - -\n"
            "- - - - - 15 - - -\n"
            "- - - - - - 30 - -\n"
            "- - - - - - - 45 -\n" +
            row_floor},
    {8, std::string(row_floor) +
            "- - - - - - 47 45 -\n"
            "- - - - 47 30 30 47 -\n"
            "- - - 42 21 15 30 - -\n"
            "- - 47 21 0 21 47 - -\n"
            "- - 30 15 21 42 - - -\n"
            "- 47 30 30 47 - - - -\n"
            "- 45 47 - - - - - -\n" +
            row_floor},
    {9, std::string(row_floor) +
            "- - - - - - - 45 -\n"
            "- - - - - - 30 - -\n"
            "- - - - - 15 - - -\n"
            "- - - - 0 - - - -\n"
            "- - - 15 - - - - -\n"
            "- - 30 - - - - - -\n"
            "- 45 - - - - - - -\n" +
            row_floor},
    {10, std::string(row_floor) +
             "- - - - 45 - - - -\n"
             "- - - 45 30 45 - - -\n"
             "- - 45 30 15 30 45 - -\n"
             "- 45 30 15 0 15 30 45 -\n"
             "- - 45 30 15 30 45 - -\n"
             "- - - 45 30 45 - - -\n"
             "- - - - 45 - - - -\n" +
             row_floor},
    {11, std::string(row_floor) +
             "- - - - 45 - - - -\n"
             "- - - - 30 - - - -\n"
             "- - - - 15 - - - -\n"
             "- 45 30 15 0 15 30 45 -\n"
             "- - - - 15 - - - -\n"
             "- - - - 30 - - - -\n"
             "- - - - 45 - - - -\n" +
             row_floor},
    {12, std::string(row_floor) +
             "- 45 48 - - - 48 45 -\n"
             "- 48 30 32 47 32 30 48 -\n"
             "- - 32 15 21 15 32 - -\n"
             "- - 47 21 0 21 47 - -\n"
             "- - 32 15 21 15 32 - -\n"
             "- 48 30 32 47 32 30 48 -\n"
             "- 45 48 - - - 48 45 -\n" +
             row_floor},
    {13, std::string(row_floor) +
             "- 45 - - - - - 45 -\n"
             "- - 30 - - - 30 - -\n"
             "- - - 15 - 15 - - -\n"
             "- - - - 0 - - - -\n"
             "- - - 15 - 15 - - -\n"
             "- - 30 - - - 30 - -\n"
             "- 45 - - - - - 45 -\n" +
             row_floor},
};

class TipShape : public ::testing::Test {
  protected:
    void SetUp() override { reset_all_state(); }
};

TEST_F(TipShape, EveryStoredShapeLoadsAsTabled) {
    // Nothing is reset between shapes, so each selection must overwrite whatever the one before
    // left, floor cells included.
    for (const StoredShape& s : stored_shapes) {
        select_tip_shape(int16_t(s.index));
        EXPECT_EQ(relief_text(tip_height), normalise(s.rows)) << "shape " << s.index;
    }
}

TEST_F(TipShape, DepthBySize) {
    // The depths follow (size + 1) * 15 / 2 in whole numbers: size 2 gives 45 / 2 = 22, and size 7
    // reaches 60.
    const int16_t depths[] = {15, 22, 30, 37, 45, 52, 60};
    for (int16_t size = 1; size <= 7; ++size) EXPECT_EQ(brush_depth(size), depths[size - 1]);
}

// Replays the generator to predict the rough relief cell by cell.
void expect_rough_relief(uint32_t seed, uint8_t expected[81]) {
    seed_random15(seed);
    // The 49 interior cells get a border height too. It is overwritten below, but the draws must
    // be taken or the sequence would slip. A draw of 16384 adds 16384 * 16 / 32768 = 8, and the
    // largest, 32767, adds 15.
    for (int k = 0; k < 81; ++k) expected[k] = uint8_t(60 + int32_t(random15()) * 16 / 32768);
    // The interior takes 49 further draws, row by row, scaled to 0 to 75; 16384 gives 38.
    for (int row = 1; row <= 7; ++row)
        for (int col = 1; col <= 7; ++col)
            expected[row * 9 + col] = uint8_t(int32_t(random15()) * 76 / 32768);
}

TEST_F(TipShape, RoughRandomShapeDrawsBorderThenInterior) {
    // These must all give the rough relief; 15 is left out because it smooths the result.
    for (int16_t index : {14, 16, 200}) {
        uint8_t expected[81];
        expect_rough_relief(99, expected);
        // Back to the start of the sequence, which the prediction has moved 130 draws on.
        seed_random15(99);
        select_tip_shape(index);
        EXPECT_EQ(relief_text(tip_height), relief_text(expected)) << "index " << index;
        for (int k = 0; k < 81; ++k) {
            int row = k / 9, col = k % 9;
            bool border = row == 0 || row == 8 || col == 0 || col == 8;
            if (border) {
                EXPECT_GE(tip_height[k], 60);
                EXPECT_LE(tip_height[k], 75);
            } else {
                EXPECT_LE(tip_height[k], 75);
            }
        }
    }
}

TEST_F(TipShape, EachRandomSelectionDrawsANewShape) {
    select_tip_shape(14);
    // Kept as a string because the next selection overwrites tip_height. With no seeding in
    // between, that selection continues with later draws.
    std::string first = relief_text(tip_height);
    select_tip_shape(14);
    EXPECT_NE(relief_text(tip_height), first);
}

TEST_F(TipShape, SmoothRandomShapeInterpolatesFromEvenCells) {
    uint8_t rough[81];
    // The smooth shape starts from the same draws as the rough one, so the rough prediction serves
    // as its source.
    expect_rough_relief(7, rough);
    seed_random15(7);
    select_tip_shape(15);
    auto at = [](const uint8_t* t, int row, int col) { return int(t[row * 9 + col]); };
    for (int row = 0; row <= 8; ++row) {
        for (int col = 0; col <= 8; ++col) {
            int expected;
            bool even_row = row % 2 == 0, even_col = col % 2 == 0;
            // Cells with even row and column keep their rough height; the others average the
            // nearest such cells, two in line or four at the corners, rounding down: 61 and 64
            // give 62. Odd positions run from 1 to 7, so the neighbours stay inside the grid.
            if (even_row && even_col)
                expected = at(rough, row, col);
            else if (even_col)
                expected = (at(rough, row - 1, col) + at(rough, row + 1, col)) / 2;
            else if (even_row)
                expected = (at(rough, row, col - 1) + at(rough, row, col + 1)) / 2;
            else
                expected = (at(rough, row - 1, col - 1) + at(rough, row - 1, col + 1) +
                            at(rough, row + 1, col - 1) + at(rough, row + 1, col + 1)) /
                           4;
            EXPECT_EQ(at(tip_height, row, col), expected) << "row " << row << " col " << col;
        }
    }
}

TEST_F(TipShape, RandomDrawsStayInRangeAndVary) {
    std::set<int16_t> seen;
    for (int k = 0; k < 5000; ++k) {
        int16_t v = random15();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 32767);
        seen.insert(v);
    }
    // Even draws repeat: 5000 out of 32768 possible values give about 4640 distinct ones on
    // average, so the limit leaves room below that.
    EXPECT_GT(seen.size(), 4000u);
}

TEST_F(TipShape, ResetReplaysTheSameSequence) {
    // These are the first draws after SetUp, so the test also needs reset_all_state to leave the
    // generator where reset_random15 does.
    int16_t a = random15(), b = random15();
    reset_random15();
    EXPECT_EQ(random15(), a);
    EXPECT_EQ(random15(), b);
}

TEST_F(TipShape, NegativeIndexKeepsTheRelief) {
    // A known shape is loaded first, so a negative index that cleared the relief or chose another
    // shape would show.
    select_tip_shape(6);
    std::string before = relief_text(tip_height);
    select_tip_shape(-1);
    EXPECT_EQ(relief_text(tip_height), before);
}

} // namespace
