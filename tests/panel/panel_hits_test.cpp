#include "panel/panel_hits.h"

#include <gtest/gtest.h>

#include <vector>

#include "panel/panel.h"
#include "pen_feed.h"
#include "platform/bios.h"
#include "records/settings.h"
#include "records/tools.h"
#include "reset_all.h"
#include "screen/cursor.h"
#include "screen/frame_buffer.h"

namespace {

constexpr uint8_t stale = 77;

// One pixel of each redraw group that the group paints over; a tap's redraw
// mask shows in which of them still hold the stale level.
struct GroupProbe {
    // The group's bit in the redraw mask: 1 pen row, 2 tool row, 4 level row, 8 command row. A tap
    // that gives 7 (1 + 2 + 4) has redrawn all but the command row.
    uint8_t bit;
    int e, d;
};
const GroupProbe group_probes[] = {{1, 45, 8}, {2, 2, 21}, {4, 3, 36}, {8, 66, 53}};

struct PanelHitsTest : testing::Test {
    void SetUp() override {
        reset_all_state();
        // ESC held: every pop-up the tap opens closes at once.
        set_key_state_byte(bios_esc_keys, 0x01);
    }
    // Reads the position at each call, so the offsets follow the panel if a tap moves it. With the
    // panel at 283, px(10) is 293.
    int16_t px(int e) const { return int16_t(settings.panel_x + e); }
    int16_t py(int d) const { return int16_t(settings.panel_y + d); }
    // The stale pixels go on after the panel is drawn, otherwise this drawing would wipe them out.
    // Call it again before each tap whose mask matters, since the tap before has painted over some
    // of the probes.
    void show() {
        show_panel(settings.panel_x, settings.panel_y);
        for (const GroupProbe& g : group_probes) put_pixel(px(g.e), py(g.d), stale);
    }
    // Taps at panel offset (e, d); the redraw mask seen, with the cursor taken
    // off again so the probes show what is under it.
    uint8_t tap(int e, int d, uint8_t* result = nullptr) {
        uint8_t r = handle_panel_tap(px(e), py(d));
        if (result) *result = r;
        // Has to be read before hide_cursor(), which turns the cursor off.
        cursor_shown = settings.cursor_drawn != 0;
        hide_cursor();
        uint8_t mask = 0;
        for (const GroupProbe& g : group_probes)
            if (get_pixel(px(g.e), py(g.d)) != stale) mask |= g.bit;
        return mask;
    }
    bool cursor_shown = false;
};

// The region a tap is meant to hit. The expected settings and mask are worked out from it; gap
// stands for a place that belongs to no region.
enum Act : uint8_t {
    drag,
    picture,
    dark_pen,
    light_pen,
    scatter,
    source,
    tool_0,
    tool_1,
    tool_2,
    alt_slot,
    tool_4,
    ramp,
    swatch,
    pattern,
    store,
    menu,
    recall,
    leave,
    gap
};

TEST_F(PanelHitsTest, RegionTableInItsOrder) {
    struct Case {
        int e, d;
        Act act;
        int16_t level = -2; // the level a swatch tap sets
    };
    // Mostly opposite corners of each region and the pixels just outside, so a border that is off
    // by one shows up. Swatches are 6 wide from e = 24, in two rows that meet between d = 41 and d
    // = 42; the level is 16 times the column, plus 128 in the lower row. At (30, 42) that is
    // column 1, lower row: 16 + 128 = 144.
    const Case cases[] = {
        {0, 0, drag},          {72, 5, drag},         {30, 3, drag},         {0, 6, picture},
        {13, 20, picture},     {14, 10, gap},         {15, 20, gap},         {16, 6, gap},
        {16, 7, dark_pen},     {29, 20, dark_pen},    {30, 7, light_pen},    {42, 20, light_pen},
        {43, 7, scatter},      {55, 20, scatter},     {56, 7, source},       {69, 20, source},
        {70, 10, gap},         {72, 19, gap},         {0, 25, gap},          {1, 21, tool_0},
        {14, 34, tool_0},      {15, 21, tool_1},      {28, 34, tool_1},      {29, 21, tool_2},
        {42, 34, tool_2},      {43, 21, alt_slot},    {56, 34, alt_slot},    {57, 21, tool_4},
        {70, 34, tool_4},      {71, 25, gap},         {72, 30, gap},         {0, 40, gap},
        {1, 35, ramp},         {12, 47, ramp},        {13, 40, gap},         {23, 47, gap},
        {24, 35, swatch, 0},   {29, 41, swatch, 0},   {30, 42, swatch, 144}, {32, 37, swatch, 16},
        {71, 47, swatch, 240}, {71, 41, swatch, 112}, {24, 42, swatch, 128}, {72, 40, gap},
        {0, 50, gap},          {1, 48, pattern},      {11, 57, pattern},     {12, 50, gap},
        {31, 57, gap},         {32, 48, store},       {41, 57, store},       {42, 48, menu},
        {51, 57, menu},        {52, 48, recall},      {61, 57, recall},      {62, 48, leave},
        {71, 57, leave},       {72, 50, gap},         {30, 58, gap},         {5, 59, gap},
    };
    for (const Case& c : cases) {
        SetUp();
        settings.tool = tool_sized_fill; // in no slot, so every slot changes it
        // Levels on the swatches are multiples of 16, so 50 matches none of them and every swatch
        // tap sets a level instead of opening the strength pop-up. It is also not -1, so the ramp
        // has a level to clear.
        settings.pen_level = 50;
        // Differs from the 2 in dark_brush_size, so the dark pen's box can be seen to store it.
        settings.brush_size = 3;
        show();
        // A value the handler does not return here, so the 0 checked below must come from the
        // call.
        uint8_t result = 9;
        uint8_t mask = tap(c.e, c.d, &result);
        const Settings& s = settings;
        SCOPED_TRACE(testing::Message() << "tap at " << c.e << "," << c.d);
        EXPECT_EQ(result, 0);
        // Holds for the drag too: ESC ends it before the panel has moved.
        EXPECT_EQ(s.panel_x, 283);
        EXPECT_EQ(s.tool, c.act == tool_0     ? 0
                          : c.act == tool_1   ? 1
                          : c.act == tool_2   ? 2
                          : c.act == alt_slot ? 3
                          : c.act == tool_4   ? 4
                                              : 6);
        EXPECT_EQ(s.pen_tone, c.act == light_pen ? -1 : 1);
        EXPECT_EQ(s.dark_brush_size, c.act == dark_pen ? 3 : 2);
        EXPECT_EQ(s.source_mode, c.act == source ? 1 : 0);
        EXPECT_EQ(s.pen_level, c.act == ramp ? -1 : c.act == swatch ? c.level : 50);
        EXPECT_EQ(s.exit_code, c.act == leave ? 0 : 100);
        uint8_t want_mask = 0;
        switch (c.act) {
        case drag:
            want_mask = 15;
            break; // the panel is shown again whole
        case dark_pen:
        case scatter:
        case source:
            want_mask = 3;
            break;
        case light_pen:
        case tool_0:
        case tool_1:
        case tool_2:
        case alt_slot:
        case tool_4:
        case ramp:
        case swatch:
            want_mask = 7;
            break;
        case pattern:
            want_mask = 15;
            break;
        // Picture, store, menu, recall, leave and the gaps: with ESC held none of them touches a
        // probe.
        default:
            break;
        }
        EXPECT_EQ(mask, want_mask);
        // A gap returns at once; the regions that act here leave the cursor on.
        if (c.act != menu && c.act != leave) {
            EXPECT_EQ(cursor_shown, c.act != gap);
        }
    }
}

TEST_F(PanelHitsTest, ToolSlotAlreadyChosenDrawsNothing) {
    show();
    std::vector<uint8_t> before = copy_page(0);
    EXPECT_EQ(handle_panel_tap(px(1), py(25)), 0);
    EXPECT_EQ(settings.cursor_drawn, 0);
    EXPECT_EQ(copy_page(0), before);
    settings.tool = tool_fill;
    EXPECT_EQ(tap(1, 25), 7);
    EXPECT_EQ(settings.tool, 0);
}

TEST_F(PanelHitsTest, AlternateSlotTakesTheAlternateToolEveryTime) {
    show();
    EXPECT_EQ(tap(50, 25), 7);
    EXPECT_EQ(settings.tool, 3);
    // Now the slot is chosen: the pop-up runs (closed at once by ESC), and the
    // slot redraws all the same.
    show();
    EXPECT_EQ(tap(50, 25), 7);
    // Compared with alt_tool and not with 3, because the pop-up is what chooses the alternate
    // tool.
    EXPECT_EQ(settings.tool, settings.alt_tool);
}

TEST_F(PanelHitsTest, LevelTapsSetClearOrOpenTheStrengthPopUp) {
    show();
    // Column (32 - 24) / 6 = 1 of the upper row, hence level 16. The level changes, so the level
    // row is redrawn as well; the strength pop-up further down leaves that row alone and gives 3.
    EXPECT_EQ(tap(32, 37), 7);
    EXPECT_EQ(settings.pen_level, 16);
    show();
    EXPECT_EQ(tap(32, 37), 3); // the same swatch again: strength pop-up
    EXPECT_EQ(settings.pen_level, 16);
    show();
    EXPECT_EQ(tap(5, 40), 7);
    EXPECT_EQ(settings.pen_level, -1);
    show();
    EXPECT_EQ(tap(5, 40), 3); // no level chosen: strength pop-up
    EXPECT_EQ(settings.pen_level, -1);
}

// Level 0 is a chosen level like any other: the ramp clears it, its swatch
// opens the strength pop-up.
TEST_F(PanelHitsTest, LevelZeroIsAChosenLevel) {
    settings.pen_level = 0;
    show();
    EXPECT_EQ(tap(26, 37), 3);
    EXPECT_EQ(settings.pen_level, 0);
    show();
    EXPECT_EQ(tap(5, 40), 7);
    EXPECT_EQ(settings.pen_level, -1);
}

TEST_F(PanelHitsTest, SourceOptionCycles) {
    // The cycle is 0, 1, 2 and back to 0. The out-of-cycle values 3 and 200 also land on 0 instead
    // of counting on.
    const uint8_t from[] = {0, 1, 2, 3, 200};
    const uint8_t to[] = {1, 2, 0, 0, 0};
    for (int i = 0; i < 5; ++i) {
        SetUp();
        settings.source_mode = from[i];
        show();
        EXPECT_EQ(tap(60, 10), 3);
        EXPECT_EQ(settings.source_mode, to[i]);
    }
}

TEST_F(PanelHitsTest, PenBoxesKeepEachPensOwnSettings) {
    Settings& s = settings;
    // With separate pens, switching loads the other pen's four settings.
    s.separate_pens = 1;
    // All four differ from the dark pen's 2, 1, 0 and 255 checked at the end, so a field that is
    // not loaded on a switch cannot pass unnoticed.
    s.light_brush_size = 5;
    s.light_tip_shape = 7;
    s.light_soft_edge = 1;
    s.light_strength = 99;
    show();
    EXPECT_EQ(tap(35, 10), 7);
    EXPECT_EQ(s.pen_tone, -1);
    EXPECT_EQ(s.brush_size, 5);
    EXPECT_EQ(s.tip_shape, 7);
    EXPECT_EQ(s.soft_edge, 1);
    EXPECT_EQ(s.strength, 99);
    // The active pen's box opens the brush dialog and stores into its copies.
    s.brush_size = 6;
    s.strength = 40;
    show();
    EXPECT_EQ(tap(35, 10), 3);
    EXPECT_EQ(s.light_brush_size, 6);
    EXPECT_EQ(s.light_strength, 40);
    // The dialog was opened for the light pen, so the dark copy must not have taken the 6.
    EXPECT_EQ(s.dark_brush_size, 2);
    // Back to the +1 pen: its own copies come back.
    show();
    EXPECT_EQ(tap(20, 10), 7);
    EXPECT_EQ(s.pen_tone, 1);
    EXPECT_EQ(s.brush_size, 2);
    EXPECT_EQ(s.tip_shape, 1);
    EXPECT_EQ(s.soft_edge, 0);
    EXPECT_EQ(s.strength, 255);
}

TEST_F(PanelHitsTest, SharedPensStillStoreTheCopiesButNeverLoadThem) {
    Settings& s = settings;
    s.brush_size = 4;
    s.tip_shape = 9;
    s.soft_edge = 1;
    s.strength = 120;
    // Must not reach brush_size: the switch to the light pen below changes the tone and keeps the
    // 4.
    s.light_brush_size = 7;
    show();
    EXPECT_EQ(tap(20, 10), 3);
    EXPECT_EQ(s.dark_brush_size, 4);
    EXPECT_EQ(s.dark_tip_shape, 9);
    EXPECT_EQ(s.dark_soft_edge, 1);
    EXPECT_EQ(s.dark_strength, 120);
    show();
    EXPECT_EQ(tap(35, 10), 7);
    EXPECT_EQ(s.pen_tone, -1);
    EXPECT_EQ(s.brush_size, 4);
}

// The return value is the same 0 as for the other taps, and exit_code goes to 0 although ESC
// closed the pop-up. An exit_code of 0 therefore does not prove that the exit was confirmed.
TEST_F(PanelHitsTest, ExitSetsStatusZeroEvenWhenCancelled) {
    show();
    uint8_t result = 9;
    tap(65, 50, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(settings.exit_code, 0);
}

TEST_F(PanelHitsTest, SideSwitchPutsThePanelAwayAndBringsItBackUnderThePen) {
    std::vector<uint8_t> paper = copy_page(0);
    uint8_t state = 1;
    show_panel(settings.panel_x, settings.panel_y);
    handle_side_switch(state, 2, 300, 200);
    EXPECT_EQ(state, 0);
    hide_cursor();
    EXPECT_EQ(copy_page(0), paper);
    struct Case {
        uint8_t from;
        int16_t x, y, want_x, want_y;
    };
    const Case cases[] = {
        {0, 5, 5, 0, 0}, {2, 300, 200, 264, 171}, {0, 630, 398, 567, 340}, {2, 100, 30, 64, 1}};
    for (const Case& c : cases) {
        SetUp();
        state = c.from;
        handle_side_switch(state, 2, c.x, c.y);
        EXPECT_EQ(state, 1);
        EXPECT_EQ(settings.panel_x, c.want_x);
        EXPECT_EQ(settings.panel_y, c.want_y);
        // The panel is drawn there and the cursor is on at the pen.
        EXPECT_EQ(settings.cursor_drawn, 2);
        hide_cursor();
        EXPECT_EQ(get_pixel(c.want_x, c.want_y), 255);
        EXPECT_EQ(get_pixel(int16_t(c.want_x + 1), int16_t(c.want_y + 1)), 0);
        EXPECT_EQ(get_pixel(int16_t(c.want_x + 2), int16_t(c.want_y + 1)), 255);
        EXPECT_EQ(get_pixel(int16_t(c.want_x + 4), int16_t(c.want_y + 9)), 0xd0);
    }
}

TEST_F(PanelHitsTest, SideSwitchPickerTakesTheLevelUnderThePen) {
    struct Case {
        uint8_t tool;
        int8_t tone;
        int16_t want_level;
        uint8_t want_strength;
    };
    // The picked pixel is 200. Tools 0, 1 and 4 take it by tone: 255 - 200 = 55 for the +1 pen,
    // 200 for the -1 pen. Tools 2 and 6 take 200 for either tone. Tools 3 and 5 put the value, by
    // the same tone rule, into the strength and leave the level at -1.
    const Case cases[] = {
        {0, 1, 55, 255},  {1, -1, 200, 255}, {4, 1, 55, 255},   {3, 1, -1, 55},
        {5, -1, -1, 200}, {2, 1, 200, 255},  {6, -1, 200, 255}, {6, 1, 200, 255},
    };
    for (const Case& c : cases) {
        SetUp();
        settings.side_picker = 1;
        settings.tool = c.tool;
        settings.pen_tone = c.tone;
        put_pixel(400, 300, 200);
        uint8_t state = 0;
        // Tip and side switch in the first report: the pick is at that very place.
        handle_side_switch(state, 3, 400, 300);
        EXPECT_EQ(settings.pen_level, c.want_level) << int(c.tool);
        EXPECT_EQ(settings.strength, c.want_strength) << int(c.tool);
        // A pick keeps the pen; only a release without a pick swaps the tone.
        EXPECT_EQ(settings.pen_tone, c.tone);
        EXPECT_EQ(state, 0);
        // The comparison adds 0 or 1: cursor style 2 is recorded as 1, the other styles as 2.
        EXPECT_EQ(settings.cursor_drawn, 1 + (cursor_style != 2));
    }
}

TEST_F(PanelHitsTest, PickerRedrawsOnlyAShownPanel) {
    settings.side_picker = 1;
    show();
    uint8_t state = 1;
    put_pixel(400, 300, 200);
    handle_side_switch(state, 3, 400, 300);
    hide_cursor();
    EXPECT_EQ(settings.pen_level, 55);
    EXPECT_NE(get_pixel(px(3), py(36)), stale);
    EXPECT_EQ(get_pixel(px(66), py(53)), stale); // mask 7: not the command row
    show();
    // show() has drawn the panel on the page, but state 2 says it is away. The probe staying stale
    // shows that the picker goes by the state and not by what is on the screen.
    state = 2;
    handle_side_switch(state, 3, 400, 300);
    hide_cursor();
    EXPECT_EQ(get_pixel(px(3), py(36)), stale);
    EXPECT_EQ(state, 2);
}

} // namespace

namespace {

TEST_F(PanelHitsTest, EscEndsThePickersWaitWithNeitherPickNorSwap) {
    settings.side_picker = 1;
    // A pick here would set the level to 55 and a swap would set the tone to -1, so the unchanged
    // values below rule out both.
    put_pixel(400, 300, 200);
    uint8_t state = 0;
    handle_side_switch(state, 2, 400, 300); // ESC is held by the fixture
    EXPECT_EQ(settings.pen_tone, 1);
    EXPECT_EQ(settings.pen_level, -1);
    EXPECT_EQ(settings.strength, 255);
}

} // namespace
