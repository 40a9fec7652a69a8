// The pen while a pop-up is open: the box it takes from the picture, its last
// report and where that report puts it, as a pixel and as offsets from the
// box's corner.
#pragma once
#include <cstdint>

#include "tablet/pen.h"

struct PopupPen {
    PenReport report;
    uint8_t previous; // buttons of the report before this one
    int16_t px, py;   // pixel
    int16_t e, f;     // offsets from the pop-up's corner
};

// What a report asks of a pop-up: close (ESC or the side switch), a tip press
// (alone or with the switch held), or nothing to act on.
enum class PopupStep : uint8_t { close, tip, other };

// Until a report comes, the pen is at fifth-pixel (fx, fy) with nothing pressed.
PopupPen popup_pen_at(int16_t fx, int16_t fy);

// The next report; previous keeps the buttons of the one before.
void read_popup_pen(PopupPen& pen, int16_t x0, int16_t y0);

// The side switch closes; only a tip press acts.
PopupStep popup_step(const PopupPen& pen);

// For the pop-ups that look at ESC before the report: reads, stops at ESC, moves
// the cursor, then says what the report asks.
PopupStep next_popup_step(PopupPen& pen, int16_t x0, int16_t y0);

// Reads on to the next tip press (true), or to a report or ESC that closes the
// pop-up (false), as next_popup_step does.
bool next_popup_tip(PopupPen& pen, int16_t x0, int16_t y0);

// For the pop-ups that look at ESC once the report is acted on: reads, moves
// the cursor, then says what the report asks.
PopupStep read_popup_step(PopupPen& pen, int16_t x0, int16_t y0);

// A tip held down since before this report is no new press.
bool new_press(const PopupPen& pen);

// The pen has been waited up: a report that brings nothing new is no new press.
void forget_press(PopupPen& pen);

// Waits for the pen up, then moves the confirm cursor with the pen until a
// report presses a button or ESC is down; the buttons of that report (1: the
// tip confirms).
uint8_t wait_confirm_click();

// A pop-up's box, both corners included.
struct PopupBox {
    int16_t x0, y0, x1, y1;
};

// Where a pop-up w x h (the offsets of its last column and row) opens for a tap
// at pixel (x, y): its corner at (x - dx, y - dy), then held inside the canvas.
PopupBox place_popup(int16_t x, int16_t y, int16_t dx, int16_t dy, int16_t w, int16_t h);

// Hides the cursor, keeps what lies under the box in the work buffer and draws
// its white outline on black.
void open_popup(int16_t x0, int16_t y0, int16_t x1, int16_t y1);

// Puts the picture back, the cursor where the pen is, and waits for the pen up.
void close_popup(int16_t x0, int16_t y0, int16_t x1, int16_t y1, const PopupPen& pen);
