// The screen menu: ten buttons that fill the picture with the pen's level or
// move the two pages about. It stays open, drawn again over the changed
// picture, until the pen taps outside it, the side switch is pressed or ESC.
#include "panel/screen_menu.h"

#include "brush/dither.h"
#include "panel/panel.h"
#include "panel/popup_pen.h"
#include "records/run_state.h"
#include "records/settings.h"
#include "screen/cursor.h"
#include "screen/history.h"
#include "screen/overlays.h"
#include "screen/primitives.h"
#include "screen/screen_store.h"
#include "tablet/pen.h"

namespace {

constexpr int16_t menu_w = 72;
constexpr int16_t menu_h = 30;

// Icon steps: a frame with a black edge filled black or in the dark face
// level, or a white line.
enum IconKind : uint8_t { frame_black, frame_dark, white_line };

struct IconStep {
    IconKind kind;
    int8_t x0, y0, x1, y1;
};

struct Icon {
    uint8_t count;
    IconStep steps[7];
};

// Page 0 is the lighter sheet in front, page 1 the black one behind it; the
// hooks of an arrow point the way the pages move. Button 1 shows the pen's
// level instead and has no steps.
const Icon icons[10] = {
    {0, {}},
    {5,
     {{frame_black, 6, 4, 11, 11},
      {frame_dark, 1, 1, 7, 9},
      {white_line, 3, 6, 10, 6},
      {white_line, 4, 5, 4, 5},
      {white_line, 5, 5, 5, 4}}},
    {6,
     {{frame_dark, 1, 1, 11, 11},
      {white_line, 2, 6, 10, 6},
      {white_line, 2, 6, 4, 4},
      {white_line, 2, 6, 4, 8},
      {white_line, 10, 6, 8, 4},
      {white_line, 10, 6, 8, 8}}},
    {5,
     {{frame_dark, 1, 1, 11, 6},
      {frame_dark, 1, 6, 11, 11},
      {white_line, 6, 3, 6, 10},
      {white_line, 4, 8, 8, 8},
      {white_line, 5, 9, 7, 9}}},
    {5,
     {{frame_dark, 1, 1, 6, 11},
      {frame_dark, 6, 1, 11, 11},
      {white_line, 3, 6, 10, 6},
      {white_line, 8, 4, 8, 8},
      {white_line, 9, 5, 9, 7}}},
    {7,
     {{frame_black, 6, 4, 11, 11},
      {frame_dark, 1, 1, 7, 9},
      {white_line, 3, 6, 10, 6},
      {white_line, 9, 7, 9, 7},
      {white_line, 8, 7, 8, 8},
      {white_line, 4, 5, 4, 5},
      {white_line, 5, 5, 5, 4}}},
    {5,
     {{frame_black, 6, 4, 11, 11},
      {frame_dark, 1, 1, 7, 9},
      {white_line, 3, 6, 10, 6},
      {white_line, 9, 7, 9, 7},
      {white_line, 8, 7, 8, 8}}},
    {6,
     {{frame_dark, 1, 1, 11, 11},
      {white_line, 6, 2, 6, 10},
      {white_line, 6, 2, 4, 4},
      {white_line, 6, 2, 8, 4},
      {white_line, 6, 10, 4, 8},
      {white_line, 6, 10, 8, 8}}},
    {5,
     {{frame_dark, 1, 1, 11, 6},
      {frame_dark, 1, 6, 11, 11},
      {white_line, 6, 2, 6, 9},
      {white_line, 4, 4, 8, 4},
      {white_line, 5, 3, 7, 3}}},
    {5,
     {{frame_dark, 1, 1, 6, 11},
      {frame_dark, 6, 1, 11, 11},
      {white_line, 2, 6, 9, 6},
      {white_line, 4, 4, 4, 8},
      {white_line, 3, 5, 3, 7}}},
};

void draw_button(int16_t mx, int16_t my, int16_t index) {
    const Settings& s = settings;
    const int16_t bx = mx + 2 + 14 * (index % 5);
    const int16_t by = my + 2 + 14 * (index / 5);
    draw_frame(bx, by, bx + 12, by + 12, s.ui_light, s.ui_dark);
    if (index == 0) {
        fill_level_swatch(bx + 1, by + 1, 10, 10);
        return;
    }
    const Icon& icon = icons[index];
    for (uint8_t i = 0; i < icon.count; ++i) {
        const IconStep& st = icon.steps[i];
        if (st.kind == white_line)
            draw_line(bx + st.x0, by + st.y0, bx + st.x1, by + st.y1, 255);
        else
            draw_frame(bx + st.x0, by + st.y0, bx + st.x1, by + st.y1, 0,
                       st.kind == frame_dark ? s.ui_dark : 0);
    }
}

void draw_menu(int16_t mx, int16_t my) {
    open_popup(mx, my, mx + menu_w, my + menu_h);
    // A tip still down from the tap on the panel must not reach a button.
    wait_pen_up();
    for (int16_t i = 0; i < 10; ++i) draw_button(mx, my, i);
}

// The zones tile the whole box, borders and gaps included. Buttons counted
// from 0 here, left to right, top row first.
int16_t button_at(int16_t q, int16_t r) {
    int16_t column = 4;
    if (q <= 15)
        column = 0;
    else if (q <= 29)
        column = 1;
    else if (q <= 43)
        column = 2;
    else if (q <= 57)
        column = 3;
    return column + (r >= 16 ? 5 : 0);
}

void run_operation(int16_t index) {
    const Settings& s = settings;
    switch (index) {
    case 0:
        // A row at a time, as fill_box goes.
        for (int16_t y = s.canvas_y0; y <= s.canvas_y0 + s.canvas_y1; ++y) {
            fill_level_swatch(s.canvas_x0, y, s.canvas_x1, 0);
            whole_screen_change_progress();
        }
        break;
    case 1:
        copy_page_1_to_0();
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
}

// Runs the button's operation; false when its confirm click was refused.
bool press_button(int16_t mx, int16_t my, int16_t index) {
    // Filling and the two copies destroy a picture: they ask first.
    if (index == 0 || index == 1 || index == 6) {
        if (wait_confirm_click() != pen_tip) return false;
    }
    // The pages must move without the menu and the panel in them; the fill
    // paints over both and the copy onto page 0 replaces them anyway. Putting
    // the menu's background back also frees work_buffer for the operation.
    if (index >= 2) {
        restore_under_overlay(overlay_popup, mx, my, mx + menu_w, my + menu_h, work_buffer);
        hide_panel();
    }
    whole_screen_operation(index);
    show_panel(settings.panel_x, settings.panel_y);
    // Each operation is a step of its own, though the menu stays open.
    history_take_step();
    return true;
}

} // namespace

void whole_screen_operation(int16_t index) {
    begin_whole_screen_change();
    run_operation(index);
    // The fill and the copy painted the picture over the menu and the panel:
    // what lay under them is gone, and the panel takes what is there now.
    if (index < 2) {
        forget_overlay(overlay_popup);
        forget_overlay(overlay_panel);
    }
    end_whole_screen_change();
}

void screen_menu(int16_t x, int16_t y) {
    const PopupBox box = place_popup(x, y, 36, 15, menu_w, menu_h);
    const int16_t mx = box.x0, my = box.y0;

    // Until a report comes, the pen is where it tapped.
    PopupPen pen = popup_pen_at(int16_t(x * 5 + 2), int16_t(y * 5 + 2));
    for (;;) {
        draw_menu(mx, my);
        bool leave = false;
        bool redraw = false;
        // ESC is looked at before each report, even before the first.
        while (!leave && !redraw && !esc_held()) {
            const PopupStep step = read_popup_step(pen, mx, my);
            if (step == PopupStep::close) {
                leave = true;
                continue;
            }
            if (step != PopupStep::tip) continue;
            const int16_t q = pen.e;
            const int16_t r = pen.f;
            if (q < 0 || r < 0 || q > menu_w || r > menu_h) {
                // A tip held down since it slid off the menu is not a tap.
                if (new_press(pen)) leave = true;
                continue;
            }
            hide_cursor();
            redraw = press_button(mx, my, button_at(q, r));
            wait_pen_up();
            show_cursor(pen.px, pen.py);
            // The pen is up: a report that brings nothing new is no new tap.
            forget_press(pen);
        }
        if (!redraw) break;
    }

    close_popup(mx, my, box.x1, box.y1, pen);
}
