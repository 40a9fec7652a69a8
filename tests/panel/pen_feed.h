// A pen played into the serial receive ring for the pop-up loops: one UD-0608R
// report each time the program asks for bytes and the last one has been taken,
// ESC held once the script is used up. Before each report it keeps a copy of
// page 0 and of the settings, so a test sees the screen as the pop-up waited.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/settings.h"
#include "platform/bios.h"
#include "platform/serial.h"
#include "platform/serial_line.h"
#include "screen/cursor.h"
#include "screen/frame_buffer.h"

struct Pen {
    int16_t x, y;    // screen pixel; the report lands on its centre
    uint8_t buttons; // bit 0 tip (pressed with full pressure), bit 1 side switch
};

inline Pen up_at(int16_t x, int16_t y) {
    return {x, y, 0};
}
inline Pen tip_at(int16_t x, int16_t y) {
    return {x, y, 1};
}
inline Pen side_at(int16_t x, int16_t y) {
    return {x, y, 2};
}

class PenFeed : public SerialLine {
  public:
    std::vector<Pen> script;
    std::vector<std::vector<uint8_t>> screens; // page 0 before report i
    std::vector<Settings> settings_seen;       // settings before report i

    void start(std::vector<Pen> pens) {
        script = std::move(pens);
        settings.tablet_kind = 1;
        set_key_state_byte(bios_esc_keys, 0); // a feed before this one may have held it
        serial_attach_line(this);
        serial_open(0, 0, 0, 0);
    }
    ~PenFeed() override {
        serial_close(0);
        serial_attach_line(nullptr);
    }
    size_t delivered() const { return next; }

    void open(uint8_t, uint8_t) override {}
    void close(bool) override {}
    void idle(int) override {}
    bool service(SerialPoll poll) override {
        if (poll == SerialPoll::rx_byte) {
            if (pending > 0) --pending;
            return false;
        }
        if (poll != SerialPoll::rx_count || pending > 0) return false;
        if (next == script.size()) {
            set_key_state_byte(bios_esc_keys, 0x01);
            return false;
        }
        const uint8_t* page = frame_buffer.pages[0];
        screens.emplace_back(page, page + page_bytes);
        settings_seen.push_back(settings);
        deliver(script[next++]);
        return true;
    }

  private:
    size_t next = 0;
    uint16_t pending = 0;

    void deliver(const Pen& pen) {
        const int16_t tx = int16_t((pen.x * 5 + 2) * 3 + 320);
        const int16_t ty = int16_t((pen.y * 5 + 2) * 3 + 840);
        // Pressure field 63 is full pressure, -60 none, for this model.
        const uint8_t b6 = (pen.buttons & 1) ? 0x3F : uint8_t(-60 & 0x7F);
        const uint8_t bytes[7] = {0xC0,
                                  uint8_t(tx >> 7),
                                  uint8_t(tx & 0x7F),
                                  uint8_t((pen.buttons & 0x0F) << 3),
                                  uint8_t(ty >> 7),
                                  uint8_t(ty & 0x7F),
                                  b6};
        for (uint8_t b : bytes) serial_line_deliver(b);
        pending = 7;
    }
};

// Both pages filled with levels that differ from pixel to pixel, so a pop-up that
// puts back the wrong pixel is seen.
inline void fill_pages_with_noise() {
    uint32_t v = 12345;
    for (int page = 0; page < 2; ++page) {
        for (uint32_t i = 0; i < page_bytes; ++i) {
            v = v * 1103515245u + 12345u;
            frame_buffer.pages[page][i] = uint8_t(v >> 16);
        }
    }
}

inline std::vector<uint8_t> copy_page(int page) {
    const uint8_t* p = frame_buffer.pages[page];
    return std::vector<uint8_t>(p, p + page_bytes);
}

inline uint8_t level_in(const std::vector<uint8_t>& screen, int x, int y) {
    return screen[uint32_t(y) * 640u + uint32_t(x)];
}
