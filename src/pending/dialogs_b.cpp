// Stand-ins until the strength and alternate-tool pop-ups land;
// their owner deletes this file.
#include "app/settings.h"
#include "panel/dialogs.h"

void strength_dialog(int16_t, int16_t) {}
uint8_t alt_tool_dialog(int16_t, int16_t) { return settings.alt_tool; }
