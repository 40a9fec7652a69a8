// The one record of drawing, panel, tablet and run settings that every part of
// the program reads and the panel changes in place.
#pragma once
#include <cstdint>

struct Settings {
    // Panel and display
    int8_t panel_w; // offset of the panel's last column
    int8_t panel_h; // offset of the panel's last row
    int16_t panel_x;
    int16_t panel_y;
    uint8_t ui_light;
    uint8_t ui_dark;
    int16_t canvas_x0; // canvas rectangle, both corners included
    int16_t canvas_y0;
    int16_t canvas_x1;
    int16_t canvas_y1;

    // Brush and pens
    uint8_t tool;
    uint8_t alt_tool;
    int8_t pen_tone; // +1 the dark pen, -1 the light pen
    uint8_t tip_shape;
    uint8_t dark_tip_shape;
    uint8_t light_tip_shape;
    uint8_t brush_size;
    uint8_t dark_brush_size;
    uint8_t light_brush_size;
    uint8_t soft_edge;
    uint8_t dark_soft_edge;
    uint8_t light_soft_edge;
    uint8_t strength;
    uint8_t dark_strength;
    uint8_t light_strength;
    uint8_t separate_pens;
    int8_t scatter;
    uint8_t scatter_flags;
    int8_t pattern;
    uint8_t source_mode;
    int16_t pen_level; // -1: the pressure sets the amount
    int8_t last_dir_x;
    int8_t last_dir_y;

    // Tablet, command line and run state
    uint8_t tablet_kind; // a tablet_... model below
    uint8_t relative_mode;
    uint8_t speed_step;
    uint8_t pressure_floor;
    uint8_t pressure_ceiling;
    uint8_t side_picker;
    uint8_t exit_code;
    uint8_t cursor_drawn;
    uint8_t store_allocated;
};

// Tablet models, as tablet_kind holds them. Before identification a model
// other than tablet_recognise is forced (/UD, /SD, /AP); after it, the model found.
constexpr uint8_t tablet_recognise = 0;
constexpr uint8_t tablet_ud0608r = 1;
constexpr uint8_t tablet_sd510c = 2;
constexpr uint8_t tablet_artpad = 3; // speaks the UD-0608R's commands

// Scatter flag bits.
constexpr uint8_t scatter_random_size = 0x02;
constexpr uint8_t scatter_by_amount = 0x04;

extern Settings settings;
// The built-in value of every field: a fresh start, and what a damaged
// settings file falls back to.
extern const Settings built_in_settings;

// Whether (x, y) lies in the canvas rectangle, both corners included.
inline bool inside_canvas(int32_t x, int32_t y) {
    return x >= settings.canvas_x0 && x <= settings.canvas_x1 && y >= settings.canvas_y0 &&
           y <= settings.canvas_y1;
}

// Puts every field back to its built-in value (start of the program, tests).
void reset_settings();
