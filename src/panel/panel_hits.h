// What a tap on the panel and the side switch do.
#pragma once
#include <cstdint>

uint8_t handle_panel_tap(int16_t x, int16_t y); // 1: the exit dialog chose to leave
void handle_side_switch(uint8_t& panel_state, uint8_t buttons, int16_t x, int16_t y);
uint8_t drag_panel(int16_t& px, int16_t& py, int16_t gx, int16_t gy);
