// The run: each pass takes one pen report and sends it to the panel, paints a
// stroke segment, or moves the cursor.
#include "app/main_loop.h"

#include "brush/stamp.h"
#include "brush/window.h"
#include "panel/panel.h"
#include "panel/panel_hits.h"
#include "platform/serial.h"
#include "records/run_state.h"
#include "records/settings.h"
#include "records/tools.h"
#include "screen/cursor.h"
#include "screen/history.h"
#include "screen/overlays.h"
#include "tablet/pen.h"
#include "tablet/tablet_units.h"

void (*main_loop_stamp)(int16_t x, int16_t fx, int16_t y, int16_t fy, int16_t amount) = stamp;

namespace {

// The picture may have changed since the last rest: a stroke painted, or the
// panel was tapped (a whole-screen operation, a recall).
bool picture_touched = false;
// What the panel shows while an undo changes the picture under it.
uint8_t panel_kept[overlay_block_bytes];

} // namespace

void reset_main_loop() {
    main_loop_stamp = stamp;
    picture_touched = false;
}

namespace {

// Rest: the pen lifted or away, and the main loop's own (no pop-up open).
bool at_rest(const PenReport& r) {
    return r.pressure <= 0 && (r.buttons & pen_tip_and_side) == 0;
}

// The undos and redos asked for: the picture changes under the cursor and the
// panel, which stay as drawn, and the brush's window is read again from it.
void take_requests(uint8_t panel_state, uint32_t taken) {
    if (!history_requests_waiting()) return;
    uint8_t what = history_next_request(taken);
    if (!what) return;
    const uint8_t drawn = settings.cursor_drawn;
    hide_cursor();
    const bool panel = panel_state == panel_shown;
    if (panel) lift_panel(panel_kept);
    for (; what; what = history_next_request(taken))
        what == history_ask_undo ? history_undo() : history_redo();
    if (panel) lay_panel_back(panel_kept);
    if (drawn) show_cursor(cursor_x, cursor_y);
    rebuild_window(window_x, window_y);
}

// At rest: what the picture took since the last rest becomes a step, then
// what was asked of the history once the program had taken the reports up to
// taken is done.
void rest_point(uint8_t panel_state, uint32_t taken) {
    if (picture_touched) {
        picture_touched = false;
        history_take_step();
    }
    take_requests(panel_state, taken);
}

bool same_sample(const PenReport& a, const PenReport& b) {
    return a.x == b.x && a.y == b.y && a.pressure == b.pressure && a.buttons == b.buttons;
}

bool over_panel(int16_t px, int16_t py, int16_t margin) {
    const Settings& s = settings;
    return px >= s.panel_x - margin && px <= s.panel_x + s.panel_w + margin &&
           py >= s.panel_y - margin && py <= s.panel_y + s.panel_h + margin;
}

// A report over the shown panel with no button held before: the side switch,
// a tap, or only the pen hovering (which picks the indicator face).
uint8_t panel_route(uint8_t& panel_state, PenReport& cur, int16_t px, int16_t py) {
    const Settings& s = settings;
    uint8_t quit = 0;
    if (cur.buttons & pen_tip_and_side) picture_touched = true;
    if (cur.buttons & pen_side_switch) {
        handle_side_switch(panel_state, cur.buttons, px, py);
    } else if (cur.buttons & pen_tip) {
        quit = handle_panel_tap(px, py);
        wait_pen_up();
    } else {
        hide_cursor();
        int16_t e = int16_t(px - s.panel_x), d = int16_t(py - s.panel_y);
        set_cursor_style(e > 0 && e < 14 && d > 5 && d < 20 ? cursor_over_picture_button
                                                            : cursor_over_panel);
        show_cursor(px, py);
    }
    cur.buttons = 0;
    cur.pressure = 0;
    return quit;
}

int16_t stamp_spacing(int16_t pressure) {
    const Settings& s = settings;
    int16_t spacing;
    if (s.tool == tool_sized_paint)
        spacing = int16_t(int32_t(s.brush_size) * pressure / 255 - 5 * s.soft_edge + s.speed_step);
    else
        spacing = int16_t(s.brush_size - 5 * s.soft_edge + s.speed_step);
    if (spacing < s.speed_step + 2) spacing = int16_t(s.speed_step + 2);
    return spacing;
}

// (length - k) x from + k x to for k = 1, 1 + spacing, 1 + 2 spacing, ...,
// one addition a stamp. Unsigned, so that the step past the last stamp (never
// used) cannot overflow.
struct WeightedSum {
    uint32_t sum, step;
    WeightedSum(int32_t length, int32_t spacing, int32_t from, int32_t to)
        : sum(uint32_t((length - 1) * from + to)), step(uint32_t(spacing * (to - from))) {}
    uint32_t next() {
        const uint32_t now = sum;
        sum += step;
        return now;
    }
};

// The quotient, truncated, of a segment's weighted sum by its length, through
// a reciprocal made once per segment instead of a division at every stamp.
// With m = floor(2^32 / length) + 1, (n x m) >> 32 is n / length for every
// 0 <= n with n x length < 2^32: the reciprocal's error never reaches the
// next whole number. A segment on the screen, from positions and pressures
// that are not negative, forms sums below 2^21 with a length below 2^11.
constexpr uint32_t reciprocal_sums = uint32_t(1) << 21;
constexpr int32_t reciprocal_lengths = 2048;
struct ByReciprocal {
    uint64_t reciprocal;
    explicit ByReciprocal(int32_t length)
        : reciprocal(uint64_t(0xFFFFFFFFu / uint32_t(length)) + 1) {}
    uint32_t operator()(uint32_t n) const { return uint32_t((uint64_t(n) * reciprocal) >> 32); }
};
// Any other segment (a negative pressure from cuts past 120, a longer length).
struct ByDivision {
    int32_t length;
    int32_t operator()(uint32_t n) const { return int32_t(n) / length; }
};

// Whether the weighted sums from (length - 1) x from + to at the first stamp
// to the last stamp's all lie in the reciprocal's range: they run linearly
// between the two.
bool sums_in_reciprocal_range(int32_t length, int32_t last_k, int32_t from, int32_t to) {
    const int32_t first = (length - 1) * from + to, last = (length - last_k) * from + last_k * to;
    return uint32_t(first) < reciprocal_sums && uint32_t(last) < reciprocal_sums;
}

// The stamps of a segment; by_length gives a quotient unsigned when the sums
// are known not to be negative, so that its fifths come cheaply.
template <class Divide>
void stamp_segment(const Divide& by_length, int32_t stamps, WeightedSum x_sum, WeightedSum y_sum,
                   WeightedSum p_sum, int16_t tone) {
    for (; stamps > 0; --stamps) {
        const auto xi = by_length(x_sum.next());
        const auto yi = by_length(y_sum.next());
        const auto pi = by_length(p_sum.next());
        main_loop_stamp(int16_t(xi / 5), int16_t(xi % 5), int16_t(yi / 5), int16_t(yi % 5),
                        int16_t(-tone * int32_t(pi)));
    }
}

// The segment from the previous sample to this one as evenly spaced stamps;
// the pressure runs linearly along it. No stamp lies on the previous sample,
// which the segment before painted already.
void paint_segment(uint8_t& panel_state, const PenReport& prev, const PenReport& cur, int16_t px,
                   int16_t py) {
    const Settings& s = settings;
    picture_touched = true;
    int16_t margin = int16_t((s.brush_size + 1) / 2 + s.scatter / 2);
    if (panel_state == panel_shown && over_panel(px, py, margin)) {
        panel_state = panel_hidden_by_stroke;
        hide_cursor();
        hide_panel();
        show_cursor(px, py);
    }
    int32_t dx = cur.x - prev.x, dy = cur.y - prev.y;
    int32_t length = (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
    if (length > s.canvas_x1) length = s.canvas_x1;
    hide_cursor();
    int16_t spacing = stamp_spacing(cur.pressure);
    int16_t tone = s.pen_tone;
    if (length <= spacing) {
        main_loop_stamp(px, int16_t(cur.x % 5), py, int16_t(cur.y % 5),
                        int16_t(-tone * cur.pressure));
    } else {
        // k = 1, 1 + spacing, ... up to the length.
        const int32_t stamps = (length - 1) / spacing + 1, last_k = 1 + (stamps - 1) * spacing;
        const WeightedSum x_sum(length, spacing, prev.x, cur.x),
            y_sum(length, spacing, prev.y, cur.y),
            p_sum(length, spacing, prev.pressure, cur.pressure);
        if (length < reciprocal_lengths &&
            sums_in_reciprocal_range(length, last_k, prev.x, cur.x) &&
            sums_in_reciprocal_range(length, last_k, prev.y, cur.y) &&
            sums_in_reciprocal_range(length, last_k, prev.pressure, cur.pressure))
            stamp_segment(ByReciprocal(length), stamps, x_sum, y_sum, p_sum, tone);
        else
            stamp_segment(ByDivision{length}, stamps, x_sum, y_sum, p_sum, tone);
    }
    // With /SPEED the cursor waits for the first pass that does not paint.
    if (s.speed_step == 0) show_cursor(px, py);
}

void pen_up_route(uint8_t& panel_state, const PenReport& cur, int16_t px, int16_t py) {
    const Settings& s = settings;
    if (cur.buttons & pen_side_switch) {
        picture_touched = true;
        handle_side_switch(panel_state, cur.buttons, px, py);
        return;
    }
    if (panel_state == panel_hidden_by_stroke) {
        hide_cursor();
        show_panel(s.panel_x, s.panel_y);
        panel_state = panel_shown;
    }
    show_cursor(px, py);
    if (panel_state == panel_shown) set_cursor_style(cursor_painting);
}

} // namespace

void run_main_loop() {
    Settings& s = settings;
    uint8_t panel_state = panel_shown;
    uint8_t quit_requested = 0;
    history_begin();
    show_panel(s.panel_x, s.panel_y);
    PenReport cur{0, 0, int16_t(s.panel_x * 5), int16_t(s.panel_y * 5)};
    // The tablet units that map to the panel's corner.
    rel_x = fifths_to_tablet_x(cur.x);
    rel_y = fifths_to_tablet_y(cur.y);
    rel_prev_x = -1;
    rebuild_window(s.panel_x, s.panel_y);
    show_cursor(s.panel_x, s.panel_y);

    while (quit_requested == 0 && !esc_held()) {
        PenReport prev = cur;
        const uint32_t taken = serial_rx_taken();
        // At rest an undo or redo asked while the program waits is taken at
        // once, with no report: a pen away or held still may send none.
        const bool resting = at_rest(prev);
        if (resting)
            read_pen_at_rest(cur);
        else
            read_pen(cur);
        // What was asked while the program waited for this report comes first.
        if (resting) rest_point(panel_state, taken);
        if (same_sample(prev, cur)) continue;
        int16_t px = int16_t(cur.x / 5), py = int16_t(cur.y / 5);
        if (panel_state == panel_shown && prev.buttons == 0 && over_panel(px, py, 0)) {
            quit_requested = panel_route(panel_state, cur, px, py);
        } else if (cur.pressure > 0 || (cur.pressure == 0 && prev.pressure > 0)) {
            paint_segment(panel_state, prev, cur, px, py);
        } else {
            pen_up_route(panel_state, cur, px, py);
        }
        if (at_rest(cur)) rest_point(panel_state, serial_rx_taken());
    }
    if (at_rest(cur)) rest_point(panel_state, serial_rx_taken());

    hide_cursor();
    if (panel_state == panel_shown) hide_panel();
}
