/*
 * Keeps a byte array standing for the BIOS work area and answers key polls from it. A read first
 * gives the host's hook, where one applies, the chance to refresh the byte; for ESC a pending hold
 * is then laid over the result. Offsets past the array read as 0, and writes to them are ignored.
 */
#include "platform/bios.h"

#include <cstring>

#include "platform/host_hooks.h"

namespace {
uint8_t work_area[0x600];
uint32_t polls;
uint16_t esc_hold_polls;
bool esc_hold_release; // let ESC go once the held polls are used up

// A poll of ESC: the host's key poll, then the held ESC if any.
uint8_t esc_key_state() {
    if (host_hooks.key_poll) host_hooks.key_poll(bios_esc_keys);
    if (esc_hold_release) {
        if (esc_hold_polls > 0) {
            --esc_hold_polls;
            return work_area[bios_esc_keys] | 0x01;
        }
        esc_hold_release = false;
        work_area[bios_esc_keys] &= uint8_t(~0x01);
    }
    return work_area[bios_esc_keys];
}
} // namespace

uint8_t key_state_byte(uint16_t offset) {
    ++polls;
    if (offset == bios_esc_keys) return esc_key_state();
    if (host_hooks.key_poll && !host_hooks.key_poll_esc_only) host_hooks.key_poll(offset);
    return offset < sizeof work_area ? work_area[offset] : 0;
}

uint32_t key_state_polls() {
    return polls;
}

void set_key_state_byte(uint16_t offset, uint8_t value) {
    if (offset < sizeof work_area) work_area[offset] = value;
}

// After a call with 2, two ESC polls report the key down without storing the bit; the third clears
// the stored bit and reports it up.
void hold_esc_for_polls(uint16_t polls) {
    esc_hold_polls = polls;
    esc_hold_release = true;
}

void mute_key_beep() {
    work_area[bios_beep_flag] |= 0x20;
}
void unmute_key_beep() {
    work_area[bios_beep_flag] &= uint8_t(~0x20);
}

void reset_bios() {
    std::memset(work_area, 0, sizeof work_area);
    esc_hold_polls = 0;
    esc_hold_release = false;
    polls = 0;
}
