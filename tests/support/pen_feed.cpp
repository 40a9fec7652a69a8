/*
 * Plays scripted tablet reports into the serial receive path, and fills and copies pages for tests
 * to compare. TestPenFeed queues steps that the serial code's polls pull through service(), which
 * runs queued actions on the way to the next report and by default holds ESC when the steps run
 * out. The feed_ functions instead decide on ESC from the key poll hook, by what is left in the
 * receive ring. Both work on the global settings, key state and serial port.
 */
#include "pen_feed.h"

#include "platform/bios.h"
#include "platform/host_hooks.h"
#include "platform/serial.h"
#include "screen/cursor.h"
#include "screen/frame_buffer.h"
#include "tablet/tablet_units.h"

void deliver_ud_report(int16_t x5, int16_t y5, uint8_t buttons, int16_t pressure) {
    const int16_t tx = fifths_to_tablet_x(x5), ty = fifths_to_tablet_y(y5);
    // Halving and shifting puts raw 0..246 at -60..63, which fits seven signed bits: 0 goes out as
    // 0x44 and 246 as 0x3F.
    const int16_t s = int16_t(pressure / 2 - 60);
    const uint8_t bytes[7] = {0xC0,
                              uint8_t(tx >> 7),
                              uint8_t(tx & 0x7F),
                              uint8_t((buttons & 0x0F) << 3),
                              uint8_t(ty >> 7),
                              uint8_t(ty & 0x7F),
                              uint8_t(s & 0x7F)};
    for (uint8_t byte : bytes) serial_line_deliver(byte);
}

void deliver_ud_away() {
    // Bit 6 of the first byte, set in the 0xC0 of a report in proximity, is clear here.
    const uint8_t bytes[7] = {0x80, 0, 0, 0, 0, 0, 0};
    for (uint8_t byte : bytes) serial_line_deliver(byte);
}

void use_ud_without_cuts() {
    settings.tablet_kind = tablet_ud0608r;
    settings.pressure_floor = 0;
    settings.pressure_ceiling = 0;
}

TestPenFeed::TestPenFeed() : let_go_esc_at_end_(true) {
    use_ud_without_cuts();
    settings.relative_mode = 0;
    attach();
}

TestPenFeed::~TestPenFeed() {
    serial_close(0);
    // The serial layer was given a pointer to this object, which is about to go.
    serial_attach_line(nullptr);
    if (let_go_esc_at_end_) set_key_state_byte(bios_esc_keys, 0);
}

void TestPenFeed::attach() {
    serial_attach_line(this);
    serial_open(0, 0, 0, 0);
}

void TestPenFeed::start(std::vector<Pen> pens) {
    script = std::move(pens);
    play(script);
    keep_screens = true;
    refill = Refill::last_one_taken;
    settings.tablet_kind = tablet_ud0608r;
    set_key_state_byte(bios_esc_keys, 0); // a feed before this one may have held it
    attach();
}

TestPenFeed& TestPenFeed::pen(int16_t x, int16_t y, uint8_t buttons, int16_t pressure, int16_t fx,
                              int16_t fy) {
    // Pixel 100 with the default offset of 2 becomes fifth-pixel 502, the middle of 500..504.
    steps_.push_back({true, int16_t(5 * x + fx), int16_t(5 * y + fy), buttons, pressure, {}});
    return *this;
}

TestPenFeed& TestPenFeed::play(const std::vector<Pen>& pens) {
    for (const Pen& p : pens) pen(p.x, p.y, p.buttons, (p.buttons & 1) ? full_pressure : 0);
    return *this;
}

TestPenFeed& TestPenFeed::then(std::function<void()> action) {
    steps_.push_back({false, 0, 0, 0, 0, std::move(action)});
    return *this;
}

// Actions are not counted, nor is a report already partly read: two reports to come and 10 bytes
// waiting give 3.
int TestPenFeed::left() const {
    int n = 0;
    for (size_t i = next_; i < steps_.size(); ++i) n += steps_[i].is_report;
    return n + serial_line_waiting() / 7;
}

// A report goes on the line only when the program looks for one and the ring
// holds less than a whole report, so the checks between reports see the
// screen as the program left it.
bool TestPenFeed::service(SerialPoll poll) {
    if (poll == SerialPoll::rx_byte && untaken_ > 0) --untaken_;
    if (poll != SerialPoll::rx_count) return false;
    if (refill == Refill::last_one_taken ? untaken_ > 0 : serial_line_waiting() >= 7) return false;
    if (plays_when && !plays_when()) return false;
    while (next_ < steps_.size()) {
        // The index moves on before an action runs, so a poll made inside the action does not run
        // the same step again.
        const Step& step = steps_[next_++];
        if (step.is_report) {
            if (keep_screens) {
                screens.push_back(copy_page(0));
                settings_seen.push_back(settings);
            }
            deliver_ud_report(step.x5, step.y5, step.buttons, step.pressure);
            untaken_ = 7;
            ++delivered_;
            return true;
        }
        step.action();
    }
    // Actions queued after the last report have run by now. Later count polls come here again, so
    // when_used_up must bear repeated calls.
    esc_came_ = true;
    if (when_used_up)
        when_used_up();
    else
        set_key_state_byte(bios_esc_keys, 0x01);
    return false;
}

void (*feed_watch)() = nullptr;

void feed_key_poll(uint16_t offset) {
    if (offset != bios_esc_keys) return;
    // The watch goes first, so reports it feeds are counted before ESC is decided.
    if (feed_watch) feed_watch();
    if (serial_rx_count() < 7) set_key_state_byte(bios_esc_keys, 0x01);
}

void feed_esc_when_used_up() {
    host_hooks.key_poll = feed_key_poll;
}

void feed_teardown() {
    host_hooks.key_poll = nullptr;
    feed_watch = nullptr;
}

std::vector<uint8_t> copy_page(int page) {
    const uint8_t* p = frame_buffer.pages[page];
    return std::vector<uint8_t>(p, p + page_bytes);
}

std::vector<uint8_t> page0_without_cursor() {
    // Read before hiding, so the cursor returns to the same pixel; one that was not drawn stays
    // off.
    const int16_t x = cursor_x, y = cursor_y;
    const bool drawn = settings.cursor_drawn != 0;
    if (drawn) hide_cursor();
    std::vector<uint8_t> page = copy_page(0);
    if (drawn) show_cursor(x, y);
    return page;
}

void fill_pages_with_noise() {
    uint32_t v = 12345;
    for (int page = 0; page < 2; ++page) {
        for (uint32_t i = 0; i < page_bytes; ++i) {
            // The low bits of such a generator repeat quickly, so the level comes from higher
            // ones. The seed is fixed and v runs on from page 0 into page 1, which keeps runs
            // alike and the pages different.
            v = v * 1103515245u + 12345u;
            frame_buffer.pages[page][i] = uint8_t(v >> 16);
        }
    }
}

void paint_test_picture() {
    // The step along row y is 7 + y, so neighbouring rows differ in slope. Pixel (10, 20) gets 70
    // + 260 + 200 = 530, cut to 18.
    for (int16_t y = 0; y < screen_h; ++y)
        for (int16_t x = 0; x < screen_w; ++x) put_pixel(x, y, uint8_t(x * 7 + y * 13 + x * y));
}
