/*
 * Holds the two pages, the palette and the cached pointers that drawing goes through. Both
 * attaching and resetting end in select_access_page, which keeps the pixel pointer and the tile
 * marks on the same page.
 */
#include "screen/frame_buffer.h"

#include <cstring>

#include "platform/display.h"

namespace {
uint8_t built_in_pages[2][page_bytes];
}

FrameBuffer frame_buffer = {
    {built_in_pages[0], built_in_pages[1]}, built_in_pages[0], 0, {}, {}, frame_buffer.drawn[0]};

// Only the low bit counts, so 2 selects page 0. An AccessPage taken earlier still points at the
// old page.
void select_access_page(uint8_t page) {
    frame_buffer.access_page = page & 1;
    frame_buffer.access = frame_buffer.pages[frame_buffer.access_page];
    frame_buffer.access_drawn = frame_buffer.drawn[frame_buffer.access_page];
}

void mark_pages_drawn() {
    std::memset(frame_buffer.drawn, 1, sizeof frame_buffer.drawn);
}

void clear_drawn_tiles() {
    std::memset(frame_buffer.drawn, 0, sizeof frame_buffer.drawn);
}

void set_palette_entry(uint8_t index, uint8_t blue, uint8_t red, uint8_t green) {
    frame_buffer.palette[index][0] = red;
    frame_buffer.palette[index][1] = green;
    frame_buffer.palette[index][2] = blue;
}

void enter_gray_mode() {
    set_display_gray_mode(true);
}

void leave_gray_mode() {
    set_display_gray_mode(false);
    text_screen_on();
    text_cursor_on();
}

void fade_in_palette() {
    for (int32_t s = 0; s <= 254; s += 2) {
        for (int32_t n = 0; n < 256; ++n) {
            // Scales each gray by the step: entry 128 at step 128 gives 16384 / 255 = 64, and
            // entry 255 ends at 254.
            uint8_t g = uint8_t(n * s / 255);
            set_palette_entry(uint8_t(n), g, g, g);
        }
        display_fade_step();
    }
    display_palette_changed();
}

void attach_pages(uint8_t* page0, uint8_t* page1) {
    frame_buffer.pages[0] = page0 ? page0 : built_in_pages[0];
    frame_buffer.pages[1] = page1 ? page1 : built_in_pages[1];
    mark_pages_drawn();
    // The cached access pointer may still lead to the replaced memory, so the same page is
    // selected again.
    select_access_page(frame_buffer.access_page);
}

void reset_frame_buffer() {
    attach_pages(nullptr, nullptr);
    // The tiles stay marked as drawn by attach_pages, which suits this fill, since memset bypasses
    // put_pixel's marking.
    for (auto& page : built_in_pages) {
        std::memset(page, 255, picture_bytes);
        std::memset(page + picture_bytes, 0, page_bytes - picture_bytes);
    }
    std::memset(frame_buffer.palette, 0, sizeof frame_buffer.palette);
    select_access_page(0);
}
