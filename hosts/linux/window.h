// The SDL2 window that shows page 0 and whose pointer is the virtual pen.
#pragma once
#include <cstdint>
#include <string>

#include "platform/display.h"
#include "shared/picture_fit.h"
#include "shared/virtual_pen.h"

struct WindowOptions {
    int scale = 0; // 0 fits the screen
    bool fullscreen = false;
    PixelAspect aspect = PixelAspect::square;
    // The raw pressures of the tablet's model with the tip down, for the pens.
    int16_t pressure_lowest = 0, pressure_highest = 255;
};
// 0 when open, else 69 with one line in error. A scale too large for the
// screen is cut to the largest that fits, with a one-line note.
int window_open(const WindowOptions& options, std::string& error);
int window_open(int scale, std::string& error);
void window_close();
bool window_is_open();
// The window opens hidden and is shown when the program first touches the
// display; a start refused before that never shows it.
void window_show();
bool window_is_shown();
// What the title says now (the pressure, a note such as where a snapshot went).
std::string window_title();

// Brings events in (keys, pointer, close) at most every few milliseconds; cheap
// enough to call from every key-state poll.
void window_pump();
// One step of the start-up palette fade: shows it when a frame is due and paces
// the 128 steps to about half a second.
void window_fade_step();
// The core waits for input: events in, page 0 out when a frame is due and the
// picture changed, then sleep until an event comes or timeout_ms pass.
// A negative timeout waits until something comes (an event, the descriptor
// below, a signal), waking only for a frame that is due or a timed title note.
void window_wait_for_input(int timeout_ms);
// How many times a wait for input has gone to sleep (until an event, the
// descriptor below, a signal or its time), since the start: the wake-ups of a
// program that waits.
uint32_t window_sleeps();
// A descriptor (a real tablet's line) whose input also ends a wait; -1 none.
void window_wake_on(int fd);
// Whether the window's keys and pointer play the keyboard and the virtual pen
// (on by default; off when a pen script plays them).
void window_take_input(bool on);
// The pen device that plays the tablet, named in the title as the pressure's
// source in place of the click pressure; "" for none.
void window_show_pen_name(const std::string& name);
// Ctrl+Z (undo, true), Ctrl+Shift+Z and Ctrl+Y (redo) call ask, again while held.
void window_on_history_keys(void (*ask)(bool undo));
// The title shows how many steps can be undone and redone, and when they are
// not kept after this run.
void window_show_history(uint32_t undos, uint32_t redos, bool kept);

// The pieces below are pure and shown for tests.

// The key-state byte and bit an SDL keycode plays; false for other keys.
bool bios_key_for_keycode(int32_t keycode, uint16_t& offset, uint8_t& bit);

// Page 0 as the machine's display would show it, 640 x 400 ARGB8888: the levels
// through the palette in the gray mode with the graphics shown, black otherwise.
void compose_frame(const uint8_t* page0, const uint8_t (*palette)[3], const DisplayState& state,
                   uint32_t* argb);

// The raw pressure a mouse click gives after `notches` wheel steps (up raises it).
int16_t wheel_pressure(int16_t pressure, int notches);
constexpr int16_t mouse_pressure_start = 192;

// The last state handed to the virtual pen, and the raw pressure of a mouse click.
const VirtualPenState& window_pen_state();
int16_t window_mouse_pressure();

void reset_host_window();
