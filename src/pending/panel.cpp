// Stand-ins until the panel and main loop land; their owner deletes this file.
#include "app/main_loop.h"
#include "panel/panel.h"
#include "panel/panel_hits.h"

void show_panel(int16_t, int16_t) {}
void hide_panel() {}
void draw_panel(int16_t, int16_t, uint8_t) {}
void set_cursor_style(int8_t) {}
void draw_tool_preview(int16_t, int16_t, int16_t) {}
void draw_pattern_glyph(int16_t, int16_t, int16_t) {}
uint8_t handle_panel_tap(int16_t, int16_t) { return 0; }
void handle_side_switch(uint8_t&, uint8_t, int16_t, int16_t) {}
uint8_t drag_panel(int16_t&, int16_t&, int16_t, int16_t) { return 0; }
void run_main_loop() {}
