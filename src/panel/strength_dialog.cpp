// The strength pop-up: fifteen cells, each a stamp at one strength, from 16 to
// 240. The choice scales every amount the brush applies from then on.
#include "brush/stamp.h"
#include "panel/dialogs.h"
#include "panel/pen_copies.h"
#include "panel/popup_pen.h"
#include "panel/previews.h"
#include "records/run_state.h"
#include "records/settings.h"
#include "records/tools.h"
#include "screen/cursor.h"
#include "screen/primitives.h"
#include "tablet/pen.h"

namespace {

constexpr int16_t popup_w = 152;
constexpr int16_t popup_h = 16;
constexpr int16_t cell_count = 15;

// A strength below 16 comes only from a picked level; it has no cell.
void draw_mark(int16_t x0, int16_t y0) {
    const int16_t step = settings.strength / 16;
    if (step >= 1) draw_check_mark(x0 + 10 * step - 5, y0 + 10);
}

void cover_mark(int16_t x0, int16_t y0, uint8_t bg) {
    const int16_t step = settings.strength / 16;
    if (step < 1) return;
    const int16_t mx = x0 + 10 * step - 5;
    const int16_t my = y0 + 10;
    draw_frame(mx, my, mx + 3, my + 3, bg, bg);
}

// The previews are stamps of a pressure-sized tool at full pressure; such a tool
// takes its direction from the pen, so the pressure needs no sign.
void draw_cells(int16_t x0, int16_t y0, uint8_t bg) {
    Settings& s = settings;
    PreviewScope preview(PreviewPen::plain);
    s.brush_size = 7;
    s.soft_edge = 0;
    for (int16_t k = 0; k < cell_count; ++k) {
        s.strength = uint8_t(16 * (k + 1));
        draw_frame(x0 + 2 + 10 * k, y0 + 2, x0 + 10 + 10 * k, y0 + 14, s.ui_light, bg);
        stamp(x0 + 6 + 10 * k, 2, y0 + 6, 2, 255);
    }
}

} // namespace

void strength_dialog(int16_t x, int16_t y) {
    Settings& s = settings;
    const auto [x0, y0, x1, y1] = place_popup(x, y, 76, 8, popup_w, popup_h);
    const uint8_t bg = preview_paper();

    open_popup(x0, y0, x1, y1);
    wait_pen_up();

    PopupPen pen = popup_pen_at(int16_t(x * 5 + 2), int16_t(y * 5 + 2));
    uint8_t chosen;
    {
        // While the pop-up is open the tool is its previews' tool: the fill tools
        // keep their own look, every other tool is shown as the pressure-sized
        // paint tool. Only the strength chosen outlives the pop-up.
        PreviewScope open(PreviewPen::as_set);
        s.tool = is_fill_tool(s.tool) ? tool_sized_fill : tool_sized_paint;
        draw_cells(x0, y0, bg);
        draw_mark(x0, y0);
        while (next_popup_tip(pen, x0, y0)) {
            const int16_t e = pen.e;
            const int16_t f = pen.f;
            if (e >= 1 && e <= 150 && f >= 0 && f <= 16) {
                hide_cursor();
                cover_mark(x0, y0, bg);
                s.strength = uint8_t(16 * ((e - 1) / 10 + 1));
                draw_mark(x0, y0);
                continue;
            }
            // A tip held down since it left the cells does not close the pop-up.
            if (new_press(pen)) break;
        }
        chosen = s.strength;
    }
    s.strength = chosen;

    if (s.separate_pens == 1) pen_copies(s.pen_tone != -1).strength = s.strength;
    close_popup(x0, y0, x1, y1, pen);
}
