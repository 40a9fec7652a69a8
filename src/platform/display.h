// The display switches of the machine (display BIOS and the PC-98 kit): what is
// shown, not what is drawn. Drawing goes through the frame buffer.
#pragma once
#include <cstdint>

struct DisplayState {
    bool gray_mode;         // 256-level packed-pixel mode
    bool graphics_shown;    // graphics screen displayed
    bool text_shown;        // text screen displayed
    bool text_cursor;       // text cursor on
    int16_t palette16_tone; // tone of the 16-colour palette last shown, -1 none
};

extern DisplayState display_state;

void graphics_display_off();
void graphics_on_400_lines();
void text_screen_off();
void text_screen_on();
void text_cursor_on();
// Writes the kit's 16-entry palette table (all zeros) at the given percentage.
void show_16_colour_palette(uint8_t tone);
// Hands paragraphs of memory to the kit's memory manager; unused on this host.
void give_kit_memory(void* block, uint16_t paragraphs);
void set_display_gray_mode(bool on);
// The palette changed, or one step of the start-up fade is done: the host
// shows it and paces the fade.
void display_palette_changed();
void display_fade_step();

void reset_display();
