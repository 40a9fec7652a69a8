// Stand-ins until the strength, alternate-tool, exit and picture pop-ups land;
// their owner deletes this file.
#include "app/settings.h"
#include "panel/dialogs.h"

void strength_dialog(int16_t, int16_t) {}
uint8_t alt_tool_dialog(int16_t, int16_t) { return settings.alt_tool; }
uint8_t exit_dialog(int16_t, int16_t) { return 0; }
void show_picture(int16_t, int16_t) {}
