// Finding the tablet on the serial line, configuring it to stream reports, and
// giving it back in its ordinary state at exit.
#include "tablet/tablet_setup.h"

#include <cstring>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/serial.h"
#include "records/messages.h"
#include "records/run_state.h"
#include "records/settings.h"
#include "screen/cursor.h"
#include "screen/frame_buffer.h"
#include "screen/overlays.h"
#include "screen/primitives.h"

namespace {
constexpr uint8_t xon = 0x11;
constexpr uint8_t xoff = 0x13;

constexpr char query_text[] = "~#~#";
constexpr char stop_text[] = "PO\n";
constexpr char common_block[] = "IT2\nSR\nAL1\nIN0\nOC1\nPH1\n";
constexpr char ud_first_text[] = "#";
constexpr char ud_last_text[] = "IT0\nAL2\n";
constexpr char ud_restore_text[] = "NR94\n";
constexpr char sd_first_text[] = "SC10240,7680\nAS1\n";
constexpr char sd_last_text[] = "IT0\n";
constexpr char sd_restore_text[] = "SC680,442\n";

struct ModelTexts {
    const char* first;
    const char* restore;
    const char* last;
};

// Indexed by tablet_kind; the ArtPad speaks the UD-0608R's commands.
constexpr ModelTexts model_texts[4] = {
    {nullptr, nullptr, nullptr},
    {ud_first_text, ud_restore_text, ud_last_text},
    {sd_first_text, sd_restore_text, sd_last_text},
    {ud_first_text, ud_restore_text, ud_last_text},
};

// The small hourglass of the serial waits, over the middle of the screen.
constexpr int16_t wait_x0 = 317, wait_y0 = 196, wait_x1 = 323, wait_y1 = 204;

void put_control_text(uint8_t byte) {
    work_buffer[0] = byte;
    work_buffer[1] = 0;
}

void send(const char* text) {
    serial_send_text(0, text);
}

void show_wait_hourglass() {
    save_under_overlay(overlay_panel, wait_x0, wait_y0, wait_x1, wait_y1, panel_backing);
    draw_hourglass(wait_x0, wait_y0);
}

void hide_wait_hourglass() {
    restore_under_overlay(overlay_panel, wait_x0, wait_y0, wait_x1, wait_y1, panel_backing);
}

// Looks for "~", "#" and a model letter. A byte that does not fit is dropped
// and the search starts again with the byte after it. -1 when the ring runs dry.
int16_t scan_model_letter() {
    uint8_t state = 0;
    for (;;) {
        int16_t byte = serial_get_byte(0);
        if (byte < 0) return -1;
        if (state == 0) {
            if (byte == '~') state = 1;
        } else if (state == 1) {
            state = byte == '#' ? 2 : 0;
        } else {
            if (byte == 'U' || byte == 'S' || byte == 'K') return byte;
            state = 0;
        }
    }
}

// First match wins; a forced model wins whatever the letters say.
uint8_t choose_model(int16_t first, int16_t second) {
    uint8_t kind = settings.tablet_kind;
    bool recognise = kind == tablet_recognise;
    if ((first == 'U' && second == 'D' && recognise) || kind == tablet_ud0608r)
        return tablet_ud0608r;
    if ((first == 'S' && second == 'D' && recognise) || kind == tablet_sd510c) return tablet_sd510c;
    if ((first == 'K' && second == 'T' && recognise) || kind == tablet_artpad) return tablet_artpad;
    return tablet_recognise;
}

uint8_t recognise_model() {
    for (;;) {
        int16_t first = scan_model_letter();
        int16_t second = first >= 0 ? serial_get_byte(0) : -1;
        uint8_t model = choose_model(first, second);
        if (model != tablet_recognise) return model;
        if (first < 0 || second < 0) return tablet_recognise;
    }
}

void configure(uint8_t model) {
    const ModelTexts& texts = model_texts[model];
    send(texts.first);
    std::strcpy(restore_command, texts.restore);
    tablet_start();
    // Queued without a wait: it goes out while start-up goes on.
    send(texts.last);
}
} // namespace

void wait_transmit() {
    show_wait_hourglass();
    for (uint32_t test = 0; test < 65001; ++test) {
        if (serial_tx_count() == 0) break;
        if (esc_held()) break;
    }
    hide_wait_hourglass();
}

void drain_receive() {
    show_wait_hourglass();
    uint16_t empty_polls = 0;
    for (;;) {
        if (esc_held()) break;
        if (empty_polls >= 65000) break;
        if (serial_get_byte(0) >= 0)
            empty_polls = 0;
        else
            ++empty_polls;
    }
    hide_wait_hourglass();
}

void tablet_start() {
    put_control_text(xon);
    drain_receive();
    send(common_block);
    wait_transmit();
    send(reinterpret_cast<const char*>(work_buffer));
    wait_transmit();
}

void tablet_stop() {
    put_control_text(xoff);
    send(stop_text);
    send(reinterpret_cast<const char*>(work_buffer));
    wait_transmit();
    drain_receive();
}

bool identify_tablet(void (*while_reply_comes)()) {
    serial_open(0, 0, 0, 0);
    for (;;) {
        tablet_stop();
        send(query_text);
        wait_transmit();
        // The display set-up is the window in which the reply arrives.
        while_reply_comes();
        if (serial_rx_count() != 0) break;
        if (second_attempt) {
            console_write_line(no_tablet_text);
            settings.exit_code = 5;
            return false;
        }
        serial_close(0);
        second_attempt = true;
        serial_open(0, 7, 0x4C, 0);
    }

    uint8_t model = recognise_model();
    if (model == tablet_recognise) {
        while (serial_get_byte(0) >= 0) {
        }
        console_write_line(unknown_tablet_text);
        settings.exit_code = 6;
        return false;
    }
    settings.tablet_kind = model;
    configure(model);
    return true;
}
