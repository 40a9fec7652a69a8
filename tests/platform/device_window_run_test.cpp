// Whole runs of the Linux host on a real serial tablet, played by the test
// over a pseudo-terminal, with the window open (SDL's dummy driver) and its
// keys handed to it as SDL events: what the user asks of the window while the
// tablet sends nothing.
#include <SDL.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "linux/linux_host.h"
#include "linux/window.h"
#include "platform/host_hooks.h"
#include "platform/serial.h"
#include "reset_all.h"
#include "screen/frame_buffer.h"
#include "screen/history.h"
#include "screen/overlays.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

const std::string common = "IT2\nSR\nAL1\nIN0\nOC1\nPH1\n";
const std::string stop = "PO\n\x13";
const std::string query = "~#~#";
const std::string configuration = "#" + common + "\x11" + "IT0\nAL2\n";
// What the program sends as it leaves a UD-0608R.
const std::string leaving = stop + "NR94\n" + common + "\x11";

// A UD-0608R report: tablet position, the pressure field as sent, the tip.
std::string ud_report(int x, int y, int field, bool tip) {
    const char bytes[7] = {char(0xC0),   char(x >> 7),   char(x & 0x7F),    char(tip ? 8 : 0),
                           char(y >> 7), char(y & 0x7F), char(field & 0x7F)};
    return std::string(bytes, 7);
}
const std::string away_report = std::string("\x80\0\0\0\0\0\0", 7);

// Both pages as the picture holds them, under the panel and the cursor.
std::vector<uint8_t> picture() {
    std::vector<uint8_t> p(2 * page_bytes);
    copy_picture_under_overlays(p.data());
    std::copy(frame_buffer.pages[1], frame_buffer.pages[1] + page_bytes, p.begin() + page_bytes);
    return p;
}

// Both pages of a new graphics memory file: white paper, hidden tails of zeros.
std::vector<uint8_t> new_paper() {
    std::vector<uint8_t> p(2 * page_bytes, 0);
    std::fill(p.begin(), p.begin() + picture_bytes, 255);
    std::fill(p.begin() + page_bytes, p.begin() + page_bytes + picture_bytes, 255);
    return p;
}

double thread_cpu_ms() {
    rusage use = {};
    getrusage(RUSAGE_THREAD, &use);
    return (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1e3 +
           (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e3;
}

// The far end of the line: a tablet that identifies itself, waits for the
// go, sends its bytes and then nothing more; everything the program sends
// after the configuration is kept.
struct PtyTablet {
    int master = -1, slave = -1;
    std::string name;
    std::string strokes;
    std::atomic<bool> configured{false}, go{false}, sent{false}, done{false};
    std::string heard; // after the configuration, read once the thread ended
    std::string failure;
    std::thread thread;

    PtyTablet() {
        char path[256];
        if (openpty(&master, &slave, path, nullptr, nullptr) != 0) return;
        name = path;
    }
    ~PtyTablet() {
        done = true;
        if (thread.joinable()) thread.join();
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
    // Up to count bytes, or what came before the program's end.
    std::string read_bytes(size_t count) {
        std::string got;
        while (got.size() < count && !done) {
            pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char buffer[256];
            ssize_t n = read(master, buffer, std::min(sizeof buffer, count - got.size()));
            if (n > 0) got.append(buffer, size_t(n));
        }
        return got;
    }
    void start() {
        thread = std::thread([this] {
            if (read_bytes(stop.size() + query.size()) != stop + query) {
                failure = "no identification query";
                return;
            }
            const std::string id = "~#UD-0608-R00 V1.4-1\r";
            if (write(master, id.data(), id.size()) != ssize_t(id.size())) failure = "write";
            if (read_bytes(configuration.size()) != configuration) {
                failure = "no configuration";
                return;
            }
            configured = true;
            while (!go && !done) poll(nullptr, 0, 5);
            if (write(master, strokes.data(), strokes.size()) != ssize_t(strokes.size()))
                failure = "write";
            sent = true;
            while (!done) heard += read_bytes(1);
            // What the program wrote as it left may still be on its way
            // through the line once the run is over.
            for (pollfd p = {master, POLLIN, 0}; poll(&p, 1, 200) > 0;) {
                char buffer[256];
                const ssize_t n = read(master, buffer, sizeof buffer);
                if (n <= 0) break;
                heard.append(buffer, size_t(n));
            }
        });
    }
};

struct DeviceWindowRun : testing::Test {
    fs::path dir;
    void SetUp() override {
        reset_all_state();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        dir = fs::temp_directory_path() / ("shadink-device-run-" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        reset_all_state();
        fs::remove_all(dir);
    }
};

// What the test's wait sees and does, stage by stage.
struct Watch {
    std::function<void()> paint; // the stroke, then the pen away or still
    std::vector<uint8_t> before, painted;
    bool painting = false, asked = false, undone = false, quit = false;
    uint32_t arrived_at_last_rest = 0;
    int waits = 0, waits_at_ask = 0, waits_at_undone = 0, waits_at_quit = 0;
    uint32_t sleeps_at_ask = 0, sleeps_at_undone = 0, sleeps_at_quit = 0;
    uint32_t arrived_at_ask = 0, arrived_at_undone = 0;
    double cpu_at_undone = 0, cpu_quiet = 0;
    std::chrono::steady_clock::time_point undone_at, asked_at;
};
Watch* watch;

void push(const SDL_Event& e) {
    SDL_Event copy = e;
    SDL_PushEvent(&copy);
}
SDL_Event key(Uint32 type, SDL_Keycode sym, Uint16 mod) {
    SDL_Event e = {};
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}
SDL_Event pointer(Uint32 type, int x, int y) {
    SDL_Event e = {};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = x, e.motion.y = y;
    } else {
        e.button.x = x, e.button.y = y, e.button.button = SDL_BUTTON_LEFT;
    }
    return e;
}

// The core waits for input with no end: the stroke is painted at the first
// such wait, Ctrl+Z is pressed once the program rests with everything taken
// and nothing more coming, and the run is watched for a second once the undo
// is done, then the window closed.
void watched_wait(int timeout_ms) {
    Watch& w = *watch;
    ++w.waits;
    const auto now = std::chrono::steady_clock::now();
    const bool rests = timeout_ms < 0 && serial_line_waiting() == 0;
    const bool nothing_came = serial_rx_arrived() == w.arrived_at_last_rest;
    if (rests) w.arrived_at_last_rest = serial_rx_arrived();
    if (rests && !w.quit) {
        if (!w.painting) {
            w.before = picture();
            w.painting = true;
            w.paint();
        } else if (!w.asked && nothing_came && history_undo_count() == 1) {
            w.painted = picture();
            w.asked = true;
            w.waits_at_ask = w.waits;
            w.sleeps_at_ask = window_sleeps();
            w.arrived_at_ask = serial_rx_arrived();
            w.asked_at = now;
            push(key(SDL_KEYDOWN, SDLK_LCTRL, KMOD_LCTRL));
            push(key(SDL_KEYDOWN, SDLK_z, KMOD_LCTRL));
            push(key(SDL_KEYUP, SDLK_z, KMOD_LCTRL));
            push(key(SDL_KEYUP, SDLK_LCTRL, KMOD_NONE));
        } else if (w.asked && !w.undone && history_redo_count() == 1) {
            w.undone = true;
            w.waits_at_undone = w.waits;
            w.sleeps_at_undone = window_sleeps();
            w.arrived_at_undone = serial_rx_arrived();
            w.undone_at = now;
            w.cpu_at_undone = thread_cpu_ms();
        }
        const bool watched_long = w.undone && now - w.undone_at >= std::chrono::seconds(1);
        const bool gave_up = w.asked && !w.undone && now - w.asked_at >= std::chrono::seconds(5);
        if (watched_long || gave_up) {
            w.cpu_quiet = thread_cpu_ms() - w.cpu_at_undone;
            w.waits_at_quit = w.waits;
            w.sleeps_at_quit = window_sleeps();
            w.quit = true;
            SDL_Event e = {};
            e.type = SDL_QUIT; // ESC held, then let go
            push(e);
        }
    }
    window_wait_for_input(timeout_ms);
}

// A stroke painted, then the pen taken away or left still: the tablet sends
// nothing more. Ctrl+Z in the window undoes the stroke at once, with no
// further byte from the tablet (a serial tablet played over a pseudo-terminal,
// or the window's pointer playing the virtual tablet) and none to it, and the
// program sleeps while it waits on: its thread's processor time over the next
// second is a small part of it, and it wakes for input about once a second.
// The recording has the undo after the stroke's reports and no report of the
// pen after it.
TEST_F(DeviceWindowRun, AnUndoWithThePenAwayOrStillHappensAtOnceAndTheProgramSleeps) {
    for (const bool serial : {true, false}) {
        SCOPED_TRACE(serial ? "a serial tablet, the pen away" : "the window's pointer, still");
        reset_all_state();
        fs::remove_all(dir);
        fs::create_directories(dir);
        PtyTablet tablet;
        ASSERT_GE(tablet.master, 0) << "no pseudo-terminal";
        tablet.strokes = ud_report(3000, 3000, -60, false) + ud_report(3000, 3000, 40, true) +
                         ud_report(3300, 3100, 50, true) + ud_report(3600, 3200, 63, true) +
                         ud_report(3600, 3200, -60, false) + away_report;
        Watch w;
        if (serial) {
            w.paint = [&tablet] { tablet.go = true; };
        } else {
            w.paint = [] {
                push(pointer(SDL_MOUSEMOTION, 100, 100));
                push(pointer(SDL_MOUSEBUTTONDOWN, 100, 100));
                for (int x = 104; x <= 200; x += 4) push(pointer(SDL_MOUSEMOTION, x, 100));
                push(pointer(SDL_MOUSEBUTTONUP, 200, 100));
            };
        }
        watch = &w;

        HostOptions options;
        options.tablet = serial ? tablet.name : "";
        options.window = true;
        options.vram = (dir / "g.vram").string();
        options.settings_dir = (dir / "settings").string();
        options.record = (dir / "rec.pen").string();
        options.scale = 1;
        ASSERT_EQ(linux_host_start(options), 0);
        if (serial) tablet.start();
        host_hooks.wait_for_input = watched_wait;
        std::string own = (dir / "settings" / "SHADINK.EXE").string();
        std::vector<char> own_path(own.begin(), own.end());
        own_path.push_back(0);
        char* argv[] = {own_path.data(), nullptr};
        const int status = linux_host_finish(shadink_main(1, argv));
        const std::vector<uint8_t> after = picture();
        const uint32_t undos = history_undo_count(), redos = history_redo_count();
        linux_host_stop();
        tablet.done = true;
        if (tablet.thread.joinable()) tablet.thread.join();
        watch = nullptr;

        EXPECT_EQ(tablet.failure, "");
        EXPECT_EQ(status, 100);
        ASSERT_TRUE(w.asked) << "the stroke was never all taken";
        EXPECT_NE(w.painted, w.before) << "the stroke painted";
        ASSERT_TRUE(w.undone) << "the undo waited for the tablet";
        EXPECT_EQ(w.waits_at_undone, w.waits_at_ask + 1) << "taken before the next wait";
        EXPECT_EQ(w.sleeps_at_undone, w.sleeps_at_ask) << "the wait that took the keys slept";
        EXPECT_EQ(w.arrived_at_undone, w.arrived_at_ask) << "no byte came for it";
        EXPECT_TRUE(after == w.before) << "the picture before the stroke";
        EXPECT_TRUE(w.before == new_paper()) << "what the run first rested on";
        EXPECT_EQ(undos, 0u);
        EXPECT_EQ(redos, 1u);
        if (serial) {
            EXPECT_EQ(tablet.heard, leaving) << "nothing sent but the texts of the exit";
        }
        EXPECT_LT(w.cpu_quiet, 150.0) << "ms of processor time in the second after the undo";
        EXPECT_LE(w.waits_at_quit - w.waits_at_undone, 5) << "waits for input in that second";
        EXPECT_LE(w.sleeps_at_quit - w.sleeps_at_undone, 5u) << "sleeps in that second";

        const std::string recorded = read_whole_file(dir / "rec.pen");
        const size_t undo = recorded.find("\nundo\n");
        ASSERT_NE(undo, std::string::npos) << recorded;
        EXPECT_EQ(recorded.find("\npen ", undo), std::string::npos) << recorded;
        if (serial) {
            EXPECT_EQ(recorded.rfind("\naway\n", undo), undo - 5) << recorded;
        }
    }
}

} // namespace
