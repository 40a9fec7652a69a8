// Any reply to the identification query: identify_tablet must end with a model
// it configured or with its message and status, and the tablet's part of
// shutdown must still run on what is left.
//
// Input: one byte of set-up, then the reply.
//   bits 0..1: the model forced on the command line (0 none)
//   bit 2: the first opening of the port hears nothing (the reply comes at 9600 8N1)
//   bit 3: the reply arrives a byte a poll instead of all at once
#include <cstring>
#include <string>

#include "app/startup.h"
#include "fuzz_support.h"
#include "platform/console.h"
#include "platform/serial.h"
#include "platform/serial_line.h"
#include "records/run_state.h"
#include "records/settings.h"
#include "tablet/tablet_setup.h"
#include "tablet_leave.h"

namespace {

class ReplyLine : public SerialLine {
  public:
    ReplyLine(const uint8_t* reply, size_t size, uint8_t set_up)
        : reply_(reply), size_(size), set_up_(set_up) {}
    int opens = 0;
    std::string sent;

    void open(uint8_t, uint8_t) override {
        ++opens;
        since_open_.clear();
    }
    void close(bool) override {}
    void idle(int) override {}
    bool service(SerialPoll) override {
        bool moved = false;
        uint8_t bytes[64];
        while (uint16_t n = serial_line_peek(bytes, sizeof bytes)) {
            serial_line_take(n);
            for (uint16_t i = 0; i < n; ++i) heard(bytes[i]);
            moved = true;
        }
        if (at_ < pending_) {
            if (set_up_ & 0x08) {
                serial_line_deliver(reply_[at_++]);
            } else {
                while (at_ < pending_) serial_line_deliver(reply_[at_++]);
            }
            moved = true;
        }
        return moved;
    }
    // Only the query brings a reply, and only while it is still coming.
    bool settled(SerialPoll) const override { return at_ >= pending_; }

  private:
    void heard(uint8_t byte) {
        sent += char(byte);
        since_open_ += char(byte);
        const bool deaf = (set_up_ & 0x04) && opens == 1;
        const size_t n = since_open_.size();
        if (n < 4 || since_open_.compare(n - 4, 4, "~#~#") != 0 || deaf) return;
        if (answered_) return;
        answered_ = true;
        at_ = 0;
        pending_ = size_;
    }

    const uint8_t* reply_;
    size_t size_;
    uint8_t set_up_;
    std::string since_open_;
    bool answered_ = false;
    size_t at_ = 0, pending_ = 0;
};

// The model the reply names, read the way the tablets' replies are meant to be
// read: "~", "#" and a model letter, then the letter after it; a byte that does
// not fit is dropped and the search for "~" goes on with the byte after it.
uint8_t model_named(const uint8_t* reply, size_t size, uint8_t forced) {
    size_t at = 0;
    for (;;) {
        int first = -1;
        for (int state = 0; at < size && first < 0;) {
            const uint8_t byte = reply[at++];
            if (state == 0)
                state = byte == '~' ? 1 : 0;
            else if (state == 1)
                state = byte == '#' ? 2 : 0;
            else if (byte == 'U' || byte == 'S' || byte == 'K')
                first = byte;
            else
                state = 0;
        }
        const int second = first >= 0 && at < size ? reply[at++] : -1;
        if ((first == 'U' && second == 'D' && forced == 0) || forced == 1) return 1;
        if ((first == 'S' && second == 'D' && forced == 0) || forced == 2) return 2;
        if ((first == 'K' && second == 'T' && forced == 0) || forced == 3) return 3;
        if (first < 0 || second < 0) return 0;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reset_all_state();
    FuzzBytes in{data, size};
    const uint8_t set_up = in.next();
    settings.tablet_kind = uint8_t(set_up & 3);
    const uint8_t forced = settings.tablet_kind;
    const uint8_t status_before = settings.exit_code;

    std::string printed;
    console_capture(&printed);
    ReplyLine line(data + in.at, in.left(), set_up);
    serial_attach_line(&line);

    const bool ok = identify_tablet(display_setup_for_attempt);
    // All at once, a reply longer than the receive ring loses its end.
    const size_t heard =
        (set_up & 0x08) || in.left() <= serial_rx_ring_bytes ? in.left() : serial_rx_ring_bytes;
    const uint8_t expected = in.left() == 0 ? 0 : model_named(data + in.at, heard, forced);
    FUZZ_CHECK(ok == (expected != 0));
    if (ok) FUZZ_CHECK(settings.tablet_kind == expected);
    if (ok) {
        FUZZ_CHECK(settings.tablet_kind >= 1 && settings.tablet_kind <= 3);
        if (forced != 0) FUZZ_CHECK(settings.tablet_kind == forced);
        const char* restore = settings.tablet_kind == 2 ? "SC680,442\n" : "NR94\n";
        FUZZ_CHECK(std::strcmp(restore_command, restore) == 0);
        FUZZ_CHECK(settings.exit_code == status_before && printed.empty() && in.left() > 0);
    } else {
        FUZZ_CHECK(settings.exit_code == 5 || settings.exit_code == 6);
        FUZZ_CHECK(printed.size() > 1 && printed.back() == '\n');
        FUZZ_CHECK(settings.tablet_kind == forced);
        // Only a tablet that said nothing on either opening is taken for none.
        FUZZ_CHECK((settings.exit_code == 5) == (in.left() == 0));
        if (settings.exit_code == 6) FUZZ_CHECK(serial_line_waiting() == 0);
    }

    // The tablet's part of shutdown, as after a run or a failed identification.
    leave_tablet();
    FUZZ_CHECK(line.opens == (second_attempt ? 2 : 1));

    serial_attach_line(nullptr);
    console_capture(nullptr);
    return 0;
}
