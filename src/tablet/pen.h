// Pen reports decoded into samples in fifth-pixels with shaped pressure.
#pragma once
#include <cstdint>

struct PenReport {
    int16_t pressure;
    uint8_t buttons; // bit 0 tip, bit 1 side switch, bits 2 and 3 further switches
    int16_t x;       // fifth-pixels
    int16_t y;
};

// The switches as buttons holds them.
constexpr uint8_t pen_tip = 0x01;
constexpr uint8_t pen_side_switch = 0x02;
constexpr uint8_t pen_tip_and_side = pen_tip | pen_side_switch;

// Relative-mode chain, in tablet units.
extern int16_t rel_x, rel_y, rel_last_x, rel_last_y, rel_prev_x, rel_prev_y;

// The next report into report; a wait ended by ESC, or a report that decodes
// to nothing, leaves it as it was.
void read_pen(PenReport& report);
// read_pen for the main loop at rest: its wait also ends, leaving report as it
// was, once an undo or redo has been asked and every byte that came before the
// ask has been taken.
void read_pen_at_rest(PenReport& report);
void wait_pen_up();

// The raw pressure, before clamping and cuts, that a report's b3 and b6 code
// for the model (a tablet_... model of records/settings.h).
int16_t decode_raw_pressure(uint8_t kind, uint8_t b3, uint8_t b6);

// The relative-mode chain back to its start values (tests).
void reset_pen();
