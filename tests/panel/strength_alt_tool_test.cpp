#include <gtest/gtest.h>

#include "app/settings.h"
#include "panel/dialogs.h"
#include "pen_feed.h"
#include "reset_all.h"

namespace {

struct PopUpTest : testing::Test {
    PenFeed pen;
    std::vector<uint8_t> page0, page1;
    void SetUp() override {
        reset_all_state();
        fill_pages_with_noise();
        page0 = copy_page(0);
        page1 = copy_page(1);
    }
    void expect_picture_untouched() {
        EXPECT_TRUE(copy_page(0) == page0);
        EXPECT_TRUE(copy_page(1) == page1);
    }
};

// The check mark's eight pixels within its 4 x 4 square.
bool in_check_mark(int dx, int dy) {
    static const char* rows[4] = {"...X", "X.X.", "XXX.", "XX.."};
    return rows[dy][dx] == 'X';
}

// Expects the check mark in the given level at (x, y) and bg in the rest of its
// square; with mark < 0, bg in the whole square.
void expect_mark(const std::vector<uint8_t>& screen, int x, int y, int mark, int bg) {
    for (int dy = 0; dy < 4; ++dy)
        for (int dx = 0; dx < 4; ++dx)
            EXPECT_EQ(level_in(screen, x + dx, y + dy),
                      mark >= 0 && in_check_mark(dx, dy) ? mark : bg)
                << "square at " << x << ", " << y << " pixel " << dx << ", " << dy;
}

// Strength pop-up for a tap at (200, 100): corner (124, 92).
constexpr int16_t sx0 = 124, sy0 = 92;

using StrengthTest = PopUpTest;

TEST_F(StrengthTest, CellsAndMarkOnTheLastCellForTheDefault) {
    pen.start({up_at(400, 300), up_at(400, 300)});
    strength_dialog(200, 100);
    hide_cursor();
    ASSERT_EQ(pen.screens.size(), 2u);
    const std::vector<uint8_t>& shown = pen.screens[1];
    const int light = settings.ui_light;
    EXPECT_EQ(level_in(shown, sx0, sy0), 255);
    EXPECT_EQ(level_in(shown, sx0 + 152, sy0 + 16), 255);
    EXPECT_EQ(level_in(shown, sx0 + 1, sy0 + 8), 0);
    EXPECT_EQ(level_in(shown, sx0 + 151, sy0 + 8), 0);
    for (int k = 0; k < 15; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(level_in(shown, sx0 + 2 + 10 * k, sy0 + 2), light);
        EXPECT_EQ(level_in(shown, sx0 + 10 + 10 * k, sy0 + 14), light);
        EXPECT_EQ(level_in(shown, sx0 + 3 + 10 * k, sy0 + 13), 255);
        if (k < 14) {
            EXPECT_EQ(level_in(shown, sx0 + 11 + 10 * k, sy0 + 8), 0);
            expect_mark(shown, sx0 + 5 + 10 * k, sy0 + 10, -1, 255);
        }
    }
    expect_mark(shown, sx0 + 145, sy0 + 10, 0, 255);
    expect_picture_untouched();
}

TEST_F(StrengthTest, TipsChooseTheCellUnderThePen) {
    struct Case {
        int16_t e, f;
        uint8_t strength;
    };
    for (const Case& c : {Case{35, 8, 64}, Case{1, 0, 16}, Case{10, 16, 16}, Case{11, 5, 32},
                          Case{150, 16, 240}, Case{141, 3, 240}}) {
        SCOPED_TRACE(c.e);
        SetUp();
        PenFeed feed;
        feed.start({up_at(400, 300), tip_at(sx0 + c.e, sy0 + c.f), up_at(400, 300)});
        strength_dialog(200, 100);
        EXPECT_EQ(settings.strength, c.strength);
        ASSERT_EQ(feed.screens.size(), 3u);
        // Seen before the report after the tip: old mark covered, new one drawn.
        const int step = c.strength / 16;
        if (step != 15) expect_mark(feed.screens[2], sx0 + 145, sy0 + 10, -1, 255);
        expect_mark(feed.screens[2], sx0 + 10 * step - 5, sy0 + 10, 0, 255);
        hide_cursor();
        expect_picture_untouched();
    }
}

TEST_F(StrengthTest, NewPressOutsideClosesButAHeldTipSlidingOutDoesNot) {
    pen.start({up_at(400, 300), tip_at(sx0, sy0 + 8), up_at(400, 300)});
    strength_dialog(200, 100);
    EXPECT_EQ(settings.strength, 255);
    EXPECT_EQ(pen.delivered(), 3u);
    hide_cursor();
    expect_picture_untouched();

    SetUp();
    PenFeed feed;
    feed.start({up_at(400, 300), tip_at(sx0 + 35, sy0 + 8), tip_at(sx0 + 151, sy0 + 8),
                tip_at(sx0 + 35, sy0 + 40), tip_at(sx0 + 100, sy0 + 8), up_at(400, 300),
                tip_at(sx0 + 151, sy0 + 8), up_at(400, 300), up_at(400, 300)});
    strength_dialog(200, 100);
    EXPECT_EQ(settings.strength, 160);
    EXPECT_EQ(feed.delivered(), 8u); // the new press at e = 151 closed it
    hide_cursor();
    expect_picture_untouched();
}

TEST_F(StrengthTest, SideSwitchAndEscClose) {
    pen.start({up_at(400, 300), side_at(sx0 + 35, sy0 + 8), up_at(400, 300)});
    strength_dialog(200, 100);
    EXPECT_EQ(settings.strength, 255);
    EXPECT_EQ(pen.delivered(), 3u);
    hide_cursor();
    expect_picture_untouched();
}

TEST_F(StrengthTest, StrengthBelowSixteenHasNoMark) {
    settings.strength = 15;
    settings.pen_tone = -1;
    pen.start({up_at(400, 300), up_at(400, 300), tip_at(sx0 + 55, sy0 + 8), up_at(400, 300),
               up_at(400, 300)});
    strength_dialog(200, 100);
    EXPECT_EQ(settings.strength, 96);
    ASSERT_EQ(pen.screens.size(), 5u);
    // The light pen's cells are black, its marks white.
    for (int k = 0; k < 15; ++k) expect_mark(pen.screens[1], sx0 + 5 + 10 * k, sy0 + 10, -1, 0);
    expect_mark(pen.screens[3], sx0 + 55, sy0 + 10, 255, 0);
    hide_cursor();
    expect_picture_untouched();
}

TEST_F(StrengthTest, ChoiceIsCopiedToTheActivePenOnlyWithSeparatePens) {
    struct Case {
        uint8_t separate;
        int8_t tone;
        uint8_t dark, light;
    };
    for (const Case& c :
         {Case{1, -1, 255, 64}, Case{1, 1, 64, 255}, Case{0, -1, 255, 255}, Case{0, 1, 255, 255}}) {
        SCOPED_TRACE(testing::Message() << int(c.separate) << " " << int(c.tone));
        SetUp();
        settings.separate_pens = c.separate;
        settings.pen_tone = c.tone;
        PenFeed feed;
        feed.start({up_at(400, 300), tip_at(sx0 + 35, sy0 + 8), up_at(400, 300)});
        strength_dialog(200, 100);
        EXPECT_EQ(settings.strength, 64);
        EXPECT_EQ(settings.dark_strength, c.dark);
        EXPECT_EQ(settings.light_strength, c.light);
    }
}

TEST_F(StrengthTest, PreviewToolWhileOpenAndSettingsPutBack) {
    struct Case {
        uint8_t tool, preview;
    };
    for (const Case& c : {Case{2, 6}, Case{6, 6}, Case{0, 3}, Case{5, 3}, Case{4, 3}}) {
        SCOPED_TRACE(int(c.tool));
        SetUp();
        settings.tool = c.tool;
        settings.brush_size = 4;
        settings.soft_edge = 1;
        settings.scatter = 6;
        settings.pen_level = 32;
        settings.source_mode = 2;
        const Settings before = settings;
        PenFeed feed;
        feed.start({up_at(400, 300), up_at(400, 300), tip_at(sx0 + 35, sy0 + 8), up_at(400, 300)});
        strength_dialog(200, 100);
        ASSERT_EQ(feed.settings_seen.size(), 4u);
        for (size_t i = 1; i < 4; ++i) {
            const Settings& seen = feed.settings_seen[i];
            EXPECT_EQ(seen.tool, c.preview);
            EXPECT_EQ(seen.brush_size, 4);
            EXPECT_EQ(seen.soft_edge, 1);
            EXPECT_EQ(seen.scatter, 6);
            EXPECT_EQ(seen.pen_level, 32);
            EXPECT_EQ(seen.source_mode, 2);
        }
        EXPECT_EQ(feed.settings_seen[1].strength, 255);
        EXPECT_EQ(settings.tool, before.tool);
        EXPECT_EQ(settings.strength, 64);
    }
}

// Alternate-tool pop-up for a tap at (200, 100): corner (192, 78).
constexpr int16_t ax0 = 192, ay0 = 78;

using AltToolTest = PopUpTest;

TEST_F(AltToolTest, ResultIsTheLastRowChosen) {
    struct Case {
        uint8_t tool;
        std::vector<Pen> taps; // each followed by the pen lifted
        uint8_t result;
        size_t delivered;
    };
    const Case cases[] = {
        {5, {}, 5, 1},
        {5, {tip_at(ax0 + 5, ay0 + 20)}, 5, 3},
        {5, {tip_at(ax0 + 5, ay0 + 20), tip_at(ax0 + 5, ay0 + 42)}, 6, 5},
        {5, {tip_at(ax0 + 5, ay0 + 42), tip_at(ax0 + 5, ay0 + 43), tip_at(ax0 + 5, ay0 + 1)}, 6, 5},
        {6, {tip_at(ax0 + 16, ay0 + 1)}, 3, 3},
        {3, {tip_at(ax0 + 0, ay0 + 15)}, 5, 3},
        {3, {tip_at(ax0 + 17, ay0 + 15), tip_at(ax0 + 5, ay0 + 30)}, 3, 3},
        {3, {side_at(ax0 + 5, ay0 + 30), tip_at(ax0 + 5, ay0 + 30)}, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tool " << int(c.tool) << " taps " << c.taps.size());
        SetUp();
        settings.tool = settings.alt_tool = c.tool;
        std::vector<Pen> script{up_at(400, 300)};
        for (const Pen& p : c.taps) {
            script.push_back(p);
            script.push_back(up_at(400, 300));
        }
        PenFeed feed;
        feed.start(script);
        EXPECT_EQ(alt_tool_dialog(200, 100), c.result);
        EXPECT_EQ(feed.delivered(), c.delivered);
        hide_cursor();
        expect_picture_untouched();
    }
}

TEST_F(AltToolTest, MarkBoxesAndTheCoverOfTheFirstRow) {
    settings.tool = settings.alt_tool = 3;
    settings.pen_level = 48;
    settings.brush_size = 3;
    pen.start({up_at(400, 300), up_at(400, 300), tip_at(ax0 + 8, ay0 + 20), up_at(400, 300),
               up_at(400, 300)});
    EXPECT_EQ(alt_tool_dialog(200, 100), 5);
    ASSERT_EQ(pen.screens.size(), 5u);
    const std::vector<uint8_t>& opened = pen.screens[1];
    const int dark = settings.ui_dark;
    EXPECT_EQ(level_in(opened, ax0, ay0), 255);
    EXPECT_EQ(level_in(opened, ax0 + 16, ay0 + 44), 255);
    EXPECT_EQ(level_in(opened, ax0 + 1, ay0 + 43), 0);
    struct Box {
        int x0, y0, x1, y1;
    };
    for (const Box& b : {Box{9, 10, 14, 13}, Box{10, 23, 13, 28}, Box{10, 37, 13, 42}}) {
        EXPECT_EQ(level_in(opened, ax0 + b.x0, ay0 + b.y0), dark);
        EXPECT_EQ(level_in(opened, ax0 + b.x1, ay0 + b.y1), dark);
    }
    EXPECT_EQ(level_in(opened, ax0 + 9, ay0 + 13), dark);
    expect_mark(opened, ax0 + 10, ay0 + 10, 255, dark);
    expect_mark(opened, ax0 + 10, ay0 + 24, -1, dark);
    // Moving the mark off the first row covers a taller square than its box.
    const std::vector<uint8_t>& moved = pen.screens[3];
    expect_mark(moved, ax0 + 10, ay0 + 24, 255, dark);
    for (int x = 10; x <= 13; ++x) {
        for (int y = 9; y <= 14; ++y) EXPECT_EQ(level_in(moved, ax0 + x, ay0 + y), dark);
    }
    // The previews ran with their own settings; the tool is left to the caller.
    for (size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(pen.settings_seen[i].pen_level, 48);
        EXPECT_EQ(pen.settings_seen[i].brush_size, 3);
        EXPECT_EQ(pen.settings_seen[i].tool, 6);
    }
    hide_cursor();
    expect_picture_untouched();
}

} // namespace
