/*
 * Runs the screen menu from scripted pen readings and checks which operation a tap starts, how the
 * menu is left, where it is placed and how it is drawn. A test builds a script, run_menu plays it
 * through a PenFeed, and the resulting pages are compared with the starting pages or with those
 * from expected_after, which applies the operation without any menu. The feed also keeps screens
 * taken during the run, which show the menu while it is open. Both helpers work on the same frame
 * buffer, so looping tests put the starting pages back after each case.
 */
#include "screen/screen_menu.h"

#include <gtest/gtest.h>

#include "../panel/pen_feed.h"
#include "app/settings.h"
#include "panel/panel.h"
#include "reset_all.h"
#include "screen/screen_store.h"

namespace {

// The menu for a tap at (100, 100) has its corner at (64, 85); the panel stays
// at its built-in place, clear of it.
constexpr int16_t mx = 64, my = 85;

// Buttons counted from 0, left to right, top row first.
Pen tap_button(int index) {
    // A button is 13 pixels square, the pitch is 14 and the first starts 2 pixels in, so 8 is the
    // middle of a button. Index 6 is column 1, row 1, which gives (86, 107).
    return tip_at(int16_t(mx + 8 + 14 * (index % 5)), int16_t(my + 8 + 14 * (index / 5)));
}

bool asks_first(int index) {
    // These are the operations that overwrite a page: filling page 0, copying page 1 over it, and
    // copying page 0 over page 1. The mirrors, rotations and the swap run without asking.
    return index == 0 || index == 1 || index == 6;
}

struct Pages {
    std::vector<uint8_t> page0, page1;
    bool operator==(const Pages&) const = default;
};

Pages current_pages() {
    return {copy_page(0), copy_page(1)};
}

// Writes to both pages directly, whatever the access page is.
void put_pages(const Pages& p) {
    std::copy(p.page0.begin(), p.page0.end(), frame_buffer.pages[0]);
    std::copy(p.page1.begin(), p.page1.end(), frame_buffer.pages[1]);
}

struct ScreenMenuTest : testing::Test {
    Pages start;
    void SetUp() override {
        reset_all_state();
        // The painted level is the complement, 255 - 100 = 155.
        settings.pen_level = 100; // the dark pen paints 155
        // Noise makes a wrong shift, mirror or page visible; on blank pages many of the operations
        // would give the same picture. The starting copy has to be taken after it.
        fill_pages_with_noise();
        start = current_pages();
    }

    // The pages as button index leaves them: the operation on the picture alone.
    Pages expected_after(int index) {
        // Starting pages go in before the operation and again before returning, so a call leaves
        // the frame buffer ready for the menu run.
        put_pages(start);
        switch (index) {
        case 0:
            std::fill(frame_buffer.pages[0], frame_buffer.pages[0] + picture_bytes, 155);
            break;
        case 1:
            std::copy(start.page1.begin(), start.page1.end(), frame_buffer.pages[0]);
            break;
        case 2:
            mirror_left_right();
            break;
        case 3:
            rotate_pages_vertically(100);
            break;
        case 4:
            rotate_pages_horizontally(160);
            break;
        case 5:
            swap_pages();
            break;
        case 6:
            copy_page_0_to_1();
            break;
        case 7:
            mirror_top_bottom();
            break;
        case 8:
            rotate_pages_vertically(-100);
            break;
        default:
            rotate_pages_horizontally(-160);
            break;
        }
        Pages after = current_pages();
        put_pages(start);
        return after;
    }

    // Runs the menu with the panel shown, as the panel opens it, and gives the
    // pages with the cursor and the panel taken off again.
    Pages run_menu(PenFeed& feed, std::vector<Pen> pens, int16_t x = 100, int16_t y = 100) {
        // The panel has to be on the page before the menu opens, so that an operation which moved
        // the panel's pixels along with the picture would show in the result.
        show_panel(settings.panel_x, settings.panel_y);
        feed.start(std::move(pens));
        screen_menu(x, y);
        hide_cursor();
        hide_panel();
        return current_pages();
    }
};

// The script of one tap on a button, confirmed where it asks.
std::vector<Pen> press(int index, Pen tap) {
    // The pen is first seen lifted, because a tip that is down at opening is not taken as a tap.
    std::vector<Pen> pens{up_at(400, 300), tap};
    if (asks_first(index)) {
        // The confirming click is a new press, so the pen must be lifted in between. It lies
        // outside the menu box, since the place of this click does not matter.
        pens.push_back(up_at(400, 300));
        pens.push_back(tip_at(400, 300));
    }
    pens.push_back(up_at(400, 300)); // after the operation
    pens.push_back(up_at(400, 300)); // the menu drawn again
    return pens;
}

TEST_F(ScreenMenuTest, EachButtonRunsItsOperationOnThePictureAlone) {
    for (int index = 0; index < 10; ++index) {
        SCOPED_TRACE(index + 1);
        // Worked out before the run, as expected_after overwrites the pages while it works.
        const Pages want = expected_after(index);
        PenFeed feed;
        const Pages got = run_menu(feed, press(index, tap_button(index)));
        EXPECT_TRUE(got == want);
        // Every reading must be used: four for a plain button, six for one that asks. A
        // confirmation missing or asked for needlessly would upset this count.
        EXPECT_EQ(feed.delivered(), feed.script.size());
        // Drawn again at the same place over the changed picture.
        EXPECT_EQ(level_in(feed.screens.back(), mx, my), 255);
        EXPECT_EQ(level_in(feed.screens.back(), mx + 1, my + 1), 0);
        put_pages(start);
    }
}

TEST_F(ScreenMenuTest, HitZonesTileTheBox) {
    struct Case {
        int16_t q, r;
        int index;
    };
    // Q and R count from the box corner. Borders and gaps belong to a neighbouring button: column
    // 15 goes to the left one, and column 16 starts the next. Thus (15, 15) is index 0 and (16,
    // 16) is index 1 + 5 = 6.
    const Case cases[] = {{0, 0, 0},   {15, 15, 0}, {16, 16, 6}, {16, 0, 1},  {29, 15, 1},
                          {30, 0, 2},  {43, 15, 2}, {44, 0, 3},  {57, 15, 3}, {58, 0, 4},
                          {72, 15, 4}, {0, 16, 5},  {15, 30, 5}, {29, 30, 6}, {30, 16, 7},
                          {43, 30, 7}, {44, 16, 8}, {57, 30, 8}, {58, 16, 9}, {72, 30, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Q " << c.q << " R " << c.r);
        const Pages want = expected_after(c.index);
        PenFeed feed;
        EXPECT_TRUE(run_menu(feed, press(c.index, tip_at(mx + c.q, my + c.r))) == want);
        put_pages(start);
    }
}

TEST_F(ScreenMenuTest, RefusedConfirmClickChangesNothing) {
    for (int index : {0, 1, 6}) {
        SCOPED_TRACE(index + 1);
        // The value 3 includes the tip, yet it still refuses: only the tip by itself confirms.
        for (uint8_t refusal : {2, 3}) {
            PenFeed feed;
            const Pages got = run_menu(feed, {up_at(400, 300),
                                              tap_button(index),
                                              up_at(400, 300),
                                              {400, 300, refusal},
                                              up_at(400, 300),
                                              up_at(400, 300)});
            EXPECT_TRUE(got == start);
            // Still open after the refusal, not drawn again.
            EXPECT_EQ(feed.delivered(), 6u);
            EXPECT_EQ(level_in(feed.screens[5], mx, my), 255);
            put_pages(start);
        }
    }
}

TEST_F(ScreenMenuTest, WaysOfLeaving) {
    struct Case {
        const char* what;
        std::vector<Pen> pens;
        size_t delivered;
    };
    // The box spans columns 0 to 72 and rows 0 to 30, so mx + 73 and my - 1 are the nearest
    // misses. Offsets 36 and 8 are the middle of index 2, where a plain tap would mirror the
    // picture.
    const Case cases[] = {
        {"tip outside", {up_at(400, 300), tip_at(mx + 73, my + 10), up_at(400, 300)}, 3},
        {"tip outside above", {up_at(400, 300), tip_at(mx + 10, my - 1), up_at(400, 300)}, 3},
        {"tip and side switch outside", {up_at(400, 300), {400, 300, 3}, up_at(400, 300)}, 3},
        {"side switch on a button",
         {up_at(400, 300), side_at(mx + 36, my + 8), up_at(400, 300)},
         3},
        {"ESC", {up_at(400, 300), up_at(300, 300)}, 2},
        // The tip still down from the tap on the panel is waited out.
        {"tip held at opening", {tap_button(2), tap_button(2), up_at(400, 300)}, 3},
        {"other switches", {up_at(400, 300), {mx + 36, my + 8, 4}, up_at(400, 300)}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PenFeed feed;
        EXPECT_TRUE(run_menu(feed, c.pens) == start);
        EXPECT_EQ(feed.delivered(), c.delivered);
        put_pages(start);
    }
}

TEST_F(ScreenMenuTest, KeptInsideTheCanvas) {
    struct Case {
        int16_t x, y, mx, my;
    };
    // The corner is the tap less (36, 15), then clamped: (20, 10) gives (-16, -5) and so (0, 0),
    // while (630, 395) gives (594, 380) and so (567, 369).
    for (const Case& c : {Case{20, 10, 0, 0}, Case{630, 395, 567, 369}}) {
        PenFeed feed;
        EXPECT_TRUE(run_menu(feed, {up_at(300, 200), up_at(300, 200)}, c.x, c.y) == start);
        // Must stop here on a mismatch, since the next lines index the second screen.
        ASSERT_EQ(feed.screens.size(), 2u);
        EXPECT_EQ(level_in(feed.screens[1], c.mx, c.my), 255);
        EXPECT_EQ(level_in(feed.screens[1], c.mx + 72, c.my + 30), 255);
        EXPECT_EQ(level_in(feed.screens[1], c.mx + 71, c.my + 29), 0);
        put_pages(start);
    }
}

// Levels: -1 the light face, -2 the dark face, -3 the level the pen paints.
struct Probe {
    int8_t button; // -1 the box itself
    int8_t x, y;
    // Wide enough for 255 and signed, so that the negative markers cannot be mistaken for real
    // levels.
    int16_t level;
};

TEST_F(ScreenMenuTest, BoxButtonsAndIconsAsLaidOut) {
    const Probe probes[] = {
        {-1, 0, 0, 255}, {-1, 72, 30, 255}, {-1, 72, 0, 255}, {-1, 0, 30, 255}, {-1, 72, 15, 255},
        {-1, 1, 1, 0},   {-1, 15, 8, 0},    {-1, 29, 8, 0},   {-1, 1, 15, 0},   {-1, 71, 29, 0},
        {0, 0, 0, -1},   {0, 12, 12, -1},   {0, 1, 1, -3},    {0, 11, 11, -3},  {0, 6, 6, -3},
        {1, 9, 10, 0},   {1, 4, 3, -2},     {1, 1, 1, 0},     {1, 7, 9, 0},     {1, 10, 6, 255},
        {1, 3, 6, 255},  {1, 8, 6, 255},    {1, 4, 5, 255},   {1, 5, 4, 255},   {1, 5, 5, 255},
        {1, 9, 7, 0},    {1, 8, 8, 0},      {1, 12, 0, -1},   {1, 11, 2, -2},   {2, 1, 1, 0},
        {2, 6, 6, 255},  {2, 2, 6, 255},    {2, 4, 4, 255},   {2, 3, 4, 255},   {2, 2, 5, 255},
        {2, 3, 5, -2},   {2, 2, 7, -2},     {2, 3, 7, 255},   {2, 4, 8, 255},   {2, 9, 5, 255},
        {2, 8, 4, 255},  {2, 9, 6, 255},    {2, 8, 7, 255},   {2, 9, 7, -2},    {2, 6, 3, -2},
        {2, 11, 11, 0},  {2, 12, 12, -1},   {3, 5, 6, 0},     {3, 6, 6, 255},   {3, 4, 8, 255},
        {3, 8, 8, 255},  {3, 5, 9, 255},    {3, 7, 9, 255},   {3, 4, 9, -2},    {3, 8, 9, -2},
        {3, 6, 2, -2},   {3, 6, 3, 255},    {3, 6, 10, 255},  {3, 6, 11, 0},    {3, 1, 6, 0},
        {3, 11, 6, 0},   {3, 3, 3, -2},     {4, 6, 6, 255},   {4, 6, 5, 0},     {4, 6, 1, 0},
        {4, 8, 4, 255},  {4, 8, 8, 255},    {4, 9, 5, 255},   {4, 9, 7, 255},   {4, 9, 4, -2},
        {4, 10, 6, 255}, {4, 11, 6, 0},     {4, 2, 6, -2},    {4, 3, 6, 255},   {5, 9, 7, 255},
        {5, 8, 7, 255},  {5, 8, 8, 255},    {5, 4, 5, 255},   {5, 5, 4, 255},   {5, 9, 8, 0},
        {6, 9, 7, 255},  {6, 8, 8, 255},    {6, 4, 5, -2},    {6, 5, 4, -2},    {6, 3, 6, 255},
        {7, 6, 2, 255},  {7, 6, 10, 255},   {7, 5, 2, 255},   {7, 4, 3, 255},   {7, 4, 4, 255},
        {7, 5, 3, -2},   {7, 7, 3, 255},    {7, 7, 2, -2},    {7, 8, 4, 255},   {7, 5, 9, 255},
        {7, 4, 8, 255},  {7, 6, 9, 255},    {7, 7, 8, 255},   {7, 7, 9, -2},    {7, 8, 8, 255},
        {7, 5, 8, -2},   {7, 1, 1, 0},      {8, 6, 10, -2},   {8, 6, 2, 255},   {8, 6, 9, 255},
        {8, 4, 4, 255},  {8, 8, 4, 255},    {8, 5, 3, 255},   {8, 7, 3, 255},   {8, 4, 3, -2},
        {8, 3, 4, -2},   {8, 6, 6, 255},    {8, 5, 6, 0},     {8, 6, 11, 0},    {9, 2, 6, 255},
        {9, 9, 6, 255},  {9, 10, 6, -2},    {9, 4, 4, 255},   {9, 4, 8, 255},   {9, 3, 5, 255},
        {9, 3, 7, 255},  {9, 3, 4, -2},     {9, 6, 6, 255},   {9, 6, 5, 0},     {9, 1, 6, 0},
    };
    PenFeed feed;
    EXPECT_TRUE(run_menu(feed, {up_at(400, 300), up_at(400, 300)}) == start);
    ASSERT_EQ(feed.screens.size(), 2u);
    const std::vector<uint8_t>& shown = feed.screens[1];
    for (const Probe& p : probes) {
        // Probes count from the button's own corner, 2 pixels inside the box, or from the box
        // corner when button is -1.
        const int x0 = p.button < 0 ? mx : mx + 2 + 14 * (p.button % 5);
        const int y0 = p.button < 0 ? my : my + 2 + 14 * (p.button / 5);
        const int want = p.level == -1   ? settings.ui_light
                         : p.level == -2 ? settings.ui_dark
                         : p.level == -3 ? 155
                                         : p.level;
        // The casts matter, as int8_t would print as a character. Buttons are numbered from 1 in
        // the message, so 0 stands for the box.
        EXPECT_EQ(level_in(shown, x0 + p.x, y0 + p.y), want)
            << "button " << p.button + 1 << " at " << int(p.x) << ", " << int(p.y);
    }
}

} // namespace
