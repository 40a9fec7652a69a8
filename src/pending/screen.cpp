// Stand-ins until the screen parts land; their owner deletes this file.
#include "screen/screen_menu.h"
#include "screen/screen_store.h"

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
