#pragma once
#include <cstdint>

// One stamp of the current tool at pixel (x, y), fifth-pixel remainders fx, fy.
// A negative amount lowers levels, a positive one raises them.
void stamp(int16_t x, int16_t fx, int16_t y, int16_t fy, int16_t amount);
