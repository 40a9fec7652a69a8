/*
 * Owns the single settings record and gives it its built-in values, once from a static object's
 * constructor during program start and again whenever reset_settings is called.
 */
#include "app/settings.h"
#include "brush/tools.h"

Settings settings;

void reset_settings() {
    Settings& s = settings;
    // Replacing the whole record first means a field not named below cannot keep a value from
    // earlier use.
    s = Settings{};
    s.panel_w = 72;
    s.panel_h = 59;
    // These are the coordinates centre_panel works out for this canvas and panel: 639 / 2 - 72 / 2
    // = 283 and 399 / 2 - 59 / 2 = 170.
    s.panel_x = 283;
    s.panel_y = 170;
    s.ui_light = 148;
    s.ui_dark = 108;
    s.canvas_x0 = 0;
    s.canvas_y0 = 0;
    s.canvas_x1 = 639;
    s.canvas_y1 = 399;

    s.tool = tool_paint;
    s.alt_tool = tool_sized_paint;
    s.pen_tone = 1;
    s.tip_shape = s.dark_tip_shape = s.light_tip_shape = 1;
    s.brush_size = s.dark_brush_size = s.light_brush_size = 2;
    s.soft_edge = s.dark_soft_edge = s.light_soft_edge = 0;
    s.strength = s.dark_strength = s.light_strength = 255;
    s.separate_pens = 0;
    s.scatter = 0;
    s.scatter_flags = 0;
    s.pattern = 4;
    s.source_mode = 0;
    s.pen_level = -1;
    s.last_dir_x = s.last_dir_y = 0;

    s.tablet_kind = tablet_recognise;
    s.relative_mode = 0;
    s.speed_step = 0;
    s.pressure_floor = 4;
    s.pressure_ceiling = 0;
    s.side_picker = 0;
    s.exit_code = 100;
    s.cursor_drawn = 0;
    s.store_allocated = 0;
}

namespace {
// The record holds its built-in values from the moment the program starts.
struct BuiltInValues {
    BuiltInValues() { reset_settings(); }
} built_in_values;
} // namespace
