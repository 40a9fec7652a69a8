// The pattern pop-up: eighteen glyphs of the fill tools' dither patterns in two
// rows, the chosen one checked. Its silent form only rebuilds the matrix, which
// start-up needs before the panel exists.
#include <cstdint>

#include "brush/dither.h"
#include "panel/dialogs.h"
#include "panel/panel.h"
#include "panel/popup_pen.h"
#include "records/run_state.h"
#include "records/settings.h"
#include "screen/cursor.h"
#include "screen/overlays.h"
#include "screen/primitives.h"
#include "tablet/pen.h"

namespace {

constexpr int16_t pattern_box_w = 92; // offset of the last column
constexpr int16_t pattern_box_h = 22; // offset of the last row
constexpr int8_t pattern_count = 18;

void draw_pattern_choices(int16_t x0, int16_t y0, int8_t field) {
    for (int16_t i = 0; i < 9; ++i) {
        draw_pattern_glyph(int16_t(x0 + 2 + 10 * i), int16_t(y0 + 2), int16_t(2 * i));
        draw_pattern_glyph(int16_t(x0 + 2 + 10 * i), int16_t(y0 + 12), int16_t(2 * i + 1));
    }
    // An index from a damaged settings file has no glyph: no mark, so nothing
    // lands outside the pop-up.
    if (field >= 0 && field < pattern_count)
        draw_check_mark(int16_t(x0 + 5 + 10 * (field / 2)), int16_t(y0 + 5 + 10 * (field % 2)));
}

} // namespace

void pattern_dialog(int16_t x, int16_t y, int8_t& field) {
    if (field < 0) {
        field = int8_t(-field);
        load_dither_matrix(field);
        return;
    }

    const auto [x0, y0, x1, y1] = place_popup(x, y, 46, 11, pattern_box_w, pattern_box_h);
    open_popup(x0, y0, x1, y1);
    wait_pen_up();
    draw_pattern_choices(x0, y0, field);

    // Until a report arrives the pen is where it tapped.
    PopupPen pen = popup_pen_at(int16_t(x * 5), int16_t(y * 5));
    bool by_button = false;
    for (;;) {
        const PopupStep step = read_popup_step(pen, x0, y0);
        const int16_t e = pen.e, f = pen.f;
        if (step == PopupStep::tip) {
            if (e >= 2 && e <= 91 && f >= 2 && f <= 21) {
                // Held down and moved over the glyphs, the tip chooses at every report.
                field = int8_t(2 * ((e - 2) / 10) + (f - 2) / 10);
                hide_cursor();
                draw_pattern_choices(x0, y0, field);
            } else if (new_press(pen)) {
                by_button = true;
                break;
            }
        } else if (step == PopupStep::close) {
            by_button = true;
            break;
        }
        // ESC is looked at only once this report has been acted on.
        if (esc_held()) break;
    }

    hide_cursor();
    restore_under_overlay(overlay_popup, x0, y0, x1, y1, work_buffer);
    load_dither_matrix(field);
    // After ESC the caller decides where the cursor goes.
    if (by_button) {
        show_cursor(pen.px, pen.py);
        wait_pen_up();
    }
}
