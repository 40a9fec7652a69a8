// Lines, boxes, frames, discs, the canvas clamp and pixel blocks, all drawn
// pixel by pixel on the access page. Nothing here clips.
#pragma once
#include <cstdint>

void draw_line(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t level);
void fill_box(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t level);
void draw_frame(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t edge, int16_t fill);
void fill_disc(int16_t cx, int16_t cy, int16_t r, uint8_t level);
void clamp_to_canvas(int16_t& x, int16_t& y, int16_t w, int16_t h);
void save_block(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t* buffer);
void restore_block(int16_t x0, int16_t y0, int16_t x1, int16_t y1, const uint8_t* buffer);
