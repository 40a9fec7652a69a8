// The kit's RS-232C driver on port 0, with its interrupt-fed rings: a 6144-byte
// receive ring (bytes arriving while it is full are lost) and a 2048-byte
// transmit ring (a text that does not fit is cut).
#pragma once
#include <cstdint>

constexpr uint16_t serial_rx_ring_bytes = 6144;
constexpr uint16_t serial_tx_ring_bytes = 2048;

// speed index 0 keeps the line's rate, n >= 1 sets 75 x 2^n baud; mode byte 0
// keeps the line format, 4Ch is 8 data bits, no parity, 1 stop bit.
void serial_open(uint8_t port, uint8_t speed_index, uint8_t mode, uint8_t flow);
void serial_close(uint8_t port);
void serial_close_hangup(uint8_t port); // drops DTR and RTS first
void serial_send_text(uint8_t port, const char* text);
int16_t serial_get_byte(uint8_t port); // 0..255, or -1 when the ring is empty
uint16_t serial_rx_count();
uint16_t serial_tx_count();
