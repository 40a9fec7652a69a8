// The brush settings each pen keeps of its own: with separate pens, switching
// pens loads the new pen's copies and the brush pop-up stores into them.
#pragma once
#include <cstdint>

#include "records/settings.h"

struct PenCopies {
    uint8_t& brush_size;
    uint8_t& tip_shape;
    uint8_t& soft_edge;
    uint8_t& strength;
};

inline PenCopies pen_copies(bool dark) {
    Settings& s = settings;
    if (dark) return {s.dark_brush_size, s.dark_tip_shape, s.dark_soft_edge, s.dark_strength};
    return {s.light_brush_size, s.light_tip_shape, s.light_soft_edge, s.light_strength};
}
