// Stand-ins until the scatter dialog lands; their owner deletes this file.
#include "panel/dialogs.h"

void scatter_dialog(int16_t, int16_t) {}
