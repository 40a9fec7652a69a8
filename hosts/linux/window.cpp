#include "linux/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "linux/png_io.h"
#include "linux/tablet_host.h"
#include "linux/xi_pens.h"
#include "platform/bios.h"
#include "records/settings.h"
#include "screen/frame_buffer.h"
#include "screen/overlays.h"
#include "shared/modifier_wait.h"
#include "shared/pressure_curve.h"
#include "shared/safe_text.h"
#include "tablet/tablet_units.h"

namespace {

constexpr uint32_t pump_interval_ms = 2; // key bytes stay this fresh while the core is busy
constexpr uint32_t fade_step_ms = 4;     // 128 steps: about half a second
// While the core is busy for long without waiting for input, the picture is
// still shown this often, as the machine's display would show it being drawn.
constexpr uint32_t busy_refresh_ms = 50;
// A wait for input with no end wakes this often, so a stop signal that came
// just before the sleep is seen.
constexpr int longest_sleep_ms = 1000;
constexpr uint32_t snapshot_note_ms = 4000; // where a snapshot went stays in the title this long
constexpr int wheel_step = 8;

struct KeyMap {
    SDL_Keycode keycode;
    uint16_t offset;
    uint8_t bit;
};

const KeyMap key_map[] = {
    {SDLK_ESCAPE, bios_esc_keys, 0x01},
    {SDLK_INSERT, bios_edit_keys, key_ins},
    {SDLK_DELETE, bios_edit_keys, key_del},
    {SDLK_UP, bios_edit_keys, key_up},
    {SDLK_LEFT, bios_edit_keys, key_left},
    {SDLK_RIGHT, bios_edit_keys, key_right},
    {SDLK_DOWN, bios_edit_keys, key_down},
    {SDLK_LSHIFT, bios_shift_keys, key_shift},
    {SDLK_RSHIFT, bios_shift_keys, key_shift},
    {SDLK_LALT, bios_shift_keys, key_grph},
    {SDLK_RALT, bios_shift_keys, key_grph},
    {SDLK_MODE, bios_shift_keys, key_grph}, // AltGr on some layouts
    {SDLK_LCTRL, bios_shift_keys, key_ctrl},
    {SDLK_RCTRL, bios_shift_keys, key_ctrl},
};
constexpr int key_count = int(sizeof key_map / sizeof key_map[0]);

bool is_modifier(int k) {
    return key_map[k].offset == bios_shift_keys;
}

// Fingers down together: a gesture, never paint.
struct FingerGesture {
    bool on = false;
    size_t most = 0;    // fingers down at once
    uint64_t start = 0; // when the second came
    float x = 0, y = 0; // where, as SDL gives touch places (0..1)
    bool moved = false;
};
constexpr uint64_t finger_tap_ms = 350;
// A second finger this soon after the first makes both a gesture: the first
// has painted nothing.
constexpr uint64_t finger_alone_ms = 60;

struct WindowState {
    SDL_Window* window = nullptr;
    // The window's own pixels: only the rows that changed are drawn and sent
    // (on X11 through shared memory, no OpenGL on a software display).
    SDL_Surface* surface = nullptr;
    SDL_Surface* shadow = nullptr; // 32-bit stand-in where the window's format is not
    PictureRect rect = {0, 0, 0, 0};
    std::vector<ScaleTap> cols, rows;
    PixelAspect aspect = PixelAspect::square;
    bool fullscreen = false;
    bool layout_due = true; // the window's size or surface changed: lay out and draw it all
    bool take_input = true;
    bool closed = false;       // the user closed it; it stays hidden until the program ends
    bool display_lost = false; // the X connection broke: nothing more goes to the display
    uint32_t frame_ms = 16;
    uint64_t last_check = 0; // when page 0 was last compared with what is shown
    uint64_t last_pump = 0;
    uint64_t next_fade_step = 0;
    bool pumping = false;
    bool input_arrived = false;
    uint32_t sleeps = 0;       // sleeps begun while waiting for input
    uint64_t modifier_due = 0; // when a waiting modifier is next due (0: none)
    bool force_present = true;
    // What the window shows now, to find out whether the core changed anything.
    std::vector<uint8_t> shown_page;
    uint8_t shown_palette[256][3] = {};
    DisplayState shown_state = {};
    bool held[key_count] = {};
    ModifierWait waits[key_count];
    void (*ask_history)(bool undo) = nullptr; // Ctrl+Z, Ctrl+Shift+Z, Ctrl+Y
    // Pointer.
    bool pointer_inside = false;
    int pointer_x = 0, pointer_y = 0; // window coordinates
    bool mouse_tip = false, mouse_side = false;
    bool touch_down = false;
    SDL_FingerID touch_finger = 0;
    bool pen_seen = false; // a pen device has played: fingers never paint
    std::vector<SDL_FingerID> fingers_down;
    FingerGesture gesture;
    std::vector<SDL_Event> finger_wait; // a lone finger's first events, not played yet
    uint64_t finger_wait_since = 0;
    int16_t touch_pressure = 0;
    int16_t mouse_pressure = mouse_pressure_start;
    VirtualPenState pen = {};
    Display* x_display = nullptr; // SDL's own connection, on X11: waited on directly
    int wake_fd = -1;             // another descriptor that ends a wait for input
    // A pen device (XInput 2) is the pen while it is the pointer last moved.
    bool pen_device = false;
    std::string xi_pen; // its name
    bool pen_tip = false, pen_side = false;
    int16_t pen_pressure = 0;
    std::string note;        // shown in the title after the pressure
    std::string history;     // the undo and redo counts, once there is a history
    std::string pen_name;    // a pen device's, shown in place of the click pressure
    uint64_t note_until = 0; // when a passing note goes again; 0 keeps it
};

WindowState win;

// The core polls its keys in tight loops, and the clock costs tens of
// nanoseconds a read: the processor's cycle counter says first whether a
// millisecond can have passed since the clock was last read.
#if defined(__x86_64__) || defined(__i386__)
uint64_t cycles_per_ms; // 0 until measured
uint64_t cycles_at_last_look;

void measure_cycles() {
    timespec a, b, pause = {0, 2000000};
    clock_gettime(CLOCK_MONOTONIC, &a);
    uint64_t c0 = __rdtsc();
    nanosleep(&pause, nullptr);
    uint64_t c1 = __rdtsc();
    clock_gettime(CLOCK_MONOTONIC, &b);
    int64_t ns = (b.tv_sec - a.tv_sec) * 1000000000LL + (b.tv_nsec - a.tv_nsec);
    cycles_per_ms = ns > 0 ? uint64_t((c1 - c0) * 1000000.0 / double(ns)) : 0;
}

bool a_millisecond_may_have_passed() {
    if (cycles_per_ms == 0) return true;
    uint64_t now = __rdtsc();
    // Half a millisecond of cycles, so a counter that runs slow still errs on reading the clock.
    if (now - cycles_at_last_look < cycles_per_ms / 2) return false;
    cycles_at_last_look = now;
    return true;
}
#else
void measure_cycles() {}
bool a_millisecond_may_have_passed() {
    return true;
}
#endif

uint64_t now_ms() {
    return SDL_GetTicks64();
}

void update_title() {
    if (!win.window || win.display_lost) return;
    char title[512];
    const std::string& pen = win.pen_device ? win.xi_pen : win.pen_name;
    std::string tail = win.history;
    if (!win.note.empty()) tail += (tail.empty() ? "" : " - ") + win.note;
    const char* dash = tail.empty() ? "" : " - ";
    if (!pen.empty())
        std::snprintf(title, sizeof title, "Shadink - pen: %s%s%s", pen.c_str(), dash,
                      tail.c_str());
    else if (win.take_input)
        std::snprintf(title, sizeof title, "Shadink - click pressure %d/255 (wheel)%s%s",
                      win.mouse_pressure, dash, tail.c_str());
    else
        std::snprintf(title, sizeof title, "Shadink%s%s", dash, tail.c_str());
    SDL_SetWindowTitle(win.window, title);
}

void write_key_bytes() {
    uint8_t bytes[3] = {0, 0, 0};
    const uint16_t offsets[3] = {bios_esc_keys, bios_edit_keys, bios_shift_keys};
    for (int k = 0; k < key_count; ++k)
        if (win.held[k])
            for (int i = 0; i < 3; ++i)
                if (key_map[k].offset == offsets[i]) bytes[i] |= key_map[k].bit;
    for (int i = 0; i < 3; ++i) set_key_state_byte(offsets[i], bytes[i]);
}

bool modifiers_wait() {
    return settings.tablet_kind == tablet_sd510c;
}

// A key the program reads went down or up: a program waiting for input looks
// up at once (ESC ends the run whatever it waits for).
void set_held(int k, bool down) {
    if (win.held[k] == down) return;
    win.held[k] = down;
    write_key_bytes();
    win.input_arrived = true;
}

void show_modifier(int k, ModifierSeen seen) {
    if (seen != ModifierSeen::same) set_held(k, seen == ModifierSeen::held);
}

void key_event(SDL_Keycode keycode, bool down) {
    for (int k = 0; k < key_count; ++k) {
        if (key_map[k].keycode != keycode) continue;
        if (!is_modifier(k))
            set_held(k, down);
        else
            show_modifier(k, modifier_key(win.waits[k], down, modifiers_wait(), now_ms()));
    }
}

// An undo or a redo asked: a program waiting for input looks up at once, to
// take it if it rests, even when no pen report comes.
void asked_history() {
    win.input_arrived = true;
}

// A chord's key (Z or Y) with CTRL: the modifiers waiting never reach the program.
void chord_key(bool undo) {
    for (ModifierWait& w : win.waits) modifier_chord(w);
    if (win.ask_history) win.ask_history(undo);
    asked_history();
}

// Modifiers that waited long enough, and taps let go. The earliest time one
// is due, 0 for none.
uint64_t settle_modifiers() {
    const uint64_t now = now_ms();
    uint64_t due = 0;
    for (int k = 0; k < key_count; ++k) {
        const ModifierSeen seen = settle_modifier(win.waits[k], now, due);
        if (seen == ModifierSeen::same) continue;
        show_modifier(k, seen);
        win.input_arrived = true;
    }
    return due;
}

void release_all_keys() {
    bool any = false;
    for (ModifierWait& w : win.waits) w = ModifierWait{};
    for (bool& h : win.held) any |= h, h = false;
    if (any) write_key_bytes();
}

// The window's size in pixels (its output) and in window points.
void output_size(int& out_w, int& out_h, int& win_w, int& win_h) {
    SDL_GetWindowSize(win.window, &win_w, &win_h);
    SDL_GetWindowSizeInPixels(win.window, &out_w, &out_h);
}

void send_pen() {
    if (!win.take_input) return;
    VirtualPenState pen = {};
    pen.in_proximity = win.pointer_inside && !win.closed;
    if (pen.in_proximity) {
        int out_w, out_h, win_w, win_h;
        output_size(out_w, out_h, win_w, win_h);
        PictureRect rect = fit_picture(out_w, out_h, win.aspect);
        int ox = win_w > 0 ? win.pointer_x * out_w / win_w : win.pointer_x;
        int oy = win_h > 0 ? win.pointer_y * out_h / win_h : win.pointer_y;
        int16_t px, py;
        output_to_pixel(rect, ox, oy, px, py);
        pixel_to_tablet(px, py, pen.tablet_x, pen.tablet_y);
        pen.tip = win.mouse_tip || win.touch_down;
        pen.side = win.mouse_side;
        if (win.touch_down)
            pen.pressure = win.touch_pressure;
        else if (pen.tip)
            pen.pressure = win.mouse_pressure;
        if (win.pen_device && !win.touch_down) {
            pen.tip = win.pen_tip;
            pen.side = win.pen_side;
            pen.pressure = win.pen_pressure;
        }
    }
    // Keep the last position while away, as a lifted pen does.
    if (!pen.in_proximity) pen.tablet_x = win.pen.tablet_x, pen.tablet_y = win.pen.tablet_y;
    if (std::memcmp(&pen, &win.pen, sizeof pen) == 0) return;
    win.pen = pen;
    win.input_arrived = true;
    virtual_pen_set(pen);
}

std::string snapshot_path() {
    char stamp[32];
    std::time_t t = std::time(nullptr);
    std::tm tm_local;
    localtime_r(&t, &tm_local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm_local);
    char cwd[4096];
    std::string dir = getcwd(cwd, sizeof cwd) ? cwd : ".";
    for (int n = 1;; ++n) {
        std::string path = dir + "/shadink-" + stamp;
        if (n > 1) path += "-" + std::to_string(n);
        path += ".png";
        struct stat st;
        if (stat(path.c_str(), &st) != 0) return path;
    }
}

// The picture itself: what the panel, a pop-up and the cursors cover is taken
// from under them, so a snapshot never holds them.
void snapshot() {
    std::string path = snapshot_path(), error;
    std::vector<uint8_t> picture(page_bytes);
    copy_picture_under_overlays(picture.data());
    win.note_until = now_ms() + snapshot_note_ms;
    if (write_gray_png(path, picture.data(), screen_w, screen_h, error)) {
        std::fprintf(stderr, "shadink: snapshot: page 0 written to %s\n", path.c_str());
        win.note = "saved " + path;
    } else {
        if (error.empty()) error = "cannot be written";
        std::fprintf(stderr, "shadink: snapshot: %s: %s\n", path.c_str(), error.c_str());
        win.note = "snapshot failed: " + error;
    }
    update_title();
}

void close_requested() {
    hold_esc_for_polls(1000);
    if (win.closed) return;
    win.closed = true;
    release_all_keys();
    if (!win.display_lost) SDL_HideWindow(win.window);
    send_pen();
}

// The display went away under the run (its server ended, the connection
// broke). Xlib's own answer is exit() from inside whatever call found it,
// which runs the program's static destructors while the history's writer
// still waits on its own, and hangs there with the graphics memory locked.
// Instead the calls return, nothing more goes to the display, and the run
// ends as when the window is closed, through the program's own shutdown.
int display_lost(Display*) {
    win.display_lost = true;
    return 0;
}
void display_lost_exit(Display*, void*) {}

// True once the display is lost; the first time, the run is told to end.
bool display_gone() {
    if (!win.display_lost) return false;
    if (!win.closed) {
        std::fprintf(stderr, "shadink: display: the connection to the display was lost\n");
        close_requested();
    }
    return true;
}

void play_finger(const SDL_Event& e);
void play_waiting_finger();

// Fingers on a touch screen: before a pen has been seen a lone finger paints;
// once one has, fingers never paint; fingers together never paint, and a tap
// of two undoes, of three redoes. False when this finger event is not the pen's.
bool finger_may_paint(const SDL_Event& e) {
    const SDL_TouchFingerEvent& f = e.tfinger;
    auto& down = win.fingers_down;
    auto at = std::find(down.begin(), down.end(), f.fingerId);
    if (e.type == SDL_FINGERDOWN && at == down.end()) down.push_back(f.fingerId);
    if (e.type == SDL_FINGERUP && at != down.end()) down.erase(at);
    FingerGesture& g = win.gesture;
    if (!g.on && down.size() >= 2) {
        g = {true, down.size(), now_ms(), f.x, f.y, false};
        win.finger_wait.clear(); // it never paints
        if (win.touch_down) {
            win.touch_down = false; // the finger that painted lets go
            send_pen();
        }
    }
    if (g.on) {
        g.most = std::max(g.most, down.size() + (e.type == SDL_FINGERUP ? 1 : 0));
        if (std::abs(f.x - g.x) > 0.02f || std::abs(f.y - g.y) > 0.02f) g.moved = true;
        if (down.empty()) {
            g.on = false;
            if (!g.moved && now_ms() - g.start <= finger_tap_ms && (g.most == 2 || g.most == 3) &&
                win.take_input) {
                tablet_host_ask_history(g.most == 2);
                asked_history();
            }
        }
        return false;
    }
    return !win.pen_seen;
}

void handle_event(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT:
        close_requested();
        break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            close_requested();
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            win.force_present = true;
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            win.layout_due = true;
            win.force_present = true;
            break;
        case SDL_WINDOWEVENT_ENTER: {
            // The pen comes back where the pointer is now, buttons as they are held.
            win.pointer_inside = true;
            int x, y;
            uint32_t buttons = SDL_GetMouseState(&x, &y);
            if (SDL_GetMouseFocus() == win.window) {
                win.pointer_x = x, win.pointer_y = y;
                win.mouse_tip = buttons & SDL_BUTTON_LMASK;
                win.mouse_side = buttons & SDL_BUTTON_RMASK;
            }
            break;
        }
        case SDL_WINDOWEVENT_LEAVE:
            win.pointer_inside = false;
            win.mouse_tip = win.mouse_side = win.touch_down = false;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            if (win.take_input) release_all_keys();
            break;
        }
        send_pen();
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo; held, they repeat.
        if (e.type == SDL_KEYDOWN && win.take_input && (e.key.keysym.mod & KMOD_CTRL) &&
            (e.key.keysym.sym == SDLK_z || e.key.keysym.sym == SDLK_y)) {
            chord_key(e.key.keysym.sym == SDLK_z && !(e.key.keysym.mod & KMOD_SHIFT));
            break;
        }
        if (e.key.repeat) break;
        if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_F12) {
            snapshot();
            break;
        }
        if (e.key.keysym.sym == SDLK_F11) {
            if (e.type == SDL_KEYDOWN) {
                win.fullscreen = !win.fullscreen;
                SDL_SetWindowFullscreen(win.window,
                                        win.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
                win.layout_due = true;
                win.force_present = true;
            }
            break;
        }
        if (win.take_input) key_event(e.key.keysym.sym, e.type == SDL_KEYDOWN);
        break;
    case SDL_MOUSEMOTION:
        // The pen device's own events carry its place, switches and pressure.
        if (e.motion.which == SDL_TOUCH_MOUSEID || win.pen_device) break;
        win.pointer_inside = true;
        win.pointer_x = e.motion.x, win.pointer_y = e.motion.y;
        send_pen();
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID || win.pen_device) break;
        win.pointer_inside = true;
        win.pointer_x = e.button.x, win.pointer_y = e.button.y;
        if (e.button.button == SDL_BUTTON_LEFT) win.mouse_tip = e.type == SDL_MOUSEBUTTONDOWN;
        if (e.button.button == SDL_BUTTON_RIGHT) win.mouse_side = e.type == SDL_MOUSEBUTTONDOWN;
        send_pen();
        break;
    case SDL_MOUSEWHEEL: {
        if (e.wheel.which == SDL_TOUCH_MOUSEID || !win.take_input) break;
        int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        int16_t p = wheel_pressure(win.mouse_pressure, notches);
        if (p != win.mouse_pressure) {
            win.mouse_pressure = p;
            win.note.clear();
            win.note_until = 0;
            update_title();
            send_pen();
        }
        break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        if (!finger_may_paint(e)) break;
        // A lone finger's first events wait until it is clearly alone (or lifts).
        if (e.type == SDL_FINGERDOWN && win.fingers_down.size() == 1 && !win.touch_down) {
            win.finger_wait = {e};
            win.finger_wait_since = now_ms();
            break;
        }
        if (!win.finger_wait.empty()) {
            win.finger_wait.push_back(e);
            if (e.type == SDL_FINGERUP) play_waiting_finger();
            break;
        }
        play_finger(e);
        break;
    }
    }
}

// A finger's event as the pen.
void play_finger(const SDL_Event& e) {
    {
        if (win.touch_down && e.tfinger.fingerId != win.touch_finger) return;
        int win_w, win_h;
        SDL_GetWindowSize(win.window, &win_w, &win_h);
        win.pointer_inside = true;
        win.pointer_x = int(e.tfinger.x * float(win_w));
        win.pointer_y = int(e.tfinger.y * float(win_h));
        // A touch too light for the pressure curve's minimum only hovers.
        const double share = curved_pressure(std::clamp(double(e.tfinger.pressure), 0.0, 1.0));
        win.touch_down = e.type != SDL_FINGERUP && share >= 0;
        win.touch_finger = e.tfinger.fingerId;
        if (pressure_curve_is_linear())
            win.touch_pressure =
                int16_t(std::clamp(int(e.tfinger.pressure * 255.0f + 0.5f), 0, 255));
        else
            win.touch_pressure = int16_t(share < 0 ? 0 : std::lround(share * 255));
        send_pen();
    }
}

void play_waiting_finger() {
    std::vector<SDL_Event> events;
    events.swap(win.finger_wait);
    for (const SDL_Event& e : events) play_finger(e);
}

// The waiting finger is alone long enough: it plays.
void play_finger_when_due() {
    if (!win.finger_wait.empty() && now_ms() - win.finger_wait_since >= finger_alone_ms)
        play_waiting_finger();
}

// The pen devices' events, after SDL's: the pen takes the pointer over with
// its own place, switches and pressure; another pointer's motion gives it back.
void read_pen_devices() {
    if (xi_pens_fd() < 0) return;
    if (!xi_pens_pending()) {
        pollfd x = {xi_pens_fd(), POLLIN, 0};
        if (::poll(&x, 1, 0) <= 0) return;
    }
    std::vector<XiPenUpdate> updates;
    xi_pens_read(updates);
    for (const XiPenUpdate& u : updates) {
        if (u.mouse) {
            if (!win.pen_device) continue;
            win.pen_device = false;
            update_title();
            continue;
        }
        // The pen wins over a palm: from now on fingers never paint, and a
        // finger painting lets go.
        win.pen_seen = true;
        win.touch_down = false;
        win.finger_wait.clear();
        if (!win.pen_device || win.xi_pen != u.device) {
            win.pen_device = true;
            win.xi_pen = u.device;
            win.mouse_tip = win.mouse_side = false;
            update_title();
        }
        win.pointer_inside = true;
        win.pointer_x = int(u.report.x), win.pointer_y = int(u.report.y);
        win.pen_tip = u.report.tip, win.pen_side = u.report.side;
        win.pen_pressure = u.report.pressure;
        if (win.take_input) send_pen();
    }
}

void pump_events() {
    if (!win.window || win.pumping || display_gone()) return;
    win.pumping = true;
    win.last_pump = now_ms();
    // On X11 the display is asked only when its connection has something:
    // a pump that finds nothing costs a dozen system calls, and the busy core
    // pumps every few milliseconds.
    bool quiet = false;
    if (win.x_display && XEventsQueued(win.x_display, QueuedAlready) == 0) {
        pollfd x = {ConnectionNumber(win.x_display), POLLIN, 0};
        quiet = ::poll(&x, 1, 0) == 0;
    }
    if (!quiet) SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) handle_event(e);
    read_pen_devices();
    play_finger_when_due();
    win.modifier_due = settle_modifiers();
    if (display_gone()) win.modifier_due = 0;
    if (win.note_until && now_ms() >= win.note_until) {
        win.note.clear();
        win.note_until = 0;
        update_title();
    }
    win.pumping = false;
}

// Takes the window's surface afresh and lays the picture out in it.
bool lay_out() {
    win.surface = SDL_GetWindowSurface(win.window);
    if (!win.surface) return false;
    win.rect = fit_picture(win.surface->w, win.surface->h, win.aspect);
    win.cols = scale_taps(win.rect.w, screen_w);
    win.rows = scale_taps(win.rect.h, screen_h);
    if (win.shadow) SDL_FreeSurface(win.shadow);
    win.shadow = nullptr;
    const SDL_PixelFormat* f = win.surface->format;
    // The blending keeps the top byte of each pixel: any 32-bit layout whose
    // colours sit in the low three bytes is drawn into directly.
    if (f->BytesPerPixel != 4 || ((f->Rmask | f->Gmask | f->Bmask) & 0xFF000000u))
        win.shadow = SDL_CreateRGBSurfaceWithFormat(0, win.surface->w, win.surface->h, 32,
                                                    SDL_PIXELFORMAT_XRGB8888);
    SDL_Surface* target = win.shadow ? win.shadow : win.surface;
    SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
    win.layout_due = false;
    return true;
}

// The first and last picture row that differ from what is shown; false when none do.
bool changed_rows(int& first, int& last) {
    first = screen_h, last = -1;
    const uint8_t* now = frame_buffer.pages[0];
    const uint8_t* shown = win.shown_page.data();
    for (int y = 0; y < screen_h; ++y)
        if (std::memcmp(now + y * screen_w, shown + y * screen_w, size_t(screen_w)) != 0) {
            if (first > y) first = y;
            last = y;
        }
    return last >= 0;
}

// Shows page 0: the rows that changed since the last frame, or all of it after
// a change of size, palette or display state.
void present() {
    if (win.display_lost) return;
    if (win.layout_due || !win.surface) {
        if (!lay_out()) return;
        win.force_present = true;
    }
    const DisplayState& s = display_state;
    bool shows = s.gray_mode && s.graphics_shown;
    bool all = win.force_present ||
               shows != (win.shown_state.gray_mode && win.shown_state.graphics_shown) ||
               std::memcmp(win.shown_palette, frame_buffer.palette, sizeof win.shown_palette) != 0;
    int first = 0, last = screen_h - 1;
    if (!all && !(shows && changed_rows(first, last))) {
        win.shown_state = s;
        return;
    }
    SDL_Surface* target = win.shadow ? win.shadow : win.surface;
    uint32_t colour[256];
    for (int n = 0; n < 256; ++n)
        colour[n] = shows ? SDL_MapRGB(target->format, frame_buffer.palette[n][0],
                                       frame_buffer.palette[n][1], frame_buffer.palette[n][2])
                          : SDL_MapRGB(target->format, 0, 0, 0);
    // The output rows that use any picture row that changed.
    int y0 = int(win.rows.size()), y1 = 0;
    for (int y = 0; y < int(win.rows.size()); ++y) {
        const ScaleTap& t = win.rows[size_t(y)];
        if (t.b >= first && t.a <= last) y0 = std::min(y0, y), y1 = y + 1;
    }
    if (y1 > y0) {
        if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
        uint8_t* origin = static_cast<uint8_t*>(target->pixels) +
                          int64_t(win.rect.y) * target->pitch + int64_t(win.rect.x) * 4;
        draw_picture_rows(frame_buffer.pages[0], colour, win.cols, win.rows, y0, y1, origin,
                          target->pitch);
        if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    }
    SDL_Rect band = {win.rect.x, win.rect.y + y0, win.rect.w, y1 - y0};
    if (all) band = {0, 0, win.surface->w, win.surface->h};
    if (win.shadow) SDL_BlitSurface(win.shadow, &band, win.surface, &band);
    if (band.h > 0) SDL_UpdateWindowSurfaceRects(win.window, &band, 1);
    std::memcpy(win.shown_page.data() + first * screen_w, frame_buffer.pages[0] + first * screen_w,
                size_t(last - first + 1) * screen_w);
    std::memcpy(win.shown_palette, frame_buffer.palette, sizeof win.shown_palette);
    win.shown_state = s;
    win.force_present = false;
}

// Sleeps until the display has an event for the window, the other watched
// descriptor has something, a signal comes, or ms pass. True unless the time
// ran out. On X11 this is one poll(2) over the connection; elsewhere SDL waits,
// in short steps while another descriptor is watched.
bool sleep_until_something(int ms) {
    if (display_gone()) return true;
    ++win.sleeps;
    SDL_PumpEvents();
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return true;
    pollfd fds[3];
    int n = 0;
    if (win.x_display) {
        if (XEventsQueued(win.x_display, QueuedAfterFlush) > 0) return true;
        fds[n++] = {ConnectionNumber(win.x_display), POLLIN, 0};
    }
    if (win.wake_fd >= 0) fds[n++] = {win.wake_fd, POLLIN, 0};
    if (xi_pens_pending()) return true;
    if (xi_pens_fd() >= 0) fds[n++] = {xi_pens_fd(), POLLIN, 0};
    if (!win.x_display) {
        if (n == 0) return SDL_WaitEventTimeout(nullptr, ms) != 0;
        for (uint64_t end = now_ms() + uint64_t(ms); now_ms() < end;) {
            if (SDL_WaitEventTimeout(nullptr, 5) || ::poll(fds, nfds_t(n), 0) > 0) return true;
        }
        return false;
    }
    return ::poll(fds, nfds_t(n), ms) != 0; // an interrupting signal counts as something
}

// Once a frame at most, shows page 0 if anything changed since it was last
// shown: the pace of a core that stays busy.
void refresh() {
    if (!win.window || win.closed) return;
    uint64_t now = now_ms();
    if (now < win.last_check + win.frame_ms && !win.force_present) return;
    win.last_check = now;
    present();
}

// The core is about to wait: whatever it drew is shown now, whatever the frame.
void show_now() {
    if (!win.window || win.closed) return;
    win.last_check = now_ms();
    present();
}

// The room a window's inside has on the first screen: its usable area less a
// title bar; 0 x 0 when the screen does not say.
void screen_room(int& room_w, int& room_h) {
    SDL_Rect usable;
    room_w = room_h = 0;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return;
    room_w = usable.w, room_h = usable.h - 40;
}

// Without a display SDL would fall back on its offscreen driver and show
// nothing; only the drivers that show a window are tried, unless the user
// names one in SDL_VIDEODRIVER.
void choose_video_drivers() {
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (chosen && *chosen) return;
    SDL_SetHint(SDL_HINT_VIDEODRIVER,
                std::getenv("WAYLAND_DISPLAY") ? "x11,wayland,KMSDRM" : "x11,KMSDRM");
}

std::string display_failure() {
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // The variables are the user's: shown short, with nothing a terminal acts on.
    // SDL's own words repeat what it was given, so they are shown the same way.
    const std::string sdl_error = safe_excerpt(SDL_GetError(), 200);
    if (chosen && *chosen) return "SDL_VIDEODRIVER=" + safe_excerpt(chosen) + ": " + sdl_error;
    if ((!x11 || !*x11) && (!wayland || !*wayland))
        return "no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set; "
               "--display=none runs without one)";
    std::string where = x11 && *x11 ? "DISPLAY=" + safe_excerpt(x11) : "";
    if (wayland && *wayland)
        where += (where.empty() ? "" : " or ") + ("WAYLAND_DISPLAY=" + safe_excerpt(wayland));
    return "cannot open a window on " + where + " (" + sdl_error + ")";
}

// A pointer already over the window is the pen from now on: the waiting events
// are taken and the pen is sent without waiting for the pointer to move.
void catch_up_with_pointer() {
    if (SDL_GetMouseFocus() == win.window) {
        win.pointer_inside = true;
        SDL_GetMouseState(&win.pointer_x, &win.pointer_y);
    }
    pump_events();
    send_pen();
}

} // namespace

bool bios_key_for_keycode(int32_t keycode, uint16_t& offset, uint8_t& bit) {
    for (const KeyMap& k : key_map)
        if (k.keycode == keycode) {
            offset = k.offset, bit = k.bit;
            return true;
        }
    return false;
}

void compose_frame(const uint8_t* page0, const uint8_t (*palette)[3], const DisplayState& state,
                   uint32_t* argb) {
    const uint32_t pixels = uint32_t(screen_w) * uint32_t(screen_h);
    if (!state.gray_mode || !state.graphics_shown) {
        std::fill(argb, argb + pixels, 0xFF000000u);
        return;
    }
    uint32_t colour[256];
    for (int n = 0; n < 256; ++n)
        colour[n] = 0xFF000000u | uint32_t(palette[n][0]) << 16 | uint32_t(palette[n][1]) << 8 |
                    palette[n][2];
    for (uint32_t i = 0; i < pixels; ++i) argb[i] = colour[page0[i]];
}

int16_t wheel_pressure(int16_t pressure, int notches) {
    return int16_t(std::clamp(pressure + notches * wheel_step, 0, 255));
}

int window_open(int scale, std::string& error) {
    WindowOptions options;
    options.scale = scale;
    return window_open(options, error);
}

int window_open(const WindowOptions& options, std::string& error) {
    if (win.window) return 0;
    // The host's own SIGINT and SIGTERM handling holds ESC; SDL must not turn
    // them into a quit event of its own.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    choose_video_drivers();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = "shadink: display: " + display_failure();
        return 69;
    }
    // On X11 the window's pixels go to the server through shared memory; the
    // alternative, an OpenGL texture, costs a core on a software-rendered display.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "x11") == 0)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    win.aspect = options.aspect;
    win.fullscreen = options.fullscreen;
    int room_w, room_h;
    screen_room(room_w, room_h);
    std::string note;
    WindowSize size = window_size_for(options.scale, options.aspect, room_w, room_h, note);
    if (!note.empty()) std::fprintf(stderr, "%s\n", note.c_str());
    // Hidden until the program first switches the display: a start it refuses
    // leaves the screen as it was.
    uint32_t flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
    if (win.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    win.window = SDL_CreateWindow("Shadink", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w,
                                  size.h, flags);
    win.layout_due = true;
    win.x_display = nullptr;
    measure_cycles();
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (win.window && SDL_GetWindowWMInfo(win.window, &wm) && wm.subsystem == SDL_SYSWM_X11) {
        win.x_display = wm.info.x11.display;
        XSetIOErrorHandler(display_lost);
        XSetIOErrorExitHandler(win.x_display, display_lost_exit, nullptr);
        // SDL gives no pen pressure: the pens are read beside it on the same window.
        xi_pens_open(wm.info.x11.window, options.pressure_lowest, options.pressure_highest);
    }
    if (!win.window || !lay_out()) {
        error = std::string("shadink: display: ") + SDL_GetError();
        window_close();
        return 69;
    }
    SDL_SetWindowMinimumSize(win.window, screen_w / 4, screen_h / 4);
    SDL_DisplayMode mode;
    int display = SDL_GetWindowDisplayIndex(win.window);
    if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0)
        win.frame_ms = uint32_t(std::max(1, 1000 / mode.refresh_rate));
    win.shown_page.assign(picture_bytes, 0);
    win.closed = false;
    win.force_present = true;
    win.pen = {};
    // The system draws its own pen cursor into the picture.
    SDL_ShowCursor(SDL_DISABLE);
    update_title();
    present();
    catch_up_with_pointer();
    return 0;
}

void window_show() {
    if (!win.window || win.closed || (SDL_GetWindowFlags(win.window) & SDL_WINDOW_SHOWN)) return;
    SDL_ShowWindow(win.window);
    win.force_present = true;
    present();
    catch_up_with_pointer();
}

void window_close() {
    if (win.shadow) SDL_FreeSurface(win.shadow);
    win.shadow = nullptr;
    win.surface = nullptr; // the window's own, freed with it
    // Nothing more goes to a lost display; the process's end lets go of it.
    bool was_open = win.window != nullptr && !win.display_lost;
    if (was_open) SDL_DestroyWindow(win.window);
    win.window = nullptr;
    win.x_display = nullptr;
    xi_pens_close();
    win.pen_device = false;
    if (was_open) {
        SDL_ShowCursor(SDL_ENABLE);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

bool window_is_open() {
    return win.window != nullptr;
}

std::string window_title() {
    return win.window ? SDL_GetWindowTitle(win.window) : "";
}

bool window_is_shown() {
    return win.window && (SDL_GetWindowFlags(win.window) & SDL_WINDOW_SHOWN);
}

void window_pump() {
    if (!win.window) return;
    if (!a_millisecond_may_have_passed() || now_ms() - win.last_pump < pump_interval_ms) return;
    pump_events();
    if (now_ms() - win.last_check >= busy_refresh_ms) refresh();
}

void window_fade_step() {
    if (!win.window || display_gone()) return;
    pump_events();
    refresh();
    // Steps are paced against a running target, so that the time spent showing
    // them and the sleep's overshoot do not add up; a long gap starts a new fade.
    uint64_t now = now_ms();
    if (now > win.next_fade_step + 100) win.next_fade_step = now;
    win.next_fade_step += fade_step_ms;
    if (win.next_fade_step > now) SDL_Delay(uint32_t(win.next_fade_step - now));
}

void window_wait_for_input(int timeout_ms) {
    if (!win.window || display_gone()) return;
    win.input_arrived = false;
    pump_events();
    // The core does not run while this waits: one look at page 0 is enough.
    show_now();
    const bool until_input = timeout_ms < 0;
    uint64_t deadline = now_ms() + uint64_t(until_input ? 0 : timeout_ms);
    for (;;) {
        if (win.input_arrived) return;
        uint64_t now = now_ms();
        if (!until_input && now >= deadline) break;
        int wait = until_input ? longest_sleep_ms : int(deadline - now);
        if (win.note_until)
            wait =
                std::min(wait, int(std::max<int64_t>(1, int64_t(win.note_until) - int64_t(now))));
        if (win.modifier_due)
            wait =
                std::min(wait, int(std::max<int64_t>(1, int64_t(win.modifier_due) - int64_t(now))));
        if (!win.finger_wait.empty())
            wait = std::min(wait, int(std::max<int64_t>(
                                      1, int64_t(win.finger_wait_since + finger_alone_ms - now))));
        bool woken = sleep_until_something(wait);
        pump_events();
        if (win.force_present) show_now(); // shown again, or resized
        if (woken || win.input_arrived) break;
        if (until_input && !win.note_until && !win.modifier_due) break; // a signal may be waiting
    }
}

uint32_t window_sleeps() {
    return win.sleeps;
}

void window_wake_on(int fd) {
    win.wake_fd = fd;
}

void window_take_input(bool on) {
    win.take_input = on;
    update_title();
}

void window_on_history_keys(void (*ask)(bool undo)) {
    win.ask_history = ask;
}

void window_show_history(uint32_t undos, uint32_t redos, bool kept) {
    win.history = "undo " + std::to_string(undos) + ", redo " + std::to_string(redos) +
                  (kept ? "" : " (not kept after this run)");
    update_title();
}

void window_show_pen_name(const std::string& name) {
    win.pen_name = name;
    update_title();
}

const VirtualPenState& window_pen_state() {
    return win.pen;
}
int16_t window_mouse_pressure() {
    return win.mouse_pressure;
}

void reset_host_window() {
    window_close();
    win.take_input = true;
    win.closed = false;
    win.display_lost = false;
    win.mouse_pressure = mouse_pressure_start;
    win.pen = {};
    win.pointer_inside = win.mouse_tip = win.mouse_side = win.touch_down = false;
    win.pen_seen = false;
    win.fingers_down.clear();
    win.gesture = FingerGesture{};
    win.finger_wait.clear();
    win.note.clear();
    win.history.clear();
    win.note_until = 0;
    win.pen_name.clear();
    for (bool& h : win.held) h = false;
    for (ModifierWait& w : win.waits) w = ModifierWait{};
    win.modifier_due = 0;
    win.last_pump = win.last_check = win.next_fade_step = 0;
    win.wake_fd = -1;
}
