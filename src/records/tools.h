// The seven tools, as the settings record and file store them, and the kinds
// they come in: the pixel rule each applies, and whether the pressure sets the
// size (the shape kernel presses the tip into its relief) or only the amount.
#pragma once
#include <cstdint>

constexpr uint8_t tool_paint = 0;
constexpr uint8_t tool_relative = 1;
constexpr uint8_t tool_fill = 2; // dithered fill
constexpr uint8_t tool_sized_paint = 3;
constexpr uint8_t tool_blur = 4;
constexpr uint8_t tool_sized_relative = 5;
constexpr uint8_t tool_sized_fill = 6;
constexpr uint8_t tool_last = tool_sized_fill;

// Pixels move toward a target level and never past it.
constexpr bool is_paint_tool(uint8_t tool) {
    return tool == tool_paint || tool == tool_sized_paint;
}
// Pixels become what the working window remembers plus the amount.
constexpr bool is_relative_tool(uint8_t tool) {
    return tool == tool_relative || tool == tool_sized_relative;
}
// Pixels take the pen's level (or the spare page's) where the dither lets them:
// a chosen level is their colour, never their amount.
constexpr bool is_fill_tool(uint8_t tool) {
    return tool == tool_fill || tool == tool_sized_fill;
}
// The pressure sets the footprint: the shape kernel instead of the mask walk.
// These are the tools the panel's alternate slot holds.
constexpr bool is_pressure_sized_tool(uint8_t tool) {
    return tool == tool_sized_paint || tool == tool_sized_relative || tool == tool_sized_fill;
}
