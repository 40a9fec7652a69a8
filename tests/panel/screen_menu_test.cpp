#include "panel/screen_menu.h"

#include <gtest/gtest.h>

#include "page_probe.h"
#include "panel/panel.h"
#include "pen_feed.h"
#include "records/settings.h"
#include "reset_all.h"
#include "screen/screen_store.h"

namespace {

// The menu for a tap at (100, 100) has its corner at (64, 85); the panel stays
// at its built-in place, clear of it.
constexpr int16_t mx = 64, my = 85;

// Buttons counted from 0, left to right, top row first.
Pen tap_button(int index) {
    return tip_at(int16_t(mx + 8 + 14 * (index % 5)), int16_t(my + 8 + 14 * (index / 5)));
}

bool asks_first(int index) {
    return index == 0 || index == 1 || index == 6;
}

struct Pages {
    std::vector<uint8_t> page0, page1;
    bool operator==(const Pages&) const = default;
};

Pages current_pages() {
    return {copy_page(0), copy_page(1)};
}

void put_pages(const Pages& p) {
    std::copy(p.page0.begin(), p.page0.end(), frame_buffer.pages[0]);
    std::copy(p.page1.begin(), p.page1.end(), frame_buffer.pages[1]);
}

// What each button does to the pages, pixel by pixel, as the user sees it.
uint8_t& at(std::vector<uint8_t>& page, int x, int y) {
    return page[size_t(y) * 640 + size_t(x)];
}

// Both pictures side by side make one ring per row (1280 pixels) or column
// (800); rolling by d moves every pixel d places back around it, so a positive
// d rolls the picture left or up and page 1 comes in from the right or below.
Pages rolled(const Pages& s, bool rows, int d) {
    Pages p = s;
    const int n = rows ? 640 : 400, lines = rows ? 400 : 640;
    for (int line = 0; line < lines; ++line)
        for (int i = 0; i < 2 * n; ++i) {
            const int from = ((i + d) % (2 * n) + 2 * n) % (2 * n);
            const std::vector<uint8_t>& src = from < n ? s.page0 : s.page1;
            std::vector<uint8_t>& dst = i < n ? p.page0 : p.page1;
            const int f = from % n, t = i % n;
            const uint8_t level =
                rows ? src[size_t(line) * 640 + size_t(f)] : src[size_t(f) * 640 + size_t(line)];
            if (rows)
                at(dst, t, line) = level;
            else
                at(dst, line, t) = level;
        }
    return p;
}

// A mirror turns page 0's picture alone, left-right or top-bottom.
Pages mirrored(const Pages& s, bool left_right) {
    Pages p = s;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x)
            at(p.page0, x, y) = left_right ? s.page0[size_t(y) * 640 + size_t(639 - x)]
                                           : s.page0[size_t(399 - y) * 640 + size_t(x)];
    return p;
}

using Effect = Pages (*)(const Pages&);
const Effect button_effects[10] = {
    // Fill the picture with the pen's level (the dark pen at level 100 paints 155).
    [](const Pages& s) {
        Pages p = s;
        std::fill(p.page0.begin(), p.page0.begin() + picture_bytes, 155);
        return p;
    },
    // The hidden page onto the picture, its hidden tail too.
    [](const Pages& s) {
        Pages p = s;
        p.page0 = s.page1;
        return p;
    },
    [](const Pages& s) { return mirrored(s, true); },     // left-right
    [](const Pages& s) { return rolled(s, false, 100); }, // up 100 rows
    [](const Pages& s) { return rolled(s, true, 160); },  // left 160 pixels
    // Swap the pages.
    [](const Pages& s) {
        return Pages{s.page1, s.page0};
    },
    // The picture onto the hidden page.
    [](const Pages& s) {
        Pages p = s;
        p.page1 = s.page0;
        return p;
    },
    [](const Pages& s) { return mirrored(s, false); },     // top-bottom
    [](const Pages& s) { return rolled(s, false, -100); }, // down 100 rows
    [](const Pages& s) { return rolled(s, true, -160); },  // right 160 pixels
};

struct ScreenMenuTest : testing::Test {
    Pages start;
    void SetUp() override {
        reset_all_state();
        settings.pen_level = 100; // the dark pen paints 155
        fill_pages_with_noise();
        start = current_pages();
    }

    // The pages as button index leaves them: the operation on the picture alone.
    Pages expected_after(int index) const { return button_effects[index](start); }

    // Runs the menu with the panel shown, as the panel opens it, and gives the
    // pages with the cursor and the panel taken off again.
    Pages run_menu(TestPenFeed& feed, std::vector<Pen> pens, int16_t x = 100, int16_t y = 100) {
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
    std::vector<Pen> pens{up_at(400, 300), tap};
    if (asks_first(index)) {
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
        const Pages want = expected_after(index);
        TestPenFeed feed(TestPenFeed::later);
        const Pages got = run_menu(feed, press(index, tap_button(index)));
        EXPECT_TRUE(got == want);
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
    const Case cases[] = {{0, 0, 0},   {15, 15, 0}, {16, 16, 6}, {16, 0, 1},  {29, 15, 1},
                          {30, 0, 2},  {43, 15, 2}, {44, 0, 3},  {57, 15, 3}, {58, 0, 4},
                          {72, 15, 4}, {0, 16, 5},  {15, 30, 5}, {29, 30, 6}, {30, 16, 7},
                          {43, 30, 7}, {44, 16, 8}, {57, 30, 8}, {58, 16, 9}, {72, 30, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Q " << c.q << " R " << c.r);
        const Pages want = expected_after(c.index);
        TestPenFeed feed(TestPenFeed::later);
        EXPECT_TRUE(run_menu(feed, press(c.index, tip_at(mx + c.q, my + c.r))) == want);
        put_pages(start);
    }
}

TEST_F(ScreenMenuTest, RefusedConfirmClickChangesNothing) {
    for (int index : {0, 1, 6}) {
        SCOPED_TRACE(index + 1);
        for (uint8_t refusal : {2, 3}) {
            TestPenFeed feed(TestPenFeed::later);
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
        TestPenFeed feed(TestPenFeed::later);
        EXPECT_TRUE(run_menu(feed, c.pens) == start);
        EXPECT_EQ(feed.delivered(), c.delivered);
        put_pages(start);
    }
}

TEST_F(ScreenMenuTest, KeptInsideTheCanvas) {
    struct Case {
        int16_t x, y, mx, my;
    };
    for (const Case& c : {Case{20, 10, 0, 0}, Case{630, 395, 567, 369}}) {
        TestPenFeed feed(TestPenFeed::later);
        EXPECT_TRUE(run_menu(feed, {up_at(300, 200), up_at(300, 200)}, c.x, c.y) == start);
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
    TestPenFeed feed(TestPenFeed::later);
    EXPECT_TRUE(run_menu(feed, {up_at(400, 300), up_at(400, 300)}) == start);
    ASSERT_EQ(feed.screens.size(), 2u);
    const std::vector<uint8_t>& shown = feed.screens[1];
    for (const Probe& p : probes) {
        const int x0 = p.button < 0 ? mx : mx + 2 + 14 * (p.button % 5);
        const int y0 = p.button < 0 ? my : my + 2 + 14 * (p.button / 5);
        const int want = p.level == -1   ? settings.ui_light
                         : p.level == -2 ? settings.ui_dark
                         : p.level == -3 ? 155
                                         : p.level;
        EXPECT_EQ(level_in(shown, x0 + p.x, y0 + p.y), want)
            << "button " << p.button + 1 << " at " << int(p.x) << ", " << int(p.y);
    }
}

// The ten button faces worked from their table with the line rule, columns
// 0..12 left to right: L the light face, D the dark face, K black, W white, S
// the level the pen paints.
// clang-format off
const char* const button_faces[10][13] = {
    { // button 1
        "LLLLLLLLLLLLL",
        "LSSSSSSSSSSSL",
        "LSSSSSSSSSSSL",
        "LSSSSSSSSSSSL",
        "LSSSSSSSSSSSL",
        "LSSSSSSSSSSSL",
        "LSSSSSSSSSSSL",
        "LSSSSSSSSSSSL",
        "LSSSSSSSSSSSL",
        "LSSSSSSSSSSSL",
        "LSSSSSSSSSSSL",
        "LSSSSSSSSSSSL",
        "LLLLLLLLLLLLL",
    },
    { // button 2
        "LLLLLLLLLLLLL",
        "LKKKKKKKDDDDL",
        "LKDDDDDKDDDDL",
        "LKDDDDDKDDDDL",
        "LKDDDWDKKKKKL",
        "LKDDWWDKKKKKL",
        "LKDWWWWWWWWKL",
        "LKDDDDDKKKKKL",
        "LKDDDDDKKKKKL",
        "LKKKKKKKKKKKL",
        "LDDDDDKKKKKKL",
        "LDDDDDKKKKKKL",
        "LLLLLLLLLLLLL",
    },
    { // button 3
        "LLLLLLLLLLLLL",
        "LKKKKKKKKKKKL",
        "LKDDDDDDDDDKL",
        "LKDDDDDDDDDKL",
        "LKDWWDDDWDDKL",
        "LKWDDDDDDWDKL",
        "LKWWWWWWWWWKL",
        "LKDWDDDDWDDKL",
        "LKDDWDDDWDDKL",
        "LKDDDDDDDDDKL",
        "LKDDDDDDDDDKL",
        "LKKKKKKKKKKKL",
        "LLLLLLLLLLLLL",
    },
    { // button 4
        "LLLLLLLLLLLLL",
        "LKKKKKKKKKKKL",
        "LKDDDDDDDDDKL",
        "LKDDDDWDDDDKL",
        "LKDDDDWDDDDKL",
        "LKDDDDWDDDDKL",
        "LKKKKKWKKKKKL",
        "LKDDDDWDDDDKL",
        "LKDDWWWWWDDKL",
        "LKDDDWWWDDDKL",
        "LKDDDDWDDDDKL",
        "LKKKKKKKKKKKL",
        "LLLLLLLLLLLLL",
    },
    { // button 5
        "LLLLLLLLLLLLL",
        "LKKKKKKKKKKKL",
        "LKDDDDKDDDDKL",
        "LKDDDDKDDDDKL",
        "LKDDDDKDWDDKL",
        "LKDDDDKDWWDKL",
        "LKDWWWWWWWWKL",
        "LKDDDDKDWWDKL",
        "LKDDDDKDWDDKL",
        "LKDDDDKDDDDKL",
        "LKDDDDKDDDDKL",
        "LKKKKKKKKKKKL",
        "LLLLLLLLLLLLL",
    },
    { // button 6
        "LLLLLLLLLLLLL",
        "LKKKKKKKDDDDL",
        "LKDDDDDKDDDDL",
        "LKDDDDDKDDDDL",
        "LKDDDWDKKKKKL",
        "LKDDWWDKKKKKL",
        "LKDWWWWWWWWKL",
        "LKDDDDDKWWKKL",
        "LKDDDDDKWKKKL",
        "LKKKKKKKKKKKL",
        "LDDDDDKKKKKKL",
        "LDDDDDKKKKKKL",
        "LLLLLLLLLLLLL",
    },
    { // button 7
        "LLLLLLLLLLLLL",
        "LKKKKKKKDDDDL",
        "LKDDDDDKDDDDL",
        "LKDDDDDKDDDDL",
        "LKDDDDDKKKKKL",
        "LKDDDDDKKKKKL",
        "LKDWWWWWWWWKL",
        "LKDDDDDKWWKKL",
        "LKDDDDDKWKKKL",
        "LKKKKKKKKKKKL",
        "LDDDDDKKKKKKL",
        "LDDDDDKKKKKKL",
        "LLLLLLLLLLLLL",
    },
    { // button 8
        "LLLLLLLLLLLLL",
        "LKKKKKKKKKKKL",
        "LKDDDWWDDDDKL",
        "LKDDWDWWDDDKL",
        "LKDDWDWDWDDKL",
        "LKDDDDWDDDDKL",
        "LKDDDDWDDDDKL",
        "LKDDDDWDDDDKL",
        "LKDDWDWWWDDKL",
        "LKDDDWWDDDDKL",
        "LKDDDDWDDDDKL",
        "LKKKKKKKKKKKL",
        "LLLLLLLLLLLLL",
    },
    { // button 9
        "LLLLLLLLLLLLL",
        "LKKKKKKKKKKKL",
        "LKDDDDWDDDDKL",
        "LKDDDWWWDDDKL",
        "LKDDWWWWWDDKL",
        "LKDDDDWDDDDKL",
        "LKKKKKWKKKKKL",
        "LKDDDDWDDDDKL",
        "LKDDDDWDDDDKL",
        "LKDDDDWDDDDKL",
        "LKDDDDDDDDDKL",
        "LKKKKKKKKKKKL",
        "LLLLLLLLLLLLL",
    },
    { // button 10
        "LLLLLLLLLLLLL",
        "LKKKKKKKKKKKL",
        "LKDDDDKDDDDKL",
        "LKDDDDKDDDDKL",
        "LKDDWDKDDDDKL",
        "LKDWWDKDDDDKL",
        "LKWWWWWWWWDKL",
        "LKDWWDKDDDDKL",
        "LKDDWDKDDDDKL",
        "LKDDDDKDDDDKL",
        "LKDDDDKDDDDKL",
        "LKKKKKKKKKKKL",
        "LLLLLLLLLLLLL",
    },
};
// clang-format on

// Every pixel of the box: white outline, black inside, the buttons on it; and
// nothing outside the box changes while it is drawn.
TEST_F(ScreenMenuTest, BoxAndButtonsPixelForPixel) {
    settings.ui_light = 170;
    settings.ui_dark = 60;
    TestPenFeed feed(TestPenFeed::later);
    EXPECT_TRUE(run_menu(feed, {up_at(400, 300), up_at(400, 300)}) == start);
    ASSERT_EQ(feed.screens.size(), 2u);
    const std::vector<uint8_t>& before = feed.screens[0];
    const std::vector<uint8_t>& shown = feed.screens[1];
    for (int q = 0; q <= 72; ++q)
        for (int r = 0; r <= 30; ++r) {
            int want = q == 0 || q == 72 || r == 0 || r == 30 ? 255 : 0;
            const int c = (q - 2) / 14, row = (r - 2) / 14;
            const int u = q - 2 - 14 * c, v = r - 2 - 14 * row;
            if (q >= 2 && r >= 2 && c < 5 && row < 2 && u <= 12 && v <= 12) {
                const char k = button_faces[c + 5 * row][v][u];
                want = k == 'L' ? 170 : k == 'D' ? 60 : k == 'K' ? 0 : k == 'W' ? 255 : 155;
            }
            ASSERT_EQ(level_in(shown, mx + q, my + r), want) << "Q " << q << " R " << r;
        }
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x)
            if (x < mx || x > mx + 72 || y < my || y > my + 30) {
                ASSERT_EQ(level_in(shown, x, y), level_in(before, x, y)) << x << "," << y;
            }
}

// After an operation the pen is waited out over the changed picture, with the
// panel back and neither menu nor cursor on it; only then is the menu drawn
// again, its buttons once the pen has risen.
TEST_F(ScreenMenuTest, OperationShowsUntilThePenRisesThenTheMenuReturns) {
    for (int index : {2, 5, 9}) {
        SCOPED_TRACE(index + 1);
        const Pages want = expected_after(index);
        put_pages(want);
        show_panel(settings.panel_x, settings.panel_y);
        const std::vector<uint8_t> with_panel = copy_page(0);
        put_pages(start);
        TestPenFeed feed(TestPenFeed::later);
        run_menu(feed, {up_at(400, 300), tap_button(index), up_at(400, 300), up_at(400, 300)});
        ASSERT_EQ(feed.screens.size(), 4u);
        EXPECT_TRUE(feed.screens[2] == with_panel);
        // The redraw's own wait: the box is there, its buttons not yet.
        EXPECT_EQ(level_in(feed.screens[3], mx, my), 255);
        EXPECT_EQ(level_in(feed.screens[3], mx + 2, my + 2), 0);
        EXPECT_EQ(level_in(feed.screens[3], mx - 1, my), with_panel[my * 640 + mx - 1]);
        put_pages(start);
    }
}

// A refused confirm click leaves the menu open with the pen cursor back at the
// tapped pixel while the menu waits for the next report.
TEST_F(ScreenMenuTest, AfterARefusedClickTheCursorIsBackAtTheTap) {
    TestPenFeed feed(TestPenFeed::later);
    run_menu(feed, {up_at(400, 300), tap_button(0), up_at(400, 300), side_at(400, 300),
                    up_at(400, 300), up_at(400, 300)});
    ASSERT_EQ(feed.screens.size(), 6u);
    // The tap lands on the swatch of level 155: a black five-pixel cursor.
    PixelSet changed;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x)
            if (level_in(feed.screens[5], x, y) != level_in(feed.screens[1], x, y)) {
                changed.insert({x, y});
                EXPECT_EQ(level_in(feed.screens[5], x, y), 0);
            }
    const int tx = mx + 8, ty = my + 8;
    EXPECT_EQ(changed,
              (PixelSet{{tx, ty}, {tx + 1, ty}, {tx, ty + 1}, {tx + 1, ty + 1}, {tx + 2, ty + 2}}));
}

// However the menu is left, the pen cursor ends at the last pen report's pixel
// over the restored picture.
TEST_F(ScreenMenuTest, LeavingShowsTheCursorAtTheLastPenPosition) {
    struct Case {
        const char* what;
        std::vector<Pen> pens;
        int16_t x, y;
    };
    const Case cases[] = {
        {"tip outside",
         {up_at(400, 300), up_at(30, 40), tip_at(mx + 73, my + 10)},
         mx + 73,
         my + 10},
        {"side switch on the box", {up_at(400, 300), side_at(mx + 36, my + 8)}, mx + 36, my + 8},
        {"ESC", {up_at(400, 300), up_at(300, 250)}, 300, 250},
        {"after an operation",
         {up_at(400, 300), tap_button(4), up_at(400, 300), up_at(400, 300), up_at(200, 20),
          side_at(210, 30)},
         210,
         30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        show_panel(settings.panel_x, settings.panel_y);
        const std::vector<uint8_t> with_panel = copy_page(0);
        TestPenFeed feed(TestPenFeed::later);
        feed.start(c.pens);
        screen_menu(100, 100);
        EXPECT_EQ(feed.delivered(), c.pens.size());
        EXPECT_NE(settings.cursor_drawn, 0);
        EXPECT_EQ(cursor_x, c.x);
        EXPECT_EQ(cursor_y, c.y);
        hide_cursor();
        if (c.pens.size() < 5) {
            EXPECT_TRUE(copy_page(0) == with_panel);
        }
        hide_panel();
        put_pages(start);
    }
}

// Only the tip alone or with the side switch taps; with one of the further
// switches the report does nothing, and the side switch closes the menu only
// when it is alone.
TEST_F(ScreenMenuTest, FurtherSwitchesNeitherTapNorClose) {
    const int16_t bx = int16_t(mx + 8 + 14 * 2), by = int16_t(my + 8); // button 3, mirror
    TestPenFeed feed(TestPenFeed::later);
    const Pages got = run_menu(feed, {up_at(400, 300),
                                      {bx, by, 5},
                                      {bx, by, 6},
                                      {int16_t(mx + 100), by, 5},
                                      {int16_t(mx + 100), by, 6},
                                      up_at(400, 300)});
    EXPECT_TRUE(got == start);
    ASSERT_EQ(feed.delivered(), 6u);
    // Still open, drawn once, when the last report comes.
    EXPECT_EQ(level_in(feed.screens[5], mx, my), 255);
    EXPECT_EQ(level_in(feed.screens[5], mx + 2, my + 2), settings.ui_light);
}

} // namespace
