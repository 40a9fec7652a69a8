// The brush pop-up of the active pen: sizes with hard and soft edges above,
// the sixteen tip shapes below, every cell a real stamp of the pressure-sized
// paint tool at full
// pressure, so it shows the brush as the pen lays it.
#include <cstdint>

#include "brush/stamp.h"
#include "brush/tip_shape.h"
#include "panel/dialogs.h"
#include "panel/popup_pen.h"
#include "panel/previews.h"
#include "records/run_state.h"
#include "records/settings.h"
#include "records/tools.h"
#include "screen/cursor.h"
#include "screen/overlays.h"
#include "screen/primitives.h"
#include "tablet/pen.h"

namespace {

constexpr int16_t brush_box_w = 82; // offset of the last column
constexpr int16_t brush_box_h = 60; // offset of the last row

int16_t box_x0, box_y0;
uint8_t cell_bg;

void draw_cell(int16_t x, int16_t y) {
    draw_frame(int16_t(box_x0 + x), int16_t(box_y0 + y), int16_t(box_x0 + x + 8),
               int16_t(box_y0 + y + 12), settings.ui_light, cell_bg);
}

void preview_stamp(int16_t x, int16_t y) {
    stamp(int16_t(box_x0 + x), 2, int16_t(box_y0 + y), 2, 255);
}

// The previews are stamps of the pressure-sized paint tool.
void draw_shape_half() {
    PreviewScope preview(PreviewPen::plain);
    settings.tool = tool_sized_paint;
    settings.soft_edge = 1;
    settings.brush_size = 7;
    // The shape kernel reads the relief and the size directly, so no masks are
    // built here.
    for (int16_t c = 0; c < 8; ++c) {
        const int16_t x = int16_t(2 + 10 * c);
        select_tip_shape(int16_t(2 * c));
        draw_cell(x, 32);
        preview_stamp(int16_t(x + 4), 36);
        select_tip_shape(int16_t(2 * c + 1));
        draw_cell(x, 46);
        preview_stamp(int16_t(x + 4), 50);
    }
}

void draw_size_half() {
    select_tip_shape(settings.tip_shape);
    PreviewScope preview(PreviewPen::plain);
    settings.tool = tool_sized_paint;
    for (int16_t k = 1; k <= 7; ++k) {
        const int16_t x = int16_t(10 * k - 8);
        settings.brush_size = uint8_t(k);
        draw_cell(x, 2);
        draw_cell(x, 16);
        settings.soft_edge = 0;
        preview_stamp(int16_t(x + 4), 6);
        settings.soft_edge = 1;
        preview_stamp(int16_t(x + 4), 20);
    }
    // Size 8 does not exist: its column is crossed out.
    const uint8_t light = settings.ui_light;
    for (int16_t y = 2; y <= 16; y = int16_t(y + 14)) {
        draw_cell(72, y);
        draw_line(int16_t(box_x0 + 72), int16_t(box_y0 + y), int16_t(box_x0 + 80),
                  int16_t(box_y0 + y + 12), light);
        draw_line(int16_t(box_x0 + 80), int16_t(box_y0 + y), int16_t(box_x0 + 72),
                  int16_t(box_y0 + y + 12), light);
    }
}

// Offsets of the two marks' corners for the given choices.
int16_t size_mark_x(uint8_t size) {
    return int16_t(10 * size - 5);
}
int16_t size_mark_y(uint8_t soft) {
    return int16_t(14 * soft + 10);
}
int16_t shape_mark_x(uint8_t shape) {
    return int16_t(10 * (shape / 2) + 5);
}
int16_t shape_mark_y(uint8_t shape) {
    return int16_t(14 * (shape % 2) + 40);
}

// A choice from a damaged settings file can put a mark off the pop-up; such a
// mark is not drawn, so nothing reaches the picture.
bool mark_fits(int16_t x, int16_t y) {
    return x >= 0 && x + 3 <= brush_box_w && y >= 0 && y + 3 <= brush_box_h;
}

void check_mark_at(int16_t x, int16_t y) {
    if (mark_fits(x, y)) draw_check_mark(int16_t(box_x0 + x), int16_t(box_y0 + y));
}

void cover_mark_at(int16_t x, int16_t y) {
    if (mark_fits(x, y))
        draw_frame(int16_t(box_x0 + x), int16_t(box_y0 + y), int16_t(box_x0 + x + 3),
                   int16_t(box_y0 + y + 3), cell_bg, cell_bg);
}

void draw_marks() {
    check_mark_at(size_mark_x(settings.brush_size), size_mark_y(settings.soft_edge));
    check_mark_at(shape_mark_x(settings.tip_shape), shape_mark_y(settings.tip_shape));
}

void cover_marks(uint8_t size, uint8_t soft, uint8_t shape) {
    cover_mark_at(size_mark_x(size), size_mark_y(soft));
    cover_mark_at(shape_mark_x(shape), shape_mark_y(shape));
}

} // namespace

void brush_dialog(int16_t x, int16_t y) {
    Settings& s = settings;
    const PopupBox box = place_popup(x, y, 41, 30, brush_box_w, brush_box_h);
    box_x0 = box.x0;
    box_y0 = box.y0;
    const int16_t x1 = box.x1, y1 = box.y1;
    cell_bg = preview_paper();

    hide_cursor();
    save_under_overlay(overlay_popup, box_x0, box_y0, x1, y1, work_buffer);
    draw_frame(box_x0, box_y0, x1, int16_t(box_y0 + 30), 255, 0);
    draw_frame(box_x0, int16_t(box_y0 + 30), x1, y1, 255, 0);
    wait_pen_up();
    draw_shape_half();
    draw_size_half();
    draw_marks();

    // Until a report arrives the pen is where it tapped.
    PopupPen pen = popup_pen_at(int16_t(x * 5), int16_t(y * 5));
    for (;;) {
        const PopupStep step = read_popup_step(pen, box_x0, box_y0);
        const int16_t e = pen.e, f = pen.f;
        if (step == PopupStep::tip) {
            const uint8_t size = s.brush_size, soft = s.soft_edge, shape = s.tip_shape;
            if (e >= 2 && e <= 71 && f >= 2 && f <= 29) {
                s.brush_size = uint8_t((e - 2) / 10 + 1);
                s.soft_edge = uint8_t((f - 2) / 14);
                if (s.brush_size != size || s.soft_edge != soft) {
                    hide_cursor();
                    cover_marks(size, soft, shape);
                    draw_marks();
                }
            } else if (e >= 2 && e <= 81 && f >= 32 && f <= 59) {
                s.tip_shape = uint8_t(2 * ((e - 2) / 10) + (f - 32) / 14);
                if (s.tip_shape != shape) {
                    hide_cursor();
                    cover_marks(size, soft, shape);
                    draw_size_half();
                    draw_marks();
                }
            } else if (new_press(pen) && (e < 0 || e > 81 || f < 0 || f > brush_box_h)) {
                // Column 82, the right outline, already counts as outside.
                break;
            }
        } else if (step == PopupStep::close) {
            break;
        }
        // ESC is looked at only once this report has been acted on.
        if (esc_held()) break;
    }

    hide_cursor();
    restore_under_overlay(overlay_popup, box_x0, box_y0, x1, y1, work_buffer);
    show_cursor(pen.px, pen.py);
    build_brush_masks();
    wait_pen_up();
}
