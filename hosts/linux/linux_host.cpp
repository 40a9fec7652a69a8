// The Linux host in one place. Start-up runs top to bottom: signals, files,
// tablet, window, memory, hooks; the end undoes it from the bottom up. Each
// hook names, in order, what every piece of the host does at that point.
#include "linux/linux_host.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "linux/graphics_memory.h"
#include "linux/history_file.h"
#include "linux/host_paths.h"
#include "linux/tablet_host.h"
#include "linux/window.h"
#include "platform/bios.h"
#include "platform/dos_memory.h"
#include "platform/host.h"
#include "screen/history.h"
#include "shared/safe_text.h"

namespace {

// A name the user gave, as a message may show it.
std::string name_of(const std::string& path) {
    return safe_excerpt(path, 160);
}

constexpr uint16_t signal_esc_polls = 1000;

HostOptions options;
GraphicsMemoryFile graphics_memory;
volatile std::sig_atomic_t stop_requested = 0;
bool wired = false;

// A failure after the host was set up: let go of what it holds, then leave.
[[noreturn]] void give_up(const std::string& line) {
    print_host_failure(line);
    window_close();
    tablet_host_shutdown();
    std::exit(69);
}

bool no_stop_requested() {
    return !stop_requested;
}

volatile std::sig_atomic_t stop_signalled = 0; // stays set, unlike the request

void on_stop_signal(int) {
    stop_requested = 1;
    stop_signalled = 1;
}

// Any other bus error is a fault of the program: it ends as it would have.
void on_bus_error(int, siginfo_t* info, void*) {
    if (graphics_memory_fault(info->si_addr)) {
        stop_requested = 1;
        return;
    }
    std::signal(SIGBUS, SIG_DFL);
}

// Before the core reads a key byte (the history is whole then: its writer may
// take its batch): the pen script plays its next key, and a stop signal becomes
// ESC pressed and let go, so the run leaves through its
// own shutdown and no write is ever cut off.
void key_poll_headless(uint16_t offset) {
    history_file_poll();
    tablet_host_key_poll(offset);
    if (stop_requested) {
        stop_requested = 0;
        hold_esc_for_polls(signal_esc_polls);
    }
}

// With a window, its events come in first.
void key_poll(uint16_t offset) {
    window_pump();
    key_poll_headless(offset);
}

// The first switch of the display (graphics off at start-up) brings the window up.
void display_changed() {
    window_show();
}

// The window shows each step of the fade; without one, a real-time tablet
// still takes about the time the machine took.
void fade_step() {
    if (window_is_open()) {
        window_fade_step();
    } else if (tablet_host_paced()) {
        timespec pause = {0, 4000000};
        nanosleep(&pause, nullptr);
    }
}

// The first touch of graphics memory: only a start the system accepted gets
// this far, so only now may files and directories be made.
void attach_graphics_memory() {
    std::string reason;
    if (!make_directories(options.settings_dir, reason)) {
        give_up(name_of(options.settings_dir) + ": " + reason);
    }
    // What a settings save cut off left, unless another run is saving now.
    remove_abandoned_file(options.settings_dir + "/SHADINK.$$$");
    if (!graphics_memory.bytes && !graphics_memory_create(options.vram, graphics_memory, reason)) {
        give_up(name_of(options.vram) + ": " + reason);
    }
    attach_graphics_memory_file(graphics_memory);
    // A run cut off before (killed, or its machine gone) may have left the
    // panel and the cursor drawn over the picture: they come off first.
    if (!graphics_memory_keep_overlays(graphics_memory, options.vram, reason)) {
        print_host_failure(safe_excerpt(overlay_file_path(options.vram), 400) + ": " + reason +
                           "; what the panel covers is not kept if the run is cut off");
    }
    // The steps of earlier runs, with the picture under everything put back.
    std::string note;
    if (options.history_in_memory)
        history_in_memory_open(options.history_mb);
    else
        history_file_open(options.vram, graphics_memory, options.history_mb, note);
    if (!note.empty()) print_host_failure(note);
}

// The undo and redo counts changed: the writer keeps the history, the title shows them.
void history_counts() {
    history_file_changed();
    window_show_history(history_undo_count(), history_redo_count(), history_file_keeps_steps());
}

// While the window is open it does the waiting, so it keeps showing the picture.
void wait_for_input(int timeout_ms) {
    window_wait_for_input(timeout_ms);
}

int check_files() {
    std::string reason;
    if (!directory_usable(options.settings_dir, reason)) {
        print_host_failure(name_of(options.settings_dir) + ": " + reason);
        return 69;
    }
    switch (graphics_memory_open(options.vram, graphics_memory, reason)) {
    case GraphicsMemoryOpen::opened:
        return 0;
    case GraphicsMemoryOpen::refused:
        print_host_failure(name_of(options.vram) + ": " + reason);
        return 69;
    case GraphicsMemoryOpen::missing:
        break;
    }
    if (!directory_usable(parent_directory(options.vram), reason)) {
        print_host_failure(name_of(options.vram) + ": " + reason);
        return 69;
    }
    return 0;
}

void catch_stop_signals() {
    struct sigaction action = {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A closed terminal (SIGHUP) and the quit key (SIGQUIT) leave in order
    // too: the tablet still gets its stop and restore texts. The handler stays
    // for the whole run, so a second signal while leaving only holds ESC again.
    for (int stop_signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(stop_signal, &action, nullptr);
    // The graphics memory file cut short from outside, or a disk that filled
    // up under it: one line naming it, and the run leaves in order.
    struct sigaction bus = {};
    bus.sa_sigaction = on_bus_error;
    sigemptyset(&bus.sa_mask);
    bus.sa_flags = SA_SIGINFO;
    sigaction(SIGBUS, &bus, nullptr);
    // A reader that went away (shadink | head) makes console writes fail, not
    // the run end before the tablet and the files are put in order.
    std::signal(SIGPIPE, SIG_IGN);
    // A file size limit (ulimit -f) makes the write fail, so a settings save
    // reports it and takes its half-written file away.
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace

bool linux_host_stop_signalled() {
    return stop_signalled != 0;
}

void print_host_failure(const std::string& line) {
    if (line.rfind("shadink", 0) == 0) {
        std::fprintf(stderr, "%s\n", line.c_str());
    } else {
        std::fprintf(stderr, "shadink: %s\n", line.c_str());
    }
}

void wire_linux_hooks() {
    // Key bytes are read three times a pen report: without a window there are
    // no events to pump, and the rest waits for a look at ESC (a stop signal
    // holds ESC for polls of ESC, so it may as well start at one).
    host_hooks.key_poll = window_is_open() ? key_poll : key_poll_headless;
    host_hooks.key_poll_esc_only = !window_is_open();
    host_hooks.display_changed = window_is_open() ? display_changed : nullptr;
    host_hooks.fade_step = fade_step;
    host_hooks.attach_graphics_memory = attach_graphics_memory;
    // Without a window the serial line ends sleep in poll(2) themselves.
    host_hooks.wait_for_input = window_is_open() ? wait_for_input : nullptr;
    history_counts_changed = history_counts;
    window_on_history_keys(tablet_host_ask_history);
    wired = true;
}

void unwire_linux_hooks() {
    if (!wired) return;
    host_hooks = {};
    history_counts_changed = nullptr;
    window_on_history_keys(nullptr);
    wired = false;
}

int linux_host_start(const HostOptions& host_options) {
    options = host_options;
    // Caught before anything is opened: a signal while the tablet's line is
    // set raw or the window comes up is kept, and the run it asked to end
    // leaves in order as soon as it looks at ESC.
    catch_stop_signals();
    if (int status = check_files()) return status;

    std::string error;
    TabletHostOptions tablet = {options.tablet, options.pen_script, options.record, options.window,
                                no_stop_requested};
    if (int status = tablet_host_setup(tablet, error)) {
        print_host_failure(error);
        graphics_memory_close(graphics_memory);
        return status;
    }
    // A recording keeps what the run begins with: the program's arguments and
    // the settings file it is about to read.
    tablet_host_record_begins_with({options.core_args.begin(), options.core_args.end()},
                                   options.settings_dir + "/SHADINK.PRM");
    // With a pen script, the script is the pen and the keyboard; the window only shows.
    window_take_input(options.pen_script.empty());
    if (options.window) {
        WindowOptions look;
        look.scale = options.scale;
        look.fullscreen = options.fullscreen;
        look.aspect = options.tall_pixels ? PixelAspect::tall : PixelAspect::square;
        tablet_host_pressure_range(look.pressure_lowest, look.pressure_highest);
        if (int status = window_open(look, error)) {
            print_host_failure(error);
            tablet_host_shutdown();
            graphics_memory_close(graphics_memory);
            return status;
        }
        window_show_pen_name(tablet_host_pen_name());
        window_wake_on(tablet_host_wait_fd());
    }
    reset_dos_memory(options.dos_memory);
    wire_linux_hooks();
    return 0;
}

int linux_host_finish(int status) {
    status = tablet_host_finish(status);
    // Paint that could not reach the file makes a run that ended well a failure.
    if (graphics_memory_faulted() && (status == 0 || status == 100)) return 74;
    // A file put in its place meanwhile keeps its own picture; the run's is
    // kept beside it, or the run fails.
    if (!graphics_memory_keep_if_replaced(graphics_memory, options.vram) &&
        (status == 0 || status == 100))
        return 74;
    return status;
}

void linux_host_stop() {
    unwire_linux_hooks();
    window_close();
    tablet_host_shutdown();
    history_file_close();
    attach_graphics_memory_file(GraphicsMemoryFile{});
    graphics_memory_close(graphics_memory);
}
