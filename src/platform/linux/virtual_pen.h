// The pen of the virtual tablet as the window's pointer moves it. The virtual
// tablet sends a report coded for its model whenever the state changes.
#pragma once
#include <cstdint>

struct VirtualPenState {
    bool in_proximity;
    int16_t tablet_x;      // tablet units 0..16383 as sent in the report
    int16_t tablet_y;
    int8_t pressure_field; // the signed 7-bit field -64..63 as sent
    uint8_t switches;      // the four switch bits as sent
};

void virtual_pen_set(const VirtualPenState& state);
