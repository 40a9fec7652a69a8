// State that start-up obtains and the whole run shares: the working buffers,
// the tablet's start-up flags and the ESC test every waiting loop polls.
#pragma once
#include <cstdint>

#include "platform/bios.h"

constexpr uint16_t kit_reserve_bytes = 16400;
constexpr uint16_t file_buffer_bytes = 162;
constexpr uint16_t restore_command_bytes = 48;
constexpr uint16_t work_buffer_bytes = 6400;

extern uint8_t* file_buffer;   // the settings file's buffer (160 bytes used)
extern char* restore_command;  // the text sent to the tablet at exit
extern uint8_t* panel_backing; // what the panel covers; the hourglass borrows it
extern uint8_t* work_buffer;   // under pop-ups, scratch of whole-screen operations
extern bool second_attempt;    // the port had to be opened again at 9600 8N1

// True while ESC is down at the moment of the call; consumes nothing.
inline bool esc_held() {
    return key_state_byte(bios_esc_keys) & 0x01;
}

// Points the buffers back at their built-in storage, cleared, and clears the
// flags (tests; start-up points them at memory it obtains).
void reset_run_state();
