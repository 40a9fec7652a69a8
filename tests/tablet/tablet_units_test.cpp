#include "tablet/tablet_units.h"

#include <gtest/gtest.h>

namespace {

// What every pen source sends for a pixel decodes back to that pixel's centre.
TEST(TabletUnits, PixelCentreInTabletUnitsDecodesBackToTheSameFifthPixel) {
    const int16_t cases[][4] = {
        // px, py, tablet X, tablet Y
        {0, 0, 326, 846},
        {1, 0, 341, 846},
        {320, 200, 5126, 3846},
        {639, 399, 9911, 6831}, // the far corner of the screen's tablet area
    };
    for (auto& c : cases) {
        int16_t tx, ty;
        pixel_to_tablet(c[0], c[1], tx, ty);
        EXPECT_EQ(tx, c[2]) << c[0];
        EXPECT_EQ(ty, c[3]) << c[1];
        EXPECT_EQ((tx - 320) / 3, c[0] * 5 + 2);
        EXPECT_EQ((ty - 840) / 3, c[1] * 5 + 2);
        EXPECT_EQ(tablet_x_to_fifths(tx), c[0] * 5 + 2);
        EXPECT_EQ(tablet_y_to_fifths(ty), c[1] * 5 + 2);
    }
}

// Every unit of a fifth-pixel's three decodes to it; the division truncates
// toward zero, so the units just left of the picture's corner decode to 0 too.
TEST(TabletUnits, ThreeUnitsToAFifthPixelTruncatingTowardZero) {
    for (int32_t f : {0, 1, 7, 3199}) {
        EXPECT_EQ(fifths_to_tablet_x(f), 320 + 3 * f);
        EXPECT_EQ(fifths_to_tablet_y(f), 840 + 3 * f);
        for (int32_t u = 0; u < 3; ++u) {
            EXPECT_EQ(tablet_x_to_fifths(fifths_to_tablet_x(f) + u), f);
            EXPECT_EQ(tablet_y_to_fifths(fifths_to_tablet_y(f) + u), f);
        }
    }
    EXPECT_EQ(tablet_x_to_fifths(318), 0);
    EXPECT_EQ(tablet_x_to_fifths(317), -1);
    EXPECT_EQ(tablet_y_to_fifths(838), 0);
}

} // namespace
