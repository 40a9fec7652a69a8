// Stand-ins until the scatter, brush and pattern dialogs land; their owner deletes this file.
#include "brush/dither.h"
#include "panel/dialogs.h"

void scatter_dialog(int16_t, int16_t) {}
void brush_dialog(int16_t, int16_t) {}
void pattern_dialog(int16_t, int16_t, int8_t& field) {
    if (field < 0) field = int8_t(-field);
    load_dither_matrix(field);
}
