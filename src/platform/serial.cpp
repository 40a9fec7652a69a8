// The kit's RS-232C driver on port 0. On the machine an interrupt fills the
// receive ring and empties the transmit ring; here the attached line end does
// that work each time the program polls the port, and is told to wait when the
// program keeps finding nothing.
#include "platform/serial.h"

#include "platform/serial_line.h"

namespace {
uint8_t rx_ring[serial_rx_ring_bytes];
uint8_t tx_ring[serial_tx_ring_bytes];
uint16_t rx_head, rx_count; // head: oldest byte
uint16_t tx_head, tx_count;
bool driver_open;
SerialLine* line;
uint8_t idle_kinds; // the attached line's idle_poll_kinds()
uint16_t empty_polls;
uint16_t idle_batches; // idle waits in a row
uint32_t polls;        // turns given to the line, whether it took them or not

// A poll that moved nothing and found nothing counts towards an idle wait,
// so a waiting loop sleeps instead of spinning.
void count_empty_poll() {
    // Past every bounded wait the program is only waiting for the pen: longer
    // sleeps after fewer polls, which the line cuts short when something comes.
    bool long_idle = idle_batches >= serial_quiet_batches;
    if (++empty_polls >= (long_idle ? serial_long_idle_batch : serial_idle_batch)) {
        empty_polls = 0;
        if (!long_idle) ++idle_batches;
        line->idle(long_idle ? serial_long_idle_ms : 1);
    }
}

// One turn of the "interrupt", made on every poll: small, so that the polls
// that take a byte waiting (seven for each pen report) cost little more than
// the taking.
inline void line_turn(SerialPoll poll, bool found_nothing) {
    if (!driver_open || !line) return;
    if (serial_taps.polled) serial_taps.polled(poll);
    ++polls;
    const bool quiet =
        tx_count == 0 && ((idle_kinds & serial_poll_bit(poll)) || line->settled(poll));
    bool moved = quiet ? false : line->service(poll);
    if (moved || !found_nothing) {
        empty_polls = 0;
        idle_batches = 0;
        return;
    }
    count_empty_poll();
}
} // namespace

SerialTaps serial_taps;

void serial_attach_line(SerialLine* new_line) {
    line = new_line;
    idle_kinds = line ? line->idle_poll_kinds() : 0;
}
SerialLine* serial_attached_line() {
    return line;
}
bool serial_is_open() {
    return driver_open;
}
uint16_t serial_line_waiting() {
    return rx_count;
}
uint16_t serial_line_queued() {
    return tx_count;
}
uint32_t serial_line_polls() {
    return polls;
}

uint16_t serial_line_peek(uint8_t* bytes, uint16_t max) {
    uint16_t n = tx_count < max ? tx_count : max;
    for (uint16_t i = 0; i < n; ++i) bytes[i] = tx_ring[(tx_head + i) % serial_tx_ring_bytes];
    return n;
}

void serial_line_take(uint16_t count) {
    if (count > tx_count) count = tx_count;
    if (serial_taps.sent)
        for (uint16_t i = 0; i < count; ++i)
            serial_taps.sent(tx_ring[(tx_head + i) % serial_tx_ring_bytes]);
    tx_head = uint16_t((tx_head + count) % serial_tx_ring_bytes);
    tx_count = uint16_t(tx_count - count);
}

bool serial_line_deliver(uint8_t byte) {
    if (rx_count >= serial_rx_ring_bytes) return false;
    rx_ring[(rx_head + rx_count) % serial_rx_ring_bytes] = byte;
    ++rx_count;
    if (serial_taps.received) serial_taps.received(byte);
    return true;
}

uint16_t serial_line_deliver(const uint8_t* bytes, uint16_t count) {
    uint16_t room = uint16_t(serial_rx_ring_bytes - rx_count);
    uint16_t taken = count < room ? count : room;
    uint16_t at = uint16_t((rx_head + rx_count) % serial_rx_ring_bytes);
    for (uint16_t i = 0; i < taken; ++i) {
        rx_ring[at] = bytes[i];
        if (++at == serial_rx_ring_bytes) at = 0;
    }
    // The recorder sees each byte with the ring as it stood when it came.
    if (serial_taps.received) {
        for (uint16_t i = 0; i < taken; ++i) {
            ++rx_count;
            serial_taps.received(bytes[i]);
        }
    } else {
        rx_count = uint16_t(rx_count + taken);
    }
    return taken;
}

// Only port 0, the built-in channel, exists; flow control 0 (none) is the only
// kind the program asks for.
void serial_open(uint8_t port, uint8_t speed_index, uint8_t mode, uint8_t) {
    if (port != 0) return;
    rx_head = rx_count = 0;
    tx_head = tx_count = 0;
    empty_polls = 0;
    idle_batches = 0;
    driver_open = true;
    if (line) line->open(speed_index, mode);
}

static void close_port(uint8_t port, bool hang_up) {
    if (port != 0 || !driver_open) return;
    driver_open = false;
    if (line) line->close(hang_up);
}

void serial_close(uint8_t port) {
    close_port(port, false);
}
void serial_close_hangup(uint8_t port) {
    close_port(port, true);
}

void serial_send_text(uint8_t port, const char* text) {
    if (port != 0) return;
    for (const char* p = text; *p; ++p) {
        if (tx_count >= serial_tx_ring_bytes) break; // the rest of the text is cut
        tx_ring[(tx_head + tx_count) % serial_tx_ring_bytes] = uint8_t(*p);
        ++tx_count;
    }
    line_turn(SerialPoll::send, false);
}

int16_t serial_get_byte(uint8_t port) {
    if (port != 0) return -1;
    line_turn(SerialPoll::rx_byte, rx_count == 0);
    if (rx_count == 0) return -1;
    uint8_t byte = rx_ring[rx_head];
    if (++rx_head == serial_rx_ring_bytes) rx_head = 0;
    --rx_count;
    return byte;
}

uint16_t serial_rx_count() {
    line_turn(SerialPoll::rx_count, rx_count < 7);
    return rx_count;
}

uint16_t serial_tx_count() {
    line_turn(SerialPoll::tx_count, tx_count != 0);
    return tx_count;
}

void reset_serial() {
    rx_head = rx_count = tx_head = tx_count = 0;
    driver_open = false;
    line = nullptr;
    idle_kinds = 0;
    empty_polls = 0;
    idle_batches = 0;
    polls = 0;
    serial_taps = {};
}
