// The alternate-tool pop-up: which of the three pressure-sized tools the
// panel's fourth tool slot holds.
#include "panel/dialogs.h"
#include "panel/panel.h"
#include "panel/popup_pen.h"
#include "panel/previews.h"
#include "records/run_state.h"
#include "records/settings.h"
#include "records/tools.h"
#include "screen/cursor.h"
#include "screen/primitives.h"
#include "tablet/pen.h"

namespace {

constexpr int16_t popup_w = 16;
constexpr int16_t popup_h = 44;
constexpr uint8_t row_tools[3] = {tool_sized_paint, tool_sized_relative, tool_sized_fill};

// The boxes that carry the check mark are not all the same size.
constexpr int16_t mark_boxes[3][4] = {{9, 10, 14, 13}, {10, 23, 13, 28}, {10, 37, 13, 42}};

int16_t row_of_tool(uint8_t tool) {
    for (int16_t k = 1; k < 3; ++k)
        if (row_tools[k] == tool) return k;
    return 0;
}

// Leaves tool at the last row's tool while the pop-up is open; the caller sets
// the one chosen.
void draw_rows(int16_t x0, int16_t y0) {
    Settings& s = settings;
    {
        PreviewScope preview(PreviewPen::plain);
        s.brush_size = 7;
        for (int16_t k = 0; k < 3; ++k) {
            s.tool = row_tools[k];
            draw_tool_preview(x0 + 2, y0 + 2 + 14 * k, -17);
            const int16_t* b = mark_boxes[k];
            draw_frame(x0 + b[0], y0 + b[1], x0 + b[2], y0 + b[3], s.ui_dark, s.ui_dark);
        }
    }
    s.tool = row_tools[2];
}

} // namespace

uint8_t alt_tool_dialog(int16_t x, int16_t y) {
    const Settings& s = settings;
    const auto [x0, y0, x1, y1] = place_popup(x, y, 8, 22, popup_w, popup_h);

    open_popup(x0, y0, x1, y1);
    wait_pen_up();

    int16_t k = row_of_tool(s.tool);
    draw_rows(x0, y0);
    draw_check_mark(x0 + 10, y0 + 10 + 14 * k);

    PopupPen pen = popup_pen_at(int16_t(x * 5 + 2), int16_t(y * 5 + 2));
    while (next_popup_tip(pen, x0, y0)) {
        const int16_t e = pen.e;
        const int16_t f = pen.f;
        if (e >= 0 && e <= 16 && f >= 1 && f <= 42) {
            hide_cursor();
            draw_frame(x0 + 10, y0 + 9 + 14 * k, x0 + 13, y0 + 14 + 14 * k, s.ui_dark, s.ui_dark);
            k = (f - 1) / 14;
            draw_check_mark(x0 + 10, y0 + 10 + 14 * k);
            continue;
        }
        if (new_press(pen)) break;
    }

    close_popup(x0, y0, x1, y1, pen);
    return row_tools[k];
}
