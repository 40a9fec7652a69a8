// The pen of the virtual tablet as the window's pointer moves it. The virtual
// tablet codes the state into a report for its model whenever it changes.
#pragma once
#include <cstdint>

struct VirtualPenState {
    bool in_proximity;
    int16_t tablet_x; // tablet units as the program reads them (0..10239; the
    int16_t tablet_y; // screen is 320..9911 x 840..6831), before any model scaling
    int16_t pressure; // wanted raw pressure 0..255
    bool tip;
    bool side;
};

void virtual_pen_set(const VirtualPenState& state);
