// What the page's script does for the program (web_library.js): each call
// goes out to the page, and the waits give the browser its turn.
#pragma once
#include <cstdint>

extern "C" {
// Hands control back to the browser: until input comes or ms pass (ms < 0:
// until input alone; 0: one turn of the browser's event loop).
void web_sleep(int ms);
// Milliseconds on the page's clock.
double web_now();
// The graphics memory is in use from now on (the first touch of it).
void web_graphics_attached();
// The undo and redo counts changed; the first time in a run, the history has
// just taken the run's start.
void web_history_changed();
// The history the page put in the store is damaged: the page sets it aside.
// True when the page put another it keeps in the store (zeros before), false
// when it has none.
bool web_history_damaged();
// The display switches or the palette changed.
void web_display_changed();
// One console line, still Shift-JIS.
void web_console_line(const char* sjis, int length);
// Keeps a finished file (the settings file) in the browser's storage; false
// when the storage refuses it.
bool web_keep_file(const char* path);
// The run has ended with this status.
void web_run_ended(int status);
// The page's time-lapse: it will have `frames` frames; one frame, 640 x 400
// levels (false when the encoder gave up; the page waits for room in it);
// the replay is over (0, or the status it failed with).
void web_timelapse_begin(int frames);
bool web_timelapse_frame(const uint8_t* picture);
void web_timelapse_end(int status);
}
