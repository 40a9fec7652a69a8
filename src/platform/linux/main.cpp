// The program on Linux: host options, the host layer, then the system's own entry.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/bios.h"
#include "platform/dos_memory.h"
#include "platform/host_hooks.h"
#include "platform/linux/graphics_memory.h"
#include "platform/linux/host_options.h"
#include "platform/linux/host_paths.h"
#include "platform/linux/tablet_host.h"
#include "platform/linux/window.h"

namespace {

constexpr uint16_t signal_esc_polls = 1000;

HostOptions options;
GraphicsMemoryFile graphics_memory;
volatile std::sig_atomic_t stop_requested = 0;
void (*next_key_poll)(uint16_t);
void (*next_attach)();

void print_failure(const std::string& line);

// A failure after the host was set up: let go of what it holds, then leave.
[[noreturn]] void give_up(const std::string& line) {
    print_failure(line);
    window_close();
    tablet_host_shutdown();
    std::exit(69);
}

void print_failure(const std::string& line) {
    if (line.rfind("shadink", 0) == 0) {
        std::fprintf(stderr, "%s\n", line.c_str());
    } else {
        std::fprintf(stderr, "shadink: %s\n", line.c_str());
    }
}

void on_stop_signal(int) {
    stop_requested = 1;
}

// A signal becomes ESC pressed and let go, so the run leaves through its own
// shutdown and no write is ever cut off.
void key_poll(uint16_t offset) {
    if (next_key_poll) next_key_poll(offset);
    tablet_host_key_poll(offset);
    if (stop_requested) {
        stop_requested = 0;
        hold_esc_for_polls(signal_esc_polls);
    }
}

void fade_step() {
    if (!tablet_host_paced() || window_is_open()) return;
    timespec pause = {0, 4000000};
    nanosleep(&pause, nullptr);
}

// The first touch of graphics memory: only a start the system accepted gets
// this far, so only now may files and directories be made.
void attach_graphics_memory() {
    std::string reason;
    if (!make_directories(options.settings_dir, reason)) {
        give_up(options.settings_dir + ": " + reason);
    }
    if (!graphics_memory.bytes && !graphics_memory_create(options.vram, graphics_memory, reason)) {
        give_up(options.vram + ": " + reason);
    }
    attach_graphics_memory_file(graphics_memory);
    if (next_attach) next_attach();
}

int check_files() {
    std::string reason;
    if (!directory_usable(options.settings_dir, reason)) {
        print_failure(options.settings_dir + ": " + reason);
        return 69;
    }
    switch (graphics_memory_open(options.vram, graphics_memory, reason)) {
    case GraphicsMemoryOpen::opened:
        return 0;
    case GraphicsMemoryOpen::refused:
        print_failure(options.vram + ": " + reason);
        return 69;
    case GraphicsMemoryOpen::missing:
        break;
    }
    if (!directory_usable(parent_directory(options.vram), reason)) {
        print_failure(options.vram + ": " + reason);
        return 69;
    }
    return 0;
}

void install_hooks() {
    next_key_poll = host_hooks.key_poll;
    host_hooks.key_poll = key_poll;
    if (!host_hooks.fade_step) host_hooks.fade_step = fade_step;
    next_attach = host_hooks.attach_graphics_memory;
    host_hooks.attach_graphics_memory = attach_graphics_memory;

    struct sigaction action = {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A closed terminal (SIGHUP) and the quit key (SIGQUIT) leave in order
    // too: the tablet still gets its stop and restore texts. The handler stays
    // for the whole run, so a second signal while leaving only holds ESC again.
    for (int stop_signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(stop_signal, &action, nullptr);
    // A reader that went away (shadink | head) makes console writes fail, not
    // the run end before the tablet and the files are put in order.
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "");
    std::string error;
    if (int status = parse_host_options(argc, argv, options, error)) {
        print_failure(error);
        return status;
    }
    if (options.help) {
        std::fputs(host_help_text, stdout);
        return 0;
    }
    if (options.version) {
        std::puts("shadink rel.2\u03b11 (Linux host)");
        return 0;
    }
    if (int status = resolve_host_defaults(options, error)) {
        print_failure(error);
        return status;
    }
    if (int status = check_files()) return status;

    TabletHostOptions tablet = {options.tablet, options.pen_script, options.record, options.window};
    if (int status = tablet_host_setup(tablet, error)) {
        print_failure(error);
        graphics_memory_close(graphics_memory);
        return status;
    }
    if (options.window) {
        if (int status = window_open(options.scale, error)) {
            print_failure(error);
            tablet_host_shutdown();
            graphics_memory_close(graphics_memory);
            return status;
        }
        // A pen script plays the pen and the keys; the window only shows.
        if (!options.pen_script.empty()) window_take_input(false);
    }
    reset_dos_memory(options.dos_memory);
    install_hooks();

    // The system finds its settings file beside its own path.
    std::string own_path = options.settings_dir;
    while (own_path.size() > 1 && own_path.back() == '/') own_path.pop_back();
    own_path += "/SHADINK.EXE";
    std::vector<char> own_path_text(own_path.begin(), own_path.end());
    own_path_text.push_back(0);
    std::vector<char*> core_argv;
    core_argv.push_back(own_path_text.data());
    for (char* arg : options.core_args) core_argv.push_back(arg);
    core_argv.push_back(nullptr);

    int status = shadink_main(int(core_argv.size() - 1), core_argv.data());

    window_close();
    tablet_host_shutdown();
    attach_graphics_memory_file(GraphicsMemoryFile{});
    graphics_memory_close(graphics_memory);
    return status & 0xFF;
}
