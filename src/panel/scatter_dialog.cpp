// The scatter pop-up: a slider for how far each stamp is thrown, two pairs of
// option cells for the scatter flags, and a scratch pad that paints with the
// current brush and shows a burst of stamps after every change.
#include <cstdint>

#include "brush/random15.h"
#include "brush/stamp.h"
#include "brush/tip_shape.h"
#include "panel/dialogs.h"
#include "panel/popup_pen.h"
#include "panel/previews.h"
#include "records/run_state.h"
#include "records/settings.h"
#include "records/tools.h"
#include "screen/cursor.h"
#include "screen/frame_buffer.h"
#include "screen/overlays.h"
#include "screen/primitives.h"
#include "tablet/pen.h"

namespace {

constexpr int16_t scatter_box_w = 102; // offset of the last column
constexpr int16_t scatter_box_h = 58;  // offset of the last row
constexpr int16_t demo_stamps = 65;

enum class Pad : uint8_t { demo_due, idle, painting };

int16_t box_x0, box_y0;
uint8_t pad_bg;

// "100", "50" and "OFF" beside the scale, columns 58..67, five rows each.
constexpr const char* label_rows[15] = {
    ".X.XXX.XXX", ".X.X.X.X.X", ".X.X.X.X.X", ".X.X.X.X.X", ".X.XXX.XXX",
    "...XXX.XXX", "...X...X.X", "...XXX.X.X", ".....X.X.X", "...XXX.XXX",
    ".XXX.XX.XX", ".X.X.X..X.", ".X.X.XX.XX", ".X.X.X..X.", ".XXX.X..X.",
};
constexpr int16_t label_top[3] = {3, 27, 51};

void put(int16_t e, int16_t f, uint8_t level) {
    put_pixel(int16_t(box_x0 + e), int16_t(box_y0 + f), level);
}

void line(int16_t e0, int16_t f0, int16_t e1, int16_t f1, uint8_t level) {
    draw_line(int16_t(box_x0 + e0), int16_t(box_y0 + f0), int16_t(box_x0 + e1),
              int16_t(box_y0 + f1), level);
}

void frame(int16_t e0, int16_t f0, int16_t e1, int16_t f1, uint8_t edge, int16_t fill) {
    draw_frame(int16_t(box_x0 + e0), int16_t(box_y0 + f0), int16_t(box_x0 + e1),
               int16_t(box_y0 + f1), edge, fill);
}

void check_mark(int16_t e, int16_t f) {
    draw_check_mark(int16_t(box_x0 + e), int16_t(box_y0 + f));
}

// The mark of an option pair stands in the right cell while its flag is set.
void option_mark(uint8_t flag, int16_t f) {
    check_mark((settings.scatter_flags & flag) ? 95 : 84, f);
}

// The right cell sets the pair's flag, the left one clears it; of the other
// flags only the three low bits stay. The mark takes the opposite of what it
// covers: drawn again where it stands, it is gone.
void choose_option(uint8_t flag, int16_t mark_f, bool right) {
    option_mark(flag, mark_f);
    settings.scatter_flags =
        uint8_t((right ? flag : 0) | (settings.scatter_flags & (0x07 & ~flag)));
    option_mark(flag, mark_f);
}

int16_t abs16(int16_t v) {
    return v < 0 ? int16_t(-v) : v;
}

// The blur tool shows what it does on noise, not on a flat pad.
void fill_pad_with_noise() {
    for (int16_t f = 3; f <= 55; ++f)
        for (int16_t e = 3; e <= 55; ++e) put(e, f, random15() >= 16384 ? 255 : 0);
}

void clear_pad() {
    if (settings.tool == tool_blur)
        fill_pad_with_noise();
    else
        frame(2, 2, 56, 56, settings.ui_light, pad_bg);
}

// A mark of a value from a damaged settings file may fall off the pop-up; it is
// then neither drawn nor covered, so nothing reaches the picture.
bool slider_fits(int16_t v) {
    return v - 1 >= 0 && v + 1 <= scatter_box_h;
}

void draw_slider(int16_t v) {
    if (!slider_fits(v)) return;
    line(76, int16_t(v - 1), 77, int16_t(v - 1), 255);
    line(75, v, 77, v, 255);
    line(76, int16_t(v + 1), 77, int16_t(v + 1), 255);
}

void cover_slider(int16_t v) {
    if (!slider_fits(v)) return;
    const uint8_t dark = settings.ui_dark;
    frame(75, int16_t(v - 1), 77, int16_t(v + 1), dark, dark);
}

void draw_labels() {
    for (int16_t label = 0; label < 3; ++label)
        for (int16_t row = 0; row < 5; ++row) {
            const char* pixels = label_rows[label * 5 + row];
            for (int16_t c = 0; c < 10; ++c)
                if (pixels[c] == 'X') put(int16_t(58 + c), int16_t(label_top[label] + row), 255);
        }
}

void draw_scale() {
    line(72, 4, 72, 54, 255);
    for (int16_t k = 0; k <= 10; ++k) put(71, int16_t(4 + 5 * k), 255);
    put(70, 4, 255);
    put(70, 29, 255);
    put(70, 54, 255);
}

void draw_options() {
    const uint8_t light = settings.ui_light;
    const uint8_t box = uint8_t(255 - pad_bg);
    frame(80, 2, 89, 28, light, pad_bg);
    frame(91, 2, 100, 28, light, pad_bg);
    frame(80, 31, 89, 56, light, pad_bg);
    frame(91, 31, 100, 56, light, pad_bg);
    for (int16_t i = 0; i < 16; ++i) {
        line(83, int16_t(4 + i), 86, int16_t(4 + i), 99);
        line(int16_t(96 - i / 4), int16_t(4 + i), int16_t(96 + i / 4), int16_t(4 + i),
             uint8_t(255 - abs16(int16_t(pad_bg - 16 * i))));
        if (i < 15) {
            line(81, 41, 88, int16_t(33 + i), 99);
            line(92, 41, 99, int16_t(33 + i),
                 uint8_t(abs16(int16_t(2 * abs16(int16_t(16 * i - 112)) + pad_bg - 255))));
        }
    }
    frame(80, 21, 89, 28, light, box);
    frame(91, 21, 100, 28, light, box);
    frame(80, 49, 89, 56, light, box);
    frame(91, 49, 100, 56, light, box);
    option_mark(scatter_by_amount, 23);
    option_mark(scatter_random_size, 51);
}

// Stamps on the pad: the canvas is narrowed to the pad's inside so nothing
// leaves it, and the slider's half value is doubled for the brush.
struct PadBrush {
    PreviewScope preview{PreviewPen::as_set};
    PadBrush() {
        Settings& s = settings;
        s.scatter = int8_t(2 * s.scatter);
        s.canvas_x0 = int16_t(box_x0 + 3);
        s.canvas_y0 = int16_t(box_y0 + 3);
        s.canvas_x1 = int16_t(box_x0 + 55);
        s.canvas_y1 = int16_t(box_y0 + 55);
    }
};

void draw_demo() {
    PadBrush pad;
    for (int16_t n = 0; n < demo_stamps; ++n) {
        const int16_t r = int16_t(241 * int32_t(random15()) / 32768);
        stamp(int16_t(box_x0 + 55), 2, int16_t(box_y0 + 55), 2, int16_t(-settings.pen_tone * r));
    }
}

void paint_on_pad(const PenReport& report) {
    PadBrush pad;
    stamp(int16_t(report.x / 5), int16_t(report.x % 5), int16_t(report.y / 5),
          int16_t(report.y % 5), int16_t(-settings.pen_tone * report.pressure));
}

} // namespace

void scatter_dialog(int16_t x, int16_t y) {
    Settings& s = settings;
    const PopupBox box = place_popup(x, y, 51, 29, scatter_box_w, scatter_box_h);
    box_x0 = box.x0;
    box_y0 = box.y0;
    const int16_t x1 = box.x1, y1 = box.y1;
    pad_bg = preview_paper();

    hide_cursor();
    save_under_overlay(overlay_popup, box_x0, box_y0, x1, y1, work_buffer);
    draw_frame(box_x0, box_y0, x1, y1, 255, s.ui_dark);
    wait_pen_up();

    frame(2, 2, 56, 56, s.ui_light, pad_bg);
    if (s.tool == tool_blur) fill_pad_with_noise();
    draw_labels();
    draw_scale();
    // While open the field holds the slider's half value; every stamp and the
    // closing double it, so the result is always even.
    s.scatter = int8_t(s.scatter / 2);
    int16_t v = int16_t(54 - s.scatter);
    draw_slider(v);
    draw_options();
    Pad pad = Pad::demo_due;

    // Until a report arrives the pen is where it tapped.
    PopupPen pen = popup_pen_at(int16_t(x * 5), int16_t(y * 5));
    for (;;) {
        read_popup_pen(pen, box_x0, box_y0);
        const int16_t e = pen.e;
        int16_t f = pen.f;
        const PopupStep step = popup_step(pen);
        if (pen.report.buttons == 0) {
            if (pad == Pad::demo_due) {
                hide_cursor();
                clear_pad();
                draw_demo();
                pad = Pad::idle;
            }
        } else if (step == PopupStep::close) {
            break;
        } else if (step == PopupStep::tip) {
            if (e >= 2 && e <= 56 && f >= 2 && f <= 56) {
                hide_cursor();
                if (pad != Pad::painting) {
                    clear_pad();
                    pad = Pad::painting;
                }
                paint_on_pad(pen.report);
            } else if (e >= 57 && e <= 79 && f >= 4 && f <= 58) {
                pad = Pad::demo_due;
                if (f > 54) f = 54;
                hide_cursor();
                cover_slider(v);
                s.scatter = int8_t(54 - f);
                v = f;
                draw_slider(v);
            } else if (e >= 80 && e <= 101 && f >= 1 && f <= 30) {
                pad = Pad::demo_due;
                hide_cursor();
                choose_option(scatter_by_amount, 23, e > 90);
            } else if (e >= 80 && e <= 101 && f >= 31 && f <= 57) {
                pad = Pad::demo_due;
                hide_cursor();
                choose_option(scatter_random_size, 51, e > 90);
            } else if ((e < 0 || e > scatter_box_w || f < 0 || f > scatter_box_h) &&
                       new_press(pen)) {
                break;
            }
        }
        show_cursor(pen.px, pen.py);
        // ESC is looked at only once this report has been acted on.
        if (esc_held()) break;
    }

    s.scatter = int8_t(2 * s.scatter);
    close_popup(box_x0, box_y0, x1, y1, pen);
}
