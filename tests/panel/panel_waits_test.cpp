// The panel's own pen loops followed report by report: the drag's markers, the
// waits for the lift after a redraw and after the side switch, the picker's
// cursor; and the pen copies a closed brush dialog leaves.
#include <gtest/gtest.h>

#include <vector>

#include "panel/panel.h"
#include "panel/panel_hits.h"
#include "pen_feed.h"
#include "records/settings.h"
#include "records/tools.h"
#include "reset_all.h"
#include "screen/cursor.h"
#include "screen/frame_buffer.h"

namespace {

struct Rect {
    int16_t x0, y0, x1, y1;
    bool operator==(const Rect&) const = default;
};

Rect markers() {
    return {marker_x0, marker_y0, marker_x1, marker_y1};
}

struct PanelWaitsTest : testing::Test {
    void SetUp() override { reset_all_state(); }
};

// The 5 x 5 mark around the old corner comes first, then the outline at each
// place the pen takes the panel; a change of the buttons held, not only their
// release, ends the drag, and its report still moves the panel.
TEST_F(PanelWaitsTest, DragMarksTheOldCornerThenTheOutlineUntilTheButtonsChange) {
    std::vector<uint8_t> paper = copy_page(0);
    std::vector<Rect> seen;
    auto look = [&] { seen.push_back(markers()); };
    TestPenFeed feed;
    feed.then(look).tip(293, 172); // the drag's first report: the buttons held
    feed.then(look).tip(400, 300);
    feed.then(look).pen(410, 310, 3, 200); // the side switch joins the tip
    feed.then(look).up(410, 310);
    feed.then(look).up(420, 320);
    int16_t x = 283, y = 170;
    EXPECT_EQ(drag_panel(x, y, 10, 2), 3);
    EXPECT_EQ(x, 400);
    EXPECT_EQ(y, 308);
    const std::vector<Rect> want = {
        {281, 168, 285, 172}, {281, 168, 285, 172}, {390, 298, 462, 357}, {400, 308, 472, 367}};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(feed.left(), 1); // the wait for the lift took the first up report
    EXPECT_EQ(copy_page(0), paper);
}

TEST_F(PanelWaitsTest, ARedrawingTapWaitsForTheLiftItself) {
    show_panel(settings.panel_x, settings.panel_y);
    TestPenFeed feed;
    feed.tip(300, 180).tip(310, 190).up(310, 190).up(320, 200);
    EXPECT_EQ(handle_panel_tap(int16_t(settings.panel_x + 60), int16_t(settings.panel_y + 10)), 0);
    EXPECT_EQ(settings.source_mode, 1);
    EXPECT_EQ(feed.left(), 1);
    EXPECT_EQ(settings.cursor_drawn, 2); // the panel cursor, back at the tap
    EXPECT_EQ(cursor_x, settings.panel_x + 60);
}

TEST_F(PanelWaitsTest, TheSideSwitchWaitsForTheLiftInBothModes) {
    for (uint8_t picker : {0, 1}) {
        SetUp();
        settings.side_picker = picker;
        uint8_t state = 0;
        TestPenFeed feed;
        // The picker waits for the release first: one report more.
        if (picker) feed.side(300, 200).pen(300, 200, 0);
        feed.side(300, 200).up(300, 200).up(300, 200);
        handle_side_switch(state, 2, 300, 200);
        EXPECT_EQ(feed.left(), 1) << int(picker);
        EXPECT_EQ(state, picker ? 0 : 1);
    }
}

TEST_F(PanelWaitsTest, ThePickersCursorFollowsThePenWhileTheSwitchIsHeld) {
    settings.side_picker = 1;
    cursor_style = 2; // over the picture: the three-pixel cursor
    struct Cursor {
        int16_t x, y;
        uint8_t drawn;
        bool operator==(const Cursor&) const = default;
    };
    std::vector<Cursor> seen;
    auto look = [&] { seen.push_back({cursor_x, cursor_y, settings.cursor_drawn}); };
    TestPenFeed feed;
    feed.then(look).side(250, 100);
    feed.then(look).side(260, 110);
    feed.then(look).up(270, 120);
    feed.then(look).up(270, 120);
    uint8_t state = 0;
    handle_side_switch(state, 2, 240, 90);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1], (Cursor{250, 100, 1}));
    EXPECT_EQ(seen[2], (Cursor{260, 110, 1}));
    // Released: the pens swap and the cursor stays at the release.
    EXPECT_EQ(seen[3], (Cursor{270, 120, 1}));
    EXPECT_EQ(settings.pen_tone, -1);
}

// Closing the brush dialog of the active pen keeps all four working fields as
// that pen's copies and leaves the other pen's copies alone.
TEST_F(PanelWaitsTest, TheActivePensBoxStoresAllFourCopies) {
    for (int8_t tone : {1, -1}) {
        SetUp();
        Settings& s = settings;
        s.pen_tone = tone;
        s.brush_size = 6;
        s.tip_shape = 11;
        s.soft_edge = 1;
        s.strength = 33;
        show_panel(s.panel_x, s.panel_y);
        TestPenFeed feed; // nothing to play: ESC closes the dialog at once
        handle_panel_tap(int16_t(s.panel_x + (tone > 0 ? 20 : 35)), int16_t(s.panel_y + 10));
        const uint8_t own[4] = {tone > 0 ? s.dark_brush_size : s.light_brush_size,
                                tone > 0 ? s.dark_tip_shape : s.light_tip_shape,
                                tone > 0 ? s.dark_soft_edge : s.light_soft_edge,
                                tone > 0 ? s.dark_strength : s.light_strength};
        const uint8_t other[4] = {tone > 0 ? s.light_brush_size : s.dark_brush_size,
                                  tone > 0 ? s.light_tip_shape : s.dark_tip_shape,
                                  tone > 0 ? s.light_soft_edge : s.dark_soft_edge,
                                  tone > 0 ? s.light_strength : s.dark_strength};
        const uint8_t want_own[4] = {6, 11, 1, 33}, want_other[4] = {2, 1, 0, 255};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(own[i], want_own[i]) << int(tone) << " " << i;
            EXPECT_EQ(other[i], want_other[i]) << int(tone) << " " << i;
        }
    }
}

} // namespace

namespace {

// Each region that opens a pop-up has it on the screen while it waits for the
// pen (the pop-ups close on ESC once the reports are used up).
TEST_F(PanelWaitsTest, EveryPopUpRegionOpensItsPopUp) {
    struct Case {
        int e, d;
        const char* what;
    };
    const Case cases[] = {{5, 10, "picture"},   {20, 10, "brush"},   {50, 10, "scatter"},
                          {50, 25, "alt tool"}, {5, 40, "strength"}, {5, 52, "pattern"},
                          {46, 52, "menu"},     {65, 52, "exit"}};
    for (const Case& c : cases) {
        SetUp();
        settings.tool = tool_sized_paint; // the alternate slot's tool: its pop-up opens
        paint_test_picture();
        show_panel(settings.panel_x, settings.panel_y);
        const std::vector<uint8_t> before = copy_page(0);
        bool opened = false;
        auto look = [&] { opened |= page0_without_cursor() != before; };
        const int16_t x = int16_t(settings.panel_x + c.e), y = int16_t(settings.panel_y + c.d);
        TestPenFeed feed;
        feed.then(look).up(x, y).then(look).up(x, y).then(look);
        handle_panel_tap(x, y);
        EXPECT_TRUE(opened) << c.what;
    }
}

// The pen cursor is on the screen where the pen tapped; the regions that draw
// or wait take it off first, so nothing of it is left in the picture.
TEST_F(PanelWaitsTest, TapsThatDrawOrWaitTakeTheCursorOffFirst) {
    struct Case {
        int e, d;
        const char* what;
    };
    const Case cases[] = {{5, 10, "picture"}, {36, 52, "store"}, {56, 52, "recall"}};
    for (const Case& c : cases) {
        SetUp();
        paint_test_picture();
        const std::vector<uint8_t> picture = copy_page(0);
        show_panel(settings.panel_x, settings.panel_y);
        const int16_t x = int16_t(settings.panel_x + c.e), y = int16_t(settings.panel_y + c.d);
        show_cursor(x, y);
        TestPenFeed feed;
        feed.up(x, y).side(x, y).up(x, y); // the side switch confirms nothing
        handle_panel_tap(x, y);
        hide_cursor();
        hide_panel();
        EXPECT_EQ(copy_page(0), picture) << c.what;
    }
}

TEST_F(PanelWaitsTest, BringingThePanelBackTakesTheCursorOffFirst) {
    paint_test_picture();
    settings.panel_x = 264; // where the switch below brings it
    settings.panel_y = 171;
    show_panel(264, 171);
    const std::vector<uint8_t> want = copy_page(0);
    hide_panel();
    // The relative tool's preview turns as it did the first time.
    settings.last_dir_x = 0;
    settings.last_dir_y = 0;
    cursor_style = 2;
    show_cursor(300, 200);
    uint8_t state = 0;
    TestPenFeed feed;
    handle_side_switch(state, 2, 300, 200);
    hide_cursor();
    EXPECT_EQ(copy_page(0), want);
}

} // namespace

namespace {

// With separate pens the swap goes to the +1 pen only from the -1 pen; any
// other tone (a damaged settings file) goes to the -1 pen and its copies.
TEST_F(PanelWaitsTest, ASeparatePenSwapFromAnOddToneGoesToTheLightPen) {
    struct Case {
        int8_t from, to;
        uint8_t size;
    };
    for (Case c : {Case{-1, 1, 3}, Case{1, -1, 6}, Case{0, -1, 6}, Case{5, -1, 6}}) {
        SetUp();
        Settings& s = settings;
        s.side_picker = 1;
        s.separate_pens = 1;
        s.pen_tone = c.from;
        s.dark_brush_size = 3;
        s.light_brush_size = 6;
        uint8_t state = 0;
        TestPenFeed feed;
        feed.up(250, 100);
        handle_side_switch(state, 2, 250, 100);
        EXPECT_EQ(s.pen_tone, c.to) << int(c.from);
        EXPECT_EQ(s.brush_size, c.size) << int(c.from);
    }
}

} // namespace
