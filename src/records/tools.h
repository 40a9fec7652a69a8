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

// What each tool does to a pixel, and how it lays its tip. This table is the
// one place a tool's kind is decided; everything below reads it.
enum class PixelRule : uint8_t {
    none,     // a number past the last tool: paints nothing
    paint,    // pixels move toward a target level and never past it
    relative, // pixels become what the working window remembers plus the amount
    fill,     // pixels take the pen's level (or the spare page's) where the dither lets them
    blur,     // pixels move toward their neighbours' mean
};
struct ToolKind {
    PixelRule rule;
    // The pressure sets the footprint: the shape kernel presses the tip into
    // its relief, instead of the mask walk. These are the tools the panel's
    // alternate slot holds.
    bool pressure_sized;
};
constexpr ToolKind tool_kinds[tool_last + 1] = {
    {PixelRule::paint, false},    // tool_paint
    {PixelRule::relative, false}, // tool_relative
    {PixelRule::fill, false},     // tool_fill
    {PixelRule::paint, true},     // tool_sized_paint
    {PixelRule::blur, false},     // tool_blur
    {PixelRule::relative, true},  // tool_sized_relative
    {PixelRule::fill, true},      // tool_sized_fill
};
constexpr ToolKind kind_of_tool(uint8_t tool) {
    return tool <= tool_last ? tool_kinds[tool] : ToolKind{PixelRule::none, false};
}

constexpr bool is_paint_tool(uint8_t tool) {
    return kind_of_tool(tool).rule == PixelRule::paint;
}
constexpr bool is_relative_tool(uint8_t tool) {
    return kind_of_tool(tool).rule == PixelRule::relative;
}
// A chosen level is the fill's colour, never its amount.
constexpr bool is_fill_tool(uint8_t tool) {
    return kind_of_tool(tool).rule == PixelRule::fill;
}
constexpr bool is_pressure_sized_tool(uint8_t tool) {
    return kind_of_tool(tool).pressure_sized;
}
