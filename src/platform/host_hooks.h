// What the host layer plugs into the platform (the whole contract a host
// answers is listed in platform/host.h): the core never sees these. Each hook
// may be null (tests, no display); the platform then does nothing more.
#pragma once
#include <cstdint>

struct HostHooks {
    // Called before a BIOS key-state byte is read, so the host can bring the
    // byte up to date (window events, pen script keys, held ESC).
    void (*key_poll)(uint16_t offset);
    // The display changed what it shows (mode, graphics or text on/off, palette).
    void (*display_changed)();
    // One step of the start-up palette fade is done; the host paces the fade.
    void (*fade_step)();
    // The core is about to touch graphics memory for the first time; the host
    // maps its graphics memory file into frame_buffer here.
    void (*attach_graphics_memory)();
    // The core polls for input and nothing has come for a while: the window
    // pumps its events and presents page 0, then sleeps at most timeout_ms.
    // Null without a window (the serial line end then sleeps in poll(2)).
    void (*wait_for_input)(int timeout_ms);

    // A speed switch, set by a host whose key poll has work only before ESC
    // is read (no window to pump): the polls of the other bytes then skip it.
    bool key_poll_esc_only;
};

extern HostHooks host_hooks;
