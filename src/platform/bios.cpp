#include "platform/bios.h"

#include <cstring>

#include "platform/host_hooks.h"

namespace {
uint8_t work_area[0x600];
}

uint8_t key_state_byte(uint16_t offset) {
    if (host_hooks.key_poll) host_hooks.key_poll(offset);
    return offset < sizeof work_area ? work_area[offset] : 0;
}

void set_key_state_byte(uint16_t offset, uint8_t value) {
    if (offset < sizeof work_area) work_area[offset] = value;
}

void mute_key_beep() { work_area[bios_beep_flag] |= 0x20; }
void unmute_key_beep() { work_area[bios_beep_flag] &= uint8_t(~0x20); }

void reset_bios() { std::memset(work_area, 0, sizeof work_area); }
