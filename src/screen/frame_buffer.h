// The two pages of 256 gray levels, the access page and the palette. All drawing
// in the program goes through put_pixel and get_pixel.
#pragma once
#include <cstdint>

constexpr uint32_t page_bytes = 262144;    // eight 32 KB banks
constexpr uint32_t picture_bytes = 256000; // rows 0..399; the rest is the hidden tail
constexpr int16_t screen_w = 640;
constexpr int16_t screen_h = 400;

struct FrameBuffer {
    uint8_t* pages[2]; // page 0 is shown, page 1 is the hidden second picture
    uint8_t* access;   // pages[access_page]
    uint8_t access_page;
    uint8_t palette[256][3]; // red, green, blue
};

extern FrameBuffer frame_buffer;

// Linear addressing as the hardware does it: x = 640 is pixel (0, y + 1), and an
// offset past the page is dropped.
inline uint32_t pixel_offset(int16_t x, int16_t y) {
    return uint32_t(uint16_t(y)) * 640u + uint16_t(x);
}

inline void put_pixel(int16_t x, int16_t y, uint8_t level) {
    uint32_t offset = pixel_offset(x, y);
    if (offset < page_bytes) frame_buffer.access[offset] = level;
}

inline uint8_t get_pixel(int16_t x, int16_t y) {
    uint32_t offset = pixel_offset(x, y);
    return offset < page_bytes ? frame_buffer.access[offset] : 0;
}

void select_access_page(uint8_t page);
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
