#include "screen/screen_store.h"

#include "platform/dos_memory.h"
#include "records/settings.h"
#include "screen/frame_buffer.h"
#include "screen/overlays.h"

namespace {

constexpr int16_t store_blocks = 8;
constexpr int16_t rows_per_block = 50;
constexpr uint16_t block_paragraphs = 2000; // 32000 bytes: 50 rows of 640

uint8_t* screen_store[store_blocks];

void give_back_blocks() {
    for (uint8_t*& block : screen_store) {
        if (block) dos_block_release(block);
        block = nullptr;
    }
}

// All eight blocks or none: a store with a hole in it would be no use, so the
// blocks already obtained go back when a later request fails.
bool obtain_blocks() {
    for (uint8_t*& block : screen_store) {
        block = static_cast<uint8_t*>(dos_block_request(block_paragraphs));
        if (!block) {
            give_back_blocks();
            return false;
        }
    }
    return true;
}

} // namespace

uint8_t store_screen() {
    if (settings.store_allocated == 0) {
        if (!obtain_blocks()) return 1;
        settings.store_allocated = 1;
    }
    for (int16_t i = 0; i < store_blocks; ++i) {
        uint8_t* next = screen_store[i];
        for (int16_t y = int16_t(i * rows_per_block); y < (i + 1) * rows_per_block; ++y)
            for (int16_t x = 0; x < screen_w; ++x) *next++ = get_pixel(x, y);
    }
    return 0;
}

// The store is held from the end of start-up to exit; before it is filled there is
// nothing to bring back.
void recall_screen() {
    if (settings.store_allocated == 0) return;
    begin_whole_screen_change();
    for (int16_t i = 0; i < store_blocks; ++i) {
        const uint8_t* next = screen_store[i];
        for (int16_t y = int16_t(i * rows_per_block); y < (i + 1) * rows_per_block; ++y) {
            for (int16_t x = 0; x < screen_w; ++x) put_pixel(x, y, *next++);
            whole_screen_change_progress();
        }
    }
    end_whole_screen_change();
}

void release_screen_store() {
    give_back_blocks();
    settings.store_allocated = 0;
}

void reset_screen_store() {
    release_screen_store();
}
