/*
 * Builds brush masks from a tip shape, a size and an edge setting, and compares the coverage cells
 * with known values or with rules that hold for them. A mask set has one square plane for each of
 * the 25 positions of the pen within a pixel, counted in fifths on each axis, with phase (2, 2) at
 * the centre. The tests go through build, which fills the shared brush_mask, and then read planes
 * out of it, so a plane belongs to the latest build.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "brush/masks.h"
#include "brush/tip_shape.h"
#include "records/settings.h"
#include "reset_all.h"

namespace {

constexpr int16_t disc = 1, square = 0, horizontal_line = 3, diamond = 10;

class Masks : public ::testing::Test {
  protected:
    void SetUp() override { reset_all_state(); }

    // The settings and the tip's relief must be in place before build_brush_masks, which works
    // from them; a size or shape changed afterwards does not show in the masks until the next
    // build.
    void build(int16_t shape, uint8_t size, uint8_t soft) {
        settings.brush_size = size;
        settings.soft_edge = soft;
        select_tip_shape(shape);
        build_brush_masks();
    }

    // Planes lie one after another, fx running fastest, each n * n bytes in rows. With n = 3,
    // phase (2, 2) is plane 12 and starts at byte 108. The caller's n must be the side for the
    // size last built, or the offset lands inside another plane.
    static std::vector<int> plane(int fx, int fy, int n) {
        const uint8_t* p = brush_mask + (fy * 5 + fx) * n * n;
        return std::vector<int>(p, p + n * n);
    }
};

struct PlaneCase {
    int16_t shape;
    uint8_t size;
    uint8_t soft;
    int fx, fy;
    std::vector<int> cells;
};

TEST_F(Masks, PlanesOfTheKnownTips) {
    // At size 1 the hard disc is a single full cell shared out by the pen's offset, fractions
    // dropped. Phase (4, 2) lies two fifths right of the centre, so 15 splits into 9 and 6. Phase
    // (0, 0) is off on both axes: 15 * 3/5 * 3/5 = 5.4 leaves 5 in the middle, and the corner gets
    // 15 * 2/5 * 2/5 = 2.4, so 2.
    const PlaneCase cases[] = {
        {disc, 1, 0, 2, 2, {0, 0, 0, 0, 15, 0, 0, 0, 0}},
        {disc, 1, 0, 0, 0, {2, 3, 0, 3, 5, 0, 0, 0, 0}},
        {disc, 1, 0, 4, 2, {0, 0, 0, 0, 9, 6, 0, 0, 0}},
        {square, 2, 0, 2, 2, {7, 7, 7, 7, 15, 7, 7, 7, 7}},
        {disc, 3, 0, 2, 2, {0,  0, 0, 0, 0,  0, 9, 15, 9, 0, 0, 15, 15,
                            15, 0, 0, 9, 15, 9, 0, 0,  0, 0, 0, 0}},
        {disc, 3, 1, 2, 2, {0, 0, 0, 0, 0, 0, 2, 7, 2, 0, 0, 7, 15,
                            7, 0, 0, 2, 7, 2, 0, 0, 0, 0, 0, 0}},
    };
    for (const PlaneCase& c : cases) {
        build(c.shape, c.size, c.soft);
        // The side grows with the radius: 3 cells at size 1, 5 at size 3, 7 at size 7.
        int n = 2 * brush_radius(c.size) + 1;
        EXPECT_EQ(plane(c.fx, c.fy, n), c.cells)
            << "shape " << c.shape << " size " << int(c.size) << " soft " << int(c.soft)
            << " phase " << c.fx << "," << c.fy;
    }
}

TEST_F(Masks, SoftDiscAtSizeSevenFallsOffFromTheCentre) {
    // Cells are addressed as row * 7 + column, so the centre is 24, its four direct neighbours
    // stand at 11, and 0, 6, 42 and 48 are the corners.
    build(disc, 7, 1);
    std::vector<int> p = plane(2, 2, 7);
    EXPECT_EQ(p[3 * 7 + 3], 15);
    for (int k : {2 * 7 + 3, 4 * 7 + 3, 3 * 7 + 2, 3 * 7 + 4}) EXPECT_EQ(p[k], 11);
    for (int k : {0, 6, 42, 48}) EXPECT_EQ(p[k], 0);
}

struct PhasePlane {
    int fx, fy;
    std::vector<int> cells;
};

// Worked out apart from the engine, phase by phase.
const PhasePlane disc_size1_hard[] = {
    {0, 0, {2, 3, 0, 3, 5, 0, 0, 0, 0}},  {1, 0, {1, 4, 0, 1, 7, 0, 0, 0, 0}},
    {2, 0, {0, 6, 0, 0, 9, 0, 0, 0, 0}},  {3, 0, {0, 4, 1, 0, 7, 1, 0, 0, 0}},
    {4, 0, {0, 3, 2, 0, 5, 3, 0, 0, 0}},  {0, 1, {1, 1, 0, 4, 7, 0, 0, 0, 0}},
    {1, 1, {0, 2, 0, 2, 9, 0, 0, 0, 0}},  {2, 1, {0, 3, 0, 0, 12, 0, 0, 0, 0}},
    {3, 1, {0, 2, 0, 0, 9, 2, 0, 0, 0}},  {4, 1, {0, 1, 1, 0, 7, 4, 0, 0, 0}},
    {0, 2, {0, 0, 0, 6, 9, 0, 0, 0, 0}},  {1, 2, {0, 0, 0, 3, 12, 0, 0, 0, 0}},
    {2, 2, {0, 0, 0, 0, 15, 0, 0, 0, 0}}, {3, 2, {0, 0, 0, 0, 12, 3, 0, 0, 0}},
    {4, 2, {0, 0, 0, 0, 9, 6, 0, 0, 0}},  {0, 3, {0, 0, 0, 4, 7, 0, 1, 1, 0}},
    {1, 3, {0, 0, 0, 2, 9, 0, 0, 2, 0}},  {2, 3, {0, 0, 0, 0, 12, 0, 0, 3, 0}},
    {3, 3, {0, 0, 0, 0, 9, 2, 0, 2, 0}},  {4, 3, {0, 0, 0, 0, 7, 4, 0, 1, 1}},
    {0, 4, {0, 0, 0, 3, 5, 0, 2, 3, 0}},  {1, 4, {0, 0, 0, 1, 7, 0, 1, 4, 0}},
    {2, 4, {0, 0, 0, 0, 9, 0, 0, 6, 0}},  {3, 4, {0, 0, 0, 0, 7, 1, 0, 4, 1}},
    {4, 4, {0, 0, 0, 0, 5, 3, 0, 3, 2}},
};

// The tip is symmetric, which gives a check by hand on an edited row: phase (4, fy) is phase (0,
// fy) with its columns reversed, and swapping fx with fy swaps rows with columns. The middle row
// of (0, 2) is 1, 10, 12, 2, 0 and that of (4, 2) is 0, 2, 12, 10, 1.
const PhasePlane diamond_size3_soft[] = {
    {0, 0, {0, 0, 0, 0, 0, 0, 3, 5, 0, 0, 0, 5, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 0, {0, 0, 0, 0, 0, 0, 2, 7, 0, 0, 0, 4, 9, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
    {2, 0, {0, 0, 1, 0, 0, 0, 1, 10, 1, 0, 0, 2, 12, 2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}},
    {3, 0, {0, 0, 0, 0, 0, 0, 0, 7, 2, 0, 0, 1, 9, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
    {4, 0, {0, 0, 0, 0, 0, 0, 0, 5, 3, 0, 0, 0, 7, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {0, 1, {0, 0, 0, 0, 0, 0, 2, 4, 0, 0, 0, 7, 9, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
    {1, 1, {0, 0, 0, 0, 0, 0, 1, 6, 0, 0, 0, 6, 11, 2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}},
    {2, 1, {0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 4, 13, 4, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}},
    {3, 1, {0, 0, 0, 0, 0, 0, 0, 6, 1, 0, 0, 2, 11, 6, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}},
    {4, 1, {0, 0, 0, 0, 0, 0, 0, 4, 2, 0, 0, 1, 9, 7, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
    {0, 2, {0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 1, 10, 12, 2, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0}},
    {1, 2, {0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 9, 13, 4, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}},
    {2, 2, {0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 7, 15, 7, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0}},
    {3, 2, {0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 4, 13, 9, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}},
    {4, 2, {0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 2, 12, 10, 1, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0}},
    {0, 3, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 7, 9, 1, 0, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0}},
    {1, 3, {0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 6, 11, 2, 0, 0, 1, 6, 0, 0, 0, 0, 0, 0, 0}},
    {2, 3, {0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 4, 13, 4, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0}},
    {3, 3, {0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2, 11, 6, 0, 0, 0, 6, 1, 0, 0, 0, 0, 0, 0}},
    {4, 3, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 9, 7, 0, 0, 0, 4, 2, 0, 0, 0, 0, 0, 0}},
    {0, 4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 7, 0, 0, 0, 3, 5, 0, 0, 0, 0, 0, 0, 0}},
    {1, 4, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 4, 9, 1, 0, 0, 2, 7, 0, 0, 0, 0, 0, 0, 0}},
    {2, 4, {0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2, 12, 2, 0, 0, 1, 10, 1, 0, 0, 0, 1, 0, 0}},
    {3, 4, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 9, 4, 0, 0, 0, 7, 2, 0, 0, 0, 0, 0, 0}},
    {4, 4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 5, 0, 0, 0, 5, 3, 0, 0, 0, 0, 0, 0}},
};

// The loop checks the phases the table lists, so the table has to keep all 25 of them.
TEST_F(Masks, EveryPhaseOfTheDiscAtSizeOne) {
    build(disc, 1, 0);
    for (const PhasePlane& c : disc_size1_hard)
        EXPECT_EQ(plane(c.fx, c.fy, 3), c.cells) << "phase " << c.fx << "," << c.fy;
}

TEST_F(Masks, EveryPhaseOfTheSoftDiamondAtSizeThree) {
    build(diamond, 3, 1);
    for (const PhasePlane& c : diamond_size3_soft)
        EXPECT_EQ(plane(c.fx, c.fy, 5), c.cells) << "phase " << c.fx << "," << c.fy;
}

TEST_F(Masks, SoftEdgeGivesNothingWhereTheBlendedReliefIsAboveTheDepth) {
    // Cell (1, 0) at phase (2, 0) blends the line's centre (height 0) with the
    // floor above it: a hard edge lets 6 through, the soft edge nothing.
    build(horizontal_line, 1, 0);
    // Index 1 is the middle cell of the top row; the pen stands two fifths above the centre, and
    // 15 * 2/5 = 6.
    EXPECT_EQ(plane(2, 0, 3)[1], 6);
    build(horizontal_line, 1, 1);
    EXPECT_EQ(plane(2, 0, 3)[1], 0);
}

TEST_F(Masks, EveryCoverageStaysWithinFullScale) {
    for (int16_t shape = 0; shape < 14; ++shape) {
        for (uint8_t size = 1; size <= 7; ++size) {
            for (uint8_t soft = 0; soft <= 1; ++soft) {
                build(shape, size, soft);
                int n = 2 * brush_radius(size) + 1;
                // Covers all the planes of this size: 25 * 9 = 225 bytes at size 1 and 25 * 49 =
                // 1225 at size 7.
                for (int k = 0; k < 25 * n * n; ++k)
                    ASSERT_LE(brush_mask[k], 15) << "shape " << shape << " size " << int(size);
            }
        }
    }
}

TEST_F(Masks, SizeOutsideOneToSevenLeavesTheMasksAlone) {
    // Neighbouring bytes of this filling differ, the values wrapping past 255 (37 * 7 = 259 is
    // stored as 3), so a cleared or evenly filled stretch would show in the comparison. The sizes
    // tried are those just outside the range and the largest a byte holds.
    for (int k = 0; k < mask_capacity; ++k) brush_mask[k] = uint8_t(k * 7);
    uint8_t before[mask_capacity];
    std::memcpy(before, brush_mask, sizeof before);
    for (uint8_t size : {0, 8, 255}) {
        build(disc, size, 0);
        EXPECT_EQ(std::memcmp(before, brush_mask, sizeof before), 0) << "size " << int(size);
    }
}

TEST_F(Masks, PhasesMirrorEachOtherOnASymmetricTip) {
    // The disc is symmetric, so phase (4 - fx, fy) is phase (fx, fy) mirrored.
    build(disc, 5, 1);
    // The middle phase, fx = 2, is its own mirror image, so there the plane itself must be
    // symmetric from left to right.
    for (int fy = 0; fy < 5; ++fy) {
        for (int fx = 0; fx < 5; ++fx) {
            std::vector<int> a = plane(fx, fy, 7), b = plane(4 - fx, fy, 7);
            for (int cy = 0; cy < 7; ++cy)
                for (int cx = 0; cx < 7; ++cx)
                    ASSERT_EQ(a[cy * 7 + cx], b[cy * 7 + 6 - cx]) << fx << "," << fy;
        }
    }
}

} // namespace
