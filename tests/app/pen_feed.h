// Pen reports for tests, queued in the serial receive ring as a UD-0608R sends
// them, with ESC held once they are used up (as when a pen script ends).
#pragma once
#include <cstdint>

#include "app/settings.h"
#include "platform/bios.h"
#include "platform/host_hooks.h"
#include "platform/serial.h"
#include "platform/serial_line.h"

// The tablet is a UD-0608R with both cuts at 0, so a report's pressure is the
// raw pressure: an even value 0..246. With the ceiling cut at 9, 246 reads 255.
inline void feed_setup() {
    settings.tablet_kind = 1;
    settings.pressure_floor = 0;
    settings.pressure_ceiling = 0;
}

// One report in proximity at fifth-pixel (x, y).
inline void feed_pen(int16_t x, int16_t y, int16_t pressure, uint8_t buttons) {
    int16_t tx = int16_t(3 * x + 320), ty = int16_t(3 * y + 840);
    int16_t s = int16_t(pressure / 2 - 60);
    const uint8_t report[7] = {0xC0,
                               uint8_t(tx >> 7),
                               uint8_t(tx & 0x7F),
                               uint8_t((buttons & 0x0F) << 3),
                               uint8_t(ty >> 7),
                               uint8_t(ty & 0x7F),
                               uint8_t(s & 0x7F)};
    for (uint8_t b : report) serial_line_deliver(b);
}

// The pen at pixel (px, py), its centre.
inline void feed_pixel(int16_t px, int16_t py, int16_t pressure, uint8_t buttons) {
    feed_pen(int16_t(px * 5 + 2), int16_t(py * 5 + 2), pressure, buttons);
}

inline void feed_away() {
    const uint8_t report[7] = {0x80, 0, 0, 0, 0, 0, 0};
    for (uint8_t b : report) serial_line_deliver(b);
}

// Called on every poll of the ESC byte while the feed runs; null for none.
inline void (*feed_watch)() = nullptr;

inline void feed_key_poll(uint16_t offset) {
    if (offset != bios_esc_keys) return;
    if (feed_watch) feed_watch();
    if (serial_rx_count() < 7) set_key_state_byte(bios_esc_keys, 0x01);
}

// From now on ESC goes down as soon as fewer than one report waits.
inline void feed_esc_when_used_up() {
    host_hooks.key_poll = feed_key_poll;
}

inline void feed_teardown() {
    host_hooks.key_poll = nullptr;
    feed_watch = nullptr;
}
