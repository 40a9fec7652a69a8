#include "screen/overlays.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "screen/frame_buffer.h"
#include "screen/primitives.h"

namespace {

OverlayRecord built_in_record;
OverlayRecord* record = &built_in_record;
void (*record_sync)(uint8_t what) = nullptr;

static_assert(record_page_bytes == page_bytes);

// The record may be all that is left when the program is cut off, so what it
// says must never run ahead of what is on the screen: levels before the order
// that makes them count, the order before the first pixel drawn over them, the
// pixels put back before the order is cleared. Nothing else reads the record
// while the program runs, so keeping the compiler from moving the stores past
// each other is enough.
void in_this_order() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

constexpr int16_t coordinate_limit = 16384;

bool plausible(int16_t low, int16_t high) {
    return low > -coordinate_limit && high < coordinate_limit && low <= high;
}

uint32_t block_area(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    return uint32_t(int32_t(x1) - x0 + 1) * uint32_t(int32_t(y1) - y0 + 1);
}

bool block_fits(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    return plausible(x0, x1) && plausible(y0, y1) &&
           block_area(x0, y0, x1, y1) <= overlay_block_bytes;
}

uint32_t* order_of(uint8_t i) {
    return i < 2 ? &record->blocks[i].order : &record->marks.order;
}

// Orders only rank the overlays; long before they run out they are numbered
// again from 1, lowest first, so their ranking holds at every step.
[[gnu::noinline]] void number_orders_again() {
    uint32_t rank = 0;
    for (;;) {
        uint32_t* lowest = nullptr;
        for (uint8_t i = 0; i < 3; ++i) {
            uint32_t* o = order_of(i);
            if (*o > rank && (!lowest || *o < *lowest)) lowest = o;
        }
        if (!lowest) break;
        if (*lowest > rank + 1) {
            *lowest = rank + 1;
            in_this_order();
        }
        rank = *lowest;
    }
    record->last_order = rank;
}

uint32_t next_order() {
    if (record->last_order >= 0xFFFFFF00u) number_orders_again();
    return ++record->last_order;
}

template <class Put> void put_block_back(const OverlayBlock& b, Put put) {
    if (!b.order || !block_fits(b.x0, b.y0, b.x1, b.y1)) return;
    uint16_t index = 0;
    for (int16_t y = b.y0; y <= b.y1; ++y)
        for (int16_t x = b.x0; x <= b.x1; ++x) put(x, y, b.levels[index++]);
}

template <class Put> void put_marks_back(const OverlayMarks& m, Put put) {
    if (!m.order) return;
    uint16_t count = m.count < overlay_mark_points ? m.count : overlay_mark_points;
    for (uint16_t i = 0; i < count; ++i) put(m.xs[i], m.ys[i], m.levels[i]);
}

// Every overlay still drawn, the last drawn first, as the program itself takes
// them off: the cursor, then the pop-up, then the panel. fn(i) for each, i the
// block's slot or 2 for the marks.
template <class Fn> void for_overlays_back(Fn fn) {
    bool done[3] = {false, false, false};
    for (;;) {
        int8_t latest = -1;
        for (uint8_t i = 0; i < 3; ++i)
            if (!done[i] && *order_of(i) &&
                (latest < 0 || *order_of(i) > *order_of(uint8_t(latest))))
                latest = int8_t(i);
        if (latest < 0) return;
        done[latest] = true;
        fn(latest);
    }
}

template <class Put> void put_overlay_back(int8_t i, Put put) {
    if (i == 2)
        put_marks_back(record->marks, put);
    else
        put_block_back(record->blocks[i], put);
}

template <class Put> void put_all_back(Put put) {
    for_overlays_back([&put](int8_t i) { put_overlay_back(i, put); });
}

// A block whose every pixel lies in its own row of the page (the pixel calls
// carry x = 640 on into the next row): row y holds the block's row y.
bool block_lies_in_rows(const OverlayBlock& b) {
    return block_fits(b.x0, b.y0, b.x1, b.y1) && b.x0 >= 0 && b.x1 < 640 && b.y0 >= 0 &&
           pixel_offset(b.x1, b.y1) < page_bytes;
}

void sync(uint8_t what) {
    in_this_order();
    if (record_sync) record_sync(what);
    in_this_order();
}

bool pages_were_promised() {
    const PagesBefore& p = record->pages;
    return p.promise == pages_promised && p.check == pages_check(p.levels, sizeof p.levels);
}

// Both pages from the promise, through the pixel calls: linear offsets, hidden
// tails included.
void put_promised_pages_back() {
    const uint8_t* from = record->pages.levels;
    for (uint8_t page = 0; page < 2; ++page) {
        select_access_page(page);
        int16_t x = 0, y = 0;
        for (uint32_t i = 0; i < page_bytes; ++i) {
            put_pixel(x, y, *from++);
            if (++x == screen_w) {
                x = 0;
                ++y;
            }
        }
    }
}

void clear_record() {
    in_this_order();
    record->blocks[0].order = 0;
    record->blocks[1].order = 0;
    record->marks.order = 0;
    record->marks.count = 0;
    record->last_order = 0;
}

// After the pixels they cover: how many marks pixels the record holds, then,
// if they were not yet kept, when they were drawn.
void keep_marks(uint16_t count) {
    OverlayMarks& m = record->marks;
    in_this_order();
    if (m.count < count) m.count = count;
    if (!m.order) {
        in_this_order();
        m.order = next_order();
    }
    in_this_order();
}

} // namespace

void save_under_overlay(OverlaySlot slot, int16_t x0, int16_t y0, int16_t x1, int16_t y1,
                        uint8_t* buffer) {
    save_block(x0, y0, x1, y1, buffer);
    OverlayBlock& b = record->blocks[slot & 1];
    b.order = 0;
    in_this_order();
    if (!block_fits(x0, y0, x1, y1)) return;
    b.x0 = x0;
    b.y0 = y0;
    b.x1 = x1;
    b.y1 = y1;
    std::memcpy(b.levels, buffer, block_area(x0, y0, x1, y1));
    in_this_order();
    b.order = next_order();
    in_this_order();
}

void restore_under_overlay(OverlaySlot slot, int16_t x0, int16_t y0, int16_t x1, int16_t y1,
                           const uint8_t* buffer) {
    restore_block(x0, y0, x1, y1, buffer);
    forget_overlay(slot);
}

void forget_overlay(OverlaySlot slot) {
    in_this_order();
    record->blocks[slot & 1].order = 0;
}

void save_under_mark(uint8_t index, int16_t x, int16_t y, uint8_t level) {
    if (index >= overlay_mark_points) return;
    OverlayMarks& m = record->marks;
    m.xs[index] = x;
    m.ys[index] = y;
    m.levels[index] = level;
    keep_marks(uint16_t(index + 1));
}

void save_under_mark_shape(uint8_t count, int16_t x, int16_t y, const MarkPoint* shape,
                           const uint8_t* levels) {
    if (count > overlay_mark_points) count = overlay_mark_points;
    if (count == 0) return;
    OverlayMarks& m = record->marks;
    for (uint8_t i = 0; i < count; ++i) {
        m.xs[i] = int16_t(x + shape[i].dx);
        m.ys[i] = int16_t(y + shape[i].dy);
        m.levels[i] = levels[i];
    }
    keep_marks(count);
}

void marks_put_back() {
    in_this_order();
    record->marks.order = 0;
    in_this_order();
    record->marks.count = 0;
}

void (*whole_screen_change_hook)() = nullptr;

uint32_t pages_check(const uint8_t* levels, uint32_t count) {
    uint32_t h = 2166136261u;
    for (uint32_t i = 0; i < count; ++i) h = (h ^ levels[i]) * 16777619u;
    return h;
}

void attach_record_sync(void (*sync_hook)(uint8_t what)) {
    record_sync = sync_hook;
}

void whole_screen_change_progress() {
    if (whole_screen_change_hook) whole_screen_change_hook();
}

// The levels first, made durable; then the promise that they count, made
// durable before any pixel changes.
void begin_whole_screen_change() {
    PagesBefore& p = record->pages;
    p.promise = 0;
    in_this_order();
    copy_picture_under_overlays(p.levels);
    std::memcpy(p.levels + page_bytes, frame_buffer.pages[1], page_bytes);
    p.check = pages_check(p.levels, sizeof p.levels);
    whole_screen_change_progress();
    sync(sync_record);
    whole_screen_change_progress();
    p.promise = pages_promised;
    sync(sync_record);
    whole_screen_change_progress();
}

// The pages as they are now reach the disk before the promise is let go.
void end_whole_screen_change() {
    whole_screen_change_progress();
    sync(sync_pages);
    whole_screen_change_progress();
    record->pages.promise = 0;
    sync(sync_record);
}

bool picture_overlaid() {
    return record->blocks[0].order || record->blocks[1].order || record->marks.order ||
           record->pages.promise;
}

void put_back_overlaid_picture() {
    uint8_t page = frame_buffer.access_page;
    if (pages_were_promised()) {
        // Cut off inside a whole-screen change: the pages before it, which
        // lie under every overlay drawn then. Put back again if cut off here.
        put_promised_pages_back();
        sync(sync_pages);
        clear_record();
        record->pages.promise = 0;
        sync(sync_record);
        select_access_page(page);
        return;
    }
    select_access_page(0);
    put_all_back([](int16_t x, int16_t y, uint8_t level) { put_pixel(x, y, level); });
    select_access_page(page);
    clear_record();
    record->pages.promise = 0;
}

void copy_page_1_under_overlays(uint8_t* page1) {
    std::memcpy(page1,
                pages_were_promised() ? record->pages.levels + page_bytes : frame_buffer.pages[1],
                page_bytes);
}

void copy_picture_under_overlays(uint8_t* page0) {
    if (pages_were_promised()) {
        std::memcpy(page0, record->pages.levels, page_bytes);
        return;
    }
    std::memcpy(page0, frame_buffer.pages[0], page_bytes);
    put_all_back([page0](int16_t x, int16_t y, uint8_t level) {
        uint32_t offset = pixel_offset(x, y);
        if (offset < page_bytes) page0[offset] = level;
    });
}

void rows_under_overlays(uint8_t* rows) {
    constexpr uint32_t row_count = (page_bytes + 639) / 640;
    const bool all = pages_were_promised();
    std::memset(rows, all, row_count);
    if (all) return;
    for_overlays_back([rows](int8_t i) {
        if (i < 2 && block_lies_in_rows(record->blocks[i])) {
            const OverlayBlock& b = record->blocks[i];
            std::memset(rows + b.y0, 1, size_t(b.y1 - b.y0 + 1));
            return;
        }
        put_overlay_back(i, [rows](int16_t x, int16_t y, uint8_t) {
            const uint32_t offset = pixel_offset(x, y);
            if (offset < page_bytes) rows[offset / 640] = 1;
        });
    });
}

void copy_row_under_overlays(uint16_t r, uint32_t from, uint32_t to, uint8_t* out) {
    const uint32_t at = uint32_t(r) * 640;
    if (pages_were_promised()) {
        std::memcpy(out + from, record->pages.levels + at + from, to - from);
        return;
    }
    std::memcpy(out + from, frame_buffer.pages[0] + at + from, to - from);
    const auto put = [out, at, from, to](int16_t x, int16_t y, uint8_t level) {
        const uint32_t offset = pixel_offset(x, y);
        if (offset >= at + from && offset < at + to) out[offset - at] = level;
    };
    for_overlays_back([r, from, to, out, &put](int8_t i) {
        if (i == 2 || !block_lies_in_rows(record->blocks[i])) return put_overlay_back(i, put);
        const OverlayBlock& b = record->blocks[i];
        if (r < b.y0 || r > b.y1) return;
        const int16_t x0 = std::max<int16_t>(b.x0, int16_t(from));
        const int16_t x1 = std::min<int16_t>(b.x1, int16_t(to - 1));
        const uint8_t* levels = b.levels + uint32_t(r - b.y0) * uint32_t(b.x1 - b.x0 + 1);
        if (x0 <= x1) std::memcpy(out + x0, levels + (x0 - b.x0), size_t(x1 - x0 + 1));
    });
}

const OverlayRecord& overlay_record() {
    return *record;
}

void attach_overlay_record(OverlayRecord* host_record) {
    record = host_record ? host_record : &built_in_record;
}

void reset_overlays() {
    std::memset(&built_in_record, 0, sizeof built_in_record);
    record = &built_in_record;
    record_sync = nullptr;
    whole_screen_change_hook = nullptr;
}
