// The kit's RS-232C driver on port 0. On the machine an interrupt fills the
// receive ring and empties the transmit ring; here the attached line end does
// that work each time the program polls the port, and is told to wait when the
// program keeps finding nothing.
#include "platform/serial.h"

#include <cstring>

#include "platform/serial_line.h"

SerialDriver serial_driver;

namespace {
SerialDriver& driver = serial_driver;

// The byte poll may be made inline (serial.h) while the port is open and the
// line takes no turn on such polls with nothing queued.
void settle_quick_byte_polls() {
    driver.quick_byte_polls = driver.open && driver.line &&
                              (driver.idle_kinds & serial_poll_bit(SerialPoll::rx_byte)) != 0;
}

// A poll that moved nothing and found nothing counts towards an idle wait,
// so a waiting loop sleeps instead of spinning.
void count_empty_poll(SerialPoll poll) {
    // Past every bounded wait the program is only waiting for the pen: longer
    // sleeps after fewer polls, which the line cuts short when something comes.
    bool long_idle = driver.idle_batches >= serial_quiet_batches;
    if (++driver.empty_polls >= (long_idle ? serial_long_idle_batch : serial_idle_batch)) {
        driver.empty_polls = 0;
        if (!long_idle) ++driver.idle_batches;
        driver.idle_poll = poll;
        driver.line->idle(long_idle ? serial_long_idle_ms : 1);
    }
}

// One turn of the "interrupt", made on every poll: small, so that the polls
// that take a byte waiting (seven for each pen report) cost little more than
// the taking.
inline void line_turn(SerialPoll poll, bool found_nothing) {
    if (!driver.open || !driver.line) return;
    if (serial_taps.polled) serial_taps.polled(poll);
    ++driver.polls;
    const bool quiet = driver.tx_count == 0 &&
                       ((driver.idle_kinds & serial_poll_bit(poll)) || driver.line->settled(poll));
    bool moved = quiet ? false : driver.line->service(poll);
    if (moved || !found_nothing) {
        serial_restart_idle_count();
        return;
    }
    count_empty_poll(poll);
}
// Bytes that arrive together, as serial_line_deliver takes them: up to the
// ring's end, then on from its start.
[[gnu::noinline]] uint16_t deliver_in_full(const uint8_t* bytes, uint16_t count, uint16_t at) {
    uint16_t room = uint16_t(serial_rx_ring_bytes - driver.rx_count);
    uint16_t taken = count < room ? count : room;
    const uint16_t first =
        taken < serial_rx_ring_bytes - at ? taken : uint16_t(serial_rx_ring_bytes - at);
    std::memcpy(driver.rx_ring + at, bytes, first);
    std::memcpy(driver.rx_ring, bytes + first, size_t(taken - first));
    // The recorder sees each byte with the ring as it stood when it came.
    if (serial_taps.received) {
        for (uint16_t i = 0; i < taken; ++i) {
            ++driver.rx_count;
            ++driver.rx_arrived;
            serial_taps.received(bytes[i]);
        }
    } else {
        driver.rx_count = uint16_t(driver.rx_count + taken);
        driver.rx_arrived += taken;
    }
    return taken;
}
} // namespace

SerialTaps serial_taps;

void serial_attach_line(SerialLine* new_line) {
    driver.line = new_line;
    driver.idle_kinds = driver.line ? driver.line->idle_poll_kinds() : 0;
    settle_quick_byte_polls();
}
SerialLine* serial_attached_line() {
    return driver.line;
}
bool serial_is_open() {
    return driver.open;
}
uint16_t serial_line_waiting() {
    return driver.rx_count;
}
uint16_t serial_line_queued() {
    return driver.tx_count;
}
uint32_t serial_line_polls() {
    return driver.polls;
}
SerialPoll serial_line_idle_poll() {
    return driver.idle_poll;
}

uint16_t serial_line_peek(uint8_t* bytes, uint16_t max) {
    uint16_t n = driver.tx_count < max ? driver.tx_count : max;
    for (uint16_t i = 0; i < n; ++i)
        bytes[i] = driver.tx_ring[(driver.tx_head + i) % serial_tx_ring_bytes];
    return n;
}

void serial_line_take(uint16_t count) {
    if (count > driver.tx_count) count = driver.tx_count;
    if (serial_taps.sent)
        for (uint16_t i = 0; i < count; ++i)
            serial_taps.sent(driver.tx_ring[(driver.tx_head + i) % serial_tx_ring_bytes]);
    driver.tx_head = uint16_t((driver.tx_head + count) % serial_tx_ring_bytes);
    driver.tx_count = uint16_t(driver.tx_count - count);
}

bool serial_line_deliver(uint8_t byte) {
    return serial_line_deliver(&byte, 1) == 1;
}

uint16_t serial_line_deliver(const uint8_t* bytes, uint16_t count) {
    uint16_t at = uint16_t(driver.rx_head + driver.rx_count);
    if (at >= serial_rx_ring_bytes) at = uint16_t(at - serial_rx_ring_bytes);
    // A report's seven bytes, the common delivery: four to eight bytes that
    // fit before the ring's end, with no recorder watching, go in as two
    // four-byte copies that may overlap, without a call.
    if (count >= 4 && count <= 8 && count <= serial_rx_ring_bytes - at &&
        count <= serial_rx_ring_bytes - driver.rx_count && !serial_taps.received) {
        std::memcpy(driver.rx_ring + at, bytes, 4);
        std::memcpy(driver.rx_ring + at + count - 4, bytes + count - 4, 4);
        driver.rx_count = uint16_t(driver.rx_count + count);
        driver.rx_arrived += count;
        return count;
    }
    return deliver_in_full(bytes, count, at);
}

// Only port 0, the built-in channel, exists; flow control 0 (none) is the only
// kind the program asks for.
void serial_open(uint8_t port, uint8_t speed_index, uint8_t mode, uint8_t) {
    if (port != 0) return;
    driver.rx_head = driver.rx_count = 0;
    driver.tx_head = driver.tx_count = 0;
    serial_restart_idle_count();
    driver.open = true;
    settle_quick_byte_polls();
    if (driver.line) driver.line->open(speed_index, mode);
}

static void close_port(uint8_t port, bool hang_up) {
    if (port != 0 || !driver.open) return;
    driver.open = false;
    settle_quick_byte_polls();
    if (driver.line) driver.line->close(hang_up);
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
        if (driver.tx_count >= serial_tx_ring_bytes) break; // the rest of the text is cut
        driver.tx_ring[(driver.tx_head + driver.tx_count) % serial_tx_ring_bytes] = uint8_t(*p);
        ++driver.tx_count;
    }
    line_turn(SerialPoll::send, false);
}

int16_t serial_poll_byte(uint8_t port) {
    if (port != 0) return -1;
    line_turn(SerialPoll::rx_byte, driver.rx_count == 0);
    if (driver.rx_count == 0) return -1;
    uint8_t byte;
    serial_take_waiting(&byte, 1);
    return byte;
}

uint16_t serial_rx_count() {
    line_turn(SerialPoll::rx_count, driver.rx_count < 7);
    return driver.rx_count;
}

uint16_t serial_tx_count() {
    line_turn(SerialPoll::tx_count, driver.tx_count != 0);
    return driver.tx_count;
}

void reset_serial() {
    driver.rx_head = driver.rx_count = driver.tx_head = driver.tx_count = 0;
    driver.rx_arrived = 0;
    driver.open = false;
    driver.line = nullptr;
    driver.idle_kinds = 0;
    driver.empty_polls = 0;
    driver.idle_batches = 0;
    driver.idle_poll = SerialPoll::rx_count;
    driver.polls = 0;
    driver.quick_byte_polls = false;
    serial_taps = {};
}
