// The pen loop every pop-up shares; each keeps its own order of ESC, cursor and
// actions around these pieces.
#include "panel/popup_pen.h"

#include "records/run_state.h"
#include "screen/cursor.h"
#include "screen/overlays.h"
#include "screen/primitives.h"

PopupPen popup_pen_at(int16_t fx, int16_t fy) {
    // The offsets e and f start at 0 whatever the tap, so they mean nothing until read_popup_pen
    // has run; px and py are usable at once: 202 gives pixel 40.
    return PopupPen{{0, 0, fx, fy}, 0, int16_t(fx / 5), int16_t(fy / 5), 0, 0};
}

void read_popup_pen(PopupPen& pen, int16_t x0, int16_t y0) {
    // Has to come before read_pen overwrites the report, or new_press would compare a report with
    // itself.
    pen.previous = pen.report.buttons;
    read_pen(pen.report);
    pen.px = int16_t(pen.report.x / 5);
    pen.py = int16_t(pen.report.y / 5);
    pen.e = int16_t(pen.px - x0);
    pen.f = int16_t(pen.py - y0);
}

PopupStep popup_step(const PopupPen& pen) {
    const uint8_t buttons = pen.report.buttons;
    // Whole values are compared, not bits: the switch alone closes, but with the tip down it
    // counts as a tip press.
    if (buttons == pen_side_switch) return PopupStep::close;
    if (buttons == pen_tip || buttons == pen_tip_and_side) return PopupStep::tip;
    return PopupStep::other;
}

PopupStep next_popup_step(PopupPen& pen, int16_t x0, int16_t y0) {
    read_popup_pen(pen, x0, y0);
    // ESC leaves the cursor undrawn at the new spot, though px and py already hold it for
    // close_popup.
    if (esc_held()) return PopupStep::close;
    show_cursor(pen.px, pen.py);
    return popup_step(pen);
}

bool next_popup_tip(PopupPen& pen, int16_t x0, int16_t y0) {
    for (;;) {
        const PopupStep step = next_popup_step(pen, x0, y0);
        if (step == PopupStep::close) return false;
        if (step == PopupStep::tip) return true;
    }
}

PopupStep read_popup_step(PopupPen& pen, int16_t x0, int16_t y0) {
    read_popup_pen(pen, x0, y0);
    show_cursor(pen.px, pen.py);
    return popup_step(pen);
}

bool new_press(const PopupPen& pen) {
    // A release differs too, so callers ask only after popup_step has returned tip.
    return pen.report.buttons != pen.previous;
}

void forget_press(PopupPen& pen) {
    // The next read copies this 0 into previous, so a tip in that report passes new_press.
    pen.report.buttons = 0;
    pen.report.pressure = 0;
}

// The confirm cursor follows the pen until a button is pressed or ESC.
uint8_t wait_confirm_click() {
    wait_pen_up();
    PenReport own = {0, 0, 0, 0};
    for (;;) {
        read_pen(own);
        show_confirm_cursor(int16_t(own.x / 5), int16_t(own.y / 5));
        // ESC without a button returns 0, which press_button takes as a refusal.
        if (own.buttons != 0 || esc_held()) break;
    }
    hide_confirm_cursor();
    return own.buttons;
}

PopupBox place_popup(int16_t x, int16_t y, int16_t dx, int16_t dy, int16_t w, int16_t h) {
    int16_t x0 = int16_t(x - dx), y0 = int16_t(y - dy);
    clamp_to_canvas(x0, y0, w, h);
    // The far corner is taken after clamping, so the box keeps its size even when moved.
    return PopupBox{x0, y0, int16_t(x0 + w), int16_t(y0 + h)};
}

void open_popup(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    // The cursor must go first, or it would be saved as picture and come back on restoring.
    hide_cursor();
    save_under_overlay(overlay_popup, x0, y0, x1, y1, work_buffer);
    draw_frame(x0, y0, x1, y1, 255, 0);
}

void close_popup(int16_t x0, int16_t y0, int16_t x1, int16_t y1, const PopupPen& pen) {
    hide_cursor();
    restore_under_overlay(overlay_popup, x0, y0, x1, y1, work_buffer);
    show_cursor(pen.px, pen.py);
    wait_pen_up();
}
