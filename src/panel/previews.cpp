/*
 * Chooses the background level for previews and lends out the global settings. A scope copies
 * twelve fields when built and writes them back when destroyed, so nested scopes must end
 * innermost first. Changes to other settings outlive it.
 */
#include "panel/previews.h"

#include "records/settings.h"

uint8_t preview_paper() {
    return settings.pen_tone == 1 ? 255 : 0;
}

PreviewScope::PreviewScope(PreviewPen pen) {
    const Settings& s = settings;
    canvas_x0_ = s.canvas_x0;
    canvas_y0_ = s.canvas_y0;
    canvas_x1_ = s.canvas_x1;
    canvas_y1_ = s.canvas_y1;
    tool_ = s.tool;
    pen_tone_ = s.pen_tone;
    brush_size_ = s.brush_size;
    soft_edge_ = s.soft_edge;
    strength_ = s.strength;
    scatter_ = s.scatter;
    source_mode_ = s.source_mode;
    pen_level_ = s.pen_level;
    // Overrides come after the copies, otherwise the destructor would restore these values instead
    // of the user's.
    if (pen == PreviewPen::plain) {
        settings.source_mode = 0;
        settings.pen_level = -1;
        settings.scatter = 0;
    }
}

PreviewScope::~PreviewScope() {
    Settings& s = settings;
    s.canvas_x0 = canvas_x0_;
    s.canvas_y0 = canvas_y0_;
    s.canvas_x1 = canvas_x1_;
    s.canvas_y1 = canvas_y1_;
    s.tool = tool_;
    s.pen_tone = pen_tone_;
    s.brush_size = brush_size_;
    s.soft_edge = soft_edge_;
    s.strength = strength_;
    s.scatter = scatter_;
    s.source_mode = source_mode_;
    s.pen_level = pen_level_;
}
