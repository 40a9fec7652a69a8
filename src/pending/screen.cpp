// Stand-ins until the screen parts land; their owner deletes this file.
#include "screen/cursor.h"
#include "screen/primitives.h"
#include "screen/screen_menu.h"
#include "screen/screen_store.h"

int16_t cursor_x, cursor_y;
uint8_t cursor_style;
int16_t marker_x0, marker_y0, marker_x1, marker_y1;
void draw_line(int16_t, int16_t, int16_t, int16_t, uint8_t) {}
void fill_box(int16_t, int16_t, int16_t, int16_t, uint8_t) {}
void draw_frame(int16_t, int16_t, int16_t, int16_t, uint8_t, int16_t) {}
void fill_disc(int16_t, int16_t, int16_t, uint8_t) {}
void clamp_to_canvas(int16_t&, int16_t&, int16_t, int16_t) {}
void save_block(int16_t, int16_t, int16_t, int16_t, uint8_t*) {}
void restore_block(int16_t, int16_t, int16_t, int16_t, const uint8_t*) {}
void show_cursor(int16_t, int16_t) {}
void hide_cursor() {}
void show_confirm_cursor(int16_t, int16_t) {}
void hide_confirm_cursor() {}
void show_frame_markers(int16_t, int16_t, int16_t, int16_t) {}
void hide_frame_markers() {}
void draw_hourglass(int16_t, int16_t) {}
void draw_check_mark(int16_t, int16_t) {}
void reset_cursors() {}
uint8_t store_screen() { return 0; }
void recall_screen() {}
void release_screen_store() {}
void swap_pages() {}
void copy_page_1_to_0() {}
void copy_page_0_to_1() {}
void mirror_left_right() {}
void mirror_top_bottom() {}
void rotate_pages_horizontally(int16_t) {}
void rotate_pages_vertically(int16_t) {}
void screen_menu(int16_t, int16_t) {}
