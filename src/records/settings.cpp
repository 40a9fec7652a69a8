#include "records/settings.h"

#include "records/tools.h"

namespace {
// A fresh start, and what a damaged settings file falls back to field by field.
constexpr Settings built_in = {
    .panel_w = 72,
    .panel_h = 59,
    .panel_x = 283,
    .panel_y = 170,
    .ui_light = 148,
    .ui_dark = 108,
    .canvas_x0 = 0,
    .canvas_y0 = 0,
    .canvas_x1 = 639,
    .canvas_y1 = 399,

    .tool = tool_paint,
    .alt_tool = tool_sized_paint,
    .pen_tone = 1,
    .tip_shape = 1,
    .dark_tip_shape = 1,
    .light_tip_shape = 1,
    .brush_size = 2,
    .dark_brush_size = 2,
    .light_brush_size = 2,
    .soft_edge = 0,
    .dark_soft_edge = 0,
    .light_soft_edge = 0,
    .strength = 255,
    .dark_strength = 255,
    .light_strength = 255,
    .separate_pens = 0,
    .scatter = 0,
    .scatter_flags = 0,
    .pattern = 4,
    .source_mode = 0,
    .pen_level = -1,
    .last_dir_x = 0,
    .last_dir_y = 0,

    .tablet_kind = tablet_recognise,
    .relative_mode = 0,
    .speed_step = 0,
    .pressure_floor = 4,
    .pressure_ceiling = 0,
    .side_picker = 0,
    .exit_code = 100,
    .cursor_drawn = 0,
    .store_allocated = 0,
};
} // namespace

const Settings built_in_settings = built_in;
// The record holds its built-in values from the moment the program starts.
Settings settings = built_in;

void reset_settings() {
    settings = built_in_settings;
}
