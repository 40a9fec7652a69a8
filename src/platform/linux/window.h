// The SDL2 window that shows page 0 and whose pointer is the virtual pen.
#pragma once
#include <string>

// scale 0 fits the screen. 0 when open, else 69 with one line in error.
int window_open(int scale, std::string& error);
void window_close();
bool window_is_open();
