// The kit's RS-232C driver on port 0, with its interrupt-fed rings: a 6144-byte
// receive ring (bytes arriving while it is full are lost) and a 2048-byte
// transmit ring (a text that does not fit is cut).
#pragma once
#include <cstdint>
#include <cstring>

#include "platform/serial_line.h"

constexpr uint16_t serial_rx_ring_bytes = 6144;
constexpr uint16_t serial_tx_ring_bytes = 2048;

// speed index 0 keeps the line's rate, n >= 1 sets 75 x 2^n baud; mode byte 0
// keeps the line format, 4Ch is 8 data bits, no parity, 1 stop bit.
void serial_open(uint8_t port, uint8_t speed_index, uint8_t mode, uint8_t flow);
void serial_close(uint8_t port);
void serial_close_hangup(uint8_t port); // drops DTR and RTS first
void serial_send_text(uint8_t port, const char* text);
uint16_t serial_rx_count();
uint16_t serial_tx_count();

// The driver's state. Only the driver (serial.cpp) changes it, but it is kept
// in the open so that the poll that takes a byte already waiting, seven of
// them each pen report, is made inline.
struct SerialDriver {
    uint8_t rx_ring[serial_rx_ring_bytes];
    uint8_t tx_ring[serial_tx_ring_bytes];
    uint16_t rx_head, rx_count; // head: oldest byte
    uint32_t rx_arrived;        // bytes that ever came into the receive ring
    uint16_t tx_head, tx_count;
    bool open;
    SerialLine* line;
    uint8_t idle_kinds; // the attached line's idle_poll_kinds()
    uint16_t empty_polls;
    uint16_t idle_batches; // idle waits in a row
    SerialPoll idle_poll;  // the kind of poll that ran into the last idle wait
    uint32_t polls;        // polls of the open port, turn or no turn
    // Open, with a line that takes no turn on a byte poll while nothing is
    // queued to send.
    bool quick_byte_polls;
};
extern SerialDriver serial_driver;

// A poll for a byte as the driver makes it in full: the line's turn, then the
// byte.
int16_t serial_poll_byte(uint8_t port);

// The next count bytes of the receive ring, which holds at least that many:
// in one copy unless they run on across the ring's end.
inline void serial_take_waiting(uint8_t* bytes, uint16_t count) {
    SerialDriver& d = serial_driver;
    uint16_t head = d.rx_head;
    if (count < serial_rx_ring_bytes - head) {
        std::memcpy(bytes, d.rx_ring + head, count);
        head = uint16_t(head + count);
    } else {
        for (uint16_t i = 0; i < count; ++i) {
            bytes[i] = d.rx_ring[head];
            if (++head == serial_rx_ring_bytes) head = 0;
        }
    }
    d.rx_head = head;
    d.rx_count = uint16_t(d.rx_count - count);
}

// Whether count polls for a byte in a row would each only take a byte
// waiting and note that the port was polled and something was found: the
// bytes wait, nothing is to be sent, the line takes no turn on such a poll
// and no tap watches. They are then made together.
inline bool serial_quick_byte_polls(uint8_t port, uint16_t count) {
    const SerialDriver& d = serial_driver;
    return port == 0 && d.rx_count >= count && d.tx_count == 0 && d.quick_byte_polls &&
           !serial_taps.polled;
}
// The count of empty polls towards an idle wait starts afresh: after a poll
// that found or moved something (the line's turn and the quick take alike)
// and when the port opens.
inline void serial_restart_idle_count() {
    serial_driver.empty_polls = 0;
    serial_driver.idle_batches = 0;
}
inline void serial_quick_take(uint8_t* bytes, uint16_t count) {
    serial_driver.polls += count;
    serial_restart_idle_count();
    serial_take_waiting(bytes, count);
}

// Bytes the program has taken from the receive ring since the start (or that
// an open threw away), counted on with wrapping.
inline uint32_t serial_rx_taken() {
    return serial_driver.rx_arrived - serial_driver.rx_count;
}
// Bytes that came into the receive ring since the start, counted on with wrapping.
inline uint32_t serial_rx_arrived() {
    return serial_driver.rx_arrived;
}
// 0..255, or -1 when the ring is empty.
inline int16_t serial_get_byte(uint8_t port) {
    if (!serial_quick_byte_polls(port, 1)) return serial_poll_byte(port);
    uint8_t byte;
    serial_quick_take(&byte, 1);
    return byte;
}

// count polls of serial_get_byte one after another, bytes[i] taking the i-th
// result (a ring found empty gives FFh, as the byte -1 is).
inline void serial_get_bytes(uint8_t port, uint8_t* bytes, uint16_t count) {
    if (serial_quick_byte_polls(port, count)) return serial_quick_take(bytes, count);
    for (uint16_t i = 0; i < count; ++i) bytes[i] = uint8_t(serial_get_byte(port));
}

// A poll of serial_get_byte for a leading byte and, only when it came and has
// every bit of lead set, count - 1 more, one after another: a pen report's
// seven. True when all count were taken into bytes; false after the first
// poll alone. With all of them waiting (and the short way open) they come out
// of the ring together.
inline bool serial_get_led_bytes(uint8_t port, uint8_t* bytes, uint16_t count, uint8_t lead) {
    const SerialDriver& d = serial_driver;
    if (serial_quick_byte_polls(port, count) && (d.rx_ring[d.rx_head] & lead) == lead) {
        serial_quick_take(bytes, count);
        return true;
    }
    const int16_t first = serial_get_byte(port);
    if (first < 0 || (first & lead) != lead) return false;
    bytes[0] = uint8_t(first);
    serial_get_bytes(port, bytes + 1, uint16_t(count - 1));
    return true;
}
