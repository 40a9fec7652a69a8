#pragma once
#include <cstdint>

// The screen menu opened from the panel's menu button at pen pixel (x, y).
void screen_menu(int16_t x, int16_t y);
// Button index's operation (0 the fill .. 9), written ahead so that a run cut
// off inside it leaves the pages exactly as before it; the menu and the panel
// are off the picture for the ones that move the pages.
void whole_screen_operation(int16_t index);
