/*
 * Records the display switches in one shared state and tells the host through its hooks, so the
 * host can read the new state when called. With null hooks only the state changes.
 */
#include "platform/display.h"

#include "platform/host_hooks.h"

DisplayState display_state = {false, false, true, true, -1};
HostHooks host_hooks = {};

static void changed() {
    if (host_hooks.display_changed) host_hooks.display_changed();
}

void graphics_display_off() {
    // The host gets to map its graphics memory before the state changes and the display hook runs.
    if (host_hooks.attach_graphics_memory) host_hooks.attach_graphics_memory();
    display_state.graphics_shown = false;
    changed();
}

void graphics_on_400_lines() {
    display_state.graphics_shown = true;
    changed();
}

void text_screen_off() {
    display_state.text_shown = false;
    changed();
}

void text_screen_on() {
    display_state.text_shown = true;
    changed();
}

void text_cursor_on() {
    // Only the state changes here; the host gets no call.
    display_state.text_cursor = true;
}

void show_16_colour_palette(uint8_t tone) {
    display_state.palette16_tone = tone;
    changed();
}

void give_kit_memory(void*, uint16_t) {}

void set_display_gray_mode(bool on) {
    display_state.gray_mode = on;
    changed();
}

void display_palette_changed() {
    changed();
}

void display_fade_step() {
    if (host_hooks.fade_step) host_hooks.fade_step();
}

void reset_display() {
    display_state = {false, false, true, true, -1};
}
