// Preview stamps in the pop-ups: the settings a stamp reads are kept while a
// batch of previews is drawn, and the previews take no level, source or scatter
// from the pen.
#pragma once
#include <cstdint>

struct PreviewSaved {
    uint8_t source_mode;
    int16_t pen_level;
    uint8_t tool;
    int8_t scatter;
    uint8_t strength;
    uint8_t brush_size;
    uint8_t soft_edge;
};

PreviewSaved begin_previews();
void end_previews(const PreviewSaved& saved);
