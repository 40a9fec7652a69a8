// What a tap on the panel does, region by region, the title-bar drag, and the
// side switch in its two meanings.
#include "panel/panel_hits.h"

#include "brush/tip_shape.h"
#include "panel/dialogs.h"
#include "panel/panel.h"
#include "panel/pen_copies.h"
#include "panel/popup_pen.h"
#include "panel/screen_menu.h"
#include "records/run_state.h"
#include "records/settings.h"
#include "records/tools.h"
#include "screen/cursor.h"
#include "screen/frame_buffer.h"
#include "screen/primitives.h"
#include "screen/screen_store.h"
#include "tablet/pen.h"

namespace {

// The regions a tap can land in, tested in this order; the first that holds
// the tap acts.
enum Region : uint8_t {
    region_title_bar = 1,
    region_picture,
    region_dark_pen,
    region_light_pen,
    region_scatter,
    region_source,
    region_tool_0,
    region_tool_1,
    region_tool_2,
    region_alt_tool,
    region_tool_4,
    region_gray_ramp,
    region_swatches,
    region_pattern,
    region_store,
    region_screen_menu,
    region_recall,
    region_exit,
    region_none,
};

struct RegionRect {
    int8_t d0, d1, e0, e1;
    Region region;
};

// Row offsets d first, column offsets e second, both ends included.
const RegionRect region_table[] = {
    {6, 20, 0, 13, region_picture},       {7, 20, 16, 29, region_dark_pen},
    {7, 20, 30, 42, region_light_pen},    {7, 20, 43, 55, region_scatter},
    {7, 20, 56, 69, region_source},       {21, 34, 1, 14, region_tool_0},
    {21, 34, 15, 28, region_tool_1},      {21, 34, 29, 42, region_tool_2},
    {21, 34, 43, 56, region_alt_tool},    {21, 34, 57, 70, region_tool_4},
    {35, 47, 1, 12, region_gray_ramp},    {35, 47, 24, 71, region_swatches},
    {48, 57, 1, 11, region_pattern},      {48, 57, 32, 41, region_store},
    {48, 57, 42, 51, region_screen_menu}, {48, 57, 52, 61, region_recall},
    {48, 57, 62, 71, region_exit},
};

Region find_region(int16_t e, int16_t d) {
    if (d >= 0 && d <= 5) return region_title_bar;
    for (const RegionRect& r : region_table)
        if (d >= r.d0 && d <= r.d1 && e >= r.e0 && e <= r.e1) return r.region;
    return region_none;
}

void store_pen_copies(int8_t tone) {
    const Settings& s = settings;
    PenCopies own = pen_copies(tone > 0);
    own.brush_size = s.brush_size;
    own.tip_shape = s.tip_shape;
    own.soft_edge = s.soft_edge;
    own.strength = s.strength;
}

void load_pen_copies(int8_t tone) {
    Settings& s = settings;
    const PenCopies own = pen_copies(tone > 0);
    s.brush_size = own.brush_size;
    s.tip_shape = own.tip_shape;
    s.soft_edge = own.soft_edge;
    s.strength = own.strength;
}

// A pen box: the active pen's box opens its brush dialog and keeps what it
// chose as that pen's own; the other pen's box switches to it.
uint8_t tap_pen_box(int8_t tone, int16_t x, int16_t y) {
    Settings& s = settings;
    if (s.pen_tone == tone) {
        brush_dialog(x, y);
        store_pen_copies(tone);
        return redraw_brush_rows;
    }
    if (s.separate_pens == 1) load_pen_copies(tone);
    s.pen_tone = tone;
    return redraw_choice_rows;
}

uint8_t tap_tool_slot(uint8_t tool) {
    if (settings.tool == tool) return 0;
    settings.tool = tool;
    return redraw_choice_rows;
}

uint8_t tap_level(int16_t e, int16_t d, int16_t x, int16_t y) {
    int16_t k = int16_t((e - 24) / 6 + 8 * ((d - 35) / 7));
    int16_t level = int16_t(16 * k);
    if (settings.pen_level == level) {
        strength_dialog(x, y);
        return redraw_brush_rows;
    }
    settings.pen_level = level;
    return redraw_choice_rows;
}

// Store or recall, each only after a confirming click; the picture is taken
// or put back without the panel on it.
void confirmed_screen_operation(bool store, int16_t x, int16_t y) {
    hide_cursor();
    if (wait_confirm_click() == pen_tip) {
        hide_panel();
        if (store)
            store_screen();
        else
            recall_screen();
        show_panel(settings.panel_x, settings.panel_y);
    }
    show_cursor(x, y);
}

} // namespace

uint8_t handle_panel_tap(int16_t x, int16_t y) {
    Settings& s = settings;
    int16_t e = int16_t(x - s.panel_x), d = int16_t(y - s.panel_y);
    uint8_t mask = 0;
    switch (find_region(e, d)) {
    case region_title_bar:
        hide_cursor();
        hide_panel();
        drag_panel(s.panel_x, s.panel_y, e, d);
        show_panel(s.panel_x, s.panel_y);
        show_cursor(s.panel_x, s.panel_y);
        return 0;
    case region_picture:
        hide_cursor();
        show_picture(x, y);
        show_cursor(x, y);
        return 0;
    case region_dark_pen:
        mask = tap_pen_box(+1, x, y);
        break;
    case region_light_pen:
        mask = tap_pen_box(-1, x, y);
        break;
    case region_scatter:
        scatter_dialog(x, y);
        mask = redraw_brush_rows;
        break;
    case region_source:
        s.source_mode = s.source_mode < 2 ? uint8_t(s.source_mode + 1) : 0;
        mask = redraw_brush_rows;
        break;
    case region_tool_0:
        mask = tap_tool_slot(tool_paint);
        break;
    case region_tool_1:
        mask = tap_tool_slot(tool_relative);
        break;
    case region_tool_2:
        mask = tap_tool_slot(tool_fill);
        break;
    case region_alt_tool:
        if (s.tool == s.alt_tool) s.alt_tool = alt_tool_dialog(x, y);
        s.tool = s.alt_tool;
        mask = redraw_choice_rows;
        break;
    case region_tool_4:
        mask = tap_tool_slot(tool_blur);
        break;
    case region_gray_ramp:
        if (s.pen_level >= 0) {
            s.pen_level = -1;
            mask = redraw_choice_rows;
        } else {
            strength_dialog(x, y);
            mask = redraw_brush_rows;
        }
        break;
    case region_swatches:
        mask = tap_level(e, d, x, y);
        break;
    case region_pattern:
        pattern_dialog(x, y, s.pattern);
        mask = redraw_all_rows;
        break;
    case region_store:
        confirmed_screen_operation(true, x, y);
        return 0;
    case region_screen_menu:
        screen_menu(x, y);
        return 0;
    case region_recall:
        confirmed_screen_operation(false, x, y);
        return 0;
    case region_exit:
        // Leaving through the dialog is a normal exit, even if it is cancelled.
        s.exit_code = 0;
        return exit_dialog(x, y);
    case region_none:
        return 0;
    }
    if (mask == 0) return 0;
    hide_cursor();
    draw_panel(s.panel_x, s.panel_y, mask);
    wait_pen_up();
    show_cursor(x, y);
    return 0;
}

uint8_t drag_panel(int16_t& px, int16_t& py, int16_t gx, int16_t gy) {
    Settings& s = settings;
    show_frame_markers(int16_t(px - 2), int16_t(py - 2), int16_t(px + 2), int16_t(py + 2));
    // Until a report arrives the pen is where it grabbed the title bar, tip down.
    PenReport report{0, 0x01, int16_t((px + gx) * 5 + 2), int16_t((py + gy) * 5 + 2)};
    read_pen(report);
    uint8_t held = report.buttons;
    do {
        read_pen(report);
        px = int16_t(report.x / 5 - gx);
        py = int16_t(report.y / 5 - gy);
        clamp_to_canvas(px, py, s.panel_w, s.panel_h);
        if (px != marker_x0 || py != marker_y0) {
            hide_frame_markers();
            show_frame_markers(px, py, int16_t(px + s.panel_w), int16_t(py + s.panel_h));
        }
    } while (report.buttons == held && !esc_held());
    hide_frame_markers();
    wait_pen_up();
    return report.buttons;
}

namespace {

// Side switch held: the tip picks the level under the pen, a release without
// the tip swaps the pens.
void pick_or_swap(uint8_t& panel_state, uint8_t buttons, int16_t& x, int16_t& y) {
    Settings& s = settings;
    // Until a report arrives the pen is where the switch went down.
    PenReport report{0, buttons, int16_t(x * 5 + 2), int16_t(y * 5 + 2)};
    bool escaped = false;
    while (buttons != pen_tip_and_side && buttons != 0) {
        if (esc_held()) {
            escaped = true;
            break;
        }
        read_pen(report);
        buttons = report.buttons;
        x = int16_t(report.x / 5);
        y = int16_t(report.y / 5);
        show_cursor(x, y);
    }
    hide_cursor();
    if (escaped) {
        // ESC ends the wait: neither a pick nor a swap.
    } else if (buttons == pen_tip_and_side) {
        uint8_t level = get_pixel(x, y);
        if (is_fill_tool(s.tool)) {
            // The fill tools paint the level itself, whatever the pen.
            s.pen_level = level;
        } else {
            uint8_t relative = s.pen_tone == 1 ? uint8_t(255 - level) : level;
            if (is_pressure_sized_tool(s.tool))
                s.strength = relative;
            else
                s.pen_level = relative;
        }
    } else if (s.separate_pens == 0) {
        s.pen_tone = int8_t(-s.pen_tone);
    } else {
        int8_t tone = s.pen_tone == -1 ? int8_t(+1) : int8_t(-1);
        s.pen_tone = tone;
        load_pen_copies(tone);
        // The panel's pen row makes the new pen's tip current when it is
        // drawn; without the panel on the screen the brush is rebuilt here, so
        // strokes never paint with the other pen's tip.
        if (panel_state != panel_shown) {
            select_tip_shape(s.tip_shape);
            build_brush_masks();
        }
    }
    if (panel_state == panel_shown) draw_panel(s.panel_x, s.panel_y, redraw_choice_rows);
}

// Side switch as the panel's switch: put away, or brought back under the pen.
void put_away_or_bring_back(uint8_t& panel_state, int16_t x, int16_t y) {
    Settings& s = settings;
    if (panel_state == panel_shown) {
        panel_state = panel_put_away;
        hide_cursor();
        hide_panel();
        return;
    }
    panel_state = panel_shown;
    s.panel_x = int16_t(x - s.panel_w / 2);
    s.panel_y = int16_t(y - s.panel_h / 2);
    clamp_to_canvas(s.panel_x, s.panel_y, s.panel_w, s.panel_h);
    hide_cursor();
    show_panel(s.panel_x, s.panel_y);
}

} // namespace

void handle_side_switch(uint8_t& panel_state, uint8_t buttons, int16_t x, int16_t y) {
    if (settings.side_picker != 0)
        pick_or_swap(panel_state, buttons, x, y);
    else
        put_away_or_bring_back(panel_state, x, y);
    show_cursor(x, y);
    wait_pen_up();
}
