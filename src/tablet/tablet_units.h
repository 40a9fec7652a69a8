// The tablet's units and the program's fifth-pixels: three units to a
// fifth-pixel, with the picture's corner at units (320, 840). The pen decoding,
// the main loop and every pen source of a host map through these, so a pen
// source that sends pixel (px, py) has it decoded back to that pixel's centre.
#pragma once
#include <cstdint>

constexpr int32_t tablet_units_per_fifth = 3;
constexpr int32_t tablet_origin_x = 320;
constexpr int32_t tablet_origin_y = 840;

// Fifth-pixels from tablet units, truncating toward zero as the machine divides.
constexpr int32_t tablet_x_to_fifths(int32_t x) {
    return (x - tablet_origin_x) / tablet_units_per_fifth;
}
constexpr int32_t tablet_y_to_fifths(int32_t y) {
    return (y - tablet_origin_y) / tablet_units_per_fifth;
}

// The tablet units of a fifth-pixel, which decode back to that fifth-pixel.
constexpr int16_t fifths_to_tablet_x(int32_t fx) {
    return int16_t(fx * tablet_units_per_fifth + tablet_origin_x);
}
constexpr int16_t fifths_to_tablet_y(int32_t fy) {
    return int16_t(fy * tablet_units_per_fifth + tablet_origin_y);
}

// The ArtPad counts finer units of its own: its raw (x, y) is tablet
// (3x / 2 + 320, 3y / 2 + 200). A source that plays an ArtPad sends the
// smallest raw value that scales to the wanted unit or past it.
constexpr int32_t artpad_to_tablet_x(int32_t x) {
    return x * 3 / 2 + 320;
}
constexpr int32_t artpad_to_tablet_y(int32_t y) {
    return y * 3 / 2 + 200;
}
constexpr int32_t tablet_to_artpad_x(int32_t x) {
    return (2 * (x - 320) + 2) / 3;
}
constexpr int32_t tablet_to_artpad_y(int32_t y) {
    return (2 * (y - 200) + 2) / 3;
}

// What a pen source sends for screen pixel (px, py): the tablet units at the
// pixel's centre (fifth-pixel 2 of 0..4 on each axis).
constexpr void pixel_to_tablet(int16_t px, int16_t py, int16_t& tablet_x, int16_t& tablet_y) {
    tablet_x = fifths_to_tablet_x(int32_t(px) * 5 + 2);
    tablet_y = fifths_to_tablet_y(int32_t(py) * 5 + 2);
}
