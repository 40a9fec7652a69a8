/*
 * Feeds scripted pen steps to the program through its serial receive path. pen() and then() queue
 * steps, and service() plays them when the program polls for received bytes: it runs waiting
 * actions and sends at most one report per call. When the steps run out it holds ESC down, so a
 * dialog that is still open can end.
 */
#include "dialog_pen_feed.h"

#include <cstring>

#include "app/settings.h"
#include "platform/bios.h"
#include "platform/serial.h"
#include "screen/cursor.h"
#include "screen/frame_buffer.h"

namespace dialog_test {
namespace {

void deliver_report(const PenStep& step) {
    // For pixel 300 at its centre, x5 is 1502 and tx is 320 + 4506 = 4826, sent in seven-bit
    // halves as 37 and 90.
    const int16_t tx = int16_t(320 + 3 * step.x5), ty = int16_t(840 + 3 * step.y5);
    // Pressure 200 gives 40; pressure 0 gives -60, sent as 68. Halving drops an odd pressure's
    // last bit.
    const int16_t s = int16_t(step.pressure / 2 - 60);
    const uint8_t bytes[7] = {0xC0,
                              uint8_t(tx >> 7),
                              uint8_t(tx & 0x7F),
                              uint8_t((step.buttons & 0x0F) << 3),
                              uint8_t(ty >> 7),
                              uint8_t(ty & 0x7F),
                              uint8_t(s & 0x7F)};
    for (uint8_t byte : bytes) serial_line_deliver(byte);
}

} // namespace

PenFeed::PenFeed() {
    settings.tablet_kind = 1;
    settings.pressure_floor = 0;
    settings.pressure_ceiling = 0;
    settings.relative_mode = 0;
    serial_attach_line(this);
    serial_open(0, 0, 0, 0);
}

PenFeed::~PenFeed() {
    serial_close(0);
    serial_attach_line(nullptr);
    // The key state outlives this object, so ESC must be released for whatever runs next.
    set_key_state_byte(bios_esc_keys, 0);
}

PenFeed& PenFeed::pen(int16_t x, int16_t y, uint8_t buttons, int16_t pressure, int16_t fx,
                      int16_t fy) {
    steps_.push_back({true, int16_t(5 * x + fx), int16_t(5 * y + fy), buttons, pressure, {}});
    return *this;
}

PenFeed& PenFeed::then(std::function<void()> action) {
    steps_.push_back({false, 0, 0, 0, 0, std::move(action)});
    return *this;
}

int PenFeed::left() const {
    int n = 0;
    // Actions add nothing; bytes of a partly read report do not count either.
    for (size_t i = next_; i < steps_.size(); ++i) n += steps_[i].is_report;
    return n + const_cast<PenFeed*>(this)->ring_count() / 7;
}

uint16_t PenFeed::ring_count() {
    // Counting polls the line again; quiet_ stops service() from calling itself without end.
    quiet_ = true;
    const uint16_t n = serial_rx_count();
    quiet_ = false;
    return n;
}

// A report goes on the line only when the program looks for one and the ring
// holds less than a whole report, so the checks between reports see the
// screen as the program left it.
bool PenFeed::service(SerialPoll poll) {
    if (quiet_ || poll != SerialPoll::rx_count || ring_count() >= 7) return false;
    while (next_ < steps_.size()) {
        const PenStep& step = steps_[next_++];
        if (step.is_report) {
            deliver_report(step);
            return true;
        }
        // An action must not queue steps on this feed, since growing steps_ could move the one
        // being run.
        step.action();
    }
    esc_came_ = true;
    set_key_state_byte(bios_esc_keys, 0x01);
    return false;
}

std::vector<uint8_t> page0_without_cursor() {
    const int16_t x = cursor_x, y = cursor_y;
    const bool drawn = settings.cursor_drawn != 0;
    if (drawn) hide_cursor();
    std::vector<uint8_t> page(frame_buffer.pages[0], frame_buffer.pages[0] + page_bytes);
    if (drawn) show_cursor(x, y);
    return page;
}

void paint_test_picture() {
    // The x * y term makes the step between neighbours change from row to row; values wrap at 256.
    for (int16_t y = 0; y < screen_h; ++y)
        for (int16_t x = 0; x < screen_w; ++x) put_pixel(x, y, uint8_t(x * 7 + y * 13 + x * y));
}

} // namespace dialog_test
