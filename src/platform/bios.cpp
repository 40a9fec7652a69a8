#include "platform/bios.h"

#include <cstring>

#include "platform/host_hooks.h"

namespace {
uint8_t work_area[0x600];
uint32_t polls;
uint16_t esc_hold_polls;
bool esc_hold_release; // let ESC go once the held polls are used up
} // namespace

uint8_t key_state_byte(uint16_t offset) {
    ++polls;
    if (host_hooks.key_poll && (offset == bios_esc_keys || !host_hooks.key_poll_esc_only))
        host_hooks.key_poll(offset);
    if (offset == bios_esc_keys && esc_hold_release) {
        if (esc_hold_polls > 0) {
            --esc_hold_polls;
            return work_area[offset] | 0x01;
        }
        esc_hold_release = false;
        work_area[offset] &= uint8_t(~0x01);
    }
    return offset < sizeof work_area ? work_area[offset] : 0;
}

uint32_t key_state_polls() {
    return polls;
}

void set_key_state_byte(uint16_t offset, uint8_t value) {
    if (offset < sizeof work_area) work_area[offset] = value;
}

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
