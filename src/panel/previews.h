// Preview stamps: the pop-ups, the panel's pen samples and its tool tiles draw
// real stamps with settings of their own. A PreviewScope keeps every setting a
// preview stamp reads and puts it back when the scope ends, so a preview may
// change them freely inside it.
#pragma once
#include <cstdint>

// plain: the previews take no level, source or scatter from the pen.
// as_set: they start from the settings as they are.
enum class PreviewPen : uint8_t { plain, as_set };

// The paper previews are drawn on: white under the dark pen, black under the
// light one, so a stamp shows against what it paints on.
uint8_t preview_paper();

class PreviewScope {
  public:
    explicit PreviewScope(PreviewPen pen);
    ~PreviewScope();
    PreviewScope(const PreviewScope&) = delete;
    PreviewScope& operator=(const PreviewScope&) = delete;

  private:
    int16_t canvas_x0_, canvas_y0_, canvas_x1_, canvas_y1_;
    uint8_t tool_;
    int8_t pen_tone_;
    uint8_t brush_size_, soft_edge_, strength_;
    int8_t scatter_;
    uint8_t source_mode_;
    int16_t pen_level_;
};
