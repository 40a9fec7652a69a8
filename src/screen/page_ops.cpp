// The whole-screen operations: page swaps and copies, mirrors of page 0 and the
// rotations of the picture made of both pages. Data moves only through the
// work buffer, a piece at a time, so no second page-sized buffer is needed.
#include "records/run_state.h"
#include "screen/frame_buffer.h"
#include "screen/overlays.h"
#include "screen/screen_store.h"

namespace {

constexpr uint32_t copy_piece = work_buffer_bytes;     // one page's piece
constexpr uint32_t swap_piece = work_buffer_bytes / 2; // one piece of each page
constexpr int16_t double_row = 2 * screen_w;           // 1280
constexpr int16_t double_column = 2 * screen_h;        // 800

// Bytes of a page by linear offset, hidden tail included, as the pixel calls
// address them: offset y * 640 + x.
void read_bytes(uint8_t page, uint32_t offset, uint32_t count, uint8_t* to) {
    select_access_page(page);
    int16_t x = int16_t(offset % 640), y = int16_t(offset / 640);
    for (uint32_t i = 0; i < count; ++i) {
        to[i] = get_pixel(x, y);
        if (++x == screen_w) {
            x = 0;
            ++y;
        }
    }
}

void write_bytes(uint8_t page, uint32_t offset, uint32_t count, const uint8_t* from) {
    select_access_page(page);
    int16_t x = int16_t(offset % 640), y = int16_t(offset / 640);
    for (uint32_t i = 0; i < count; ++i) {
        put_pixel(x, y, from[i]);
        if (++x == screen_w) {
            x = 0;
            ++y;
        }
    }
}

void copy_page(uint8_t from, uint8_t to) {
    for (uint32_t offset = 0; offset < page_bytes; offset += copy_piece) {
        uint32_t count = page_bytes - offset < copy_piece ? page_bytes - offset : copy_piece;
        read_bytes(from, offset, count, work_buffer);
        write_bytes(to, offset, count, work_buffer);
        whole_screen_change_progress();
    }
    select_access_page(0);
}

void swap_pixels(int16_t xa, int16_t ya, int16_t xb, int16_t yb) {
    const uint8_t a = get_pixel(xa, ya);
    put_pixel(xa, ya, get_pixel(xb, yb));
    put_pixel(xb, yb, a);
}

// Level at position p of the double line being turned, both pages end to end.
uint8_t& held(int16_t p) {
    return work_buffer[p];
}

// A shift of d positions around a ring of n, for any d.
int16_t ring_start(int16_t d, int16_t n) {
    int16_t s = int16_t(d % n);
    return s < 0 ? int16_t(s + n) : s;
}

// The double line of n pixels a page that runs from (x, y) along (dx, dy) on
// both pages is held whole in the work buffer, then written back shifted: the
// level at position p comes from position p + start around the ring.
void rotate_double_line(int16_t x, int16_t y, int16_t dx, int16_t dy, int16_t n, int16_t start) {
    const int16_t ring = int16_t(2 * n);
    for (uint8_t page = 0; page < 2; ++page) {
        select_access_page(page);
        for (int16_t i = 0; i < n; ++i)
            held(int16_t(page * n + i)) = get_pixel(int16_t(x + dx * i), int16_t(y + dy * i));
    }
    for (uint8_t page = 0; page < 2; ++page) {
        select_access_page(page);
        for (int16_t i = 0; i < n; ++i)
            put_pixel(int16_t(x + dx * i), int16_t(y + dy * i),
                      held(int16_t((page * n + i + start) % ring)));
    }
}

} // namespace

void swap_pages() {
    uint8_t* first = work_buffer;
    uint8_t* second = work_buffer + swap_piece;
    for (uint32_t offset = 0; offset < page_bytes; offset += swap_piece) {
        uint32_t count = page_bytes - offset < swap_piece ? page_bytes - offset : swap_piece;
        read_bytes(0, offset, count, first);
        read_bytes(1, offset, count, second);
        write_bytes(0, offset, count, second);
        write_bytes(1, offset, count, first);
        whole_screen_change_progress();
    }
    select_access_page(0);
}

void copy_page_1_to_0() {
    copy_page(1, 0);
}

void copy_page_0_to_1() {
    copy_page(0, 1);
}

void mirror_left_right() {
    select_access_page(0);
    for (int16_t y = 0; y < screen_h; ++y) {
        for (int16_t x = 0; x < screen_w / 2; ++x) swap_pixels(x, y, int16_t(screen_w - 1 - x), y);
        whole_screen_change_progress();
    }
}

void mirror_top_bottom() {
    select_access_page(0);
    for (int16_t x = 0; x < screen_w; ++x) {
        for (int16_t y = 0; y < screen_h / 2; ++y) swap_pixels(x, y, x, int16_t(screen_h - 1 - y));
        whole_screen_change_progress();
    }
}

// Each double row is turned round its ring: a positive d moves the picture left.
void rotate_pages_horizontally(int16_t d) {
    const int16_t start = ring_start(d, double_row);
    for (int16_t y = 0; y < screen_h; ++y) {
        rotate_double_line(0, y, 1, 0, screen_w, start);
        whole_screen_change_progress();
    }
    select_access_page(0);
}

// The same for each double column; a positive d moves the picture up. The hidden
// tails take no part.
void rotate_pages_vertically(int16_t d) {
    const int16_t start = ring_start(d, double_column);
    for (int16_t x = 0; x < screen_w; ++x) {
        rotate_double_line(x, 0, 0, 1, screen_h, start);
        whole_screen_change_progress();
    }
    select_access_page(0);
}
