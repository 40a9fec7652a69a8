// The whole-screen store in conventional memory and the whole-screen operations.
#pragma once
#include <cstdint>

uint8_t store_screen(); // 0 success, 1 a memory request failed
void recall_screen();   // written ahead, as the whole-screen operations are
void release_screen_store();

void swap_pages();
void copy_page_1_to_0();
void copy_page_0_to_1();
void mirror_left_right();
void mirror_top_bottom();
void rotate_pages_horizontally(int16_t d);
void rotate_pages_vertically(int16_t d);

// Gives back any blocks held and clears the flag (tests); call it before the
// memory pool is emptied.
void reset_screen_store();
