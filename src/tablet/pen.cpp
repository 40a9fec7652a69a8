// Turning the tablet's 7-byte reports into pen samples: position in
// fifth-pixels, shaped pressure and the pen's switches.
#include "tablet/pen.h"

#include <algorithm>

#include "platform/bios.h"
#include "platform/serial.h"
#include "records/run_state.h"
#include "records/settings.h"
#include "screen/history.h"
#include "tablet/tablet_units.h"

int16_t rel_x, rel_y, rel_last_x, rel_last_y, rel_prev_x, rel_prev_y;

namespace {
constexpr int32_t tablet_max_x = 10239;
constexpr int32_t tablet_max_y = 7679;

int16_t signed_pressure(uint8_t b6) {
    return int16_t((b6 & 0x3F) - (b6 & 0x40));
}

// The cuts shape the raw pressure; f and c are the doubled cuts.
int16_t pressure_curve(int16_t p) {
    int16_t f = settings.pressure_floor;
    int16_t c = settings.pressure_ceiling;
    if (p <= f) return 0;
    if (p >= 255 - c) return 255;
    int16_t divisor = int16_t(120 - f / 2 - c / 2);
    // Cuts that add up to 120 leave no room between them: everything above
    // the floor counts as the full pressure.
    if (divisor == 0) return 255;
    return int16_t(int16_t((p - f) * 120) / divisor);
}

// Inline in read_pen, which decodes one at every report.
[[gnu::always_inline]] inline int16_t decode_pressure(uint8_t kind, uint8_t b3, uint8_t b6) {
    int16_t s = signed_pressure(b6);
    switch (kind) {
    case tablet_sd510c:
        return int16_t((s + 32) * 60 / 16);
    case tablet_artpad:
        return int16_t((2 * (b6 & 0x3F) + (b3 & 0x04) - 2 * (b6 & 0x40) + 128) * 15 / 16);
    default:
        return int16_t((s + 60) * 2);
    }
}
} // namespace

int16_t decode_raw_pressure(uint8_t kind, uint8_t b3, uint8_t b6) {
    return decode_pressure(kind, b3, b6);
}

namespace {
// The wait for a whole report; false when ESC ends it first, or, for the main
// loop at rest, when an undo or redo waits and no byte does (so every byte
// that came before the ask has been taken): a pen gone away or held still
// sends nothing more, and the request is taken at once. A report begun before
// the ask is read first.
[[gnu::always_inline]] inline bool wait_for_report(bool at_rest) {
    while (serial_rx_count() < 7) {
        if (esc_held()) return false;
        if (at_rest && history_requests_waiting() && serial_rx_taken() == serial_rx_arrived())
            return false;
    }
    return true;
}

[[gnu::always_inline]] inline void read_report(PenReport& report, bool at_rest) {
    uint8_t keys_before = key_state_byte(bios_edit_keys);
    if (!wait_for_report(at_rest)) return;

    // A first byte without the marker bit is out of step: one byte is dropped
    // a call. After one with it, six more polls of the byte.
    uint8_t b[7];
    if (!serial_get_led_bytes(0, b, 7, 0x80)) return;

    if (!(b[0] & 0x40)) {
        report.pressure = 0;
        report.buttons = 0;
        rel_prev_x = -1;
        return;
    }

    int32_t x = int32_t(b[1]) * 128 + b[2];
    int32_t y = int32_t(b[4]) * 128 + b[5];
    int16_t p = decode_pressure(settings.tablet_kind, b[3], b[6]);
    uint8_t switches;
    if (settings.tablet_kind == tablet_sd510c) {
        // The SD-510C has no switch bits: the tip follows the pressure and the
        // side switch is the keyboard's.
        int16_t t = int16_t(signed_pressure(b[6]) + 32);
        switches = uint8_t(t > 12 ? pen_tip : 0);
        if (key_state_byte(bios_shift_keys) & (key_shift | key_grph | key_ctrl))
            switches |= pen_side_switch;
    } else {
        switches = uint8_t((b[3] >> 3) & 0x0F);
    }
    if (settings.tablet_kind == tablet_artpad) {
        x = artpad_to_tablet_x(x);
        y = artpad_to_tablet_y(y);
    }
    if (x < 0 || x > tablet_max_x || y < 0 || y > tablet_max_y) return;

    p = int16_t(std::clamp<int32_t>(p, 0, 255));
    uint8_t keys = uint8_t(keys_before | key_state_byte(bios_edit_keys));
    if (!(keys & (key_ins | key_del))) report.pressure = pressure_curve(p);
    report.buttons = switches;

    if (settings.relative_mode == 1) {
        if (rel_prev_x == -1) {
            rel_prev_x = int16_t(x);
            rel_prev_y = int16_t(y);
        } else {
            rel_prev_x = rel_last_x;
            rel_prev_y = rel_last_y;
        }
        rel_last_x = int16_t(x);
        rel_last_y = int16_t(y);
        rel_x = int16_t(std::clamp<int32_t>(int32_t(rel_x) + x - rel_prev_x, 0, tablet_max_x));
        rel_y = int16_t(std::clamp<int32_t>(int32_t(rel_y) + y - rel_prev_y, 0, tablet_max_y));
        x = rel_x;
        y = rel_y;
    }

    if (!(keys & (key_up | key_down)))
        report.x = int16_t(
            std::clamp<int32_t>(tablet_x_to_fifths(x), 0, int32_t(settings.canvas_x1) * 5 + 2));
    if (!(keys & (key_left | key_right)))
        report.y = int16_t(
            std::clamp<int32_t>(tablet_y_to_fifths(y), 0, int32_t(settings.canvas_y1) * 5 + 2));
}
} // namespace

void read_pen(PenReport& report) {
    read_report(report, false);
}

void read_pen_at_rest(PenReport& report) {
    read_report(report, true);
}

// Until a report says otherwise the pen counts as still down, so a call that
// decodes nothing (a dropped byte, a report off the tablet) never ends the
// wait; the pressure starts at 0 so that INS or DEL, which keep it, cannot hold
// the wait either.
void wait_pen_up() {
    PenReport own = {0, 1, 0, 0};
    for (;;) {
        read_pen(own);
        if (own.pressure <= 0 && own.buttons == 0) return;
        if (esc_held()) return;
    }
}

void reset_pen() {
    rel_x = rel_y = rel_last_x = rel_last_y = 0;
    rel_prev_x = rel_prev_y = -1;
}
