// The BIOS work-area bytes the program reads and writes: key state and the
// key-beep flag. The keyboard interrupt (here: the host) keeps the key bits.
#pragma once
#include <cstdint>

constexpr uint16_t bios_beep_flag = 0x0500;  // bit 5: key beep off
constexpr uint16_t bios_esc_keys = 0x052A;   // bit 0: ESC
constexpr uint16_t bios_edit_keys = 0x0531;  // INS, DEL and the arrows
constexpr uint16_t bios_shift_keys = 0x0538; // SHIFT, GRPH, CTRL

// Bits of bios_edit_keys and bios_shift_keys.
constexpr uint8_t key_ins = 0x01, key_del = 0x02, key_up = 0x04, key_left = 0x08, key_right = 0x10,
                  key_down = 0x20;
constexpr uint8_t key_shift = 0x01, key_grph = 0x08, key_ctrl = 0x10;

// Reads a work-area byte; the host brings key bytes up to date first.
uint8_t key_state_byte(uint16_t offset);
// How many times key_state_byte has been called: one poll or more of any byte
// since a poll of ESC the host saw tells it that the program looks at more
// than ESC, whichever polls its hook was called for.
uint32_t key_state_polls();
// Sets a work-area byte (the host's keyboard, the key-beep switches, tests).
void set_key_state_byte(uint16_t offset, uint8_t value);

// Holds ESC down for the next polls of the ESC byte, then lets it go, as a user
// would press and release it (window closed, SIGINT, SIGTERM, pen script used up).
void hold_esc_for_polls(uint16_t polls);

void mute_key_beep();
void unmute_key_beep();

// All work-area bytes back to zero.
void reset_bios();
