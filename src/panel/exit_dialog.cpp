// The exit dialog: the door leaves the program, the second button switches what
// the pen's side switch does. Any other press closes it and the run goes on.
#include "panel/dialogs.h"
#include "panel/popup_pen.h"
#include "records/run_state.h"
#include "records/settings.h"
#include "screen/cursor.h"
#include "screen/primitives.h"
#include "tablet/pen.h"

namespace {

constexpr int16_t dialog_w = 30;
constexpr int16_t dialog_h = 16;

void draw_door_button(int16_t x0, int16_t y0) {
    const Settings& s = settings;
    draw_frame(x0 + 2, y0 + 2, x0 + 14, y0 + 14, s.ui_light, s.ui_dark);
    draw_frame(x0 + 4, y0 + 3, x0 + 12, y0 + 13, 143, 110);
    draw_frame(x0 + 6, y0 + 5, x0 + 10, y0 + 7, 44, 44);
    draw_line(x0 + 5, y0 + 7, x0 + 5, y0 + 8, 154);
}

// The face shows the meaning the switch has now: a white disc over a black one
// for the level picker, two overlapping panels for putting the panel away.
void draw_side_switch_button(int16_t x0, int16_t y0) {
    const Settings& s = settings;
    draw_frame(x0 + 16, y0 + 2, x0 + 28, y0 + 14, s.ui_light, s.ui_dark);
    if (s.side_picker != 0) {
        fill_disc(x0 + 24, y0 + 10, 3, 0);
        fill_disc(x0 + 20, y0 + 6, 3, 255);
    } else {
        draw_frame(x0 + 19, y0 + 5, x0 + 26, y0 + 12, s.ui_light, 121);
        draw_frame(x0 + 17, y0 + 3, x0 + 25, y0 + 11, s.ui_dark, 154);
    }
}

} // namespace

uint8_t exit_dialog(int16_t x, int16_t y) {
    const auto [x0, y0, x1, y1] = place_popup(x, y, 8, 8, dialog_w, dialog_h);

    open_popup(x0, y0, x1, y1);
    draw_door_button(x0, y0);
    draw_side_switch_button(x0, y0);
    wait_pen_up();

    // Until a report comes, the pen is where it tapped.
    PopupPen pen = popup_pen_at(int16_t(x * 5 + 2), int16_t(y * 5 + 2));
    uint8_t answer = 0;
    // A report left untouched because ESC came first must not count as a
    // second press, so ESC is looked at before the report.
    while (next_popup_tip(pen, x0, y0)) {
        // Any tip outside the two buttons closes, held down or not.
        const int16_t e = pen.e;
        const int16_t f = pen.f;
        if (e >= 0 && e <= 14 && f >= 0 && f <= 16) {
            answer = 1;
            break;
        }
        if (e < 15 || e > 28 || f < 0 || f > 16) break;
        settings.side_picker = uint8_t((settings.side_picker + 1) % 2);
        hide_cursor();
        draw_side_switch_button(x0, y0);
        show_cursor(pen.px, pen.py);
        wait_pen_up();
        // The pen is up now; a report that brings nothing new must not toggle
        // the switch a second time.
        forget_press(pen);
    }

    close_popup(x0, y0, x1, y1, pen);
    return answer;
}
