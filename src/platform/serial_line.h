// The far end of the kit's RS-232C port: whatever the serial interrupt talks to.
// The driver (serial.cpp) keeps the rings; a line end moves bytes between them
// and the world each time the program polls the port, and sleeps when told the
// program has found nothing for a while.
#pragma once
#include <cstdint>

// What the program was doing when the driver gave the line its turn.
enum class SerialPoll : uint8_t {
    rx_count, // asked how many bytes have come (a pen script may play here)
    rx_byte,  // took, or tried to take, a byte
    tx_count, // asked how many bytes are still to go
    send,     // queued a text
};

class SerialLine {
  public:
    virtual ~SerialLine() = default;
    // The driver is installed: speed index and mode byte as serial_open takes
    // them; DTR and RTS go on.
    virtual void open(uint8_t speed_index, uint8_t mode) = 0;
    // The driver is taken out; hang_up drops DTR and RTS first.
    virtual void close(bool hang_up) = 0;
    // Moves bytes: takes queued bytes with serial_line_take and hands arrivals
    // to serial_line_deliver. True when any byte moved.
    virtual bool service(SerialPoll poll) = 0;
    // The program has polled a batch of times and nothing moved: wait at most
    // timeout_ms for the line to have something (a line that costs no real time
    // returns at once).
    virtual void idle(int timeout_ms) = 0;
    // True when a turn on this kind of poll would move nothing, whatever the
    // time: a line played by a program (a test's, a fuzzer's) knows it. With
    // nothing queued to send, the driver then counts the poll as empty without
    // the line's turn, so the counted waits cost only the polling itself.
    virtual bool settled(SerialPoll) const { return false; }
    // The kinds of poll (a bit for each SerialPoll value) on which this line
    // never moves anything while nothing is queued to send, in any state: the
    // driver asks once, when the line is attached, and then counts such polls
    // without the line's turn or a look at settled().
    virtual uint8_t idle_poll_kinds() const { return 0; }
};

constexpr uint8_t serial_poll_bit(SerialPoll poll) {
    return uint8_t(1u << uint8_t(poll));
}

// The line end the driver talks to; null puts back none (nothing moves).
void serial_attach_line(SerialLine* line);
SerialLine* serial_attached_line();

// For line ends: the oldest queued bytes to send (at most max), then how many
// of them went out.
uint16_t serial_line_peek(uint8_t* bytes, uint16_t max);
void serial_line_take(uint16_t count);
// For line ends: one byte has arrived. False when the receive ring was full and
// the byte is lost.
bool serial_line_deliver(uint8_t byte);
// For line ends: bytes that arrive together, in order; how many went into the
// receive ring before it was full (the rest are lost).
uint16_t serial_line_deliver(const uint8_t* bytes, uint16_t count);
// For line ends: how many bytes wait in the receive ring (not a poll).
uint16_t serial_line_waiting();
// For line ends: how many bytes wait in the transmit ring to be sent (not a poll).
uint16_t serial_line_queued();
// For line ends: a count that moves on at every poll of the port (whether or
// not the line was given its turn), so a line end can tell that the program
// looked at the port since it last asked.
uint32_t serial_line_polls();
// For line ends, in idle: the kind of poll that found nothing for a while. A
// count poll is the program waiting for a pen report; the others are its
// counted waits for the line to go quiet or the sending to end.
SerialPoll serial_line_idle_poll();
// True while the driver is installed (between serial_open and serial_close).
bool serial_is_open();

// What the host's recorder watches; each may be null.
struct SerialTaps {
    void (*sent)(uint8_t byte);      // a byte the line end took to send
    void (*received)(uint8_t byte);  // a byte that went into the receive ring
    void (*polled)(SerialPoll poll); // the program polls the port (before the line's turn)
};
extern SerialTaps serial_taps;

// Empty polls in a row after which the line is given an idle wait of one
// millisecond: about a microsecond of real time for each poll that finds
// nothing, as on the machine.
constexpr uint16_t serial_idle_batch = 1000;
// After this many idle waits in a row (well past the longest bounded wait of
// 65000 polls) the line is given an idle wait of serial_long_idle_ms every
// serial_long_idle_batch empty polls.
constexpr uint16_t serial_quiet_batches = 200;
// That wait is the one no count bounds (the program waits for a pen report):
// a line end may sleep until something arrives (or a signal) instead.
constexpr uint16_t serial_long_idle_batch = 50;
constexpr int serial_long_idle_ms = 10;

// Rings emptied, driver closed, no line attached, no tap.
void reset_serial();
