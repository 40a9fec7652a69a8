// The panel's pop-ups. Each is placed by the pen pixel (x, y) of the tap.
#pragma once
#include <cstdint>

void scatter_dialog(int16_t x, int16_t y);
void brush_dialog(int16_t x, int16_t y);
// A negative field builds the matrix for its absolute value without a pop-up.
void pattern_dialog(int16_t x, int16_t y, int8_t& field);
void strength_dialog(int16_t x, int16_t y);
uint8_t alt_tool_dialog(int16_t x, int16_t y); // 3, 5 or 6
uint8_t exit_dialog(int16_t x, int16_t y);     // 1: leave the program
void show_picture(int16_t x, int16_t y);
