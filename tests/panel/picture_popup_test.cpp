/*
 * Checks show_picture against page copies taken before each pen report: the layout of its two-ring
 * frame and packed picture, what closes it, and that the pages are whole again afterwards. Each
 * script is loaded before the call, which returns once the pop-up is closed, and the cursor is
 * hidden before the pages are compared because closing may leave it drawn.
 */
#include <gtest/gtest.h>

#include "noise_pages_test.h"
#include "panel/dialogs.h"
#include "pen_feed.h"
#include "reset_all.h"

// Declared outside the unnamed namespace, where the name would mean a different object and fail to
// link.
extern const uint8_t popup_picture[1792];

namespace {

struct PicturePopupTest : NoisePagesTest {};

TEST_F(PicturePopupTest, PictureRunsDownColumnPairsInsideTheFrame) {
    // A tap at (5, 5) puts the pop-up at the canvas corner.
    pen.start({up_at(600, 300), up_at(600, 300), tip_at(600, 300), up_at(600, 300)});
    show_picture(5, 5);
    hide_cursor();
    ASSERT_EQ(pen.screens.size(), 4u);
    // The copy from before the second report: the pen is up and the picture drawn, with the pen
    // far off at (600, 300).
    const std::vector<uint8_t>& shown = pen.screens[1];
    for (int16_t x = 0; x <= 67; ++x) {
        EXPECT_EQ(level_in(shown, x, 0), 255);
        EXPECT_EQ(level_in(shown, x, 59), 255);
        // At columns 0 and 67, rows 1 and 58 belong to the white outer ring, not the black inner
        // one.
        if (x == 0 || x == 67) continue;
        EXPECT_EQ(level_in(shown, x, 1), 0);
        EXPECT_EQ(level_in(shown, x, 58), 0);
    }
    for (int16_t y = 1; y <= 58; ++y) {
        EXPECT_EQ(level_in(shown, 0, y), 255);
        EXPECT_EQ(level_in(shown, 67, y), 255);
        EXPECT_EQ(level_in(shown, 1, y), 0);
        EXPECT_EQ(level_in(shown, 66, y), 0);
    }
    int mismatches = 0;
    for (int c = 0; c < 32; ++c) {
        for (int r = 0; r < 56; ++r) {
            // One byte holds two neighbouring pixels, the left in its high half. Byte 59 is c = 1,
            // r = 3, so it fills (4, 5) and (5, 5), with levels in steps of 16.
            const uint8_t b = popup_picture[56 * c + r];
            mismatches += level_in(shown, 2 + 2 * c, 2 + r) != (b >> 4) * 16;
            mismatches += level_in(shown, 3 + 2 * c, 2 + r) != (b & 15) * 16;
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(level_in(shown, 68, 10), page0[10 * 640 + 68]);
    expect_picture_untouched();
}

TEST_F(PicturePopupTest, PictureIsMoreThanOneLevel) {
    bool dark = false, light = false;
    for (uint8_t b : popup_picture) {
        // Asks for a level under 96 and one above 192, since a flat picture would also pass the
        // layout test.
        dark |= (b >> 4) < 6 || (b & 15) < 6;
        light |= (b >> 4) > 12 || (b & 15) > 12;
    }
    EXPECT_TRUE(dark && light);
}

TEST_F(PicturePopupTest, AnyButtonClosesAndPutsThePictureBack) {
    // Bits 2 and 3 close this pop-up too, unlike the pattern dialog.
    for (uint8_t buttons : {1, 2, 3, 4, 8}) {
        SCOPED_TRACE(int(buttons));
        SetUp();
        TestPenFeed feed(TestPenFeed::later);
        // The pop-up at (320 - 33, 200 - 29) = (287, 171): the hovering pen
        // moves the cursor over it without closing it.
        feed.start({up_at(300, 200),
                    up_at(300, 200),
                    up_at(310, 210),
                    {300, 200, buttons},
                    up_at(300, 200)});
        show_picture(320, 200);
        EXPECT_EQ(feed.delivered(), 5u);
        EXPECT_EQ(level_in(feed.screens[3], 287, 171), 255);
        hide_cursor();
        expect_picture_untouched();
    }
}

TEST_F(PicturePopupTest, TheTipThatOpenedItDoesNotCloseIt) {
    // The pop-up first waits for the pen to rise: the tip still down on the
    // picture button is not yet a press.
    pen.start({tip_at(320, 200), up_at(320, 200), tip_at(321, 201), up_at(320, 200)});
    show_picture(320, 200);
    // Had the opening tip closed it, reading would have stopped at the release, after two reports.
    EXPECT_EQ(pen.delivered(), 4u);
    hide_cursor();
    expect_picture_untouched();
}

TEST_F(PicturePopupTest, EscClosesIt) {
    pen.start({up_at(300, 200)});
    show_picture(320, 200);
    hide_cursor();
    expect_picture_untouched();
}

TEST_F(PicturePopupTest, KeptInsideTheCanvas) {
    pen.start({up_at(300, 200), up_at(300, 200)});
    show_picture(639, 399);
    hide_cursor();
    ASSERT_EQ(pen.screens.size(), 2u);
    // The frame is 68 by 60, so the corner moves back to 639 - 67 = 572 and 399 - 59 = 340.
    EXPECT_EQ(level_in(pen.screens[1], 572, 340), 255);
    EXPECT_EQ(level_in(pen.screens[1], 639, 399), 255);
    EXPECT_EQ(level_in(pen.screens[1], 573, 341), 0);
    expect_picture_untouched();
}

} // namespace
