// Any bytes on the tablet's line, for each model: read_pen decodes them through
// the serial receive ring, the pen cursor follows every sample, and the waits
// for a lifted pen and a confirming click read them too. Nothing may leave the
// canvas, the relative chain or the screen in a state the program never makes.
//
// Input: six bytes of set-up, then the bytes the tablet sends.
//   0: model (1 + value mod 3), bit 2 relative mode, bits 3..7 bytes per turn - 1
//   1: INS, DEL and arrow keys held on every other call
//   2: SHIFT, GRPH, CTRL held on every other call
//   3, 4: the typed pressure cuts (value mod 101), doubled as start-up does
//   5: which wait each call is, two bits a call in turn
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "panel/popup_pen.h"
#include "platform/bios.h"
#include "platform/serial.h"
#include "platform/serial_line.h"
#include "records/run_state.h"
#include "records/settings.h"
#include "screen/cursor.h"
#include "screen/frame_buffer.h"
#include "tablet/pen.h"

namespace {

// The tablet's end of the line: a few bytes each time the program asks how
// many have come, and ESC held once they are all used up, as when a pen
// script ends.
class StreamLine : public SerialLine {
  public:
    StreamLine(const uint8_t* bytes, size_t size, uint8_t piece)
        : bytes_(bytes), size_(size), piece_(piece) {}
    bool used_up() const { return used_up_; }
    // Every byte that reached the receive ring, in order (a full ring loses some).
    const std::vector<uint8_t>& arrived() const { return arrived_; }

    void open(uint8_t, uint8_t) override {}
    void close(bool) override {}
    void idle(int) override {}
    bool service(SerialPoll poll) override {
        if (poll != SerialPoll::rx_count) return false;
        if (at_ < size_) {
            for (uint8_t i = 0; i < piece_ && at_ < size_; ++i) {
                const uint8_t byte = bytes_[at_++];
                if (serial_line_deliver(byte)) arrived_.push_back(byte);
            }
            return true;
        }
        if (serial_line_waiting() < 7) {
            set_key_state_byte(bios_esc_keys, 0x01);
            used_up_ = true;
        }
        return false;
    }

  private:
    const uint8_t* bytes_;
    size_t size_;
    size_t at_ = 0;
    uint8_t piece_;
    bool used_up_ = false;
    std::vector<uint8_t> arrived_;
};

struct Chain {
    int16_t x, y, last_x, last_y, prev_x, prev_y;
};

Chain chain_now() {
    return {rel_x, rel_y, rel_last_x, rel_last_y, rel_prev_x, rel_prev_y};
}

int32_t limit(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// One report decoded the way the tablets code it, written out step by step
// apart from the program's decoder, with the keys as they are held for the
// whole call.
void decode_report(const uint8_t* b, uint8_t edit, uint8_t shift, Chain& chain, PenReport& r) {
    const Settings& s = settings;
    if (!(b[0] & 0x40)) {
        r.pressure = 0;
        r.buttons = 0;
        chain.prev_x = -1;
        return;
    }
    int32_t x = b[1] * 128 + b[2], y = b[4] * 128 + b[5];
    const int32_t field = (b[6] & 0x3F) - (b[6] & 0x40);
    int32_t p = 0, switches = (b[3] >> 3) & 0x0F;
    if (s.tablet_kind == 1) {
        p = (field + 60) * 2;
    } else if (s.tablet_kind == 2) {
        const int32_t t = field + 32;
        p = t * 60 / 16;
        switches = (t > 12 ? 1 : 0) | ((shift & 0x19) ? 2 : 0);
    } else {
        p = (2 * (b[6] & 0x3F) + (b[3] & 0x04) - 2 * (b[6] & 0x40) + 128) * 15 / 16;
        x = x * 3 / 2 + 320;
        y = y * 3 / 2 + 200;
    }
    if (x < 0 || x > 10239 || y < 0 || y > 7679) return;
    p = limit(p, 0, 255);
    if (!(edit & (key_ins | key_del))) {
        const int32_t f = s.pressure_floor, c = s.pressure_ceiling, divisor = 120 - f / 2 - c / 2;
        // Cuts that meet leave nothing between them: above the floor is full.
        r.pressure = int16_t(p <= f         ? 0
                             : p >= 255 - c ? 255
                             : divisor == 0 ? 255
                                            : (p - f) * 120 / divisor);
    }
    r.buttons = uint8_t(switches);
    if (s.relative_mode == 1) {
        if (chain.prev_x == -1) {
            chain.prev_x = int16_t(x);
            chain.prev_y = int16_t(y);
        } else {
            chain.prev_x = chain.last_x;
            chain.prev_y = chain.last_y;
        }
        chain.last_x = int16_t(x);
        chain.last_y = int16_t(y);
        chain.x = int16_t(limit(chain.x + x - chain.prev_x, 0, 10239));
        chain.y = int16_t(limit(chain.y + y - chain.prev_y, 0, 7679));
        x = chain.x;
        y = chain.y;
    }
    if (!(edit & (key_up | key_down))) r.x = int16_t(limit((x - 320) / 3, 0, s.canvas_x1 * 5 + 2));
    if (!(edit & (key_left | key_right)))
        r.y = int16_t(limit((y - 840) / 3, 0, s.canvas_y1 * 5 + 2));
}

bool same(const PenReport& a, const PenReport& b) {
    return a.pressure == b.pressure && a.buttons == b.buttons && a.x == b.x && a.y == b.y;
}
bool same(const Chain& a, const Chain& b) {
    return a.x == b.x && a.y == b.y && a.last_x == b.last_x && a.last_y == b.last_y &&
           a.prev_x == b.prev_x && a.prev_y == b.prev_y;
}

// Levels that differ from pixel to pixel, so a cursor that puts back the
// wrong pixel shows.
const std::vector<uint8_t>& test_picture() {
    static std::vector<uint8_t> picture = [] {
        std::vector<uint8_t> p(page_bytes);
        for (uint32_t i = 0; i < page_bytes; ++i) p[i] = uint8_t(i * 7 + (i / 640) * 13);
        return p;
    }();
    return picture;
}

void check_sample(const PenReport& r) {
    FUZZ_CHECK(r.x >= 0 && r.x <= settings.canvas_x1 * 5 + 2);
    FUZZ_CHECK(r.y >= 0 && r.y <= settings.canvas_y1 * 5 + 2);
    FUZZ_CHECK(r.buttons <= (settings.tablet_kind == 2 ? 3 : 15));
    FUZZ_CHECK(rel_x >= 0 && rel_x <= 10239);
    FUZZ_CHECK(rel_y >= 0 && rel_y <= 7679);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reset_all_state();
    FuzzBytes in{data, size};
    const uint8_t set_up = in.next();
    const uint8_t edit_keys = uint8_t(in.next() & 0x3F);
    const uint8_t shift_keys = uint8_t(in.next() & (key_shift | key_grph | key_ctrl));
    const uint8_t floor_cut = uint8_t(in.next() % 101), ceiling_cut = uint8_t(in.next() % 101);
    const uint8_t waits = in.next();

    settings.tablet_kind = uint8_t(1 + set_up % 3);
    settings.relative_mode = uint8_t((set_up >> 2) & 1);
    settings.pressure_floor = uint8_t(floor_cut * 2);
    settings.pressure_ceiling = uint8_t(ceiling_cut * 2);
    std::memcpy(frame_buffer.pages[0], test_picture().data(), page_bytes);

    StreamLine line(data + in.at, in.left(), uint8_t(1 + (set_up >> 3)));
    serial_attach_line(&line);
    serial_open(0, 0, 0, 0);

    // Where the main loop starts: the pen over the middle of the screen.
    PenReport report = {0, 0, 1600, 1000};
    rel_x = int16_t(report.x * 3 + 320);
    rel_y = int16_t(report.y * 3 + 840);
    rel_prev_x = -1;

    for (uint32_t call = 0; !line.used_up(); ++call) {
        const bool keys_down = call % 2 == 0;
        set_key_state_byte(bios_edit_keys, keys_down ? edit_keys : 0);
        set_key_state_byte(bios_shift_keys, keys_down ? shift_keys : 0);
        cursor_style = uint8_t(call % 3 == 0 ? 0 : 2);
        switch ((waits >> (2 * (call % 4))) & 3) {
        case 2:
            hide_cursor();
            wait_pen_up();
            break;
        case 3: {
            hide_cursor();
            const uint8_t buttons = wait_confirm_click();
            FUZZ_CHECK(buttons <= 15);
            FUZZ_CHECK(settings.cursor_drawn == 0);
            break;
        }
        default: {
            const PenReport before = report;
            const size_t taken_before = line.arrived().size() - serial_line_waiting();
            Chain chain = chain_now();
            read_pen(report);
            check_sample(report);
            const size_t taken_after = line.arrived().size() - serial_line_waiting();
            const uint8_t* taken = line.arrived().data() + taken_before;
            // Nothing taken (ESC), a byte without the marker dropped, or one report.
            PenReport expected = before;
            if (taken_after - taken_before == 7) {
                FUZZ_CHECK(taken[0] & 0x80);
                decode_report(taken, uint8_t(keys_down ? edit_keys : 0),
                              uint8_t(keys_down ? shift_keys : 0), chain, expected);
            } else if (taken_after - taken_before == 1) {
                FUZZ_CHECK(!(taken[0] & 0x80));
            } else {
                FUZZ_CHECK(taken_after == taken_before && esc_held());
            }
            FUZZ_CHECK(same(report, expected));
            FUZZ_CHECK(same(chain_now(), chain));
            if (floor_cut + ceiling_cut <= 120) FUZZ_CHECK(report.pressure >= 0);
            show_cursor(int16_t(report.x / 5), int16_t(report.y / 5));
            FUZZ_CHECK(cursor_x >= settings.canvas_x0 && cursor_x <= settings.canvas_x1);
            FUZZ_CHECK(cursor_y >= settings.canvas_y0 && cursor_y <= settings.canvas_y1);
            break;
        }
        }
    }
    hide_cursor();
    // Every mark taken off again: the picture, hidden tail included, as it was.
    FUZZ_CHECK(std::memcmp(frame_buffer.pages[0], test_picture().data(), page_bytes) == 0);
    serial_close(0);
    serial_attach_line(nullptr);
    return 0;
}
