// Stand-ins until the scatter and brush dialogs land; their owner deletes this file.
#include "panel/dialogs.h"

void scatter_dialog(int16_t, int16_t) {}
void brush_dialog(int16_t, int16_t) {}
