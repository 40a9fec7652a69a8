#include <gtest/gtest.h>

#include "noise_pages_test.h"
#include "panel/dialogs.h"
#include "pen_feed.h"
#include "records/settings.h"
#include "reset_all.h"

namespace {

struct ExitDialogTest : NoisePagesTest {
    // The dialog for a tap at (100, 100) sits at (92, 92).
    uint8_t run(std::vector<Pen> pens) {
        pen.start(std::move(pens));
        uint8_t answer = exit_dialog(100, 100);
        hide_cursor();
        return answer;
    }
};

constexpr int16_t dx0 = 92, dy0 = 92;

TEST_F(ExitDialogTest, HitAreasAnswerTogglesOrClose) {
    struct Case {
        int16_t e, f;
        uint8_t buttons;
        uint8_t answer;
        uint8_t side_picker;
    };
    const Case cases[] = {
        {0, 0, 1, 1, 0},  {14, 16, 1, 1, 0}, {7, 7, 3, 1, 0},  // the door, border included
        {15, 8, 1, 0, 1}, {28, 8, 1, 0, 1},  {20, 0, 3, 0, 1}, // the side-switch button
        {29, 8, 1, 0, 0}, {5, 17, 1, 0, 0},  {-1, 5, 1, 0, 0}, // anywhere else closes
        {5, 5, 2, 0, 0},  {20, 8, 2, 0, 0},                    // the side switch closes
        {5, 5, 4, 0, 0},  {5, 5, 5, 0, 0},                     // other switches do nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "e " << c.e << " f " << c.f << " b " << int(c.buttons));
        SetUp();
        TestPenFeed feed(TestPenFeed::later);
        feed.start({up_at(300, 300),
                    {int16_t(dx0 + c.e), int16_t(dy0 + c.f), c.buttons},
                    up_at(300, 300)});
        EXPECT_EQ(exit_dialog(100, 100), c.answer);
        hide_cursor();
        EXPECT_EQ(settings.side_picker, c.side_picker);
        expect_picture_untouched();
    }
}

TEST_F(ExitDialogTest, SwitchStaysOpenAndTwoTogglesRestore) {
    // After each toggle the dialog waits for the pen to rise and stays open; the
    // door then still answers.
    uint8_t answer =
        run({up_at(300, 300), tip_at(dx0 + 20, dy0 + 8), up_at(300, 300), tip_at(dx0 + 20, dy0 + 8),
             up_at(300, 300), tip_at(dx0 + 3, dy0 + 3), up_at(300, 300)});
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(settings.side_picker, 0);
    EXPECT_EQ(pen.delivered(), 7u);
    expect_picture_untouched();
}

TEST_F(ExitDialogTest, SwitchStepsByOneModTwo) {
    // A file may hold any byte: 2 steps to 1, 3 to 0.
    for (uint8_t from : {2, 3}) {
        SetUp();
        settings.side_picker = from;
        TestPenFeed feed(TestPenFeed::later);
        feed.start({up_at(300, 300), tip_at(dx0 + 20, dy0 + 8), up_at(300, 300)});
        exit_dialog(100, 100);
        EXPECT_EQ(settings.side_picker, (from + 1) % 2);
        hide_cursor();
    }
}

TEST_F(ExitDialogTest, TipHeldOnTheSwitchTogglesOnce) {
    // After the toggle the dialog waits for the pen to rise: the tip still down
    // a little further on does not toggle again, and the cursor stands where the
    // tip toggled, black on the new white disc.
    run({up_at(300, 300), tip_at(dx0 + 20, dy0 + 8), tip_at(dx0 + 21, dy0 + 8), up_at(300, 300),
         up_at(300, 300)});
    EXPECT_EQ(settings.side_picker, 1);
    EXPECT_EQ(pen.delivered(), 5u);
    ASSERT_EQ(pen.screens.size(), 5u);
    EXPECT_EQ(level_in(pen.screens[2], dx0 + 20, dy0 + 8), 0);
    EXPECT_EQ(level_in(pen.screens[2], dx0 + 20, dy0 + 7), 255);
    expect_picture_untouched();
}

TEST_F(ExitDialogTest, ReportThatBringsNothingDoesNotToggleAgain) {
    // A report beyond the tablet's range leaves the pen as it was; the tip that
    // toggled has been lifted since, so nothing is pressed.
    run({up_at(300, 300), tip_at(dx0 + 20, dy0 + 8), up_at(300, 300), up_at(700, 100),
         up_at(300, 300)});
    EXPECT_EQ(settings.side_picker, 1);
    EXPECT_EQ(pen.delivered(), 5u);
    expect_picture_untouched();
}

TEST_F(ExitDialogTest, CursorComesBackAtTheLastPenPosition) {
    pen.start({up_at(300, 300), tip_at(dx0 + 29, dy0 + 8), up_at(301, 301)});
    EXPECT_EQ(exit_dialog(100, 100), 0);
    EXPECT_NE(settings.cursor_drawn, 0);
    EXPECT_EQ(cursor_x, dx0 + 29);
    EXPECT_EQ(cursor_y, dy0 + 8);
    hide_cursor();
    expect_picture_untouched();

    // With no report in the dialog the pen is still where it tapped.
    SetUp();
    TestPenFeed feed(TestPenFeed::later);
    feed.start({up_at(300, 300)});
    EXPECT_EQ(exit_dialog(100, 100), 0);
    EXPECT_NE(settings.cursor_drawn, 0);
    EXPECT_EQ(cursor_x, 100);
    EXPECT_EQ(cursor_y, 100);
    hide_cursor();
    expect_picture_untouched();
}

TEST_F(ExitDialogTest, EscClosesWithoutLeaving) {
    EXPECT_EQ(run({up_at(300, 300)}), 0);
    expect_picture_untouched();
}

// Levels at offsets from the dialog's corner; -1 marks the light face level,
// -2 the dark one.
struct Probe {
    int16_t x, y;
    int16_t level;
};

void expect_probes(const std::vector<uint8_t>& screen, int16_t x0, int16_t y0,
                   std::initializer_list<Probe> probes) {
    for (const Probe& p : probes) {
        int16_t want = p.level == -1   ? settings.ui_light
                       : p.level == -2 ? settings.ui_dark
                                       : p.level;
        EXPECT_EQ(level_in(screen, x0 + p.x, y0 + p.y), want) << "at " << p.x << ", " << p.y;
    }
}

TEST_F(ExitDialogTest, DoorAndBothSwitchFacesAsLaidOut) {
    // The toggle redraws the face at once: the screen before the next report
    // shows the discs of the level picker.
    // The tip lands on the corner of the switch's area, so the cursor it leaves
    // covers no probe.
    run({up_at(300, 300), up_at(300, 300), tip_at(dx0 + 28, dy0 + 16), up_at(300, 300),
         up_at(300, 300)});
    ASSERT_EQ(pen.screens.size(), 5u);
    const std::vector<uint8_t>& panels = pen.screens[1];
    expect_probes(panels, dx0, dy0,
                  {{0, 0, 255},   {30, 16, 255}, {30, 0, 255}, {1, 1, 0},     {29, 15, 0},
                   {15, 8, 0},    {2, 2, -1},    {14, 14, -1}, {3, 3, -2},    {13, 13, -2},
                   {4, 3, 143},   {12, 13, 143}, {5, 4, 110},  {11, 12, 110}, {6, 5, 44},
                   {8, 6, 44},    {10, 7, 44},   {5, 7, 154},  {5, 8, 154},   {5, 9, 110},
                   {16, 2, -1},   {28, 14, -1},  {17, 13, -2}, {27, 4, -2},   {26, 5, -1},
                   {26, 12, -1},  {19, 12, -1},  {17, 3, -2},  {25, 11, -2},  {18, 4, 154},
                   {24, 10, 154}, {27, 13, -2}});
    const std::vector<uint8_t>& discs = pen.screens[3];
    expect_probes(discs, dx0, dy0,
                  {{24, 10, 0},
                   {27, 10, 0},
                   {26, 12, 0},
                   {24, 13, 0},
                   {27, 12, -2},
                   {20, 6, 255},
                   {17, 6, 255},
                   {22, 8, 255},
                   {20, 3, 255},
                   {22, 9, 0},
                   {17, 3, -2},
                   {16, 2, -1},
                   {4, 3, 143}});
    EXPECT_EQ(settings.side_picker, 1);
}

TEST_F(ExitDialogTest, KeptInsideTheCanvas) {
    struct Case {
        int16_t tap_x, tap_y, x0, y0;
    };
    for (const Case& c : {Case{5, 5, 0, 0}, Case{635, 395, 609, 383}}) {
        SetUp();
        TestPenFeed feed(TestPenFeed::later);
        feed.start({up_at(320, 200), up_at(320, 200)});
        exit_dialog(c.tap_x, c.tap_y);
        hide_cursor();
        ASSERT_EQ(feed.screens.size(), 2u);
        EXPECT_EQ(level_in(feed.screens[1], c.x0, c.y0), 255);
        EXPECT_EQ(level_in(feed.screens[1], c.x0 + 30, c.y0 + 16), 255);
        EXPECT_EQ(level_in(feed.screens[1], c.x0 + 1, c.y0 + 1), 0);
        expect_picture_untouched();
    }
}

} // namespace
