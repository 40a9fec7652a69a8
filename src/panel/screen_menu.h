#pragma once
#include <cstdint>

// The screen menu opened from the panel's menu button at pen pixel (x, y).
void screen_menu(int16_t x, int16_t y);
