#include "shared/virtual_tablet.h"

#include <chrono>
#include <ctime>
#include <poll.h>

#include "platform/bios.h"
#include "platform/host_hooks.h"
#include "screen/history.h"
#include "tablet/pen.h"
#include "tablet/tablet_units.h"

namespace {

constexpr uint8_t xon = 0x11;
constexpr uint8_t xoff = 0x13;

const char* model_text(VirtualModel model) {
    switch (model) {
    case VirtualModel::sd:
        return "~#SD-510C V1.2-0\r";
    case VirtualModel::artpad:
        return "~#KT-0405-R00 V1.1-0\r";
    case VirtualModel::foreign:
        return "~#XP-0512-A00 V2.0-3\r";
    default:
        return "~#UD-0608-R00 V1.4-1\r";
    }
}

uint8_t decoding_kind(VirtualModel model) {
    return model == VirtualModel::sd ? 2 : model == VirtualModel::artpad ? 3 : 1;
}

void sleep_ms(int ms) {
    timespec pause = {ms / 1000, long(ms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

int32_t clamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

} // namespace

bool virtual_model_named(const std::string& name, VirtualModel& model) {
    static const struct {
        const char* name;
        VirtualModel model;
    } names[] = {{"ud", VirtualModel::ud},           {"sd", VirtualModel::sd},
                 {"artpad", VirtualModel::artpad},   {"silent", VirtualModel::silent},
                 {"foreign", VirtualModel::foreign}, {"slow", VirtualModel::slow}};
    for (const auto& n : names)
        if (name == n.name) {
            model = n.model;
            return true;
        }
    return false;
}

VirtualTablet::VirtualTablet(VirtualModel model, PenScriptReader* script, bool window)
    : model(model), script(script), window(window), port_polls_seen(serial_line_polls()) {}

// The next line of the script onto the line; a live script may have none yet.
bool VirtualTablet::play_next() {
    if (done) return false;
    // A live script with no whole line is looked at again only after a wait
    // for it: the program's empty polls between cost no system call.
    if (waiting && !look_again) return false;
    look_again = false;
    switch (script->next(item)) {
    case PenRead::item:
        waiting = false;
        ++played;
        if (item_watch) item_watch(item);
        play_item(item);
        return true;
    case PenRead::pending:
        waiting = true;
        return false;
    case PenRead::end:
    case PenRead::failed:
        waiting = false;
        done = true;
        return false;
    }
    return false;
}

bool VirtualTablet::used_up() {
    if (done) return true;
    if (waiting && !look_again) return false;
    look_again = false;
    PenRead r = script->peek();
    waiting = r == PenRead::pending;
    done = r == PenRead::end || r == PenRead::failed;
    return done;
}

// A live script with no whole line: sleep until it sends one or the time is up.
void VirtualTablet::wait_for_lines(int timeout_ms) {
    look_again = true;
    if (host_hooks.wait_for_input) {
        host_hooks.wait_for_input(timeout_ms < 5 ? timeout_ms : 5);
        return;
    }
    pollfd ready = {script->wait_fd(), POLLIN, 0};
    ::poll(&ready, 1, timeout_ms);
}

void VirtualTablet::open(uint8_t speed_index, uint8_t mode) {
    line_open = true;
    at_9600_8n1 = speed_index == 7 && mode == 0x4C;
    last_heard = 0;
    // Ten bits a byte, seven bytes a report; index 0 keeps the system's 9600 baud.
    const int32_t baud = speed_index == 0 ? 9600 : 75 << (speed_index < 9 ? speed_index : 9);
    report_interval_us = 70 * 1000000 / baud;
}

void VirtualTablet::close(bool) {
    line_open = false;
}

void VirtualTablet::put(const uint8_t* bytes, size_t count) {
    delivering = true;
    while (count > 0) {
        uint16_t part = count < 0x8000 ? uint16_t(count) : uint16_t(0x8000);
        serial_line_deliver(bytes, part);
        bytes += part;
        count -= part;
    }
    delivering = false;
}

void VirtualTablet::answer() {
    if (model == VirtualModel::silent) return;
    if (model == VirtualModel::slow && !at_9600_8n1) return;
    const char* text = model_text(model);
    for (const char* p = text; *p; ++p) serial_line_deliver(uint8_t(*p));
    answered = true;
}

// Only the query, PO, XON and XOFF mean anything to this tablet; the rest of
// the configuration is taken and ignored.
void VirtualTablet::heard(uint8_t byte) {
    if (byte == xon) {
        is_silenced = false;
        if (answered) is_configured = true;
    } else if (byte == xoff || (last_heard == 'P' && byte == 'O')) {
        is_silenced = true;
    } else if (last_heard == '~' && byte == '#') {
        answer();
    }
    last_heard = byte;
}

bool VirtualTablet::hear_queued() {
    bool moved = false;
    uint8_t bytes[256];
    while (uint16_t n = serial_line_peek(bytes, sizeof bytes)) {
        serial_line_take(n);
        for (uint16_t i = 0; i < n; ++i) heard(bytes[i]);
        moved = true;
    }
    return moved;
}

bool VirtualTablet::service(SerialPoll poll) {
    if (!line_open) return false;
    // While a stroke plays the program sends nothing: most polls end here.
    bool moved = serial_line_queued() != 0 && hear_queued();
    if (poll != SerialPoll::rx_count) return moved;
    const uint16_t before = serial_line_waiting();
    uint16_t after = before;
    if (script && is_configured && !is_silenced) {
        after = play(before);
    } else if (!script) {
        if (feed) feed->fill(*this); // a pen device is read even while the tablet is quiet
        give_pen();
        after = serial_line_waiting();
    }
    return moved || after != before;
}

// Whenever fewer than seven bytes wait, the next lines are played until seven
// or more do, so no report is waited for while the script has lines left.
uint16_t VirtualTablet::play(uint16_t waiting_now) {
    while (waiting_now < 7 && play_next()) waiting_now = serial_line_waiting();
    if (waiting_now < 7 && done && !esc_given) let_go_of_esc();
    return waiting_now;
}

// The used-up script's ESC: held for its polls, then let go, whatever key line
// held it before, as a user's press and release.
void VirtualTablet::let_go_of_esc() {
    esc_given = true;
    script_keys[0] = uint8_t(script_keys[0] & ~0x01);
    hold_esc_for_polls(script_end_esc_polls);
}

void VirtualTablet::play_to_key() {
    while (play_next())
        if (item.kind == PenItemKind::key) return;
    if (waiting) wait_for_lines(10);
}

// Only a run that polls the ESC byte and nothing else, with ESC held by a
// script key line, gets here: the exit waiting for ESC to be released, which no
// poll of the ring would ever reach. Lines are played then up to the next key
// line, as the user's next key; a script used up with ESC down lets it go.
void VirtualTablet::esc_polled_while_held() {
    // A look at the port, at another key or at ESC not held since the last
    // poll of ESC held: the program is not waiting on ESC alone.
    const uint32_t key_polls = key_state_polls();
    if (key_polls != key_polls_seen + 1) esc_only_polls = 0;
    key_polls_seen = key_polls;
    if (serial_line_polls() != port_polls_seen) {
        port_polls_seen = serial_line_polls();
        esc_only_polls = 0;
    }
    if (esc_only_polls < keyboard_wait_polls) {
        ++esc_only_polls;
        return;
    }
    if (line_open && is_configured && !is_silenced && !used_up()) {
        esc_only_polls = 0;
        play_to_key();
        if (used_up() && (script_keys[0] & 0x01) && !esc_given) let_go_of_esc();
        return;
    }
    if (used_up() && !esc_given) {
        let_go_of_esc();
        return;
    }
    // Nothing to play (a silenced tablet): wait without spinning a core.
    if (++idle_key_polls >= keyboard_wait_sleep_polls) {
        idle_key_polls = 0;
        sleep_ms(1);
    }
}

// A line's bytes, nearly every line a script has, go straight onto the line;
// keys and waits take the longer way.
void VirtualTablet::play_item(const PenItem& item) {
    if (item.kind == PenItemKind::bytes) {
        put(item.bytes.data(), item.bytes.size());
        return;
    }
    play_key_or_wait(item);
}

void VirtualTablet::play_key_or_wait(const PenItem& item) {
    switch (item.kind) {
    case PenItemKind::bytes:
    case PenItemKind::args:
    case PenItemKind::settings:
        break;
    case PenItemKind::key: {
        int index = item.key_offset == bios_esc_keys    ? 0
                    : item.key_offset == bios_edit_keys ? 1
                                                        : 2;
        uint8_t& byte = script_keys[index];
        byte = item.key_down ? uint8_t(byte | item.key_mask) : uint8_t(byte & ~item.key_mask);
        set_key_state_byte(item.key_offset, byte);
        break;
    }
    case PenItemKind::undo:
    case PenItemKind::redo:
        if (history_line)
            history_line(item.kind == PenItemKind::undo);
        else
            history_ask(item.kind == PenItemKind::undo ? history_ask_undo : history_ask_redo);
        break;
    case PenItemKind::wait: {
        waited_ms += item.wait_ms;
        if (!window) break;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(item.wait_ms);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            end - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0) break;
            int step = int(left < 50 ? left : 50);
            if (host_hooks.wait_for_input)
                host_hooks.wait_for_input(step);
            else
                sleep_ms(step);
        }
        break;
    }
    }
}

// No line is there to keep the waits for a report in real time: between
// pointer events the window sleeps longer than a real line's poll batch would
// (input still ends the sleep at once), so a drag spins through fewer empty
// polls. The counted waits (the line going quiet, the sending ending) keep the
// machine's pace.
constexpr int pointer_wait_factor = 4;
constexpr int live_script_wait_factor = 20;

// A script costs no real time; without one, the program waits for the pointer
// or for a signal, and sleeps meanwhile, never past a still pen's next report.
void VirtualTablet::idle(int timeout_ms) {
    if (script && waiting) {
        // Nothing but the script can come, and its next line ends the sleep
        // at once: a batch of empty polls sleeps long, so a producer's pauses
        // cost next to nothing.
        wait_for_lines(timeout_ms * live_script_wait_factor);
        return;
    }
    const int due = repeat_due_ms();
    // The long wait is the one no count bounds (the pen not there yet): the
    // window sleeps until the pointer, a frame or a signal wakes it.
    const bool unbounded = timeout_ms >= serial_long_idle_ms && due < 0;
    int wait = timeout_ms;
    if (serial_line_idle_poll() == SerialPoll::rx_count) wait *= pointer_wait_factor;
    if (due >= 0 && due < wait) wait = due;
    if (feed && !script)
        feed->wait(due >= 0 && due < timeout_ms ? due : timeout_ms);
    else if (host_hooks.wait_for_input)
        host_hooks.wait_for_input(script ? 0 : unbounded ? -1 : wait);
    else if (!script)
        sleep_ms(unbounded ? 1000 : wait); // a signal cuts it short
}

namespace {
bool same_report(const VirtualPenState& a, const VirtualPenState& b) {
    if (a.in_proximity != b.in_proximity) return false;
    return !a.in_proximity || (a.tablet_x == b.tablet_x && a.tablet_y == b.tablet_y &&
                               a.pressure == b.pressure && a.tip == b.tip && a.side == b.side);
}
} // namespace

void VirtualTablet::pen(const VirtualPenState& state) {
    if (script) return;
    // A state that comes while bytes go onto the line (a recorder's look at
    // the keys brings in the window's events) would land inside their report:
    // it waits for the program's next look, as a state before the set-up does.
    if (!line_open || !is_configured || delivering) {
        hold(state);
        return;
    }
    if (is_silenced) return; // a tablet told to be quiet
    give_held();
    take(state);
}

// A pen that moves while the program starts: its states wait for the first look.
void VirtualTablet::hold(const VirtualPenState& state) {
    if (!held.empty() && same_report(held.back(), state)) return;
    if (held.size() < held_pen_states)
        held.push_back(state);
    else
        held.back() = state;
}

void VirtualTablet::take(const VirtualPenState& state) {
    if (same_report(state, last_pen)) return;
    bool tip_goes_down =
        state.in_proximity && state.tip && !(last_pen.in_proximity && last_pen.tip);
    if (tip_goes_down) {
        // Whatever waits for a lifted pen takes these, and the painting loop
        // sees the pen at the press point, so the stroke starts where it lands
        // and never joins the panel or the stroke before.
        VirtualPenState hover = state;
        hover.tip = false;
        hover.pressure = 0;
        if (!same_report(hover, last_pen)) hovers_here = 0;
        while (hovers_here < hovers_before_press) send(hover);
    }
    send(state);
    repeats_owed = uint8_t(still_pen_reports - 1);
}

bool VirtualTablet::keeps_time() const {
    return feed ? feed->takes_real_time() : window;
}

// The states held while the program started, in order.
void VirtualTablet::give_held() {
    if (held.empty()) return;
    std::vector<VirtualPenState> states;
    states.swap(held);
    for (const VirtualPenState& state : states) take(state);
}

// The program looks for a report: the states held while it started, then the
// still pen's next report when it is due and the ring holds no whole report.
void VirtualTablet::give_pen() {
    if (!line_open || !is_configured || is_silenced) return;
    give_held();
    if (serial_line_waiting() >= 7 || repeat_due_ms() != 0) return;
    --repeats_owed;
    send(last_pen);
}

// A recording played with no clock is the pen's whole story: nothing is repeated.
int VirtualTablet::repeat_due_ms() const {
    if (repeats_owed == 0 || script || !line_open || !is_configured || is_silenced) return -1;
    if (feed && !feed->takes_real_time()) return -1;
    if (!keeps_time()) return 0;
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - last_report_at)
                           .count();
    if (since >= report_interval_us) return 0;
    return int((report_interval_us - since + 999) / 1000);
}

void VirtualTablet::send(const VirtualPenState& state) {
    bool hover = state.in_proximity && !state.tip && state.pressure == 0;
    if (!hover)
        hovers_here = 0;
    else if (same_report(state, last_pen))
        ++hovers_here;
    else
        hovers_here = 1;
    last_pen = state;
    if (keeps_time()) last_report_at = std::chrono::steady_clock::now();
    uint8_t report[7];
    code_virtual_pen(model, state, report);
    put(report, 7);
    // The SD-510C's side switch is the keyboard's SHIFT.
    if (model == VirtualModel::sd && state.in_proximity) {
        uint8_t shift = key_state_byte(bios_shift_keys);
        set_key_state_byte(bios_shift_keys,
                           state.side ? uint8_t(shift | key_shift) : uint8_t(shift & ~key_shift));
    }
}

int16_t virtual_model_top_pressure(VirtualModel model) {
    uint8_t kind = decoding_kind(model);
    int32_t top = 0;
    for (int s = -64; s <= 63; ++s)
        for (int low = 0; low <= (kind == 3 ? 1 : 0); ++low) {
            int32_t p = decode_raw_pressure(kind, uint8_t(low ? 0x04 : 0), uint8_t(s & 0x7F));
            if (p > top) top = p;
        }
    return int16_t(clamp(top, 0, 255));
}

void VirtualTablet::pressure_range(int16_t& lowest, int16_t& highest) const {
    uint8_t kind = decoding_kind(model);
    lowest = 255, highest = 0;
    for (int s = -64; s <= 63; ++s) {
        if (kind == 2 && !(s + 32 > 12)) continue; // the SD-510C's tip follows its pressure
        for (int low = 0; low <= (kind == 3 ? 1 : 0); ++low) {
            int32_t p = clamp(decode_raw_pressure(kind, uint8_t(low ? 0x04 : 0), uint8_t(s & 0x7F)),
                              0, 255);
            if (p < lowest) lowest = int16_t(p);
            if (p > highest) highest = int16_t(p);
        }
    }
}

// The inverse of the decoding: the raw position before the model's scaling,
// and the pressure field (with the ArtPad's extra bit) whose decoded pressure
// is the smallest one that reaches the wanted pressure.
void code_virtual_pen(VirtualModel model, const VirtualPenState& state, uint8_t out[7]) {
    for (int i = 0; i < 7; ++i) out[i] = 0;
    out[0] = 0x80;
    if (!state.in_proximity) return;
    out[0] = 0xC0;
    int32_t x = state.tablet_x, y = state.tablet_y;
    if (model == VirtualModel::artpad) {
        x = tablet_to_artpad_x(x);
        y = tablet_to_artpad_y(y);
    }
    x = clamp(x, 0, pen_position_max);
    y = clamp(y, 0, pen_position_max);
    uint8_t kind = decoding_kind(model);
    uint8_t switches = uint8_t((state.tip ? 1 : 0) | (state.side ? 2 : 0));
    int32_t wanted = clamp(state.pressure, 0, 255);
    int best_b6 = -1, best_low = 0;
    int32_t best = 0;
    int fallback_b6 = 0, fallback_low = 0;
    int32_t fallback = -1;
    for (int s = -64; s <= 63; ++s) {
        if (kind == 2) {
            bool tip = s + 32 > 12;
            if (tip != state.tip) continue;
        }
        for (int low = 0; low <= (kind == 3 ? 1 : 0); ++low) {
            uint8_t b6 = uint8_t(s & 0x7F);
            int32_t p = clamp(decode_raw_pressure(kind, uint8_t(low ? 0x04 : 0), b6), 0, 255);
            if (p >= wanted && (best_b6 < 0 || p < best)) {
                best = p;
                best_b6 = b6;
                best_low = low;
            }
            if (p > fallback) {
                fallback = p;
                fallback_b6 = b6;
                fallback_low = low;
            }
        }
    }
    if (best_b6 < 0) {
        best_b6 = fallback_b6;
        best_low = fallback_low;
    }
    out[1] = uint8_t(x >> 7);
    out[2] = uint8_t(x & 0x7F);
    out[3] = uint8_t((kind == 2 ? 0 : switches << 3) | (best_low ? 0x04 : 0));
    out[4] = uint8_t(y >> 7);
    out[5] = uint8_t(y & 0x7F);
    out[6] = uint8_t(best_b6);
}
