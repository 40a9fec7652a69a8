#include "panel/previews.h"

#include "app/settings.h"

PreviewSaved begin_previews() {
    Settings& s = settings;
    const PreviewSaved saved{s.source_mode, s.pen_level,  s.tool,     s.scatter,
                             s.strength,    s.brush_size, s.soft_edge};
    s.source_mode = 0;
    s.pen_level = -1;
    s.scatter = 0;
    return saved;
}

void end_previews(const PreviewSaved& saved) {
    Settings& s = settings;
    s.source_mode = saved.source_mode;
    s.pen_level = saved.pen_level;
    s.tool = saved.tool;
    s.scatter = saved.scatter;
    s.strength = saved.strength;
    s.brush_size = saved.brush_size;
    s.soft_edge = saved.soft_edge;
}
