#include "app/startup.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/main_loop.h"
#include "app/settings_file.h"
#include "brush/dither.h"
#include "brush/tip_shape.h"
#include "panel/dialogs.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/dos_memory.h"
#include "platform/serial.h"
#include "records/messages.h"
#include "records/run_state.h"
#include "records/settings.h"
#include "screen/cursor.h"
#include "screen/frame_buffer.h"
#include "screen/overlays.h"
#include "screen/screen_store.h"
#include "tablet/tablet_setup.h"

namespace {

// 1024 paragraphs are 16384 bytes; the 16400-byte reserve leaves 16 to spare, enough for the at
// most 15 bytes skipped to reach a boundary.
constexpr uint16_t kit_paragraphs = 1024;
constexpr uint16_t esc_release_polls = 30000;
constexpr uint8_t tablet_port = 0;

// The large hourglass of each identification attempt, over the middle of the screen.
constexpr int16_t setup_x0 = 316, setup_y0 = 195, setup_x1 = 324, setup_y1 = 205;

uint8_t* kit_reserve;

char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// Equal only when both texts end together: "/S" ends while "/SD" still has a letter, so they
// differ.
bool same_text_ignoring_case(const char* a, const char* b) {
    while (*a && *b) {
        if (ascii_upper(*a) != ascii_upper(*b)) return false;
        ++a;
        ++b;
    }
    return *a == *b;
}

bool is_white_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Sets the field of a switch in `into`; false when the text is none of the six.
bool take_switch(const char* text, Settings& into) {
    if (same_text_ignoring_case(text, "/UD")) {
        into.tablet_kind = tablet_ud0608r;
    } else if (same_text_ignoring_case(text, "/SD")) {
        into.tablet_kind = tablet_sd510c;
    } else if (same_text_ignoring_case(text, "/AP")) {
        into.tablet_kind = tablet_artpad;
    } else if (same_text_ignoring_case(text, "/DELTA")) {
        into.relative_mode = 1;
    } else if (same_text_ignoring_case(text, "/SPEED")) {
        into.speed_step = 3;
    } else if (same_text_ignoring_case(text, "/SEPA")) {
        into.separate_pens = 1;
    } else {
        return false;
    }
    return true;
}

void print_banner() {
    char line[sizeof banner_text + sizeof credit_text];
    std::strcpy(line, banner_text);
    std::strcat(line, credit_text);
    console_write_line(line);
}

void print_usage() {
    for (const char* line : usage_lines) console_write_line(line);
}

// Every working buffer of the run, in the machine's order; false at the first
// request that fails.
bool obtain_memory() {
    kit_reserve = static_cast<uint8_t*>(program_memory_request(kit_reserve_bytes));
    if (!kit_reserve) return false;
    file_buffer = static_cast<uint8_t*>(program_memory_request(file_buffer_bytes));
    if (!file_buffer) return false;
    restore_command = static_cast<char*>(program_memory_request(restore_command_bytes));
    if (!restore_command) return false;
    // Until a model is configured the tablet has no restore text: an empty one
    // sends nothing.
    restore_command[0] = 0;
    uint16_t backing_bytes = uint16_t((settings.panel_w + 1) * (settings.panel_h + 1));
    panel_backing = static_cast<uint8_t*>(program_memory_request(backing_bytes));
    if (!panel_backing) return false;
    work_buffer = static_cast<uint8_t*>(program_memory_request(work_buffer_bytes));
    if (!work_buffer) return false;
    return store_screen() == 0;
}

// The kit wants whole paragraphs: hand it the ones that start at the first
// 16-byte boundary inside the reserve.
void give_kit_reserve() {
    uintptr_t start = reinterpret_cast<uintptr_t>(kit_reserve);
    uintptr_t aligned = (start + 15) & ~uintptr_t(15);
    give_kit_memory(kit_reserve + (aligned - start), kit_paragraphs);
}

// Must follow load_settings, since the masks and the dither screen are built from the size, soft
// edge and pattern in the record. The tip goes first because the masks are made from its relief.
void prepare_brush() {
    select_tip_shape(settings.tip_shape);
    build_brush_masks();
    load_dither_matrix(settings.pattern);
}

// Polls that find ESC down do not count: a held key holds the exit here.
void wait_esc_released() {
    // Counts the polls with ESC up in total, not in a row: pressing it again pauses the count
    // without restarting it.
    uint16_t up_polls = 0;
    while (up_polls < esc_release_polls) {
        if (!esc_held()) ++up_polls;
    }
}

// From the ESC release on: tablet, screen store, display, port, key beep.
int shutdown_tail() {
    wait_esc_released();
    tablet_stop();
    // The restore command needs the open port, so it is sent well before the port is closed below.
    serial_send_text(tablet_port, restore_command);
    wait_transmit();
    tablet_start();
    release_screen_store();
    text_screen_on();
    leave_gray_mode();
    if (second_attempt) {
        serial_close_hangup(tablet_port);
    } else {
        serial_close(tablet_port);
    }
    show_16_colour_palette(50);
    unmute_key_beep();
    return settings.exit_code;
}

} // namespace

// Digits are read up to the first other character, so "12abc" gives 12, while "-5" and "abc" are
// refused. Zero is matched against the whole text: "00" and "+0" are refused too. The digit loop
// stops growing the number at six digits, at most 999999, so it cannot overflow.
bool parse_number(const char* text, int32_t& value) {
    const char* p = text;
    while (is_white_space(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    int32_t number = 0;
    while (*p >= '0' && *p <= '9') {
        // Past 16 bits the exact value no longer matters: it is refused as a whole.
        if (number < 100000) number = number * 10 + (*p - '0');
        ++p;
    }
    if (negative) number = -number;
    if (number >= 1) {
        value = number;
        return true;
    }
    if (std::strcmp(text, "0") == 0) {
        value = 0;
        return true;
    }
    return false;
}

namespace {

// The arguments after argv[0] into a settings record: the first refused.
ArgumentRefusal read_arguments(int argc, char** argv, Settings& into) {
    int16_t numbers = 0;
    for (int i = 1; i < argc; ++i) {
        if (take_switch(argv[i], into)) continue;
        int32_t value = 0;
        ArgumentFault fault = ArgumentFault::none;
        if (!parse_number(argv[i], value))
            fault = ArgumentFault::not_understood;
        else if (value > 100)
            fault = ArgumentFault::out_of_range;
        else if (numbers >= 2)
            fault = ArgumentFault::third_number;
        if (fault != ArgumentFault::none) return {int16_t(i), fault};
        if (numbers == 0) {
            into.pressure_floor = uint8_t(value);
        } else {
            into.pressure_ceiling = uint8_t(value);
        }
        ++numbers;
    }
    return {0, ArgumentFault::none};
}

} // namespace

bool read_command_line(int argc, char** argv) {
    return read_arguments(argc, argv, settings).fault == ArgumentFault::none;
}

ArgumentRefusal check_command_line(int argc, char** argv) {
    Settings scratch = settings;
    return read_arguments(argc, argv, scratch);
}

// With the built-in canvas and panel this gives 319 - 36 = 283 and 199 - 29 = 170, the built-in
// position.
void centre_panel() {
    settings.panel_x =
        int16_t((settings.canvas_x0 + settings.canvas_x1) / 2 - settings.panel_w / 2);
    settings.panel_y =
        int16_t((settings.canvas_y0 + settings.canvas_y1) / 2 - settings.panel_h / 2);
}

void display_setup_for_attempt() {
    enter_gray_mode();
    graphics_on_400_lines();
    fade_in_palette();
    save_under_overlay(overlay_panel, setup_x0, setup_y0, setup_x1, setup_y1, panel_backing);
    draw_hourglass(setup_x0, setup_y0);
    // The silent form of the pattern pop-up only builds the dither matrix.
    settings.pattern = int8_t(-std::abs(int(settings.pattern)));
    pattern_dialog(0, 0, settings.pattern);
    restore_under_overlay(overlay_panel, setup_x0, setup_y0, setup_x1, setup_y1, panel_backing);
}

int shadink_main(int argc, char** argv) {
    print_banner();
    if (!read_command_line(argc, argv)) {
        print_usage();
        return 1;
    }

    graphics_display_off();
    if (!obtain_memory()) {
        console_write_line(no_memory_text);
        return 2;
    }
    give_kit_reserve();

    if (!identify_tablet(display_setup_for_attempt)) return shutdown_tail();
    settings.pressure_floor = uint8_t(settings.pressure_floor * 2);
    settings.pressure_ceiling = uint8_t(settings.pressure_ceiling * 2);
    centre_panel();
    load_settings(argv[0]);
    prepare_brush();
    text_screen_off();
    mute_key_beep();

    run_main_loop();

    if (!esc_held()) {
        if (!save_settings()) {
            console_write_line(settings_not_saved_text);
            settings.exit_code = 7;
        }
    }
    return shutdown_tail();
}
