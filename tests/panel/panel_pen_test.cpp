// Panel behaviour that follows the pen: the drag, the picker's wait, store and
// recall after a confirming click.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "brush/tip_shape.h"
#include "panel/panel.h"
#include "panel/panel_hits.h"
#include "pen_feed.h"
#include "records/settings.h"
#include "reset_all.h"
#include "screen/cursor.h"
#include "screen/frame_buffer.h"

namespace {

std::vector<std::pair<int16_t, int16_t>> marker_corners;
void watch_markers() {
    if (marker_corners.empty() || marker_corners.back() != std::make_pair(marker_x0, marker_y0))
        marker_corners.push_back({marker_x0, marker_y0});
}

struct PanelPenTest : testing::Test {
    void SetUp() override {
        reset_all_state();
        feed_setup();
        marker_corners.clear();
        feed_esc_when_used_up();
    }
    void TearDown() override { feed_teardown(); }
    int16_t px(int e) const { return int16_t(settings.panel_x + e); }
    int16_t py(int d) const { return int16_t(settings.panel_y + d); }
};

TEST_F(PanelPenTest, DragKeepsTheGrabUnderThePenAndStopsAtTheCanvasEdge) {
    struct Case {
        std::vector<std::pair<int16_t, int16_t>> path; // pen pixels with the tip down
        bool lift;
        int16_t want_x, want_y;
    };
    const Case cases[] = {
        {{{400, 300}}, true, 390, 298},
        {{{400, 300}, {639, 399}}, true, 567, 340},
        {{{5, 300}, {2, 1}}, true, 0, 0},
        {{{400, 300}}, false, 390, 298}, // ESC with the tip still down
    };
    for (const Case& c : cases) {
        SetUp();
        feed_watch = watch_markers;
        std::vector<uint8_t> paper = copy_page(0);
        show_panel(settings.panel_x, settings.panel_y);
        const int16_t gx = px(10), gy = py(2);
        feed_pixel(gx, gy, 60, 1); // the report the drag starts with
        for (auto [x, y] : c.path) feed_pixel(x, y, 60, 1);
        if (c.lift) {
            feed_pixel(c.path.back().first, c.path.back().second, 0, 0);
            feed_pixel(c.path.back().first, c.path.back().second, 0, 0);
        }
        EXPECT_EQ(handle_panel_tap(gx, gy), 0);
        EXPECT_EQ(settings.panel_x, c.want_x);
        EXPECT_EQ(settings.panel_y, c.want_y);
        // The markers followed the pen: the outline at each place it passed.
        ASSERT_EQ(marker_corners.size(), c.path.size());
        EXPECT_EQ(marker_corners.back(), std::make_pair(c.want_x, c.want_y));
        // Shown at the new place, with the cursor at its corner; nothing left
        // behind at the old one.
        EXPECT_EQ(cursor_x, c.want_x);
        EXPECT_EQ(cursor_y, c.want_y);
        hide_cursor();
        hide_panel();
        EXPECT_EQ(copy_page(0), paper);
    }
}

TEST_F(PanelPenTest, PickerWaitsForTheTipOrTheRelease) {
    Settings& s = settings;
    s.side_picker = 1;
    put_pixel(300, 100, 200);
    // The tip alone keeps waiting; tip with the switch picks where it went down.
    feed_pixel(250, 100, 0, 2);
    feed_pixel(260, 100, 60, 1);
    feed_pixel(300, 100, 60, 3);
    feed_pixel(300, 100, 0, 0);
    uint8_t state = 0;
    handle_side_switch(state, 2, 240, 100);
    EXPECT_EQ(s.pen_level, 55);
    EXPECT_EQ(s.pen_tone, 1);

    // Released without the tip: the pens swap, with /SEPA loading the copies.
    SetUp();
    s.side_picker = 1;
    s.separate_pens = 1;
    s.light_brush_size = 6;
    s.light_strength = 30;
    s.light_tip_shape = 9;
    select_tip_shape(9);
    std::vector<uint8_t> light_tip(tip_height, tip_height + 81);
    select_tip_shape(1);
    feed_pixel(250, 100, 0, 2);
    feed_pixel(250, 100, 0, 0);
    feed_pixel(250, 100, 0, 0);
    handle_side_switch(state, 2, 250, 100);
    EXPECT_EQ(s.pen_tone, -1);
    EXPECT_EQ(s.brush_size, 6);
    EXPECT_EQ(s.strength, 30);
    EXPECT_EQ(s.pen_level, -1);
    // With the panel put away nothing draws the pen row, so the swap itself
    // makes the new pen's tip the brush's.
    EXPECT_EQ(std::vector<uint8_t>(tip_height, tip_height + 81), light_tip);
    feed_pixel(250, 100, 0, 0);
    feed_pixel(250, 100, 0, 0);
    handle_side_switch(state, 0, 250, 100);
    EXPECT_EQ(s.pen_tone, 1);
    EXPECT_EQ(s.brush_size, 2);
    EXPECT_EQ(s.strength, 255);

    // Without /SEPA only the tone changes.
    SetUp();
    s.side_picker = 1;
    s.light_brush_size = 6;
    feed_pixel(250, 100, 0, 0);
    handle_side_switch(state, 0, 250, 100);
    EXPECT_EQ(s.pen_tone, -1);
    EXPECT_EQ(s.brush_size, 2);
}

TEST_F(PanelPenTest, StoreAndRecallNeedAConfirmingTipClick) {
    Settings& s = settings;
    std::vector<uint8_t> paper = copy_page(0);
    show_panel(s.panel_x, s.panel_y);
    // The side switch cancels.
    feed_pixel(px(36), py(52), 0, 0);
    feed_pixel(px(36), py(52), 0, 2);
    handle_panel_tap(px(36), py(52));
    EXPECT_EQ(s.store_allocated, 0);
    // A tip click stores the picture without the panel.
    feed_pixel(px(36), py(52), 0, 0);
    feed_pixel(px(36), py(52), 60, 1);
    handle_panel_tap(px(36), py(52));
    EXPECT_EQ(s.store_allocated, 1);
    hide_cursor();
    hide_panel();
    EXPECT_EQ(copy_page(0), paper);
    // Paint over it, panel place included, and recall: the stored picture is
    // back and the panel on it.
    for (int y = 100; y < 300; ++y)
        for (int x = 200; x < 400; ++x) put_pixel(int16_t(x), int16_t(y), 9);
    show_panel(s.panel_x, s.panel_y);
    feed_pixel(px(56), py(52), 0, 0);
    feed_pixel(px(56), py(52), 60, 1);
    handle_panel_tap(px(56), py(52));
    hide_cursor();
    EXPECT_EQ(get_pixel(px(2), py(1)), 255); // the title bar shows the picture
    EXPECT_EQ(get_pixel(px(1), py(1)), 0);
    hide_panel();
    EXPECT_EQ(copy_page(0), paper);
}

} // namespace
