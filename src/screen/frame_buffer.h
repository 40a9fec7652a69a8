// The two pages of 256 gray levels, the access page and the palette. All drawing
// in the program goes through put_pixel and get_pixel.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t page_bytes = 262144;    // eight 32 KB banks
constexpr uint32_t picture_bytes = 256000; // rows 0..399; the rest is the hidden tail
constexpr int16_t screen_w = 640;
constexpr int16_t screen_h = 400;

// Each page in tiles of 16 levels (a row is forty of them): a tile's mark is
// set when anything is drawn in it, so that the history looks only at the
// tiles drawn since it last looked.
constexpr uint32_t tile_bytes = 16;
constexpr uint32_t page_tiles = page_bytes / tile_bytes;

struct FrameBuffer {
    uint8_t* pages[2]; // page 0 is shown, page 1 is the hidden second picture
    uint8_t* access;   // pages[access_page]
    uint8_t access_page;
    uint8_t palette[256][3]; // red, green, blue
    uint8_t drawn[2][page_tiles];
    uint8_t* access_drawn; // drawn[access_page]
};

extern FrameBuffer frame_buffer;

// Linear addressing as the hardware does it: x = 640 is pixel (0, y + 1), and an
// offset past the page is dropped.
inline uint32_t pixel_offset(int16_t x, int16_t y) {
    return uint32_t(uint16_t(y)) * 640u + uint16_t(x);
}

// The access page as a piece of drawing holds it: its base read once for the
// whole piece, which selects no other page while it draws. An offset past the
// page is dropped, never written.
// A walk along a row may keep the row's offset and hand it on as it is; the
// offset is as wide as an address, so the step along the row is part of it.
struct AccessPage {
    uint8_t* base;
    uint8_t* drawn;
    void put_pixel(size_t offset, uint8_t level) const {
        if (offset >= page_bytes) return;
        drawn[offset / tile_bytes] |= uint8_t(base[offset] != level);
        base[offset] = level;
    }
    uint8_t get_pixel(size_t offset) const { return offset < page_bytes ? base[offset] : 0; }
    void put_pixel(int16_t x, int16_t y, uint8_t level) const {
        put_pixel(pixel_offset(x, y), level);
    }
    uint8_t get_pixel(int16_t x, int16_t y) const { return get_pixel(pixel_offset(x, y)); }
};

// Valid until the access page is selected again.
inline AccessPage access_page() {
    return {frame_buffer.access, frame_buffer.access_drawn};
}

inline void put_pixel(int16_t x, int16_t y, uint8_t level) {
    access_page().put_pixel(x, y, level);
}

inline uint8_t get_pixel(int16_t x, int16_t y) {
    return access_page().get_pixel(x, y);
}

void select_access_page(uint8_t page);
// Every tile of both pages counts as drawn (their memory changed as a whole).
void mark_pages_drawn();
void clear_drawn_tiles();
void set_palette_entry(uint8_t index, uint8_t blue, uint8_t red, uint8_t green);
void enter_gray_mode();
void leave_gray_mode();
void fade_in_palette();

// Points the two pages at memory the host provides (the graphics memory file);
// null puts back the built-in pages.
void attach_pages(uint8_t* page0, uint8_t* page1);
// Access page 0, palette black, built-in pages filled with white paper and a
// zero hidden tail (tests).
void reset_frame_buffer();
